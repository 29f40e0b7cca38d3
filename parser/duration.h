// The stream's duration: the full scan (exact duration and the seek index),
// the sampled estimate of large files, and the ADIF duration.
#pragma once

#include <cstdint>

#include "parser/aac_parser.h"

namespace aacp {

// Settles channels, sample rate, bit rate and duration at creation: ST_OK,
// ST_IO_ERROR when the full scan met a read error, or ST_ERROR when the
// ADTS stream yielded no frame.
[[nodiscard]] int32_t SettleDuration(AacParser* p);

// The mean bit rate of the frames counted so far (unchanged when none was).
void SettleBitRate(AacParser* p);

}  // namespace aacp

// Internal, like the API functions' own names: not exported.
extern "C" {

// The full scan: exact duration and a complete seek index.
int32_t AacScanDuration(AacParser* parser, uint32_t track, uint64_t* durationOut);

}  // extern "C"
