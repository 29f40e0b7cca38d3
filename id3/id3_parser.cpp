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

namespace {

constexpr uint32_t kSeekSet = 0;
constexpr uint32_t kSeekEnd = 2;

// Refused tags larger than this still move the audio start past them.
constexpr uint64_t kOversizedTag = ID3V2_MAX_BODY;

// `available`: the bytes the stream holds from where this read starts; a
// short count below that is asked again for the rest.
int32_t Read(ID3Parser* parser, uint8_t* buffer, uint32_t count, uint64_t available) {
  return aacp::ReadFully(parser->stream, parser->fileHandle, buffer, count, available,
                         parser->appContext);
}

void Seek(ID3Parser* parser, int64_t offset, uint32_t whence) {
  // The host's seek result is not examined: a failed seek shows as a read
  // of something that is not a tag.
  (void)parser->stream.seek(parser->fileHandle, offset, whence, parser->appContext);
}

// Reads the tag at startPosition (ID3v2) or at the end of the file (ID3v1)
// into the core, through one scratch buffer. True when a tag was loaded.
[[nodiscard]] bool LoadTag(ID3Parser* parser, uint64_t startPosition) {
  auto buffer = aacp::HostBlock<>::allocate(&parser->memory, ID3_PROBE_SIZE);
  if (!buffer) return false;
  std::memset(buffer.get(), 0, ID3_PROBE_SIZE);

  const uint32_t headerRead =
      static_cast<uint32_t>(std::min<uint64_t>(ID3V2_HEADER_SIZE, parser->fileSize));
  const uint64_t tagBytes = aacp::BytesFrom(startPosition, parser->fileSize);
  const int32_t got = Read(parser, buffer.get(), headerRead, tagBytes);
  if (got < 0 || static_cast<uint32_t>(got) != headerRead || headerRead < ID3V2_HEADER_SIZE)
    return false;

  if (std::memcmp(buffer.get(), "ID3", 3) == 0) {
    // ID3v2 tag header: the synchsafe size counts the body after the 10 bytes.
    const uint64_t total = uint64_t{ID3V2_HEADER_SIZE} + aacp::synchsafe32(buffer.get() + 6);
    // A body over the cap is refused whatever follows its header, so no
    // buffer is taken and filled for it: a failing allocation of that size
    // must not change where the audio is taken to start.
    if (total <= ID3V2_MAX_BUFFERED) {
      const auto buffered = static_cast<uint32_t>(total);
      if (buffered > ID3_PROBE_SIZE) {
        // The probe goes first, so that only one scratch buffer is ever held.
        buffer.reset();
        buffer = aacp::HostBlock<>::allocate(&parser->memory, buffered);
        if (!buffer) return false;
        std::memset(buffer.get(), 0, buffered);
      }
      Seek(parser, static_cast<int64_t>(startPosition), kSeekSet);
      // A short read leaves zeros, which read as padding.
      (void)Read(parser, buffer.get(),
                 static_cast<uint32_t>(std::min<uint64_t>(buffered, parser->fileSize)), tagBytes);
      if (ID3V2Parse(&parser->core, buffer.get()) != 0) {
        parser->id3v2Size = buffered;
        return true;
      }
    }
    if (total > kOversizedTag && total < parser->fileSize) {
      parser->id3v2Size = static_cast<uint32_t>(total);
    }
  }

  std::memset(buffer.get(), 0, ID3_PROBE_SIZE);
  Seek(parser, -static_cast<int64_t>(ID3V1_SIZE), kSeekEnd);
  // The count is not examined: the zeroed buffer makes a short read a block
  // without "TAG".
  // A file shorter than the block leaves the stream wherever the failed
  // seek left it, so only one read is made then.
  (void)Read(parser, buffer.get(), ID3V1_SIZE, parser->fileSize >= ID3V1_SIZE ? ID3V1_SIZE : 0);
  return ID3V1Parse(&parser->core, buffer.get()) != 0;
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
  if (streamOps == nullptr || memoryOps == nullptr || parserOut == nullptr)
    return ST_BAD_PARAMETER;
  auto* parser = static_cast<ID3Parser*>(memoryOps->calloc(1, sizeof(ID3Parser)));
  if (parser == nullptr) return ST_NO_MEMORY;

  parser->fileSize = streamOps->size(fileHandle, appContext);
  parser->appContext = appContext;
  parser->fileHandle = fileHandle;
  parser->stream = *streamOps;
  parser->memory = *memoryOps;
  ID3CoreInit(&parser->core, &parser->memory, convertLatin1);

  const uint64_t resume = parser->stream.tell(fileHandle, appContext);
  Seek(parser, static_cast<int64_t>(startPosition), kSeekSet);
  if (LoadTag(parser, startPosition)) {
    char* mime = aacp::CollectMetaData(parser);
    if (mime != nullptr) parser->core.memory.free(mime);
  }
  Seek(parser, static_cast<int64_t>(resume), kSeekSet);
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
