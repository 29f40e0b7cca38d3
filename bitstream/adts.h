// ADTS frame search and header decoding, and recognition of ADTS and ADIF
// streams from their first buffer of audio data. Pure functions over bytes.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "aacparser.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// sampling_frequency_index -> Hz. Indices 12 to 15 have no entry.
inline constexpr std::array<uint32_t, 12> SAMPLING_FREQUENCIES = {
    96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};

inline constexpr uint32_t kAdtsHeaderLength = 7;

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

// The candidate decode behind ParserADTS, inline so that the frame pump can
// accept the frame at the front of its window without a call per frame. The
// search and the pump share these, so they agree on every rule.
namespace aacp {

inline constexpr uint32_t kAdtsCrcLength = 2;
// A candidate is decoded only when its header and CRC are all in the buffer.
inline constexpr uint32_t kAdtsMinCandidateBytes = kAdtsHeaderLength + kAdtsCrcLength;

// The fields of a 7-byte adts_fixed_header + adts_variable_header that the
// search needs.
struct AdtsHeader {
  uint32_t protectionAbsent;
  uint32_t samplingIndex;
  uint32_t channelConfiguration;
  uint32_t frameLength;
};

// The 12-bit syncword: 0xFFF on a byte boundary.
[[nodiscard]] constexpr bool IsAdtsSyncword(const uint8_t* p) {
  return p[0] == 0xFF && p[1] >= 0xF0;
}

// Decodes the header of the candidate at p (kAdtsMinCandidateBytes
// readable, syncword checked). Returns 0 when the fields are acceptable,
// else how far past p the search resumes: the first byte boundary after the
// field that failed.
[[nodiscard]] inline uint32_t DecodeAdtsHeader(const uint8_t* p, AdtsHeader* header) {
  constexpr uint32_t kAacLcProfile = 1;
  // Byte 1: ID (1), layer (2), protection_absent (1) after the syncword.
  if (((p[1] >> 1) & 3u) != 0) return 2;
  // Byte 2: profile (2), sampling_frequency_index (4), private_bit,
  // channel_configuration high bit.
  const uint32_t profile = p[2] >> 6;
  const uint32_t samplingIndex = (p[2] >> 2) & 0xFu;
  if (profile != kAacLcProfile || samplingIndex >= SAMPLING_FREQUENCIES.size()) return 3;

  header->protectionAbsent = p[1] & 1u;
  header->samplingIndex = samplingIndex;
  header->channelConfiguration = ((p[2] & 1u) << 2) | (p[3] >> 6);
  // frame_length: 13 bits from bit 30.
  header->frameLength = ((p[3] & 3u) << 11) | (uint32_t{p[4]} << 3) | (p[5] >> 5);
  return 0;
}

// The header size present: 7, or 9 with the CRC.
[[nodiscard]] constexpr uint32_t AdtsHeaderSize(const AdtsHeader& header) {
  return header.protectionAbsent ? kAdtsHeaderLength : kAdtsMinCandidateBytes;
}

// The next-frame check for a decoded candidate at p with `available` bytes
// from p on: the frame counts only when the next frame's syncword follows it.
[[nodiscard]] inline bool AdtsNextFrameFollows(const uint8_t* p, uint32_t available,
                                               const AdtsHeader& header) {
  return available - AdtsHeaderSize(header) >= header.frameLength &&
         IsAdtsSyncword(p + header.frameLength);
}

// The first offset from `from` up to `end` at which a syncword begins
// (buffer[end] readable), else end.
[[nodiscard]] inline uint32_t FindAdtsSyncword(const uint8_t* buffer, uint32_t from, uint32_t end) {
  uint32_t k = from;
#if defined(__SSE2__)
  if (end - k >= 16) {
    // 16 offsets at a time: byte k is 0xFF and byte k + 1 at least 0xF0
    // where min(byte k, byte k + 1 | 0x0F) is 0xFF.
    const __m128i low = _mm_set1_epi8(0x0F);
    const __m128i ones = _mm_set1_epi8(-1);
    const auto at = [&](uint32_t i) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buffer + i));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buffer + i + 1));
      return static_cast<uint32_t>(
          _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(a, _mm_or_si128(b, low)), ones)));
    };
    for (; end - k >= 16; k += 16)
      if (const uint32_t bits = at(k); bits != 0)
        return k + static_cast<uint32_t>(__builtin_ctz(bits));
    if (k == end) return end;
    // The last 16 offsets, of which those below k are done.
    const uint32_t last = end - 16;
    if (const uint32_t bits = at(last) >> (k - last); bits != 0)
      return k + static_cast<uint32_t>(__builtin_ctz(bits));
    return end;
  }
  for (; k < end; ++k)
    if (IsAdtsSyncword(buffer + k)) return k;
  return end;
#else
  // From 0xFF to 0xFF with the C library's memchr, which is vectorised for
  // the target where the compiler is not told how.
  while (k < end) {
    const void* hit = std::memchr(buffer + k, 0xFF, end - k);
    if (hit == nullptr) return end;
    k = static_cast<uint32_t>(static_cast<const uint8_t*>(hit) - buffer);
    if (buffer[k + 1] >= 0xF0) return k;
    ++k;
  }
  return end;
#endif
}

// Whether the candidate at the very front of the buffer is accepted; the
// search would take it as its first candidate.
[[nodiscard]] inline bool AdtsFrameAtFront(const uint8_t* buffer, uint32_t length,
                                           AdtsHeader* header) {
  return length >= kAdtsMinCandidateBytes && IsAdtsSyncword(buffer) &&
         DecodeAdtsHeader(buffer, header) == 0 && AdtsNextFrameFollows(buffer, length, *header);
}

// The candidate walk of the frame search over buffer[0, length): the hop to
// the next 0xFF, the syncword, the header fields, each with the search's
// skips. `accept(j, header)` decides on every candidate whose header decodes,
// at offset j; the walk stops at the first one accepted and stores its offset
// and header. False when none is; the offset is then where the walk stopped,
// the first one it has not ruled out for want of bytes behind it. The walk
// starts at `from`, which must be a point of the walk from 0.
template <class Accept>
[[nodiscard]] inline bool WalkAdtsCandidates(const uint8_t* buffer, uint32_t length,
                                             Accept&& accept, uint32_t* offset, AdtsHeader* header,
                                             uint32_t from = 0) {
  uint32_t j = from;
  while (length >= kAdtsMinCandidateBytes && j <= length - kAdtsMinCandidateBytes) {
    // In a stream of frames the search almost always starts on a syncword:
    // look for the next one only when this is not one.
    if (!IsAdtsSyncword(buffer + j)) {
      const uint32_t end = length - kAdtsMinCandidateBytes + 1;
      j = FindAdtsSyncword(buffer, j + 1, end);
      if (j == end) {
        *offset = end;
        return false;
      }
    }
    const uint8_t* p = buffer + j;
    if (const uint32_t skip = DecodeAdtsHeader(p, header); skip != 0) {
      j += skip;
      continue;
    }
    if (accept(j, *header)) {
      *offset = j;
      return true;
    }
    j += AdtsHeaderSize(*header);
  }
  *offset = j;
  return false;
}

// The frame's bit rate: frame_length * 8 bits per 1024 samples.
[[nodiscard]] inline uint32_t AdtsBitRate(const AdtsHeader& header) {
  return static_cast<uint32_t>(uint64_t{header.frameLength} *
                               SAMPLING_FREQUENCIES[header.samplingIndex] / 128);
}

// Fills info for the accepted frame that starts at offset `start`.
inline void DescribeAdtsFrame(const AdtsHeader& header, uint32_t start, AacStreamInfo* info) {
  constexpr uint32_t kSamplesPerFrame = 1024;
  const uint32_t sampleRate = SAMPLING_FREQUENCIES[header.samplingIndex];
  info->notFound = 0;
  info->headerEnd = start + kAdtsHeaderLength;
  info->bodyLength =
      header.frameLength < kAdtsHeaderLength ? 0 : header.frameLength - kAdtsHeaderLength;
  info->sampleRate = sampleRate;
  info->samplesPerFrame = kSamplesPerFrame;
  info->bitRate = AdtsBitRate(header);
  // channel_configuration 0 (defined in the raw data) counts as one channel,
  // 7 as eight.
  info->channels = header.channelConfiguration == 0   ? 1
                   : header.channelConfiguration == 7 ? 8
                                                      : header.channelConfiguration;
}

}  // namespace aacp
