// The parser instance: creation does all the work of opening a stream,
// deletion releases everything in the reverse order.
#include "parser/aac_parser.h"

#include "bitstream/adif.h"
#include "bitstream/adts.h"
#include "common/stream_read.h"
#include "parser/duration.h"
#include "parser/trailing_tags.h"
#include "parser/window.h"

namespace {

[[nodiscard]] bool HostRecordsUsable(const StreamOps* s, const MemoryOps* m, const BufferOps* b) {
  return s->open != nullptr && s->close != nullptr && s->read != nullptr && s->seek != nullptr &&
         s->tell != nullptr && s->size != nullptr && m->calloc != nullptr && m->malloc != nullptr &&
         m->free != nullptr && b->requestBuffer != nullptr && b->releaseBuffer != nullptr;
}

// Releases what an instance owns and the instance itself: the index, the ID3
// parser, the stream, then the record.
void Destroy(AacParser* p) {
  if (p->index != nullptr) {
    (void)AudioIndexTableDestroy(p->index);
    p->index = nullptr;
  }
  if (p->id3Parser != nullptr) {
    (void)ID3ParserDelete(p->id3Parser);
    p->id3Parser = nullptr;
  }
  if (p->fileHandle != nullptr) {
    p->stream.close(p->fileHandle, p->appContext);
    p->fileHandle = nullptr;
  }
  auto release = p->memory.free;
  release(p);
}

// Everything after the stream is open: ST_OK or the status that fails the
// creation.
int32_t Open(AacParser* p) {
  p->fileSize = p->stream.size(p->fileHandle, p->appContext);
  p->audioEnd = p->fileSize;

  // An ID3 parser whose record could not be allocated offers no metadata,
  // but a leading tag is still skipped by the size in its header.
  (void)ID3ParserCreate(&p->stream, &p->memory, p->fileHandle, p->appContext, &p->id3Parser, 1);
  if (p->id3Parser != nullptr) {
    (void)ID3ParserGetID3V2Size(p->id3Parser, &p->id3v2Size);
  } else {
    p->id3v2Size =
        aacp::LeadingTagSizeByHeader(p->stream, p->fileHandle, p->appContext, p->fileSize);
  }
  // A failed seek goes unreported: the first block is then read from where
  // the stream stands, and recognised or refused as it is.
  if (p->id3v2Size < p->fileSize)
    (void)aacp::SeekTo(p->stream, p->fileHandle, p->id3v2Size, p->appContext);
  p->dataStart = p->id3v2Size;

  const int32_t count =
      aacp::ReadFully(p->stream, p->fileHandle, p->readBuffer, kWindowSize, p->id3v2Size,
                      aacp::BytesFrom(p->id3v2Size, p->fileSize), p->appContext);
  if (count < 0) return ST_IO_ERROR;
  const auto n = static_cast<uint32_t>(count);

  // Refuses every stream that is neither ADTS nor ADIF. isAdts stays as the
  // zeroed record has it for an ADIF header too short to read, which the
  // ADIF parser below refuses.
  if (AacParserFileHeader(&p->fileHeader, p->readBuffer, n) != 0) return ST_ERROR;
  p->adtsStream = p->fileHeader.isAdts != 0 ? 1 : 0;

  p->estimatedDuration = kDefaultDuration;
  if (p->adtsStream != 0) {
    int32_t status = AudioIndexTableCreate(&p->index, &p->memory);
    if (status != ST_OK) return status;
    status = aacp::LocateTrailingTags(p);
    if (status != ST_OK) return status;
  } else {
    AacStreamInfo info{};
    aacp::ReadAdifStreamInfo(&info, p->readBuffer, n);
    if (info.notFound != 0) return ST_ERROR;
    p->channels = info.channels;
    p->sampleRate = info.sampleRate;
    p->bitRate = p->fileHeader.adifBitRate;
  }
  const int32_t status = aacp::SettleDuration(p);
  if (status != ST_OK) return status;

  p->nextTimestamp = 0;
  // A failed seek goes unreported: delivery then starts where the stream
  // stands, and the frame search finds its way from there.
  (void)aacp::SeekTo(p->stream, p->fileHandle, p->dataStart, p->appContext);
  return ST_OK;
}

}  // namespace

extern "C" int32_t AACCreateParser(uint32_t /*reserved*/, const StreamOps* streamOps,
                                   const MemoryOps* memoryOps, const BufferOps* bufferOps,
                                   void* appContext, AacParser** handleOut) {
  if (streamOps == nullptr || memoryOps == nullptr || bufferOps == nullptr ||
      handleOut == nullptr || !HostRecordsUsable(streamOps, memoryOps, bufferOps))
    return ST_BAD_PARAMETER;

  auto* p = static_cast<AacParser*>(memoryOps->calloc(1, sizeof(AacParser)));
  if (p == nullptr) return ST_NO_MEMORY;
  p->appContext = appContext;
  p->buffers = *bufferOps;
  p->memory = *memoryOps;
  p->stream = *streamOps;

  p->fileHandle = p->stream.open(nullptr, "rb", appContext);
  if (p->fileHandle == nullptr) {
    Destroy(p);
    return ST_IO_ERROR;
  }
  const int32_t status = Open(p);
  if (status != ST_OK) {
    Destroy(p);
    return status;
  }
  aacp::EmptyWindow(p);
  *handleOut = p;
  return ST_OK;
}

extern "C" int32_t AACDeleteParser(AacParser* handle) {
  if (handle == nullptr) return ST_BAD_PARAMETER;
  Destroy(handle);
  return ST_OK;
}
