#include "bench_host.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>


namespace aacp::bench {
namespace {

thread_local BenchHost* current_host = nullptr;

BenchHost* host_of(void* context) { return static_cast<BenchHost*>(context); }

// Each heap block carries its size in front of it, so that free can count
// the live bytes without a map.
constexpr size_t kBlockHeader = 16;

void* allocate(size_t bytes, bool zero) {
  BenchHost* h = current_host;
  auto* raw = static_cast<uint8_t*>(zero ? std::calloc(1, bytes + kBlockHeader)
                                         : std::malloc(bytes + kBlockHeader));
  if (raw == nullptr) return nullptr;
  std::memcpy(raw, &bytes, sizeof bytes);
  ++h->allocations;
  h->live_bytes += bytes;
  h->peak_bytes = std::max(h->peak_bytes, h->live_bytes);
  return raw + kBlockHeader;
}

void* cb_open(const char*, const char*, void* ctx) {
  host_of(ctx)->position = 0;
  return ctx;
}

int32_t cb_close(void*, void*) { return 0; }

int32_t cb_read(void*, void* buffer, uint32_t count, void* ctx) {
  BenchHost* h = host_of(ctx);
  const uint64_t size = h->file.size();
  const uint64_t available = h->position < size ? size - h->position : 0;
  const uint64_t n = std::min<uint64_t>(count, available);
  std::memcpy(buffer, h->file.data() + h->position, n);
  h->position += n;
  return static_cast<int32_t>(n);
}

int32_t cb_seek(void*, int64_t offset, uint32_t whence, void* ctx) {
  BenchHost* h = host_of(ctx);
  const int64_t base = whence == 2 ? static_cast<int64_t>(h->file.size())
                       : whence == 1 ? static_cast<int64_t>(h->position)
                                     : 0;
  if (base + offset < 0) return -1;
  h->position = static_cast<uint64_t>(base + offset);
  return 0;
}

uint64_t cb_tell(void*, void* ctx) { return host_of(ctx)->position; }

uint64_t cb_size(void*, void* ctx) { return host_of(ctx)->file.size(); }

void* cb_calloc(uint32_t count, uint32_t size) {
  return allocate(static_cast<size_t>(count) * size, true);
}

void* cb_malloc(uint32_t size) { return allocate(size, false); }

void cb_free(void* block) {
  if (block == nullptr) return;
  auto* raw = static_cast<uint8_t*>(block) - kBlockHeader;
  size_t bytes = 0;
  std::memcpy(&bytes, raw, sizeof bytes);
  BenchHost* h = current_host;
  ++h->frees;
  h->live_bytes -= bytes;
  std::free(raw);
}

uint8_t* cb_request(uint32_t, uint32_t* size, void** privateValue, void* ctx) {
  BenchHost* h = host_of(ctx);
  *size = sizeof h->output;
  *privateValue = nullptr;
  return h->output;
}

void cb_release(uint32_t, uint8_t*, void*, void*) {}

}  // namespace

BenchHost::BenchHost(std::span<const uint8_t> f) : file(f), previous_(current_host) {
  current_host = this;
  stream_ops_ = {cb_open, cb_close, cb_read, cb_seek, cb_tell, cb_size, nullptr, nullptr, nullptr};
  memory_ops_ = {cb_calloc, cb_malloc, cb_free, nullptr};
  buffer_ops_ = {cb_request, cb_release};
}

BenchHost::~BenchHost() { current_host = previous_; }

AacParser* BenchHost::create(AACCreateParserFn createParser) {
  AacParser* parser = nullptr;
  if (createParser(0, streamOps(), memoryOps(), bufferOps(), context(), &parser) != ST_OK)
    return nullptr;
  return parser;
}

}  // namespace aacp::bench
