// Inputs that the plug-in fuzzer once reported, replayed through the same
// harness: a whole host session with the input's injected faults, whose
// every status, block and buffer is checked.
#include <gtest/gtest.h>

#include <string>

#include "fuzz/findings.h"
#include "fuzz/fixtures.h"
#include "fuzz/plugin_input.h"

namespace aacp::robust {
namespace {

TEST(FuzzRegression, PluginFindingsRunClean) {
  for (const FuzzInput& input : PluginFindings()) {
    RunPluginInput(input.bytes.data(), input.bytes.size(), [&](const char* violation) {
      ADD_FAILURE() << input.name << " (" << input.what << "): " << violation;
    });
  }
}

// The harness's hosts of short and failing reads over every small fixture:
// random short counts must give what full counts give, and a read that
// fails for good at some offset only ever gives ST_IO_ERROR.
TEST(FuzzRegression, ShortAndFailingReadHostsRunClean) {
  struct Mode {
    const char* name;
    uint8_t bytes[3];  // mode, N, extra
  };
  const Mode modes[] = {
      {"random short counts", {0x20, 0, 0}},
      {"random short counts under a cap of 9", {0x28, 0, 9}},
      {"reads fail from offset 1", {0x40, 0, 0}},
      {"reads fail from offset 2000", {0x40, 7, 0xCF}},
      {"random short counts, reads fail from offset 9000", {0x60, 35, 0x27}},
  };
  for (const Fixture& f : SmallFixtures()) {
    for (const Mode& m : modes) {
      const std::string where = f.name + ", " + m.name;
      Bytes input = {m.bytes[0], m.bytes[1], m.bytes[2], 10, 90, 210};
      input.insert(input.end(), f.file.begin(), f.file.end());
      RunPluginInput(input.data(), input.size(),
                     [&](const char* violation) { ADD_FAILURE() << where << ": " << violation; });
    }
  }
}

}  // namespace
}  // namespace aacp::robust
