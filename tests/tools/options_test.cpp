// The --seek time forms, exactly to the microsecond and without floating
// point, and the ones refused.
#include "options.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace aacprobe::test {
namespace {

// Turns a refusal into nullopt, so that it can't be mistaken for a valid time of zero.
std::optional<uint64_t> TimeOf(const std::string& text) {
  uint64_t micros = 0;
  if (!ParseTime(text, micros)) return std::nullopt;
  return micros;
}

TEST(ParseTime, AcceptsSecondsUnitsAndClockTimes) {
  struct Case {
    const char* text;
    uint64_t micros;
  };
  // Digits past the microsecond are cut, not rounded: 0.0000019 gives 1. Hours may exceed two
  // digits: 100:59:59.999 is 360000 + 3540 + 59.999 seconds.
  const Case cases[] = {
      {"90", 90000000},
      {"90.5", 90500000},
      {"90.5s", 90500000},
      {".25", 250000},
      {"90500ms", 90500000},
      {"90500000us", 90500000},
      {"0.0000019", 1},
      {"1:30", 90000000},
      {"1:30.5", 90500000},
      {"01:30.123456", 90123456},
      {"0:01:30.500", 90500000},
      {"2:00:00", 7200000000},
      {"100:59:59.999", 363599999000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TimeOf(c.text), c.micros);
  }
}

TEST(ParseTime, RefusesMalformedTimes) {
  // Clock fields after the first need two digits below 60, at most three fields are allowed, and a
  // unit can't follow them. The last text exceeds 64 bits.
  for (const char* text :
       {"", "s", "soon", "1.5us", "1.5ms", "-1", "1:60", "1:2", "1:5.", "0:60:00", "1:00:00:00",
        ":30", "1::30", "1:3a", "1:30s", "99999999999999999999"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(TimeOf(text), std::nullopt);
  }
}

}  // namespace
}  // namespace aacprobe::test
