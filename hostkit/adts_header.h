// The fields of an ADTS frame header (ISO/IEC 14496-3, 1.A.2.2) as hosts
// read them from the frames the plug-in delivers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace hostkit {

// The fixed and variable header, without the CRC that may follow it.
inline constexpr uint32_t kAdtsHeaderSize = 7;
inline constexpr uint32_t kSamplesPerRawBlock = 1024;

// The fixed and variable header of one ADTS frame.
struct AdtsHeader {
  uint32_t id = 0;              // ID: 0 MPEG-4, 1 MPEG-2
  uint32_t layer = 0;           // layer: always 0
  bool crc = false;             // protection_absent == 0: a CRC follows the header
  uint32_t profile = 0;         // profile_ObjectType: 0 Main, 1 LC, 2 SSR, 3 LTP
  uint32_t samplingIndex = 0;   // sampling_frequency_index
  uint32_t channelConfig = 0;   // channel_configuration
  uint32_t frameLength = 0;     // aac_frame_length, header included
  uint32_t bufferFullness = 0;  // adts_buffer_fullness: 0x7FF marks a variable-rate stream
  uint32_t rawBlocks = 1;       // number_of_raw_data_blocks_in_frame + 1

  uint32_t MpegVersion() const { return id == 0 ? 4 : 2; }
  // The audio object type: profile_ObjectType + 1, 2 for AAC LC.
  uint32_t ObjectType() const { return profile + 1; }
  // Hz; 0 for the reserved indexes 12 to 15.
  uint32_t SampleRate() const;
  uint32_t Samples() const { return rawBlocks * kSamplesPerRawBlock; }
};

// Decodes the 7 bytes at the start of `bytes` when they begin with the
// 12-bit syncword and layer 0; the other fields are not judged.
std::optional<AdtsHeader> ReadAdtsHeader(std::span<const uint8_t> bytes);

// The sampling frequency of a sampling_frequency_index, 0 for 12 to 15.
uint32_t SamplingFrequency(uint32_t index);

// "AAC LC", "AAC Main", ... for the profile field.
const char* ProfileName(uint32_t profile);

}  // namespace hostkit
