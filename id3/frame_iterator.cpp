#include "id3/frame_iterator.h"

#include <array>
#include <cstring>

#include "common/bytes.h"
#include "id3/id3v1.h"

namespace {

// Frame header sizes of ID3v2.2, 2.3 and 2.4, by version code minus ID3V2_2.
constexpr std::array<uint32_t, 3> kFrameHeaderSize = {6, 10, 10};

// Frame format flags that hide a frame from every walk: compression and
// encryption, whose data we cannot read.
constexpr uint8_t kV23SkipFlags = 0xC0;
constexpr uint8_t kV24SkipFlags = 0x0C;

// Placed in `position` when a walk must miss for good, so that no later
// search (even a direct SearchFrame) can stand on a frame.
constexpr uint32_t kDeadPosition = UINT32_MAX;

bool IsV2(uint32_t version) { return version >= ID3V2_2 && version <= ID3V2_4; }
bool IsV1(uint32_t version) { return version == ID3V1_0 || version == ID3V1_1; }

// A frame identifier of zero bytes marks the start of the padding.
bool IsPadding(const uint8_t* id, uint32_t length) {
  for (uint32_t i = 0; i < length; ++i) {
    if (id[i] != 0) return false;
  }
  return true;
}

// The identifier bytes as a terminated text, so that they compare as whole
// texts: "COM" never equals "COMM".
bool IdEquals(const uint8_t* id, uint32_t length, const char* wanted) {
  std::array<char, 5> text{};
  std::memcpy(text.data(), id, length);
  return std::strcmp(text.data(), wanted) == 0;
}

// Frame size of the header at p, or false when the walk cannot go on there:
// an ID3v2.4 size with bit 7 set in a byte, or a frame of size 0 in
// ID3v2.3 and 2.4.
[[nodiscard]] bool FrameDataSize(uint32_t version, const uint8_t* header, uint32_t* size) {
  const auto major = static_cast<uint8_t>(version - ID3V2_2 + 2);
  return aacp::Id3v2FrameDataSize(major, header, size) && (version == ID3V2_2 || *size != 0);
}

void SearchV2(FrameIterator* it, const ID3Core& core) {
  const uint32_t version = core.version;
  const uint32_t headerSize = kFrameHeaderSize[version - ID3V2_2];
  const uint32_t idLength = version == ID3V2_2 ? 3 : 4;
  const uint8_t skipFlags = version == ID3V2_3 ? kV23SkipFlags : kV24SkipFlags;
  for (;;) {
    if (!aacp::Fits(it->position, headerSize, core.tagSize)) return;
    const uint8_t* header = core.tagData + it->position;
    if (IsPadding(header, idLength)) return;
    uint32_t size = 0;
    if (!FrameDataSize(version, header, &size)) return;
    const uint64_t frameSize = uint64_t{size} + headerSize;
    if (!aacp::Fits(it->position, frameSize, core.tagSize)) return;
    const bool hidden = version != ID3V2_2 && (header[9] & skipFlags) != 0;
    if (!hidden && (it->wantedId == nullptr || IdEquals(header, idLength, it->wantedId))) {
      it->frameData = core.tagData + it->position + headerSize;
      it->frameSize = static_cast<uint32_t>(frameSize);
      return;
    }
    it->position += static_cast<uint32_t>(frameSize);
  }
}

// ID3v1 fields are walked as pseudo frames without headers.
void SearchV1(FrameIterator* it, const ID3Core& core) {
  for (;;) {
    if (it->position >= core.tagSize) return;
    const char* id = nullptr;
    uint32_t length = 0;
    if (!aacp::Id3v1PseudoFrame(core.version, it->position, &id, &length)) return;
    if (length == 0 || !aacp::Fits(it->position, length, core.tagSize)) return;
    if (it->wantedId == nullptr || std::strcmp(id, it->wantedId) == 0) {
      it->frameData = core.tagData + it->position;
      it->frameSize = length;
      return;
    }
    it->position += length;
  }
}

}  // namespace

void IteratorInit(FrameIterator* it, ID3Parser* parser, const char* id) {
  if (it == nullptr) return;
  *it = FrameIterator{};
  if (parser == nullptr) return;
  it->parser = parser;
  it->memory = parser->core.memory;
  it->position = parser->core.firstFrameOffset;
  if (id != nullptr) {
    CopyString(&parser->core, &it->wantedId, id);
    // Without the copy the walk would match every frame and file one frame's
    // value under another key: miss instead.
    if (it->wantedId == nullptr) {
      it->position = kDeadPosition;
      return;
    }
  }
  SearchFrame(it);
}

void IteratorNext(FrameIterator* it) {
  if (it == nullptr || it->frameData == nullptr) return;
  it->position += it->frameSize;
  SearchFrame(it);
}

void IteratorExit(FrameIterator* it) {
  if (it == nullptr || it->wantedId == nullptr) return;
  if (it->memory.free != nullptr) it->memory.free(it->wantedId);
  it->wantedId = nullptr;
}

uint32_t Miss(const FrameIterator* it) {
  return (it == nullptr || it->frameData == nullptr) ? 1 : 0;
}

void SearchFrame(FrameIterator* it) {
  if (it == nullptr) return;
  it->frameData = nullptr;
  it->frameSize = 0;
  if (it->parser == nullptr) return;
  const ID3Core& core = it->parser->core;
  if (core.tagData == nullptr) return;
  if (IsV2(core.version)) {
    SearchV2(it, core);
  } else if (IsV1(core.version)) {
    SearchV1(it, core);
  }
}

void FetchFrameID(FrameIterator* it, char** idOut) {
  if (idOut == nullptr) return;
  *idOut = nullptr;
  if (it == nullptr || it->frameData == nullptr || it->parser == nullptr) return;
  ID3Core* core = &it->parser->core;
  if (IsV2(core->version)) {
    // frameData stands inside the frame that starts at position, whose
    // header SearchFrame found within tagData.
    std::array<char, 5> text{};
    const uint32_t idLength = core->version == ID3V2_2 ? 3u : 4u;
    std::memcpy(text.data(), core->tagData + it->position, idLength);
    CopyString(core, idOut, text.data());
  } else if (IsV1(core->version)) {
    const char* id = nullptr;
    uint32_t length = 0;
    if (aacp::Id3v1PseudoFrame(core->version, it->position, &id, &length)) {
      CopyString(core, idOut, id);
    }
  }
}

uint32_t GetHeadSize(const FrameIterator* it) {
  if (it == nullptr || it->parser == nullptr) return 0;
  const uint32_t version = it->parser->core.version;
  return IsV2(version) ? kFrameHeaderSize[version - ID3V2_2] : 0;
}

uint32_t ID3Ver(const ID3Core* core) {
  return core == nullptr ? uint32_t{ID3_NONE} : core->version;
}

void CopyString(ID3Core* core, char** target, const char* text) {
  if (core == nullptr || target == nullptr) return;
  if (*target != nullptr) {
    core->memory.free(*target);
    *target = nullptr;
  }
  if (text == nullptr || core->memory.malloc == nullptr) return;
  const size_t length = std::strlen(text);
  if (length >= UINT32_MAX) return;
  auto* copy = static_cast<char*>(core->memory.malloc(static_cast<uint32_t>(length + 1)));
  if (copy == nullptr) return;
  std::memcpy(copy, text, length + 1);
  *target = copy;
}
