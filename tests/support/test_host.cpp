/*
 * Implements the stream, memory and buffer callbacks on top of a TestHost, which holds the file,
 * the fault settings and the counters. Stream and buffer callbacks find their host through the
 * context argument, while the memory ones go through the thread's currentHost, set by the
 * constructor and restored by the destructor. Calls are logged and counted before a fault is
 * applied, so a failed call still shows up in the log and takes a number. Hosts on one thread must
 * therefore be destroyed in the reverse order of their construction.
 */
#include "support/test_host.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace aacp::test {
namespace {

// Per thread, so the memory callbacks must run on the thread that constructed the host; elsewhere
// this is null.
thread_local TestHost* currentHost = nullptr;

TestHost* HostOf(void* context) { return static_cast<TestHost*>(context); }

void* CbOpen(const char*, const char*, void* ctx) {
  TestHost* h = HostOf(ctx);
  h->Note("open");
  if (h->failOpen) return nullptr;
  ++h->openCount;
  h->position = 0;
  // The handle is the host itself, but the other callbacks ignore it and rely on the context.
  return h;
}

int32_t CbClose(void*, void* ctx) {
  TestHost* h = HostOf(ctx);
  h->Note("close");
  ++h->closeCount;
  return 0;
}

int32_t CbRead(void*, void* buffer, uint32_t count, void* ctx) {
  TestHost* h = HostOf(ctx);
  h->Note("read " + std::to_string(count));
  ++h->reads;
  h->readPositions.push_back(h->position);
  // The position does not move on a failure, so a repeated read starts at the same offset.
  if (h->reads == h->failReadAt || (h->failReadsFrom != 0 && h->reads >= h->failReadsFrom))
    return -1;
  // A seek may have gone past the end, where the plain subtraction would wrap around; such a read
  // gets 0 bytes.
  uint64_t available = h->position < h->file.size() ? h->file.size() - h->position : 0;
  const int64_t got = h->ReadCount(std::min<uint64_t>(count, available));
  if (got < 0) return -1;
  const auto n = static_cast<uint64_t>(got);
  const bool longRead = h->reads == h->longReadAt;
  if (n > 0 && !longRead) std::memcpy(buffer, h->file.data() + h->position, n);
  h->position += n;
  return longRead ? h->LongCount(count) : static_cast<int32_t>(n);
}

int32_t CbSeek(void*, int64_t offset, uint32_t whence, void* ctx) {
  TestHost* h = HostOf(ctx);
  h->Note("seek " + std::to_string(offset) + " " + std::to_string(whence));
  // Any whence other than 1 or 2 counts from the start of the file.
  int64_t base = whence == 2   ? static_cast<int64_t>(h->file.size())
                 : whence == 1 ? static_cast<int64_t>(h->position)
                               : 0;
  int64_t target = base + offset;
  // A target before the start fails and leaves the position alone, while one beyond the end is
  // accepted.
  if (target < 0) return -1;
  h->position = static_cast<uint64_t>(target);
  return 0;
}

uint64_t CbTell(void*, void* ctx) {
  TestHost* h = HostOf(ctx);
  h->Note("tell");
  return h->position;
}

uint64_t CbSize(void*, void* ctx) {
  TestHost* h = HostOf(ctx);
  h->Note("size");
  return h->file.size();
}

void* CbCalloc(uint32_t count, uint32_t size) {
  // Widened before multiplying, so the product of two 32-bit values cannot wrap.
  return currentHost->allocate(uint64_t{count} * size, true, "calloc");
}

void* CbMalloc(uint32_t size) { return currentHost->allocate(size, false, "malloc"); }

void CbFree(void* block) { currentHost->release(block); }

uint8_t* CbRequest(uint32_t, uint32_t* size, void** privateValue, void* ctx) {
  TestHost* h = HostOf(ctx);
  h->Note("request");
  ++h->bufferRequests;
  // A refusal leaves size and privateValue unwritten.
  if (h->refuseBuffers || h->bufferRequests == h->refuseBufferAt) return nullptr;
  // The buffer is exactly as large as granted, so that ASan sees any write
  // beyond the grant.
  auto* buffer = static_cast<uint8_t*>(std::malloc(std::max<uint32_t>(h->grant, 1)));
  *size = h->grant;
  // A different value for each request, 0x1001 for the first, lets a test match it against
  // lastReleasedPrivate. It is a mere marker and must not be dereferenced.
  h->lastPrivate = reinterpret_cast<void*>(static_cast<uintptr_t>(0x1000 + h->bufferRequests));
  *privateValue = h->lastPrivate;
  h->delivered.push_back(buffer);
  return buffer;
}

void CbRelease(uint32_t, uint8_t* buffer, void* privateValue, void* ctx) {
  TestHost* h = HostOf(ctx);
  h->Note("release");
  ++h->bufferReleases;
  h->lastReleasedPrivate = privateValue;
  auto it = std::find(h->delivered.begin(), h->delivered.end(), buffer);
  // Taken off the list because the destructor frees whatever is still on it.
  if (it != h->delivered.end()) h->delivered.erase(it);
  std::free(buffer);
}

}  // namespace

TestHost::TestHost(std::vector<uint8_t> f) : file(std::move(f)), previous_(currentHost) {
  currentHost = this;
  // The last three stream entries and the last memory entry are left null.
  streamOps_ = {CbOpen, CbClose, CbRead, CbSeek, CbTell, CbSize, nullptr, nullptr, nullptr};
  memoryOps_ = {CbCalloc, CbMalloc, CbFree, nullptr};
  bufferOps_ = {CbRequest, CbRelease};
}

TestHost::~TestHost() {
  for (uint8_t* b : delivered) std::free(b);
  // Blocks the code under test did not free are released here, so a leak has to be checked through
  // liveBlocks while the host is alive.
  for (auto& [block, size] : blocks_) std::free(block);
  currentHost = previous_;
}

int64_t TestHost::ReadCount(uint64_t n) {
  if (maxRead != 0) n = std::min<uint64_t>(n, maxRead);
  // Judged on the count after maxRead but before the random shortening. With failAtOffset 100 and
  // position 90, a count of 20 fails and a count of 10 succeeds.
  if (failAtOffset != 0 && n > 0 && position + n > failAtOffset) return -1;
  if (shortReadSeed != 0 && n > 1) {
    // xorshift64: reproducible from the seed, independent of the platform.
    uint64_t& x = shortReadSeed;
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    // The result lies between 1 and n, so shortening does not turn available data into an apparent
    // end of file.
    n = 1 + x % n;
  }
  return static_cast<int64_t>(n);
}

int32_t TestHost::LongCount(uint32_t asked) const {
  constexpr uint64_t kMax = INT32_MAX;
  // Added in 64 bits and then capped, so the result stays positive as int32_t. A read of 4096 with
  // an excess of 1 answers 4097.
  return static_cast<int32_t>(std::min(uint64_t{asked} + longReadExcess, kMax));
}

void* TestHost::allocate(size_t bytes, bool zero, const char* what) {
  Note(what);
  ++allocations;
  if (allocations == failAllocAt || (failAllocsFrom != 0 && allocations >= failAllocsFrom))
    return nullptr;
  // A request for 0 bytes still gets a block of its own, so null here means failure.
  void* block = std::malloc(std::max<size_t>(bytes, 1));
  if (block == nullptr) return nullptr;
  if (zero) {
    std::memset(block, 0, bytes);
  } else {
    // Garbage, so that code relying on zeroed malloc memory shows itself.
    std::memset(block, 0xA5, bytes);
  }
  // Records the size asked for, which release needs to bring liveBytes_ down by the same amount.
  blocks_[block] = bytes;
  liveBytes_ += bytes;
  peakBytes = std::max(peakBytes, liveBytes_);
  return block;
}

void TestHost::release(void* block) {
  Note("free");
  ++frees;
  // Freeing null counts in frees but does not set badFree.
  if (block == nullptr) return;
  auto it = blocks_.find(block);
  if (it == blocks_.end()) {
    // An unknown pointer, including one released before, is flagged and not passed to free, so the
    // test can go on and report it.
    badFree = true;
    return;
  }
  liveBytes_ -= it->second;
  blocks_.erase(it);
  std::free(block);
}

std::vector<std::string> StreamCalls(const TestHost& host) {
  std::vector<std::string> calls;
  for (const std::string& entry : host.log) {
    // Filters by exact name, so the buffer entries "request" and "release" stay in the result too.
    if (entry != "malloc" && entry != "calloc" && entry != "free") calls.push_back(entry);
  }
  return calls;
}

}  // namespace aacp::test
