// An in-memory host for the tests: a stream over a byte buffer, memory that
// counts its blocks and can fail on demand, output buffers with a
// configurable grant, and a log of every callback in order.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "aacparser.h"

namespace aacp::test {

class TestHost {
 public:
  explicit TestHost(std::vector<uint8_t> file = {});
  ~TestHost();
  TestHost(const TestHost&) = delete;
  TestHost& operator=(const TestHost&) = delete;

  // The callback records; every StreamOps and BufferOps call gets this host
  // as appContext. MemoryOps has no context, so the memory callbacks go to
  // the most recently constructed live host.
  const StreamOps* streamOps() const { return &stream_ops_; }
  const MemoryOps* memoryOps() const { return &memory_ops_; }
  const BufferOps* bufferOps() const { return &buffer_ops_; }
  void* context() { return this; }

  // The file.
  std::vector<uint8_t> file;
  uint64_t position = 0;
  bool fail_open = false;
  int open_count = 0;
  int close_count = 0;

  // Reads: counted from 1; read number fail_read_at returns -1 (0 = never).
  // fail_reads_from makes every read from that number on fail.
  uint64_t reads = 0;
  // The file offset each read began at, in order: read number k at [k - 1].
  std::vector<uint64_t> read_positions;
  uint64_t fail_read_at = 0;
  uint64_t fail_reads_from = 0;
  // When non-zero, no read returns more than this many bytes.
  uint32_t max_read = 0;
  // When non-zero, every read returns a pseudo-random count from 1 up to
  // what it could return, drawn from this seed: a host that reads short in
  // the middle of the data.
  uint64_t short_read_seed = 0;
  // When non-zero, a read that would return a byte at or beyond this file
  // offset returns -1 instead: a medium that fails at one place.
  uint64_t fail_at_offset = 0;
  // Read number long_read_at (0 = never) answers long_read_excess more than
  // it was asked (at most INT32_MAX) and writes nothing, although it moves
  // the position over the bytes it had: a host that reports bytes it never
  // wrote.
  uint64_t long_read_at = 0;
  uint32_t long_read_excess = 1;
  // The count that read `asked` of bytes answers when it is the long read.
  int32_t long_count(uint32_t asked) const;

  // Memory: allocations (calloc and malloc) counted from 1; number
  // fail_alloc_at returns null (0 = never); fail_allocs_from fails all later.
  uint64_t allocations = 0;
  uint64_t fail_alloc_at = 0;
  uint64_t fail_allocs_from = 0;
  uint64_t frees = 0;
  size_t live_blocks() const { return blocks_.size(); }
  size_t live_bytes() const { return live_bytes_; }
  size_t peak_bytes = 0;
  bool bad_free = false;  // free of a block this host never handed out

  // Output buffers.
  uint32_t grant = 4096;      // size granted
  bool refuse_buffers = false;
  uint64_t refuse_buffer_at = 0;  // request number (from 1) that returns null
  uint64_t buffer_requests = 0;
  uint64_t buffer_releases = 0;
  void* last_released_private = nullptr;
  // Buffers handed out and not released; the tests free them.
  std::vector<uint8_t*> delivered;
  void* last_private = nullptr;

  // Every callback, in order: "open", "close", "read 4096", "seek 0 0",
  // "tell", "size", "request", "release", "calloc", "malloc", "free".
  std::vector<std::string> log;
  bool keep_log = true;
  void clear_log() { log.clear(); }

  // Null out individual entries to check that they are never called.
  StreamOps stream_ops_{};
  MemoryOps memory_ops_{};
  BufferOps buffer_ops_{};

  // The count a read of `n` bytes from `position` returns after the read
  // faults above: -1 for a failing offset, else n shortened by max_read and
  // short_read_seed. Hosts that serve their bytes differently use it too.
  int64_t read_count(uint64_t n);

  // Internals for the C callbacks.
  void* allocate(size_t bytes, bool zero, const char* what);
  void release(void* block);
  void note(std::string entry) {
    if (keep_log) log.push_back(std::move(entry));
  }

 private:
  std::map<void*, size_t> blocks_;
  size_t live_bytes_ = 0;
  TestHost* previous_ = nullptr;
};

}  // namespace aacp::test
