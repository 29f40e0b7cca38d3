// Tags behind the audio data: where the ADTS frames end. Taggers append an
// ID3v1 block, and in front of it (or alone at the end) an APEv2 tag, a
// Lyrics3 v2 block or an ID3v2 tag with a footer. The frame in front of
// them has no sync word behind it, so the frame pump accepts a frame that
// ends exactly where they begin and never searches their bytes for frames.
#include "parser/trailing_tags.h"

#include <cstring>

#include "common/bytes.h"
#include "common/stream_read.h"
#include "id3/id3v2_header.h"
#include "parser/aac_parser.h"
#include "parser/window.h"

namespace aacp {
namespace {

constexpr uint32_t kApeFooterSize = 32;        // "APETAGEX", version, size, items, flags, reserved
constexpr uint32_t kApeHeaderFlag = 1u << 31;  // the tag also starts with a 32-byte header
constexpr uint32_t kLyricsTrailerSize = 15;    // 6 decimal digits of size, "LYRICS200"
constexpr uint32_t kTailSize = kId3v1Size + kApeFooterSize;  // holds every footer

[[nodiscard]] bool Matches(const uint8_t* p, const char* text, uint32_t n) {
  return std::memcmp(p, text, n) == 0;
}

// The decimal size of a Lyrics3 v2 block; false unless all six are digits.
[[nodiscard]] bool LyricsSize(const uint8_t* p, uint64_t* size) {
  *size = 0;
  for (uint32_t i = 0; i < 6; ++i) {
    if (p[i] < '0' || p[i] > '9') return false;
    *size = *size * 10 + (p[i] - '0');
  }
  return true;
}

}  // namespace

uint64_t TrailingTagsStart(const uint8_t* tail, uint32_t length, uint64_t fileSize,
                           uint64_t dataStart) {
  // Byte i of `tail` lies at fileSize - length + i.
  const uint64_t tailStart = fileSize - length;
  uint64_t end = fileSize;
  bool id3v1 = false;
  if (length >= kId3v1Size && Matches(tail + length - kId3v1Size, "TAG", 3)) {
    end -= kId3v1Size;
    id3v1 = true;
  }
  // Bytes of `tail` before `end`.
  const uint64_t before = end - tailStart;
  // A start that lies in the audio data; anything else is not a tag.
  auto accept = [&](uint64_t tagBytes) {
    if (tagBytes <= end && end - tagBytes >= dataStart) end -= tagBytes;
  };
  const uint8_t* e = tail + before;  // one past the last byte before `end`
  if (before >= kApeFooterSize && Matches(e - kApeFooterSize, "APETAGEX", 8)) {
    // APEv2 footer: the size counts the items and the footer, not a header.
    const uint8_t* footer = e - kApeFooterSize;
    const uint64_t size = ReadLe32(footer + 12);
    const bool header = (ReadLe32(footer + 20) & kApeHeaderFlag) != 0;
    if (size >= kApeFooterSize) accept(size + (header ? kApeFooterSize : 0));
  } else if (id3v1 && before >= kLyricsTrailerSize && Matches(e - 9, "LYRICS200", 9)) {
    // Lyrics3 v2: the size counts from "LYRICSBEGIN" up to the size field.
    uint64_t size = 0;
    if (LyricsSize(e - kLyricsTrailerSize, &size)) accept(size + kLyricsTrailerSize);
  } else if (before >= kId3v2FooterSize) {
    // ID3v2.4 footer: header, body of the synchsafe size, footer.
    const Id3v2Header footer = DecodeId3v2Header({e - kId3v2FooterSize, kId3v2FooterSize});
    if (footer.mark == Id3v2Mark::kFooter && footer.version == 4 && footer.revision != 0xFF &&
        footer.sizeSynchsafe)
      accept(uint64_t{footer.bodySize} + 2 * kId3v2FooterSize);
  }
  return end;
}

int32_t LocateTrailingTags(AacParser* p) {
  p->audioEnd = p->fileSize;
  const uint64_t audio = AudioBytes(p);
  const auto length = static_cast<uint32_t>(audio < kTailSize ? audio : kTailSize);
  if (length == 0) return ST_OK;
  uint8_t tail[kTailSize];
  const uint64_t at = p->fileSize - length;
  // A failed seek goes unreported: the bytes read instead are judged as the
  // file's end, and tags are taken to be there only where they look so.
  (void)SeekTo(p->stream, p->fileHandle, at, p->appContext);
  const int32_t count =
      ReadFully(p->stream, p->fileHandle, tail, length, at, length, p->appContext);
  // Opening with tags taken for audio would deliver their bytes, so a read
  // error fails the opening as any other read there does.
  if (count < 0) return ST_IO_ERROR;
  // A file that ends before its size: no tags are taken to be there.
  if (static_cast<uint32_t>(count) != length) return ST_OK;
  p->audioEnd = TrailingTagsStart(tail, length, p->fileSize, p->dataStart);
  return ST_OK;
}

}  // namespace aacp
