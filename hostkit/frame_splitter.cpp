/*
 * Cuts a sample into frames by stepping from header to header, each step being the size
 * DeliveredFrameSize gives.
 */
#include "frame_splitter.h"

#include <algorithm>
#include <optional>

namespace hostkit {

uint32_t DeliveredFrameSize(const AdtsHeader& header) {
  return std::max(header.frameLength, kAdtsHeaderSize);
}

size_t SplitAdtsFrames(std::span<const uint8_t> sample, std::span<FrameSpan> frames, size_t* rest) {
  size_t count = 0;
  size_t at = 0;
  while (count < frames.size()) {
    std::optional<AdtsHeader> header = ReadAdtsHeader(sample.subspan(at));
    if (!header) break;
    const size_t size = DeliveredFrameSize(*header);
    // `at` never passes the sample's size, so the subtraction cannot wrap; a cut-off frame stays
    // in `*rest`.
    if (size > sample.size() - at) break;
    frames[count++] = FrameSpan{at, size, header->Samples(), *header};
    at += size;
  }
  *rest = at;
  return count;
}

}  // namespace hostkit
