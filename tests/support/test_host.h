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
  const StreamOps* streamOps() const { return &streamOps_; }
  const MemoryOps* memoryOps() const { return &memoryOps_; }
  const BufferOps* bufferOps() const { return &bufferOps_; }
  void* context() { return this; }

  // The file.
  std::vector<uint8_t> file;
  uint64_t position = 0;
  bool failOpen = false;
  int openCount = 0;
  int closeCount = 0;

  // Reads: counted from 1; read number failReadAt returns -1 (0 = never).
  // failReadsFrom makes every read from that number on fail.
  uint64_t reads = 0;
  // The file offset each read began at, in order: read number k at [k - 1].
  std::vector<uint64_t> readPositions;
  uint64_t failReadAt = 0;
  uint64_t failReadsFrom = 0;
  // When non-zero, no read returns more than this many bytes.
  uint32_t maxRead = 0;
  // When non-zero, every read returns a pseudo-random count from 1 up to
  // what it could return, drawn from this seed: a host that reads short in
  // the middle of the data.
  uint64_t shortReadSeed = 0;
  // When non-zero, a read that would return a byte at or beyond this file
  // offset returns -1 instead: a medium that fails at one place.
  uint64_t failAtOffset = 0;
  // Read number longReadAt (0 = never) answers longReadExcess more than
  // it was asked (at most INT32_MAX) and writes nothing, although it moves
  // the position over the bytes it had: a host that reports bytes it never
  // wrote.
  uint64_t longReadAt = 0;
  uint32_t longReadExcess = 1;
  // The count that read `asked` of bytes answers when it is the long read.
  int32_t LongCount(uint32_t asked) const;

  // Memory: allocations (calloc and malloc) counted from 1; number
  // failAllocAt returns null (0 = never); failAllocsFrom fails all later.
  uint64_t allocations = 0;
  uint64_t failAllocAt = 0;
  uint64_t failAllocsFrom = 0;
  uint64_t frees = 0;
  size_t liveBlocks() const { return blocks_.size(); }
  size_t liveBytes() const { return liveBytes_; }
  size_t peakBytes = 0;
  bool badFree = false;  // free of a block this host never handed out

  // Output buffers.
  uint32_t grant = 4096;  // size granted
  bool refuseBuffers = false;
  uint64_t refuseBufferAt = 0;  // request number (from 1) that returns null
  uint64_t bufferRequests = 0;
  uint64_t bufferReleases = 0;
  void* lastReleasedPrivate = nullptr;
  // Buffers handed out and not released; the tests free them.
  std::vector<uint8_t*> delivered;
  void* lastPrivate = nullptr;

  // Every callback, in order: "open", "close", "read 4096", "seek 0 0",
  // "tell", "size", "request", "release", "calloc", "malloc", "free".
  std::vector<std::string> log;
  bool keepLog = true;
  void ClearLog() { log.clear(); }

  // Null out individual entries to check that they are never called.
  StreamOps streamOps_{};
  MemoryOps memoryOps_{};
  BufferOps bufferOps_{};

  // The count a read of `n` bytes from `position` returns after the read
  // faults above: -1 for a failing offset, else n shortened by maxRead and
  // shortReadSeed. Hosts that serve their bytes differently use it too.
  int64_t ReadCount(uint64_t n);

  // Internals for the C callbacks.
  void* allocate(size_t bytes, bool zero, const char* what);
  void release(void* block);
  void Note(std::string entry) {
    if (keepLog) log.push_back(std::move(entry));
  }

 private:
  std::map<void*, size_t> blocks_;
  size_t liveBytes_ = 0;
  TestHost* previous_ = nullptr;
};

// The stream callbacks of the host's log, without the memory ones.
std::vector<std::string> StreamCalls(const TestHost& host);

}  // namespace aacp::test
