// The 10 bytes that open every ID3v2 tag (identifier "ID3") and close an
// ID3v2.4 tag with a footer ("3DI"): identifier, major version, revision,
// flags and the synchsafe body size. Decoded in one place; what each reader
// of a tag accepts differs, and each states it on the decoded fields.
// Inline: the frame search decodes the bytes behind a candidate frame.
#pragma once

#include <cstdint>
#include <span>

#include "common/bytes.h"

inline constexpr uint32_t kId3v2HeaderSize = 10;

namespace aacp {

// The footer is laid out as the header.
inline constexpr uint32_t kId3v2FooterSize = kId3v2HeaderSize;
// Header flags: the whole body is unsynchronised (ID3v2.2, 2.3; in ID3v2.4
// it says every frame is), an extended header opens the body, and
// (ID3v2.4) a footer follows the body.
inline constexpr uint8_t kId3v2Unsynchronised = 0x80;
inline constexpr uint8_t kId3v2ExtendedHeader = 0x40;
inline constexpr uint8_t kId3v2FooterPresent = 0x10;

// The size field of a frame header of a tag of major version 2, 3 or 4:
// 24-bit big-endian (ID3v2.2), 32-bit big-endian (ID3v2.3) or synchsafe
// (ID3v2.4). False for an ID3v2.4 size with a byte whose bit 7 is set.
[[nodiscard]] constexpr bool Id3v2FrameDataSize(uint8_t major, const uint8_t* header,
                                                uint32_t* size) {
  switch (major) {
    case 2:
      *size = ReadBe24(header + 3);
      return true;
    case 3:
      *size = ReadBe32(header + 4);
      return true;
    default:
      if (!SynchsafeValid(header + 4)) return false;
      *size = Synchsafe32(header + 4);
      return true;
  }
}

// Which of the two the bytes are.
enum class Id3v2Mark : uint8_t {
  kNone,    // neither identifier, or fewer than 10 bytes
  kHeader,  // "ID3"
  kFooter,  // "3DI"
};

struct Id3v2Header {
  Id3v2Mark mark = Id3v2Mark::kNone;
  uint8_t version = 0;  // the major version (byte 3): 2, 3 or 4 in a tag of a known version
  uint8_t revision = 0;
  uint8_t flags = 0;
  bool sizeSynchsafe = false;  // bit 7 is clear in all four size bytes
  uint32_t bodySize = 0;       // the size bytes' 28 bits, bit 7 of each ignored
  bool footer = false;         // ID3v2.4 with the footer flag: 10 more bytes behind the body
  uint64_t totalSize = 0;      // header, body and footer
};

// Decodes the first 10 of `bytes`; the fields stay as a default Id3v2Header
// has them when the mark is kNone.
[[nodiscard]] constexpr Id3v2Header DecodeId3v2Header(std::span<const uint8_t> bytes) {
  Id3v2Header h;
  if (bytes.size() < kId3v2HeaderSize) return h;
  const uint8_t* p = bytes.data();
  if (p[0] == 'I' && p[1] == 'D' && p[2] == '3') {
    h.mark = Id3v2Mark::kHeader;
  } else if (p[0] == '3' && p[1] == 'D' && p[2] == 'I') {
    h.mark = Id3v2Mark::kFooter;
  } else {
    return h;
  }
  h.version = p[3];
  h.revision = p[4];
  h.flags = p[5];
  h.sizeSynchsafe = SynchsafeValid(p + 6);
  h.bodySize = Synchsafe32(p + 6);
  h.footer = h.version == 4 && (h.flags & kId3v2FooterPresent) != 0;
  h.totalSize = uint64_t{kId3v2HeaderSize} + h.bodySize + (h.footer ? kId3v2FooterSize : 0);
  return h;
}

}  // namespace aacp
