// The 21 API functions under their own names, for the library's own code and
// its tests. They are not exported: a host reaches them only through
// KivParserQueryInterface, and each matches its ...Fn type in aacparser.h.
#pragma once

#include "aacparser.h"

extern "C" {

const char* AACVersionInfo(void);
// Copies the three host records into the instance, so the caller's structs need not outlive the
// call. A null record or required callback gives ST_BAD_PARAMETER before anything is allocated;
// any later failure releases what was acquired, and handleOut is written only on success.
int32_t AACCreateParser(uint32_t reserved, const StreamOps* streamOps, const MemoryOps* memoryOps,
                        const BufferOps* bufferOps, void* appContext, AacParser** handleOut);
// The ID3 parser was created on the instance's stream handle, so it is deleted before that stream
// is closed. A null handle gives ST_BAD_PARAMETER.
int32_t AACDeleteParser(AacParser* handle);
int32_t AACInitializeIndex(AacParser* handle);
int32_t AACImportIndex(AacParser* handle, const uint8_t* blob, uint32_t blobSize);
int32_t AACExportIndex(AacParser* handle, uint8_t* blob, uint32_t* sizeInOut);
int32_t AACIsSeekable(AacParser* handle, uint32_t* seekableOut);
int32_t AACGetMovieDuration(AacParser* handle, uint64_t* durationOut);
int32_t AACGetMetaData(AacParser* handle, uint32_t id, uint32_t* typeOut, const void** valueOut,
                       uint32_t* sizeOut);
int32_t AACGetNumTracks(AacParser* handle, uint32_t* countOut);
int32_t AACGetTrackType(AacParser* handle, uint32_t track, uint32_t* mediaTypeOut,
                        uint32_t* codecOut, uint32_t* subtypeOut);
int32_t AACGetTrackDuration(AacParser* handle, uint32_t track, uint64_t* durationOut);
int32_t AACGetBitRate(AacParser* handle, uint32_t track, uint32_t* bitRateOut);
int32_t AACGetAudioNumChannels(AacParser* handle, uint32_t track, uint32_t* channelsOut);
int32_t AACGetAudioSampleRate(AacParser* handle, uint32_t track, uint32_t* sampleRateOut);
int32_t AACGetAudioBitsPerSample(AacParser* handle, uint32_t track, uint32_t* bitsOut);
int32_t AACGetReadMode(AacParser* handle, uint32_t* modeOut);
int32_t AACSetReadMode(AacParser* handle, uint32_t mode);
int32_t AACEnableTrack(AacParser* handle, uint32_t track, uint32_t enable);
// For ADTS, one call packs the complete frames of a window into one host buffer; if the buffer is
// refused, the first frame stays unconsumed for a retry. For ADIF it hands out raw chunks,
// timestamped 0 at the data start and AAC_NO_TIMESTAMP elsewhere: 4096 bytes at 128000 bit/s last
// 256000 µs, while a zero bit rate leaves durationOut unwritten.
int32_t AACGetFileNextSample(AacParser* handle, uint32_t* trackOut, uint8_t** bufferOut,
                             void** privateOut, uint32_t* sizeOut, uint64_t* timestampOut,
                             uint64_t* durationOut, uint32_t* flagsOut);
int32_t AACSeek(AacParser* handle, uint32_t track, uint64_t* timeInOut);

}  // extern "C"
