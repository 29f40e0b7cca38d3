// A test host whose file is a short byte string repeated up to a virtual
// size, so that a small fuzz input stands for a file above the full-scan
// limit without holding megabytes in memory.
//
// A sparse host holds data only in three islands of the virtual file (its
// start, its middle and its end, where opening samples the bit rate); a
// read that starts between them returns 0 bytes, as from a file cut short.
// The deferred scan then stops at the end of the first island instead of
// walking megabytes, which keeps a large-file run as cheap as a small one.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "support/test_host.h"

namespace aacp::robust {

class LargeHost : public test::TestHost {
 public:
  // `islandBytes` 0: the pattern fills the whole virtual file.
  LargeHost(std::vector<uint8_t> pattern, uint64_t virtualSize, uint64_t islandBytes = 0)
      : TestHost(std::move(pattern)), virtualSize_(virtualSize), islandBytes_(islandBytes) {
    keepLog = false;
    streamOps_.read = read;
    streamOps_.seek = seek;
    streamOps_.size = size;
  }
  uint64_t VirtualSize() const { return virtualSize_; }

 private:
  static LargeHost* of(void* context) {
    return static_cast<LargeHost*>(static_cast<TestHost*>(context));
  }

  // The bytes readable from `at` on before the data stops.
  uint64_t available(uint64_t at) const {
    if (at >= virtualSize_) return 0;
    if (islandBytes_ == 0) return virtualSize_ - at;
    const uint64_t middle = virtualSize_ / 2;
    const uint64_t ends[][2] = {{0, islandBytes_},
                                {middle - islandBytes_, middle + islandBytes_},
                                {virtualSize_ - islandBytes_, virtualSize_}};
    for (const auto& island : ends)
      if (at >= island[0] && at < island[1]) return island[1] - at;
    return 0;
  }

  static int32_t read(void*, void* buffer, uint32_t count, void* context) {
    LargeHost* h = of(context);
    ++h->reads;
    if (h->reads == h->failReadAt) return -1;
    const int64_t got = h->ReadCount(std::min<uint64_t>(count, h->available(h->position)));
    if (got < 0) return -1;
    uint64_t n = static_cast<uint64_t>(got);
    if (h->file.empty()) n = 0;
    if (h->reads == h->longReadAt) {
      h->position += n;
      return h->LongCount(count);
    }
    // Copy in runs of the pattern: a per-byte loop would make the scans of
    // a virtual 8 MiB file the fuzzer's bottleneck.
    auto* out = static_cast<uint8_t*>(buffer);
    const uint64_t period = h->file.size();
    for (uint64_t done = 0; done < n;) {
      const uint64_t at = (h->position + done) % period;
      const uint64_t run = std::min(period - at, n - done);
      std::memcpy(out + done, h->file.data() + at, run);
      done += run;
    }
    h->position += n;
    return static_cast<int32_t>(n);
  }

  static int32_t seek(void*, int64_t offset, uint32_t whence, void* context) {
    LargeHost* h = of(context);
    const int64_t base = whence == 2   ? static_cast<int64_t>(h->virtualSize_)
                         : whence == 1 ? static_cast<int64_t>(h->position)
                                       : 0;
    if (base + offset < 0) return -1;
    h->position = static_cast<uint64_t>(base + offset);
    return 0;
  }

  static uint64_t size(void*, void* context) { return of(context)->virtualSize_; }

  uint64_t virtualSize_;
  uint64_t islandBytes_;
};

}  // namespace aacp::robust
