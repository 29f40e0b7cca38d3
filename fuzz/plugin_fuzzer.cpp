// The whole plug-in over an in-memory host; fuzz/plugin_input.h gives the
// input's layout. Any violated status, crash, leak or bad free is a finding.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/plugin_input.h"

namespace {

[[noreturn]] void Finding(const char* what) {
  std::fprintf(stderr, "plugin_fuzzer: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  aacp::robust::RunPluginInput(data, size, Finding);
  return 0;
}
