// Stream properties and track control. The stream has exactly one track, 0,
// and one read mode, 0 (file order).
#include "id3/metadata_store.h"
#include "parser/aac_parser.h"
#include "parser/duration.h"

namespace {
// A fixed answer: AACGetAudioBitsPerSample reports it for ADTS and ADIF alike, without consulting
// the parser's state.
constexpr uint32_t kBitsPerSample = 16;
}  // namespace

extern "C" int32_t AACGetNumTracks(AacParser* handle, uint32_t* countOut) {
  if (handle == nullptr || countOut == nullptr) return ST_BAD_PARAMETER;
  *countOut = 1;
  return ST_OK;
}

// The value is stored as given, not reduced to 0 or 1, and the call neither moves the stream nor
// empties the window.
extern "C" int32_t AACEnableTrack(AacParser* handle, uint32_t track, uint32_t enable) {
  if (handle == nullptr || track != 0) return ST_BAD_PARAMETER;
  handle->trackEnabled = enable;
  return ST_OK;
}

// Reads the same header flag that makes AACExportIndex and AACImportIndex answer ST_NOT_SEEKABLE
// when it is 0.
extern "C" int32_t AACIsSeekable(AacParser* handle, uint32_t* seekableOut) {
  if (handle == nullptr || seekableOut == nullptr) return ST_BAD_PARAMETER;
  *seekableOut = handle->fileHeader.isAdts;
  return ST_OK;
}

// Never starts a scan, so it is cheap. An exact duration of 0 means "not known yet": a large ADTS
// file first reports the sampled estimate, then the exact value once AacScanDuration has succeeded
// or an index import has supplied one.
extern "C" int32_t AACGetMovieDuration(AacParser* handle, uint64_t* durationOut) {
  if (handle == nullptr || durationOut == nullptr) return ST_BAD_PARAMETER;
  *durationOut = handle->exactDuration != 0 ? handle->exactDuration : handle->estimatedDuration;
  return ST_OK;
}

extern "C" int32_t AACGetTrackType(AacParser* handle, uint32_t track, uint32_t* mediaTypeOut,
                                   uint32_t* codecOut, uint32_t* subtypeOut) {
  // All three outputs are required, and none is written unless every check passes.
  if (handle == nullptr || track != 0 || mediaTypeOut == nullptr || codecOut == nullptr ||
      subtypeOut == nullptr)
    return ST_BAD_PARAMETER;
  *mediaTypeOut = AAC_MEDIA_TYPE_AUDIO;
  *codecOut = AAC_CODEC_AAC;
  *subtypeOut = handle->adtsStream != 0 ? AAC_SUBTYPE_ADTS : AAC_SUBTYPE_ADIF;
  return ST_OK;
}

// Unlike AACGetMovieDuration, this can read through the rest of the file on an ADTS stream whose
// exact duration is still 0, and so can return ST_IO_ERROR. Later calls return the stored value at
// once. The argument checks are AacScanDuration's.
extern "C" int32_t AACGetTrackDuration(AacParser* handle, uint32_t track, uint64_t* durationOut) {
  return AacScanDuration(handle, track, durationOut);
}

namespace {

// The per-track numeric properties share their checks.
int32_t TrackValue(AacParser* handle, uint32_t track, uint32_t* out, uint32_t AacParser::*field) {
  // The handle must be checked before the member pointer is applied to it.
  if (handle == nullptr || track != 0 || out == nullptr) return ST_BAD_PARAMETER;
  *out = handle->*field;
  return ST_OK;
}

}  // namespace

// For a sampled file this is SettleBitRate's whole-number mean: two frames of 128000 and 64001
// give 96000.
extern "C" int32_t AACGetBitRate(AacParser* handle, uint32_t track, uint32_t* bitRateOut) {
  return TrackValue(handle, track, bitRateOut, &AacParser::bitRate);
}

extern "C" int32_t AACGetAudioSampleRate(AacParser* handle, uint32_t track,
                                         uint32_t* sampleRateOut) {
  return TrackValue(handle, track, sampleRateOut, &AacParser::sampleRate);
}

extern "C" int32_t AACGetAudioNumChannels(AacParser* handle, uint32_t track,
                                          uint32_t* channelsOut) {
  return TrackValue(handle, track, channelsOut, &AacParser::channels);
}

extern "C" int32_t AACGetAudioBitsPerSample(AacParser* handle, uint32_t track, uint32_t* bitsOut) {
  if (handle == nullptr || track != 0 || bitsOut == nullptr) return ST_BAD_PARAMETER;
  *bitsOut = kBitsPerSample;
  return ST_OK;
}

extern "C" int32_t AACGetReadMode(AacParser* handle, uint32_t* modeOut) {
  if (handle == nullptr || modeOut == nullptr) return ST_BAD_PARAMETER;
  *modeOut = 0;
  return ST_OK;
}

// Nothing is stored, since AACGetReadMode always answers 0.
extern "C" int32_t AACSetReadMode(AacParser* handle, uint32_t mode) {
  if (handle == nullptr || mode != 0) return ST_BAD_PARAMETER;
  return ST_OK;
}

extern "C" int32_t AACGetMetaData(AacParser* handle, uint32_t id, uint32_t* typeOut,
                                  const void** valueOut, uint32_t* sizeOut) {
  // A parser without an ID3 parser gets the same status as a null argument, so callers cannot tell
  // the two apart.
  if (handle == nullptr || typeOut == nullptr || valueOut == nullptr || sizeOut == nullptr ||
      handle->id3Parser == nullptr)
    return ST_BAD_PARAMETER;
  return ID3ParserGetMetaData(handle->id3Parser, id, typeOut, valueOut, sizeOut);
}
