#include "id3/oversized_tag.h"

#include <algorithm>
#include <cstring>

#include "common/bytes.h"
#include "common/host_memory.h"
#include "common/stream_read.h"

namespace {

using aacp::TagLoad;

// The size field that starts every extended header.
constexpr uint32_t kExtendedSizeField = 4;
// ID3v2.3 extended header: the padding size at body offset 6, present when
// the header is 10 bytes or more.
constexpr uint32_t kPaddingField = 6;
constexpr uint32_t kMaxFrameHeader = 10;

// Reads from the tag body in the stream, by offset in the body. A read that
// follows on from the last one is made without a seek, so that frames that
// are kept one after the other cost one read each.
class BodyReader {
 public:
  BodyReader(ID3Parser* parser, uint64_t bodyStart)
      : parser_(parser), bodyStart_(bodyStart), streamAt_(bodyStart) {}

  // Reads `count` bytes from body offset `offset` into `out`. Bytes that the
  // data does not hold read as zeros, as in a whole tag read short. False on
  // a read error, and for every read after one.
  [[nodiscard]] bool Read(uint64_t offset, uint8_t* out, uint32_t count) {
    if (failed_) return false;
    if (count == 0) return true;
    const uint64_t at = bodyStart_ + offset;
    if (at != streamAt_) {
      // Its result is not examined: a failed seek shows as data that is
      // not a frame.
      (void)aacp::SeekTo(parser_->stream, parser_->fileHandle, at, parser_->appContext);
    }
    const int32_t got =
        aacp::ReadFully(parser_->stream, parser_->fileHandle, out, count, at,
                        aacp::BytesFrom(at, parser_->fileSize), parser_->appContext);
    if (got < 0) {
      failed_ = true;
      return false;
    }
    const auto n = static_cast<uint32_t>(got);
    std::memset(out + n, 0, count - n);
    streamAt_ = at + n;
    return true;
  }

 private:
  ID3Parser* parser_;
  uint64_t bodyStart_;
  uint64_t streamAt_;
  bool failed_ = false;
};

// The tag as it is loaded: its 10-byte header and the body kept so far, in
// one block that grows as frames are kept, from the probe's size up to the
// cap. A tag whose large frames are left out thus costs no more memory than
// its small ones.
class GrowingTag {
 public:
  explicit GrowingTag(const MemoryOps* memory) : memory_(memory) {}

  // Room for `bodyBytes` bytes of body (at most the cap), of which the first
  // `kept` are kept when the block moves. False when no block can be had.
  [[nodiscard]] bool Reserve(uint64_t bodyBytes, uint32_t kept) {
    if (block_ && bodyBytes <= capacity_) return true;
    uint64_t grown = std::max<uint64_t>(bodyBytes, uint64_t{capacity_} * 2);
    grown = std::clamp<uint64_t>(grown, kId3ProbeSize - kId3v2HeaderSize, kId3v2MaxBody);
    auto block =
        aacp::HostBlock<>::allocate(memory_, static_cast<uint32_t>(grown) + kId3v2HeaderSize);
    if (!block) return false;
    if (block_) std::memcpy(block.get(), block_.get(), kId3v2HeaderSize + kept);
    block_ = std::move(block);
    capacity_ = static_cast<uint32_t>(grown);
    return true;
  }

  [[nodiscard]] uint8_t* tag() const { return block_.get(); }
  [[nodiscard]] uint8_t* body() const { return block_.get() + kId3v2HeaderSize; }

 private:
  const MemoryOps* memory_;
  aacp::HostBlock<> block_;
  uint32_t capacity_ = 0;  // body bytes the block holds
};

// Where the frames lie in the tag body.
struct FrameArea {
  uint32_t start = 0;
  uint32_t end = 0;
};

// The extended header, copied to the front of the loaded body, with the
// checks a whole body gets. ID3v2.3 declares the padding after the frames:
// the frames end before it, and the copy declares none, since the loaded
// body holds no padding.
[[nodiscard]] TagLoad ReadExtendedHeader(BodyReader& reader, uint8_t major, uint32_t bodySize,
                                         GrowingTag& loaded, FrameArea* area) {
  const TagLoad refused = TagLoad::kRefused;
  uint8_t* body = loaded.body();
  if (!reader.Read(0, body, kExtendedSizeField)) return refused;
  uint64_t extended = 0;
  if (major == 3) {
    // ID3v2.3: a big-endian size that does not count its own 4 bytes.
    extended = uint64_t{aacp::ReadBe32(body)} + kExtendedSizeField;
  } else {
    // ID3v2.4: a synchsafe size of the whole extended header, at least 6.
    if (!aacp::SynchsafeValid(body)) return refused;
    extended = aacp::Synchsafe32(body);
    if (extended < 6) return refused;
  }
  if (extended > bodySize || extended > kId3v2MaxBody) return refused;
  const auto size = static_cast<uint32_t>(extended);
  if (!loaded.Reserve(size, kExtendedSizeField)) return TagLoad::kNoMemory;
  body = loaded.body();
  if (!reader.Read(kExtendedSizeField, body + kExtendedSizeField, size - kExtendedSizeField))
    return refused;
  area->start = size;
  area->end = bodySize;
  if (major == 3 && size >= kPaddingField + 4) {
    const uint32_t padding = aacp::ReadBe32(body + kPaddingField);
    if (padding > bodySize - size) return refused;
    area->end = bodySize - padding;
    std::memset(body + kPaddingField, 0, 4);
  }
  return TagLoad::kAccepted;
}

}  // namespace

namespace aacp {

bool OversizedTagLoadable(const uint8_t* header) {
  const Id3v2Header h = DecodeId3v2Header({header, kId3v2HeaderSize});
  return TagHeaderUsable(h) && (h.flags & kId3v2Unsynchronised) == 0;
}

TagLoad LoadOversizedTag(ID3Parser* parser, uint64_t start, const uint8_t* header) {
  const Id3v2Header h = DecodeId3v2Header({header, kId3v2HeaderSize});
  const uint8_t major = h.version;
  const uint32_t bodySize = h.bodySize;
  GrowingTag tag(&parser->memory);
  if (!tag.Reserve(0, 0)) return TagLoad::kNoMemory;
  std::memcpy(tag.tag(), header, kId3v2HeaderSize);
  BodyReader reader(parser, start + kId3v2HeaderSize);

  FrameArea area{0, bodySize};
  if ((h.flags & kId3v2ExtendedHeader) != 0) {
    const TagLoad extended = ReadExtendedHeader(reader, major, bodySize, tag, &area);
    if (extended != TagLoad::kAccepted) return extended;
  }

  // Frame headers: identifier, size and (ID3v2.3, 2.4) two flag bytes.
  const uint32_t headerSize = major == 2 ? 6 : kMaxFrameHeader;
  const uint32_t idSize = major == 2 ? 3 : 4;
  uint8_t frameHeader[kMaxFrameHeader] = {};
  bool headerRead = false;       // frameHeader already holds the header at `position`
  uint32_t loaded = area.start;  // body bytes kept: the extended header and the frames so far
  for (uint64_t position = area.start; position + headerSize <= area.end;) {
    if (!headerRead && !reader.Read(position, frameHeader, headerSize)) break;
    headerRead = false;
    if (std::memcmp(frameHeader, "\0\0\0\0", idSize) == 0) break;  // padding
    uint32_t size = 0;
    // ID3v2.4 tags are refused whole for a frame that does not parse, as a
    // whole body is; in ID3v2.2 and 2.3 the frames end at such a frame.
    if (!Id3v2FrameDataSize(major, frameHeader, &size)) return TagLoad::kRefused;
    const uint64_t end = position + headerSize + size;
    if (end > area.end) {
      if (major == 4) return TagLoad::kRefused;
      break;
    }
    const uint64_t kept = uint64_t{loaded} + headerSize + size;
    if (kept <= kId3v2MaxBody) {
      // The next frame's header comes in with this frame's data when the
      // loaded body has room for it behind the frame.
      const bool withNext = end + headerSize <= area.end && kept + headerSize <= kId3v2MaxBody;
      if (!tag.Reserve(kept + (withNext ? headerSize : 0), loaded)) return TagLoad::kNoMemory;
      uint8_t* const body = tag.body();
      std::memcpy(body + loaded, frameHeader, headerSize);
      if (!reader.Read(position + headerSize, body + loaded + headerSize,
                       size + (withNext ? headerSize : 0)))
        break;
      loaded = static_cast<uint32_t>(kept);
      if (withNext) {
        std::memcpy(frameHeader, body + loaded, headerSize);
        headerRead = true;
      }
    }
    position = end;
  }

  // What was kept is parsed as a tag of its own size, with every check and
  // clean-up a tag gets.
  WriteSynchsafe32(tag.tag() + 6, loaded);
  return LoadTagV2(&parser->core, tag.tag());
}

}  // namespace aacp
