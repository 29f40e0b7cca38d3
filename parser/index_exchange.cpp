// The seek-index blob: a 40-byte header (format word 0, the exact duration)
// in front of the index table's serialized body.
#include "common/bytes.h"
#include "parser/aac_parser.h"

namespace {
constexpr uint32_t kBlobHeaderSize = 40;
constexpr uint32_t kDurationOffset = 16;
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
  aacp::write_le32(blob, 0);
  aacp::write_le64(blob + kDurationOffset, handle->exactDuration);
  status = AudioIndexTableExport(handle->index, blob + kBlobHeaderSize, &bodySize);
  return status;
}

extern "C" int32_t AACImportIndex(AacParser* handle, const uint8_t* blob, uint32_t blobSize) {
  if (handle == nullptr || blob == nullptr || blobSize < kBlobHeaderSize) return ST_BAD_PARAMETER;
  if (handle->fileHeader.isAdts == 0) return ST_NOT_SEEKABLE;
  if (aacp::read_le32(blob) != 0) return ST_BAD_PARAMETER;
  const int32_t status =
      AudioIndexTableImport(handle->index, blob + kBlobHeaderSize, blobSize - kBlobHeaderSize);
  if (status != ST_OK) return status;
  // Only an accepted body changes the duration.
  handle->exactDuration = aacp::read_le64(blob + kDurationOffset);
  handle->indexReady = 1;
  return ST_OK;
}

extern "C" int32_t AACInitializeIndex(AacParser* handle) {
  return handle == nullptr ? ST_BAD_PARAMETER : ST_OK;
}
