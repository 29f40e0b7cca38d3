// The whole plug-in over an in-memory host. The input is a 6-byte control
// prefix followed by the file:
//   byte 0: bits 0-1 the injected fault (none, Nth allocation, Nth read,
//           Nth buffer request), bit 2 a large file (the input repeated in
//           islands of a file just above the full-scan limit), bit 3 short
//           reads, bit 4 a buffer grant of 4095 bytes (with no fault or a
//           buffer fault), bit 5 reads of random short counts drawn from
//           the input, bit 6 (with no other fault) every read failing from
//           file offset 256 x byte 1 + byte 2 + 1 on, bit 7 (with a read
//           fault) the Nth read answering more than it was asked instead of
//           failing: byte 2 + 1 bytes more, or INT32_MAX for byte 2 = 255
//   byte 1: N of the fault
//   byte 2: the short-read cap, or the extra length of a large file
//   bytes 3-5: seek targets as fractions (/200) of a time guessed from the size
// Every violated status, leak or bad free goes to `fail`. With random short
// counts and no fault, a small file must also give exactly what a host of
// full counts gets. The fuzzer and the regression test of its findings both
// run inputs through here.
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

// A seed for the short counts that depends on every byte of the input
// (FNV-1a), never 0.
inline uint64_t InputSeed(const uint8_t* data, size_t size) {
  uint64_t h = 0xCBF29CE484222325u;
  for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 0x100000001B3u;
  return h | 1;
}

template <typename Fail>
void RunPluginInput(const uint8_t* data, size_t size, Fail&& fail) {
  using test::TestHost;
  if (size < kPluginPrefix) return;
  const uint8_t mode = data[0];
  const uint8_t n = data[1];
  const uint8_t extra = data[2];
  std::vector<uint8_t> file(data + kPluginPrefix, data + size);
  const bool large = (mode & 4) != 0;
  const uint64_t fileSize = large ? kFullScanLimit + 1 + uint64_t{extra} * 977 : file.size();
  std::unique_ptr<TestHost> owned;
  if (large) {
    owned = std::make_unique<LargeHost>(std::move(file), fileSize, kIslandBytes);
  } else {
    owned = std::make_unique<TestHost>(std::move(file));
    owned->keepLog = false;
    if ((mode & 8) && extra != 0) owned->maxRead = extra;
  }
  TestHost& host = *owned;
  const bool randomShortReads = (mode & 0x20) != 0;
  if (randomShortReads) host.shortReadSeed = InputSeed(data, size);

  SessionOptions options;
  options.fault = static_cast<Fault>(mode & 3);
  if ((mode & 0x40) && options.fault == Fault::kNone) {
    host.failAtOffset = (uint64_t{n} << 8 | extra) + 1;
    options.fault = Fault::kRead;
    options.persistentReadFault = true;
  }
  // The gaps between a large file's islands read as short.
  options.shortReads = large || ((mode & 8) != 0 && extra != 0);
  switch (options.fault) {
    case Fault::kAlloc:
      host.failAllocAt = n;
      break;
    case Fault::kRead:
      if (mode & 0x80) {
        host.longReadAt = n;
        host.longReadExcess = extra == 0xFF ? UINT32_MAX : extra + 1u;
      } else {
        host.failReadAt = n;
      }
      break;
    case Fault::kBuffer:
      host.refuseBufferAt = n;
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
  const uint64_t times[] = {0,
                            span * data[3] / 200,
                            span * data[4] / 200,
                            span * data[5] / 200,
                            UINT64_C(1) << 40,
                            UINT64_MAX};
  options.seekTimes = times;
  // Every ADTS sample consumes at least one 7-byte header and an ADIF chunk
  // at least one byte; one extra call per injected fault. Delivery of a
  // large file stops at the end of its first island.
  options.maxDeliveries = (large ? kIslandBytes : fileSize) + 64;

  const SessionResult got = RunSession(host, options, fail);
  if (host.liveBlocks() != 0) fail("blocks left after deletion");
  if (host.badFree) fail("free of a block the host never gave out");
  if (!host.delivered.empty()) fail("a buffer neither delivered nor released");

  // Short counts must not change what the plug-in sees of a file.
  const bool comparable = randomShortReads && !large && (mode & 0x10) == 0 &&
                          options.fault == Fault::kNone && !options.shortReads;
  if (!comparable) return;
  TestHost full(std::vector<uint8_t>(data + kPluginPrefix, data + size));
  full.keepLog = false;
  const SessionResult want = RunSession(full, options, fail);
  if (got.createStatus != want.createStatus || got.samples != want.samples ||
      got.deliveredBytes != want.deliveredBytes || got.deliveredHash != want.deliveredHash ||
      got.trackDuration != want.trackDuration || got.blob != want.blob ||
      got.importStatus != want.importStatus)
    fail("short reads changed the session");
  if (full.liveBlocks() != 0) fail("blocks left after deletion");
}

}  // namespace aacp::robust
