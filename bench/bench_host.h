// A lean in-memory host for the benchmarks: the stream is a byte span, the
// output buffer is one block that the host hands out again for every sample,
// and memory comes from the C heap with a count of blocks and bytes. Nothing
// is logged, so that the parser's own cost is what gets measured.
#pragma once

#include <cstdint>
#include <span>

#include "aacparser.h"

namespace aacp::bench {

class BenchHost {
 public:
  explicit BenchHost(std::span<const uint8_t> file);
  ~BenchHost();
  BenchHost(const BenchHost&) = delete;
  BenchHost& operator=(const BenchHost&) = delete;

  // Every StreamOps and BufferOps call gets this host as appContext. MemoryOps
  // has no context, so the memory callbacks count for the most recently
  // constructed live host.
  const StreamOps* streamOps() const { return &streamOps_; }
  const MemoryOps* memoryOps() const { return &memoryOps_; }
  const BufferOps* bufferOps() const { return &bufferOps_; }
  void* context() { return this; }

  // Creates a parser over the file with the given AACCreateParser (the
  // plug-in's objects linked in, or a loaded plug-in's); null when creation
  // fails.
  [[nodiscard]] AacParser* Create(AACCreateParserFn createParser);

  std::span<const uint8_t> file;
  uint64_t position = 0;

  uint64_t allocations = 0;
  uint64_t frees = 0;
  uint64_t liveBytes = 0;
  uint64_t peakBytes = 0;

  // The one output buffer.
  alignas(64) uint8_t output[4096];

 private:
  StreamOps streamOps_{};
  MemoryOps memoryOps_{};
  BufferOps bufferOps_{};
  BenchHost* previous_ = nullptr;
};

}  // namespace aacp::bench
