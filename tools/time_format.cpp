#include "time_format.h"

#include <cstdio>

namespace aacprobe {

// Seconds with six decimals, no unit: "3.041689".
std::string FormatSeconds(uint64_t micros) {
  char text[48];
  std::snprintf(text, sizeof text, "%llu.%06llu", static_cast<unsigned long long>(micros / 1000000),
                static_cast<unsigned long long>(micros % 1000000));
  return text;
}

std::string FormatTime(uint64_t micros) { return FormatSeconds(micros) + " s"; }

// H:MM:SS.mmm, the millisecond rounded to nearest.
std::string FormatClock(uint64_t micros) {
  uint64_t ms = (micros + 500) / 1000;
  char text[48];
  std::snprintf(
      text, sizeof text, "%llu:%02llu:%02llu.%03llu", static_cast<unsigned long long>(ms / 3600000),
      static_cast<unsigned long long>(ms / 60000 % 60),
      static_cast<unsigned long long>(ms / 1000 % 60), static_cast<unsigned long long>(ms % 1000));
  return text;
}

// `samples` audio samples at `rate` Hz in microseconds, rounded to nearest:
// exact to the microsecond, not a sum of rounded frame durations.
uint64_t SamplesToMicros(uint64_t samples, uint32_t rate) {
  if (rate == 0) return 0;
  return (samples * 1000000 + rate / 2) / rate;
}

}  // namespace aacprobe
