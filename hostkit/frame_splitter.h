// Splits a sample of the plug-in (the complete ADTS frames of one read
// window, back to back) into its frames, by the frame headers, so that each
// frame can go downstream as its own buffer: decoders want one frame per
// buffer. Pure functions over bytes; nothing is copied.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace aacgst {

// The fields of a fixed + variable ADTS header (ISO/IEC 14496-3, 1.A.2.2)
// that the element needs.
struct AdtsHeader {
  uint32_t mpegVersion;    // 4, or 2 when the ID bit is set
  uint32_t objectType;     // profile_ObjectType + 1: 1 Main, 2 LC, 3 SSR, 4 LTP
  uint32_t samplingIndex;  // sampling_frequency_index
  uint32_t sampleRate;     // what that index stands for; 0 for the reserved 12 to 15
  uint32_t channelConfig;  // channel_configuration
  uint32_t frameLength;    // aac_frame_length, header included
  uint32_t rawDataBlocks;  // number_of_raw_data_blocks_in_frame + 1
};

inline constexpr size_t kAdtsHeaderSize = 7;

// Decodes the header at the front of `data`. False when fewer than 7 bytes
// remain, the syncword or layer is wrong, or the frame length is shorter
// than its header.
bool ParseAdtsHeader(const uint8_t* data, size_t size, AdtsHeader* header);

struct FrameSpan {
  size_t offset;
  size_t size;
  uint32_t samples;  // 1024 per raw data block
  AdtsHeader header;
};

// Walks the frames of `data`: stores up to `maxFrames` spans and returns how
// many it stored. `*rest` receives the offset of the first byte that does not
// start a complete frame (equal to `size` when every byte was used).
size_t SplitAdtsFrames(const uint8_t* data, size_t size, FrameSpan* frames, size_t maxFrames,
                       size_t* rest);

}  // namespace aacgst
