// Inputs that the plug-in fuzzer once reported, replayed through the same
// harness: a whole host session with the input's injected faults, whose
// every status, block and buffer is checked.
#include <gtest/gtest.h>

#include "fuzz/findings.h"
#include "fuzz/plugin_input.h"

namespace aacp::robust {
namespace {

TEST(FuzzRegression, PluginFindingsRunClean) {
  for (const FuzzInput& input : plugin_findings()) {
    run_plugin_input(input.bytes.data(), input.bytes.size(), [&](const char* violation) {
      ADD_FAILURE() << input.name << " (" << input.what << "): " << violation;
    });
  }
}

}  // namespace
}  // namespace aacp::robust
