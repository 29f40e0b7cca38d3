// The seek-index blob: a 40-byte header (format word 0, the exact duration)
// in front of the index table's serialized body.
#include "common/bytes.h"
#include "parser/aac_parser.h"

namespace {
constexpr uint32_t kBlobHeaderSize = 40;
constexpr uint32_t kDurationOffset = 16;

// Whether every position the body stores lies in this file's audio data,
// from dataStart up to the last byte. A blob carries nothing that names its
// file, so this is what keeps the index of another, longer file out: it
// would pass its duration off as exact and clamp seeks to offsets this file
// does not have. Every second up to the last one (lastHour, lastMinute,
// lastSecond of the body header) stores a position: an all-ones entry there
// lies beyond any file size, and a seek into that second would end the
// stream. Only the seconds after the last one, in its minute block, hold
// the all-ones filler INDEX_NO_ENTRY.
[[nodiscard]] bool PositionsFitTheFile(const AacParser* p, const uint8_t* body, uint32_t bodySize) {
  if (bodySize < kIndexBodyHeaderSize) return true;  // the table refuses it
  const uint64_t lastSecond = aacp::AudioIndexBodyLastSecond(body);
  uint64_t second = 0;
  for (uint32_t at = kIndexBodyHeaderSize; bodySize - at >= sizeof(uint64_t);
       at += sizeof(uint64_t), ++second) {
    const uint64_t position = aacp::ReadLe64(body + at);
    if (position == INDEX_NO_ENTRY && second > lastSecond) continue;
    if (position < p->dataStart || position >= p->fileSize) return false;
  }
  return true;
}

}  // namespace

extern "C" int32_t AACExportIndex(AacParser* handle, uint8_t* blob, uint32_t* sizeInOut) {
  if (handle == nullptr || sizeInOut == nullptr) return ST_BAD_PARAMETER;
  if (handle->fileHeader.isAdts == 0) return ST_NOT_SEEKABLE;
  uint32_t bodySize = 0;
  int32_t status = AudioIndexTableExport(handle->index, nullptr, &bodySize);
  if (status != ST_OK) return status;
  if (bodySize > UINT32_MAX - kBlobHeaderSize) return ST_BAD_PARAMETER;
  const uint32_t blobSize = kBlobHeaderSize + bodySize;
  if (blob == nullptr) {
    *sizeInOut = blobSize;
    return ST_OK;
  }
  if (*sizeInOut < blobSize) return ST_BAD_PARAMETER;
  aacp::WriteLe32(blob, 0);
  aacp::WriteLe64(blob + kDurationOffset, handle->exactDuration);
  status = AudioIndexTableExport(handle->index, blob + kBlobHeaderSize, &bodySize);
  return status;
}

extern "C" int32_t AACImportIndex(AacParser* handle, const uint8_t* blob, uint32_t blobSize) {
  if (handle == nullptr || blob == nullptr || blobSize < kBlobHeaderSize) return ST_BAD_PARAMETER;
  if (handle->fileHeader.isAdts == 0) return ST_NOT_SEEKABLE;
  if (aacp::ReadLe32(blob) != 0) return ST_BAD_PARAMETER;
  const uint8_t* body = blob + kBlobHeaderSize;
  if (!PositionsFitTheFile(handle, body, blobSize - kBlobHeaderSize)) return ST_BAD_PARAMETER;
  const int32_t status = AudioIndexTableImport(handle->index, body, blobSize - kBlobHeaderSize);
  if (status != ST_OK) return status;
  // Only an accepted body changes the duration.
  handle->exactDuration = aacp::ReadLe64(blob + kDurationOffset);
  handle->indexReady = 1;
  return ST_OK;
}

extern "C" int32_t AACInitializeIndex(AacParser* handle) {
  return handle == nullptr ? ST_BAD_PARAMETER : ST_OK;
}
