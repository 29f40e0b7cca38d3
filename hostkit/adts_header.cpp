/*
 * Unpacks the bit fields of an ADTS header and turns its sampling index and profile into a
 * frequency and a name. ReadAdtsHeader checks only length, syncword and layer, so a header it
 * returns can still carry a reserved index, for which SampleRate gives 0.
 */
#include "adts_header.h"

#include <array>

namespace hostkit {

namespace {

// sampling_frequency_index 0 to 11 (ISO/IEC 14496-3, 1.6.3.4).
constexpr std::array<uint32_t, 12> kSamplingFrequencies = {96000, 88200, 64000, 48000, 44100, 32000,
                                                           24000, 22050, 16000, 12000, 11025, 8000};

}  // namespace

uint32_t AdtsHeader::SampleRate() const { return SamplingFrequency(samplingIndex); }

std::optional<AdtsHeader> ReadAdtsHeader(std::span<const uint8_t> b) {
  // syncword (12 bits) and layer (2 bits, always 0 in ADTS)
  if (b.size() < kAdtsHeaderSize || b[0] != 0xFF || (b[1] & 0xF6) != 0xF0) return std::nullopt;
  AdtsHeader h;
  h.id = (b[1] >> 3) & 1;
  h.layer = (b[1] >> 1) & 3;
  h.crc = (b[1] & 1) == 0;  // protection_absent
  h.profile = b[2] >> 6;
  h.samplingIndex = (b[2] >> 2) & 0xF;
  h.channelConfig = ((b[2] & 1) << 2) | (b[3] >> 6);
  // 13 bits spread over three bytes, 2 + 8 + 3: with the low bits of b[3] at 0, b[4] = 0x2E and
  // b[5] = 0x7F give 368 + 3 = 371.
  h.frameLength = ((b[3] & 3u) << 11) | (uint32_t{b[4]} << 3) | (b[5] >> 5);
  h.bufferFullness = ((b[5] & 0x1Fu) << 6) | (b[6] >> 2);
  // The field stores the number of blocks less one.
  h.rawBlocks = (b[6] & 3u) + 1;
  return h;
}

uint32_t SamplingFrequency(uint32_t index) {
  return index < kSamplingFrequencies.size() ? kSamplingFrequencies[index] : 0;
}

const char* ProfileName(uint32_t profile) {
  switch (profile) {
    case 0:
      return "AAC Main";
    case 1:
      return "AAC LC";
    case 2:
      return "AAC SSR";
    case 3:
      return "AAC LTP";
    default:
      return "unknown";
  }
}

}  // namespace hostkit
