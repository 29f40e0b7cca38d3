#include "id3/id3v2_tag.h"

#include <cstring>

#include "common/bytes.h"
#include "common/host_memory.h"

namespace {

// ID3v2.4 frame format flags that the clean-up removes.
constexpr uint8_t kFrameUnsync = 0x02;
constexpr uint8_t kFrameDataLength = 0x01;

constexpr uint32_t kFrameHeaderSize = 10;
constexpr uint32_t kDataLengthSize = 4;

// Blocks for a body or its copy take at least one byte: an empty tag is
// valid, and a host's malloc may answer null for zero bytes, which would
// refuse it and leave its 10 header bytes in front of the audio.
aacp::HostBlock<> AllocateBody(const MemoryOps* memory, uint32_t size) {
  return aacp::HostBlock<>::allocate(memory, size == 0 ? 1 : size);
}

// Undoes ID3v2 unsynchronisation: copies the `size` bytes at `from` to `to`,
// dropping each 0x00 that follows a 0xFF. Each byte is judged by the one
// stored before it, removed or not, so that FF 00 00 becomes FF 00. `to` may
// be `from` or lie before it: each byte is read before anything is written
// over it. Returns the bytes written.
[[nodiscard]] uint32_t Resynchronise(uint8_t* to, const uint8_t* from, uint32_t size) {
  uint32_t out = 0;
  uint8_t previous = 0;
  for (uint32_t i = 0; i < size; ++i) {
    const uint8_t b = from[i];
    const bool stuffed = previous == 0xFF && b == 0;
    previous = b;
    if (!stuffed) to[out++] = b;
  }
  return out;
}

// Header flag bits that no tag of the major version may set.
[[nodiscard]] bool FlagsAllowed(uint8_t major, uint8_t flags) {
  switch (major) {
    case 2:
      return (flags & 0x7F) == 0;  // 0x40 is compression, which no reader supports
    case 3:
      return (flags & 0x1F) == 0;
    case 4:
      return (flags & 0x0F) == 0;
    default:
      return false;
  }
}

// The header checks of a tag loaded whole: a body of at most 3 MiB.
[[nodiscard]] bool HeaderValid(const aacp::Id3v2Header& header) {
  return aacp::TagHeaderUsable(header) && header.bodySize <= kId3v2MaxBody;
}

// ID3v2.3 extended header: a size that excludes its own 4 bytes, 2 flag
// bytes and, for a size of 6 or more, the size of the padding after the frames.
[[nodiscard]] bool SkipExtendedHeaderV23(ID3Core* core) {
  if (core->tagSize < 4) return false;
  const uint64_t extended = uint64_t{aacp::ReadBe32(core->tagData)} + 4;
  if (extended > core->tagSize) return false;
  core->firstFrameOffset = static_cast<uint32_t>(extended);
  if (extended >= 10) {
    const uint32_t padding = aacp::ReadBe32(core->tagData + 6);
    if (padding > core->tagSize - extended) return false;
    core->tagSize -= padding;
  }
  return true;
}

// ID3v2.4 extended header: a synchsafe size that counts the whole header.
[[nodiscard]] bool SkipExtendedHeaderV24(ID3Core* core) {
  if (core->tagSize < 4 || !aacp::SynchsafeValid(core->tagData)) return false;
  const uint32_t extended = aacp::Synchsafe32(core->tagData);
  if (extended < 6 || extended > core->tagSize) return false;
  core->firstFrameOffset = extended;
  return true;
}

// Clean-up of the ID3v2.4 frames, trying synchsafe sizes first and plain
// 32-bit sizes second. A scratch copy restores the body between the tries.
[[nodiscard]] aacp::TagLoad CleanFramesWithRetry(ID3Core* core, bool unsyncAll) {
  const uint32_t size = core->tagSize;
  auto scratch = AllocateBody(&core->memory, size);
  if (!scratch) return aacp::TagLoad::kNoMemory;
  std::memcpy(scratch.get(), core->tagData, size);
  if (aacp::CleanFramesV24(core, false, unsyncAll)) return aacp::TagLoad::kAccepted;
  std::memcpy(core->tagData, scratch.get(), size);
  core->tagSize = size;
  return aacp::CleanFramesV24(core, true, unsyncAll) ? aacp::TagLoad::kAccepted
                                                     : aacp::TagLoad::kRefused;
}

// Everything after the tag body is in tagData: unsynchronisation, the
// extended header and the frame clean-up, by major version.
[[nodiscard]] aacp::TagLoad LoadBody(ID3Core* core, uint8_t major, uint8_t flags,
                                     uint32_t* version) {
  using aacp::TagLoad;
  // ID3v2.2 and 2.3 unsynchronise the whole body, extended header included;
  // ID3v2.4 each frame, which the clean-up undoes frame by frame.
  if ((flags & aacp::kId3v2Unsynchronised) != 0 && major != 4) UnsyncRemove(core);
  core->firstFrameOffset = 0;
  const bool extended = (flags & aacp::kId3v2ExtendedHeader) != 0;
  switch (major) {
    case 2:
      *version = ID3V2_2;
      return TagLoad::kAccepted;
    case 3:
      if (extended && !SkipExtendedHeaderV23(core)) return TagLoad::kRefused;
      *version = ID3V2_3;
      return TagLoad::kAccepted;
    default: {
      if (extended && !SkipExtendedHeaderV24(core)) return TagLoad::kRefused;
      const TagLoad cleaned = CleanFramesWithRetry(core, (flags & aacp::kId3v2Unsynchronised) != 0);
      if (cleaned == TagLoad::kAccepted) *version = ID3V2_4;
      return cleaned;
    }
  }
}

}  // namespace

namespace aacp {

bool TagHeaderUsable(const Id3v2Header& header) {
  if (header.mark != Id3v2Mark::kHeader) return false;
  if (header.version == 0xFF || header.revision == 0xFF) return false;
  if (!FlagsAllowed(header.version, header.flags)) return false;
  return header.sizeSynchsafe;
}

bool TagHeaderUsable(const uint8_t* header) {
  return TagHeaderUsable(DecodeId3v2Header({header, kId3v2HeaderSize}));
}

TagLoad LoadTagV2(ID3Core* core, const uint8_t* buffer) {
  if (core == nullptr || buffer == nullptr) return TagLoad::kRefused;
  const Id3v2Header header = DecodeId3v2Header({buffer, kId3v2HeaderSize});
  if (!HeaderValid(header)) return TagLoad::kRefused;
  const uint32_t bodySize = header.bodySize;
  auto body = AllocateBody(&core->memory, bodySize);
  if (!body) return TagLoad::kNoMemory;
  std::memcpy(body.get(), buffer + kId3v2HeaderSize, bodySize);
  core->tagData = body.get();
  core->tagSize = bodySize;

  uint32_t version = ID3_NONE;
  const TagLoad loaded = LoadBody(core, header.version, header.flags, &version);
  if (loaded == TagLoad::kAccepted) {
    (void)body.release();
    core->version = version;
    return loaded;
  }
  // Refused: the guard releases the body, and nothing of the tag stays.
  core->tagData = nullptr;
  core->tagSize = 0;
  core->firstFrameOffset = 0;
  return loaded;
}

bool CleanFramesV24(ID3Core* core, bool plainSizes, bool unsyncAll) {
  if (core == nullptr) return false;
  if (core->tagData == nullptr) return core->tagSize == 0;
  uint8_t* data = core->tagData;
  const uint32_t entrySize = core->tagSize;
  // Frames are read at `read` and written back at `write`, which trails it by
  // the bytes removed so far. Comparing frame ends against the size at entry
  // in read offsets is the same as comparing against the shrunk size in
  // write offsets, and each byte moves once.
  uint32_t read = core->firstFrameOffset;
  uint32_t write = read;
  if (read > entrySize) return true;  // no frame to walk, and no tail to move
  while (Fits(read, kFrameHeaderSize, entrySize)) {
    uint8_t header[kFrameHeaderSize];
    std::memcpy(header, data + read, kFrameHeaderSize);
    if (ReadBe32(header) == 0) break;  // padding

    // ID3v2.4 frame header: identifier, size, status flags, format flags.
    uint32_t size = 0;
    if (plainSizes) {
      size = ReadBe32(header + 4);
      if ((size & 0x80000000u) != 0) return false;
    } else {
      if (!SynchsafeValid(header + 4)) return false;
      size = Synchsafe32(header + 4);
    }
    if (!Fits(uint64_t{read} + kFrameHeaderSize, size, entrySize)) return false;
    const uint8_t format = header[9];
    uint8_t kept = format;
    uint32_t from = read + kFrameHeaderSize;
    const uint32_t end = from + size;

    // Data length indicator: 4 bytes after the header, dropped.
    if ((format & kFrameDataLength) != 0) {
      if (size < kDataLengthSize) return false;
      from += kDataLengthSize;
      kept &= static_cast<uint8_t>(~kFrameDataLength);
    }
    const bool unsync = ((format & kFrameUnsync) != 0 || unsyncAll) && end - from >= 2;
    if (unsync) kept &= static_cast<uint8_t>(~kFrameUnsync);

    // Copy the data down behind the header's new place, undoing the
    // unsynchronisation on the way.
    uint8_t* const to = data + write + kFrameHeaderSize;
    uint32_t newSize = end - from;
    if (unsync)
      newSize = Resynchronise(to, data + from, newSize);
    else
      std::memmove(to, data + from, newSize);

    std::memcpy(data + write, header, kFrameHeaderSize);
    // A frame that shrank, or one read with plain sizes, gets a synchsafe
    // size so that the walk finds the frames behind it.
    if (kept != format || plainSizes || newSize != size) {
      WriteSynchsafe32(data + write + 4, newSize);
      data[write + 9] = kept;
    }
    read = end;
    write += kFrameHeaderSize + newSize;
  }
  std::memmove(data + write, data + read, entrySize - read);
  const uint32_t removed = read - write;
  core->tagSize = entrySize - removed;
  std::memset(data + core->tagSize, 0, removed);
  return true;
}

}  // namespace aacp

uint32_t ID3V2Parse(ID3Core* core, const uint8_t* buffer) {
  return aacp::LoadTagV2(core, buffer) == aacp::TagLoad::kAccepted ? 1 : 0;
}

void UnsyncRemove(ID3Core* core) {
  if (core == nullptr || core->tagData == nullptr) return;
  core->tagSize = Resynchronise(core->tagData, core->tagData, core->tagSize);
}

// The tag loader runs CleanFramesV24 itself, with the tag's own
// unsynchronisation flag: this entry is exported because the plug-in's
// contract names it among the exported internals, and hosts may call it by
// symbol name. The tests reach it through that export.
uint32_t UnsyncRemoveV2_4(ID3Core* core, uint32_t plainSizes) {
  return aacp::CleanFramesV24(core, plainSizes != 0, false) ? 1 : 0;
}
