#include "id3/id3v1.h"

#include <cstring>

#include "common/host_memory.h"

namespace {

// ID3v1 block (128 bytes): "TAG", title 30, artist 30, album 30, year 4,
// comment 30, genre 1. ID3v1.1 zeroes comment byte 28 (block byte 125) and
// keeps the track number in comment byte 29 (block byte 126).
constexpr uint32_t kFirstField = 3;
constexpr uint32_t kCommentOffset = 97;
constexpr uint32_t kId3v11Marker = 125;

// Each field is presented to the frame walk as a pseudo frame carrying the
// ID3v2.2 identifier of the same value.
struct PseudoFrame {
  uint32_t offset;
  const char* id;
  uint32_t length;
};
constexpr PseudoFrame kPseudoFrames[] = {
    {3, "TT2", 30},
    {33, "TP1", 30},
    {63, "TAL", 30},
    {93, "TYE", 4},
    {kCommentOffset, "COM", 30},
    {kId3v1TrackOffset, "TRK", 1},
    {kId3v1GenreOffset, "TCO", 1},
};

}  // namespace

uint32_t ID3V1Parse(ID3Core* core, const uint8_t* block) {
  if (core == nullptr || block == nullptr) return 0;
  auto copy = aacp::HostBlock<>::allocate(&core->memory, kId3v1Size);
  if (!copy) return 0;
  std::memcpy(copy.get(), block, kId3v1Size);
  if (std::memcmp(copy.get(), "TAG", 3) != 0) return 0;
  core->tagData = copy.release();
  core->tagSize = kId3v1Size;
  core->firstFrameOffset = kFirstField;
  core->version = core->tagData[kId3v11Marker] != 0 ? ID3V1_0 : ID3V1_1;
  return 1;
}

namespace aacp {

bool Id3v1PseudoFrame(uint32_t version, uint32_t position, const char** id, uint32_t* length) {
  if (version != ID3V1_0 && version != ID3V1_1) return false;
  for (const PseudoFrame& f : kPseudoFrames) {
    if (f.offset != position) continue;
    // ID3v1.0 has a 30-byte comment and no track number; ID3v1.1 has 29
    // comment bytes (the zero marker included) and the track byte.
    if (version == ID3V1_0 && position == kId3v1TrackOffset) return false;
    if (id != nullptr) *id = f.id;
    if (length != nullptr)
      *length = version == ID3V1_1 && position == kCommentOffset ? 29 : f.length;
    return true;
  }
  return false;
}

}  // namespace aacp
