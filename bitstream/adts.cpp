#include "bitstream/adts.h"

#include <cstring>

#include "bitstream/adif.h"
#include "bitstream/bit_reader.h"

namespace {

constexpr uint32_t kAacLcProfile = 1;
constexpr uint32_t kSamplesPerFrame = 1024;
constexpr uint32_t kCrcLength = 2;
// A candidate is decoded only when its header and CRC are all in the buffer.
constexpr uint32_t kMinCandidateBytes = ADTS_HEADER_LENGTH + kCrcLength;

// The fields of a 7-byte adts_fixed_header + adts_variable_header that the
// search needs.
struct AdtsHeader {
  uint32_t protectionAbsent;
  uint32_t samplingIndex;
  uint32_t channelConfiguration;
  uint32_t frameLength;
};

// The 12-bit syncword: 0xFFF on a byte boundary.
[[nodiscard]] constexpr bool is_syncword(const uint8_t* p) { return p[0] == 0xFF && p[1] >= 0xF0; }

// Decodes the header at p (kMinCandidateBytes readable). Returns 0 when the
// fields are acceptable, else how far past p the search resumes: the first
// byte boundary after the field that failed.
[[nodiscard]] uint32_t decode_adts_header(const uint8_t* p, AdtsHeader* header) {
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

void describe_frame(const AdtsHeader& header, uint32_t start, AacStreamInfo* info) {
  const uint32_t sampleRate = SAMPLING_FREQUENCIES[header.samplingIndex];
  info->notFound = 0;
  info->headerEnd = start + ADTS_HEADER_LENGTH;
  info->bodyLength =
      header.frameLength < ADTS_HEADER_LENGTH ? 0 : header.frameLength - ADTS_HEADER_LENGTH;
  info->sampleRate = sampleRate;
  info->samplesPerFrame = kSamplesPerFrame;
  // frame_length * 8 bits per 1024 samples.
  info->bitRate = static_cast<uint32_t>(uint64_t{header.frameLength} * sampleRate / 128);
  switch (header.channelConfiguration) {
    case 0:
      info->channels = 1;
      break;
    case 7:
      info->channels = 8;
      break;
    default:
      info->channels = header.channelConfiguration;
  }
}

}  // namespace

void ParserADTS(AacStreamInfo* info, const uint8_t* buffer, uint32_t length) {
  *info = AacStreamInfo{};
  info->headerEnd = length;
  info->notFound = 1;

  uint32_t j = 0;
  while (length >= kMinCandidateBytes && j <= length - kMinCandidateBytes) {
    const void* hit = std::memchr(buffer + j, 0xFF, length - kMinCandidateBytes + 1 - j);
    if (hit == nullptr) return;
    j = static_cast<uint32_t>(static_cast<const uint8_t*>(hit) - buffer);
    const uint8_t* p = buffer + j;
    if (p[1] < 0xF0) {
      ++j;
      continue;
    }
    AdtsHeader header;
    if (const uint32_t skip = decode_adts_header(p, &header); skip != 0) {
      j += skip;
      continue;
    }
    // The frame counts only when the next frame's syncword follows it.
    const uint32_t headerSize = header.protectionAbsent ? ADTS_HEADER_LENGTH : kMinCandidateBytes;
    if (length - j - headerSize >= header.frameLength && is_syncword(p + header.frameLength)) {
      describe_frame(header, j, info);
      return;
    }
    j += headerSize;
  }
}

uint32_t Aac_FindFileType(const uint8_t* buffer, uint32_t length) {
  if (length >= 4 && std::memcmp(buffer, "ADIF", 4) == 0) return AAC_FILE_ADIF;
  if (length >= 2 && is_syncword(buffer)) return AAC_FILE_ADTS;
  AacStreamInfo info;
  ParserADTS(&info, buffer, length);
  return info.notFound ? AAC_FILE_UNKNOWN : AAC_FILE_ADTS;
}

uint32_t AacParserFrame(AacFrameInfo* frameInfo, const uint8_t* buffer, uint32_t length) {
  *frameInfo = AacFrameInfo{};
  ParserADTS(&frameInfo->stream, buffer, length);
  if (frameInfo->stream.notFound) return 0;
  frameInfo->found = 1;
  frameInfo->headerEnd = frameInfo->stream.headerEnd;
  frameInfo->bodyLength = frameInfo->stream.bodyLength;
  frameInfo->bitRate = frameInfo->stream.bitRate;
  frameInfo->samplesPerFrame = frameInfo->stream.samplesPerFrame;
  frameInfo->sampleRate = frameInfo->stream.sampleRate;
  return 0;
}

uint32_t AacParserFileHeader(AacFileHeader* fileHeader, const uint8_t* buffer, uint32_t length) {
  fileHeader->adifBitRate = 0;
  switch (Aac_FindFileType(buffer, length)) {
    case AAC_FILE_ADTS:
      fileHeader->headerLength = ADTS_HEADER_LENGTH;
      fileHeader->isAdts = 1;
      return 0;
    case AAC_FILE_ADIF: {
      BitReader reader;
      BitReaderInit(&reader, buffer, length);
      aacp::AdifFixedFields fixed;
      // adif_id is unreadable only in a buffer under 8 bytes.
      if (!aacp::read_adif_fixed_fields(&reader, &fixed)) return 0;
      fileHeader->adifBitRate = fixed.bitRate;
      fileHeader->isAdts = 0;
      return 0;
    }
    default:
      return 1;
  }
}
