// Splits a sample of the plug-in (the complete ADTS frames of one read
// window, back to back) into its frames, by their headers, so that a host can
// take them one by one: decoders want one frame per buffer, and aacprobe
// counts and locates them. Pure functions over bytes; nothing is copied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "aacparser.h"
#include "adts_header.h"

namespace hostkit {

// One frame of a sample.
struct FrameSpan {
  size_t offset = 0;     // in the sample
  size_t size = 0;       // the bytes delivered for it
  uint32_t samples = 0;  // 1024 per raw data block
  AdtsHeader header;
};

// A sample never holds more frames than this: it is at most one output
// buffer long, and the shortest delivered frame is its 7-byte header.
inline constexpr size_t kMaxFramesPerSample = AAC_OUTPUT_BUFFER_BYTES / kAdtsHeaderSize + 1;

// The bytes the plug-in delivers for a frame with this header: its
// frame_length, but at least the 7-byte header. The plug-in delivers a header
// whose frame_length is below 7 as those 7 bytes alone (its body counts as
// empty) and looks for the next frame right behind them.
uint32_t DeliveredFrameSize(const AdtsHeader& header);

// Walks the frames of `sample` into `frames`, up to its size, and returns how
// many it stored. `*rest` receives the offset of the first byte that does not
// start a complete frame (the sample's size when every byte was used).
size_t SplitAdtsFrames(std::span<const uint8_t> sample, std::span<FrameSpan> frames, size_t* rest);

}  // namespace hostkit
