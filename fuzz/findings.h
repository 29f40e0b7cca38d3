// Inputs that the fuzzers once reported, with what each showed. The
// regression test replays them and make_corpus adds them to the seeds.
#pragma once

#include <cstdint>
#include <vector>

namespace aacp::robust {

struct FuzzInput {
  const char* name;  // the seed's file name
  const char* what;
  std::vector<uint8_t> bytes;  // as the fuzz target takes them
};

// plugin_fuzzer inputs: the control prefix, then the file.
inline std::vector<FuzzInput> plugin_findings() {
  return {
      {"finding_adif_buffer_after_end",
       "an 8-byte ADIF file whose third buffer request is refused: the call after the end "
       "asks for a buffer before it reads and so returns ST_NO_MEMORY",
       {0x03, 0x03, 0xfb, 0x0a, 0x5a, 0x00, 'A', 'D', 'I', 'F', 0x00, 0xff, 0x72, 0x1d}},
  };
}

}  // namespace aacp::robust
