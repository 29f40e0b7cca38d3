// Times for people: seconds with microseconds, H:MM:SS.mmm, and exact
// sample counts turned into microseconds.
#pragma once

#include <cstdint>
#include <string>

namespace aacprobe {

// "3.041689 s".
std::string FormatTime(uint64_t micros);
// Seconds with six decimals, no unit: "3.041689".
std::string FormatSeconds(uint64_t micros);
// H:MM:SS.mmm, the millisecond rounded to nearest.
std::string FormatClock(uint64_t micros);
// `samples` audio samples at `rate` Hz in microseconds, rounded to nearest:
// exact to the microsecond, not a sum of rounded frame durations.
uint64_t SamplesToMicros(uint64_t samples, uint32_t rate);

}  // namespace aacprobe
