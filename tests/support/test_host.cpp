#include "support/test_host.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace aacp::test {
namespace {

thread_local TestHost* current_host = nullptr;

TestHost* host_of(void* context) { return static_cast<TestHost*>(context); }

void* cb_open(const char*, const char*, void* ctx) {
  TestHost* h = host_of(ctx);
  h->note("open");
  if (h->fail_open) return nullptr;
  ++h->open_count;
  h->position = 0;
  return h;
}

int32_t cb_close(void*, void* ctx) {
  TestHost* h = host_of(ctx);
  h->note("close");
  ++h->close_count;
  return 0;
}

int32_t cb_read(void*, void* buffer, uint32_t count, void* ctx) {
  TestHost* h = host_of(ctx);
  h->note("read " + std::to_string(count));
  ++h->reads;
  h->read_positions.push_back(h->position);
  if (h->reads == h->fail_read_at || (h->fail_reads_from != 0 && h->reads >= h->fail_reads_from))
    return -1;
  uint64_t available = h->position < h->file.size() ? h->file.size() - h->position : 0;
  const int64_t got = h->read_count(std::min<uint64_t>(count, available));
  if (got < 0) return -1;
  const auto n = static_cast<uint64_t>(got);
  const bool longRead = h->reads == h->long_read_at;
  if (n > 0 && !longRead) std::memcpy(buffer, h->file.data() + h->position, n);
  h->position += n;
  return longRead ? h->long_count(count) : static_cast<int32_t>(n);
}

int32_t cb_seek(void*, int64_t offset, uint32_t whence, void* ctx) {
  TestHost* h = host_of(ctx);
  h->note("seek " + std::to_string(offset) + " " + std::to_string(whence));
  int64_t base = whence == 2 ? static_cast<int64_t>(h->file.size())
                 : whence == 1 ? static_cast<int64_t>(h->position)
                               : 0;
  int64_t target = base + offset;
  if (target < 0) return -1;
  h->position = static_cast<uint64_t>(target);
  return 0;
}

uint64_t cb_tell(void*, void* ctx) {
  TestHost* h = host_of(ctx);
  h->note("tell");
  return h->position;
}

uint64_t cb_size(void*, void* ctx) {
  TestHost* h = host_of(ctx);
  h->note("size");
  return h->file.size();
}

void* cb_calloc(uint32_t count, uint32_t size) {
  return current_host->allocate(uint64_t{count} * size, true, "calloc");
}

void* cb_malloc(uint32_t size) { return current_host->allocate(size, false, "malloc"); }

void cb_free(void* block) { current_host->release(block); }

uint8_t* cb_request(uint32_t, uint32_t* size, void** privateValue, void* ctx) {
  TestHost* h = host_of(ctx);
  h->note("request");
  ++h->buffer_requests;
  if (h->refuse_buffers || h->buffer_requests == h->refuse_buffer_at) return nullptr;
  // The buffer is exactly as large as granted, so that ASan sees any write
  // beyond the grant.
  auto* buffer = static_cast<uint8_t*>(std::malloc(std::max<uint32_t>(h->grant, 1)));
  *size = h->grant;
  h->last_private = reinterpret_cast<void*>(static_cast<uintptr_t>(0x1000 + h->buffer_requests));
  *privateValue = h->last_private;
  h->delivered.push_back(buffer);
  return buffer;
}

void cb_release(uint32_t, uint8_t* buffer, void* privateValue, void* ctx) {
  TestHost* h = host_of(ctx);
  h->note("release");
  ++h->buffer_releases;
  h->last_released_private = privateValue;
  auto it = std::find(h->delivered.begin(), h->delivered.end(), buffer);
  if (it != h->delivered.end()) h->delivered.erase(it);
  std::free(buffer);
}

}  // namespace

TestHost::TestHost(std::vector<uint8_t> f) : file(std::move(f)), previous_(current_host) {
  current_host = this;
  stream_ops_ = {cb_open, cb_close, cb_read, cb_seek, cb_tell, cb_size, nullptr, nullptr, nullptr};
  memory_ops_ = {cb_calloc, cb_malloc, cb_free, nullptr};
  buffer_ops_ = {cb_request, cb_release};
}

TestHost::~TestHost() {
  for (uint8_t* b : delivered) std::free(b);
  for (auto& [block, size] : blocks_) std::free(block);
  current_host = previous_;
}

int64_t TestHost::read_count(uint64_t n) {
  if (max_read != 0) n = std::min<uint64_t>(n, max_read);
  if (fail_at_offset != 0 && n > 0 && position + n > fail_at_offset) return -1;
  if (short_read_seed != 0 && n > 1) {
    // xorshift64: reproducible from the seed, independent of the platform.
    uint64_t& x = short_read_seed;
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    n = 1 + x % n;
  }
  return static_cast<int64_t>(n);
}

int32_t TestHost::long_count(uint32_t asked) const {
  constexpr uint64_t kMax = INT32_MAX;
  return static_cast<int32_t>(std::min(uint64_t{asked} + long_read_excess, kMax));
}

void* TestHost::allocate(size_t bytes, bool zero, const char* what) {
  note(what);
  ++allocations;
  if (allocations == fail_alloc_at || (fail_allocs_from != 0 && allocations >= fail_allocs_from))
    return nullptr;
  void* block = std::malloc(std::max<size_t>(bytes, 1));
  if (block == nullptr) return nullptr;
  if (zero) {
    std::memset(block, 0, bytes);
  } else {
    // Garbage, so that code relying on zeroed malloc memory shows itself.
    std::memset(block, 0xA5, bytes);
  }
  blocks_[block] = bytes;
  live_bytes_ += bytes;
  peak_bytes = std::max(peak_bytes, live_bytes_);
  return block;
}

void TestHost::release(void* block) {
  note("free");
  ++frees;
  if (block == nullptr) return;
  auto it = blocks_.find(block);
  if (it == blocks_.end()) {
    bad_free = true;
    return;
  }
  live_bytes_ -= it->second;
  blocks_.erase(it);
  std::free(block);
}

}  // namespace aacp::test
