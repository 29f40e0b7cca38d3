// The whole plug-in over an in-memory host. The input is a 6-byte control
// prefix followed by the file:
//   byte 0: bits 0-1 the injected fault (none, Nth allocation, Nth read,
//           Nth buffer request), bit 2 a large file (the input repeated in
//           islands of a file just above the full-scan limit), bit 3 short
//           reads, bit 4 a buffer grant of 4095 bytes (with no fault or a
//           buffer fault)
//   byte 1: N of the fault
//   byte 2: the short-read cap, or the extra length of a large file
//   bytes 3-5: seek targets as fractions (/200) of a time guessed from the size
// Every violated status, leak or bad free goes to `fail`. The fuzzer and the
// regression test of its findings both run inputs through here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "fuzz/large_host.h"
#include "fuzz/plugin_session.h"
#include "parser/aac_parser.h"
#include "support/test_host.h"

namespace aacp::robust {

inline constexpr size_t kPluginPrefix = 6;
// Data of a large file: its first, middle and last 16 KiB.
inline constexpr uint64_t kIslandBytes = 16384;

template <typename Fail>
void run_plugin_input(const uint8_t* data, size_t size, Fail&& fail) {
  using test::TestHost;
  if (size < kPluginPrefix) return;
  const uint8_t mode = data[0];
  const uint8_t n = data[1];
  const uint8_t extra = data[2];
  std::vector<uint8_t> file(data + kPluginPrefix, data + size);
  const bool large = (mode & 4) != 0;
  const uint64_t fileSize =
      large ? AAC_FULL_SCAN_LIMIT + 1 + uint64_t{extra} * 977 : file.size();
  std::unique_ptr<TestHost> owned;
  if (large) {
    owned = std::make_unique<LargeHost>(std::move(file), fileSize, kIslandBytes);
  } else {
    owned = std::make_unique<TestHost>(std::move(file));
    owned->keep_log = false;
    if ((mode & 8) && extra != 0) owned->max_read = extra;
  }
  TestHost& host = *owned;

  SessionOptions options;
  options.fault = static_cast<Fault>(mode & 3);
  // The gaps between a large file's islands read as short.
  options.shortReads = large || ((mode & 8) != 0 && extra != 0);
  switch (options.fault) {
    case Fault::kAlloc:
      host.fail_alloc_at = n;
      break;
    case Fault::kRead:
      host.fail_read_at = n;
      break;
    case Fault::kBuffer:
      host.refuse_buffer_at = n;
      break;
    case Fault::kNone:
      break;
  }
  if ((mode & 0x10) && (options.fault == Fault::kNone || options.fault == Fault::kBuffer)) {
    host.grant = 4095;
    options.fault = Fault::kBuffer;
    options.refusesAllBuffers = true;
  }
  // Seek targets: the start, three fractions of a duration guessed from the
  // size (1 ms per byte at most), far beyond the end, and the largest time.
  const uint64_t span = fileSize * 1000 + 1;
  const uint64_t times[] = {0, span * data[3] / 200, span * data[4] / 200, span * data[5] / 200,
                            UINT64_C(1) << 40, UINT64_MAX};
  options.seekTimes = times;
  // Every ADTS sample consumes at least one 7-byte header and an ADIF chunk
  // at least one byte; one extra call per injected fault. Delivery of a
  // large file stops at the end of its first island.
  options.maxDeliveries = (large ? kIslandBytes : fileSize) + 64;

  run_session(host, options, fail);
  if (host.live_blocks() != 0) fail("blocks left after deletion");
  if (host.bad_free) fail("free of a block the host never gave out");
  if (!host.delivered.empty()) fail("a buffer neither delivered nor released");
}

}  // namespace aacp::robust
