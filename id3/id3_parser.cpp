#include "id3/id3_parser.h"

#include <algorithm>
#include <cstring>

#include "common/bytes.h"
#include "common/host_memory.h"
#include "common/stream_read.h"
#include "id3/id3v1.h"
#include "id3/id3v2_tag.h"
#include "id3/metadata_collection.h"
#include "id3/metadata_store.h"
#include "id3/oversized_tag.h"

namespace {

using aacp::kSeekEnd;
using aacp::kSeekSet;

// Refused tags larger than this still move the audio start past them.
constexpr uint64_t kOversizedTag = kId3v2MaxBody;

// A read from file offset `start`, which holds `available` more bytes; a
// short count below that is asked again for the rest.
int32_t Read(ID3Parser* parser, uint8_t* buffer, uint32_t count, uint64_t start,
             uint64_t available) {
  return aacp::ReadFully(parser->stream, parser->fileHandle, buffer, count, start, available,
                         parser->appContext);
}

// A failed seek goes unreported: before a read it shows as a read of
// something that is not a tag; the one that puts the stream back leaves it
// where the tag's reads stopped.
void Reposition(ID3Parser* parser, int64_t offset, uint32_t whence) {
  (void)aacp::Seek(parser->stream, parser->fileHandle, offset, whence, parser->appContext);
}

// The size of a leading tag that could not be loaded for want of memory:
// what its header says, so that the audio is still looked for behind it.
// That needs a header the tag would be accepted with (or one of a tag too
// large to load, which counts anyway), and a tag that ends inside the file.
// The size is read with bit 7 of each byte ignored (a tag too large to load
// counts even with one set), and a footer is not counted.
[[nodiscard]] uint32_t UnloadedTagSize(const uint8_t* header, uint64_t fileSize) {
  const aacp::Id3v2Header h = aacp::DecodeId3v2Header({header, kId3v2HeaderSize});
  if (h.mark != aacp::Id3v2Mark::kHeader) return 0;
  const uint64_t total = uint64_t{kId3v2HeaderSize} + h.bodySize;
  if (total >= fileSize) return 0;
  return total > kOversizedTag || aacp::TagHeaderUsable(h) ? static_cast<uint32_t>(total) : 0;
}

// A tag of at most 3 MiB of body, read whole into `buffer` (at least the
// probe's size), which then serves the ID3v1 look-up when the tag is refused.
[[nodiscard]] aacp::TagLoad LoadWholeTag(ID3Parser* parser, uint64_t startPosition,
                                         const uint8_t* header, uint32_t total,
                                         aacp::HostBlock<>* buffer) {
  // A header that refuses the tag needs no buffer.
  if (!aacp::TagHeaderUsable(header)) return aacp::TagLoad::kRefused;
  const uint32_t size = std::max(total, kId3ProbeSize);
  *buffer = aacp::HostBlock<>::allocate(&parser->memory, size);
  if (!*buffer) return aacp::TagLoad::kNoMemory;
  std::memset(buffer->get(), 0, size);
  Reposition(parser, static_cast<int64_t>(startPosition), kSeekSet);
  // A short read leaves zeros, which read as padding.
  (void)Read(parser, buffer->get(),
             static_cast<uint32_t>(std::min<uint64_t>(total, parser->fileSize)), startPosition,
             aacp::BytesFrom(startPosition, parser->fileSize));
  return aacp::LoadTagV2(&parser->core, buffer->get());
}

// The ID3v2 tag whose header is `header`; sets the size the audio search
// skips. A tag whose body is over the cap is loaded frame by frame, keeping
// what fits, when its header allows it and it ends inside the file.
[[nodiscard]] aacp::TagLoad LoadId3v2(ID3Parser* parser, uint64_t startPosition,
                                      const uint8_t* header, aacp::HostBlock<>* buffer) {
  using aacp::TagLoad;
  // ID3v2 tag header: the synchsafe size counts the body after the 10 bytes
  // (its bit 7 and a footer are not looked at here).
  const aacp::Id3v2Header h = aacp::DecodeId3v2Header({header, kId3v2HeaderSize});
  const uint64_t total = uint64_t{kId3v2HeaderSize} + h.bodySize;
  TagLoad loaded = TagLoad::kRefused;
  if (total <= kId3v2MaxBuffered) {
    loaded = LoadWholeTag(parser, startPosition, header, static_cast<uint32_t>(total), buffer);
  } else if (total < parser->fileSize && aacp::OversizedTagLoadable(header)) {
    loaded = aacp::LoadOversizedTag(parser, startPosition, header);
  }
  switch (loaded) {
    case TagLoad::kAccepted:
      parser->id3v2Size = static_cast<uint32_t>(total);
      break;
    case TagLoad::kNoMemory:
      parser->id3v2Size = UnloadedTagSize(header, parser->fileSize);
      break;
    case TagLoad::kRefused:
      // Refused tags larger than the cap still move the audio start past them.
      if (total > kOversizedTag && total < parser->fileSize)
        parser->id3v2Size = static_cast<uint32_t>(total);
      break;
  }
  return loaded;
}

// The ID3v1 block in the last 128 bytes, read into `buffer` (or a probe
// buffer taken now).
[[nodiscard]] bool LoadId3v1(ID3Parser* parser, aacp::HostBlock<>* buffer) {
  if (!*buffer) {
    *buffer = aacp::HostBlock<>::allocate(&parser->memory, kId3ProbeSize);
    if (!*buffer) return false;
  }
  std::memset(buffer->get(), 0, kId3ProbeSize);
  Reposition(parser, -static_cast<int64_t>(kId3v1Size), kSeekEnd);
  // The count is not examined: the zeroed buffer makes a short read a block
  // without "TAG".
  // A file shorter than the block leaves the stream wherever the failed
  // seek left it, so only one read is made then.
  const bool whole = parser->fileSize >= kId3v1Size;
  (void)Read(parser, buffer->get(), kId3v1Size, whole ? parser->fileSize - kId3v1Size : 0,
             whole ? kId3v1Size : 0);
  return ID3V1Parse(&parser->core, buffer->get()) != 0;
}

// Reads the tag at startPosition (ID3v2) or at the end of the file (ID3v1)
// into the core. True when a tag was loaded. An ID3v2 tag that could not be
// loaded for want of memory leaves the metadata absent: no ID3v1 block
// stands in for it.
[[nodiscard]] bool LoadTag(ID3Parser* parser, uint64_t startPosition) {
  uint8_t header[kId3v2HeaderSize] = {};
  const uint32_t headerRead =
      static_cast<uint32_t>(std::min<uint64_t>(kId3v2HeaderSize, parser->fileSize));
  const uint64_t tagBytes = aacp::BytesFrom(startPosition, parser->fileSize);
  const int32_t got = Read(parser, header, headerRead, startPosition, tagBytes);
  if (got < 0 || static_cast<uint32_t>(got) != headerRead || headerRead < kId3v2HeaderSize)
    return false;

  // One scratch buffer serves the whole tag and then the ID3v1 block.
  aacp::HostBlock<> buffer;
  if (aacp::DecodeId3v2Header(header).mark == aacp::Id3v2Mark::kHeader) {
    switch (LoadId3v2(parser, startPosition, header, &buffer)) {
      case aacp::TagLoad::kAccepted:
        return true;
      case aacp::TagLoad::kNoMemory:
        return false;
      case aacp::TagLoad::kRefused:
        break;
    }
  }
  return LoadId3v1(parser, &buffer);
}

}  // namespace

int32_t ID3ParserCreate(const StreamOps* streamOps, const MemoryOps* memoryOps, void* fileHandle,
                        void* appContext, ID3Parser** parserOut, uint32_t convertLatin1) {
  return ID3ParserCreate2(streamOps, memoryOps, fileHandle, appContext, parserOut, convertLatin1,
                          0);
}

int32_t ID3ParserCreate2(const StreamOps* streamOps, const MemoryOps* memoryOps, void* fileHandle,
                         void* appContext, ID3Parser** parserOut, uint32_t convertLatin1,
                         uint64_t startPosition) {
  if (streamOps == nullptr || memoryOps == nullptr || parserOut == nullptr) return ST_BAD_PARAMETER;
  auto* parser = static_cast<ID3Parser*>(memoryOps->calloc(1, sizeof(ID3Parser)));
  if (parser == nullptr) return ST_NO_MEMORY;

  parser->fileSize = streamOps->size(fileHandle, appContext);
  parser->appContext = appContext;
  parser->fileHandle = fileHandle;
  parser->stream = *streamOps;
  parser->memory = *memoryOps;
  ID3CoreInit(&parser->core, &parser->memory, convertLatin1);

  const uint64_t resume = parser->stream.tell(fileHandle, appContext);
  Reposition(parser, static_cast<int64_t>(startPosition), kSeekSet);
  if (LoadTag(parser, startPosition)) {
    char* mime = aacp::CollectMetaData(parser);
    if (mime != nullptr) parser->core.memory.free(mime);
  }
  Reposition(parser, static_cast<int64_t>(resume), kSeekSet);
  *parserOut = parser;
  return ST_OK;
}

int32_t ID3ParserGetID3V2Size(const ID3Parser* parser, uint32_t* sizeOut) {
  if (parser == nullptr || sizeOut == nullptr) return ST_BAD_PARAMETER;
  *sizeOut = parser->id3v2Size;
  return ST_OK;
}

int32_t ID3ParserDelete(ID3Parser* parser) {
  if (parser == nullptr) return ST_BAD_PARAMETER;
  ID3CoreExit(&parser->core);
  aacp::MetaDataStoreRelease(parser);
  parser->memory.free(parser);
  return ST_OK;
}

void ID3CoreInit(ID3Core* core, const MemoryOps* memoryOps, uint32_t convertLatin1) {
  if (core == nullptr) return;
  *core = ID3Core{};
  if (memoryOps != nullptr) core->memory = *memoryOps;
  core->convertLatin1 = convertLatin1;
}

void ID3CoreExit(ID3Core* core) {
  if (core == nullptr || core->tagData == nullptr) return;
  core->memory.free(core->tagData);
  core->tagData = nullptr;
  core->tagSize = 0;
}

namespace aacp {

uint32_t LeadingTagSizeByHeader(const StreamOps& stream, void* fileHandle, void* appContext,
                                uint64_t fileSize) {
  if (fileSize < kId3v2HeaderSize) return 0;
  uint8_t header[kId3v2HeaderSize] = {};
  // A failed seek goes unreported: it shows as a read of something that is
  // not a tag, and the audio is then looked for at offset 0.
  (void)SeekTo(stream, fileHandle, 0, appContext);
  const int32_t got =
      ReadFully(stream, fileHandle, header, kId3v2HeaderSize, 0, fileSize, appContext);
  if (got != static_cast<int32_t>(kId3v2HeaderSize)) return 0;
  return UnloadedTagSize(header, fileSize);
}

}  // namespace aacp
