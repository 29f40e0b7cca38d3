// ADTS frame search and header decoding, and recognition of ADTS and ADIF
// streams from their first buffer of audio data. Pure functions over bytes.
#pragma once

#include <array>
#include <cstdint>

#include "aacparser.h"

// sampling_frequency_index -> Hz. Indices 12 to 15 have no entry.
inline constexpr std::array<uint32_t, 12> SAMPLING_FREQUENCIES = {
    96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};

inline constexpr uint32_t ADTS_HEADER_LENGTH = 7;

extern "C" {

enum { AAC_FILE_ADTS = 0, AAC_FILE_ADIF = 1, AAC_FILE_UNKNOWN = 2 };

// One ADTS frame (or, from ParserADIF, an ADIF header). Cleared by its producer.
typedef struct AacStreamInfo {
  uint32_t bodyLength;       // frame_length - 7 (CRC included), 0 below 7
  uint32_t headerEnd;        // offset after the 7-byte header; the length when not found
  uint32_t bitRate;          // frame_length * sampleRate / 128
  uint32_t notFound;         // 1 when nothing acceptable was found
  uint32_t sampleRate;       // Hz
  uint32_t samplesPerFrame;  // 1024 for ADTS
  uint32_t channels;         // channel_configuration, 0 -> 1, 7 -> 8
} AacStreamInfo;

typedef struct AacFrameInfo {
  uint32_t found;
  uint32_t headerEnd;
  uint32_t bodyLength;
  uint32_t bitRate;
  uint32_t samplesPerFrame;
  uint32_t sampleRate;
  AacStreamInfo stream;
} AacFrameInfo;

typedef struct AacFileHeader {
  uint32_t isAdts;        // 1 for ADTS (indexed and seekable), 0 for ADIF
  uint32_t headerLength;  // 7 for ADTS
  uint32_t adifBitRate;   // ADIF header bitrate; 0xFFFFFFFF when unreadable; 0 for ADTS
} AacFileHeader;

AACP_EXPORT uint32_t Aac_FindFileType(const uint8_t* buffer, uint32_t length);
AACP_EXPORT uint32_t AacParserFileHeader(AacFileHeader* fileHeader, const uint8_t* buffer,
                                         uint32_t length);
AACP_EXPORT uint32_t AacParserFrame(AacFrameInfo* frameInfo, const uint8_t* buffer,
                                    uint32_t length);
AACP_EXPORT void ParserADTS(AacStreamInfo* info, const uint8_t* buffer, uint32_t length);

}  // extern "C"
