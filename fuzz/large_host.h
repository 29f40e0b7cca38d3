// A test host whose file is a short byte string repeated up to a virtual
// size, so that a small fuzz input stands for a file above the full-scan
// limit without holding megabytes in memory.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "support/test_host.h"

namespace aacp::robust {

class LargeHost : public test::TestHost {
 public:
  LargeHost(std::vector<uint8_t> pattern, uint64_t virtualSize)
      : TestHost(std::move(pattern)), virtualSize_(virtualSize) {
    keep_log = false;
    stream_ops_.read = read;
    stream_ops_.seek = seek;
    stream_ops_.size = size;
  }
  uint64_t virtual_size() const { return virtualSize_; }

 private:
  static LargeHost* of(void* context) {
    return static_cast<LargeHost*>(static_cast<TestHost*>(context));
  }

  static int32_t read(void*, void* buffer, uint32_t count, void* context) {
    LargeHost* h = of(context);
    ++h->reads;
    if (h->reads == h->fail_read_at) return -1;
    const uint64_t available = h->position < h->virtualSize_ ? h->virtualSize_ - h->position : 0;
    uint64_t n = count < available ? count : available;
    if (h->max_read != 0 && n > h->max_read) n = h->max_read;
    if (h->file.empty()) n = 0;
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
    const int64_t base = whence == 2 ? static_cast<int64_t>(h->virtualSize_) : 0;
    if (base + offset < 0) return -1;
    h->position = static_cast<uint64_t>(base + offset);
    return 0;
  }

  static uint64_t size(void*, void* context) { return of(context)->virtualSize_; }

  uint64_t virtualSize_;
};

}  // namespace aacp::robust
