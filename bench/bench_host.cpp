/*
 * Serves the parser's callbacks from memory: reads and seeks move a position over the byte span,
 * and heap blocks are counted as they come and go. Stream and buffer callbacks find their host
 * through ctx, while memory callbacks use the thread's current host, which the constructor sets
 * and the destructor restores. Hosts on one thread must therefore be destroyed in reverse order of
 * construction, each after its parsers.
 */
#include "bench_host.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace aacp::bench {
namespace {

thread_local BenchHost* currentHost = nullptr;

BenchHost* HostOf(void* context) { return static_cast<BenchHost*>(context); }

// Each heap block carries its size in front of it, so that free can count
// the live bytes without a map.
constexpr size_t kBlockHeader = 16;

// The size goes into the first bytes of a 16-byte prefix and the pointer behind it is returned, so
// a 100-byte request takes 116 from the heap but adds 100 to liveBytes. A host must be live on the
// calling thread.
void* allocate(size_t bytes, bool zero) {
  BenchHost* h = currentHost;
  auto* raw = static_cast<uint8_t*>(zero ? std::calloc(1, bytes + kBlockHeader)
                                         : std::malloc(bytes + kBlockHeader));
  if (raw == nullptr) return nullptr;
  std::memcpy(raw, &bytes, sizeof bytes);
  ++h->allocations;
  h->liveBytes += bytes;
  h->peakBytes = std::max(h->peakBytes, h->liveBytes);
  return raw + kBlockHeader;
}

void* CbOpen(const char*, const char*, void* ctx) {
  HostOf(ctx)->position = 0;
  return ctx;
}

int32_t CbClose(void*, void*) { return 0; }

int32_t CbRead(void*, void* buffer, uint32_t count, void* ctx) {
  BenchHost* h = HostOf(ctx);
  const uint64_t size = h->file.size();
  // A seek may leave the position past the end; available is then 0 and the read returns 0.
  const uint64_t available = h->position < size ? size - h->position : 0;
  const uint64_t n = std::min<uint64_t>(count, available);
  std::memcpy(buffer, h->file.data() + h->position, n);
  h->position += n;
  return static_cast<int32_t>(n);
}

int32_t CbSeek(void*, int64_t offset, uint32_t whence, void* ctx) {
  BenchHost* h = HostOf(ctx);
  const int64_t base = whence == 2   ? static_cast<int64_t>(h->file.size())
                       : whence == 1 ? static_cast<int64_t>(h->position)
                                     : 0;
  // A target before byte 0 fails and leaves the position as it was.
  if (base + offset < 0) return -1;
  h->position = static_cast<uint64_t>(base + offset);
  return 0;
}

uint64_t CbTell(void*, void* ctx) { return HostOf(ctx)->position; }

uint64_t CbSize(void*, void* ctx) { return HostOf(ctx)->file.size(); }

void* CbCalloc(uint32_t count, uint32_t size) {
  return allocate(static_cast<size_t>(count) * size, true);
}

void* CbMalloc(uint32_t size) { return allocate(size, false); }

// Blocks must come from allocate under the same current host, or the unsigned liveBytes could
// wrap.
void CbFree(void* block) {
  if (block == nullptr) return;
  auto* raw = static_cast<uint8_t*>(block) - kBlockHeader;
  size_t bytes = 0;
  std::memcpy(&bytes, raw, sizeof bytes);
  BenchHost* h = currentHost;
  ++h->frees;
  h->liveBytes -= bytes;
  std::free(raw);
}

uint8_t* CbRequest(uint32_t, uint32_t* size, void** privateValue, void* ctx) {
  BenchHost* h = HostOf(ctx);
  *size = sizeof h->output;
  *privateValue = nullptr;
  return h->output;
}

void CbRelease(uint32_t, uint8_t*, void*, void*) {}

}  // namespace

BenchHost::BenchHost(std::span<const uint8_t> f) : file(f), previous_(currentHost) {
  currentHost = this;
  streamOps_ = {CbOpen, CbClose, CbRead, CbSeek, CbTell, CbSize, nullptr, nullptr, nullptr};
  memoryOps_ = {CbCalloc, CbMalloc, CbFree, nullptr};
  bufferOps_ = {CbRequest, CbRelease};
}

BenchHost::~BenchHost() { currentHost = previous_; }

AacParser* BenchHost::Create(AACCreateParserFn createParser) {
  AacParser* parser = nullptr;
  if (createParser(0, streamOps(), memoryOps(), bufferOps(), context(), &parser) != ST_OK)
    return nullptr;
  return parser;
}

}  // namespace aacp::bench
