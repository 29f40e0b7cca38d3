#include "host_callbacks.h"

#include <string.h>

namespace aacgst {

namespace {

constexpr uint32_t kOutputBufferSize = AAC_OUTPUT_BUFFER_BYTES;
constexpr uint32_t kReadWindow = AAC_READ_WINDOW_BYTES;  // refilled by the plug-in's reads

HostStream* Stream(void* appContext) { return static_cast<HostStream*>(appContext); }

void* StreamOpen(const char*, const char*, void* appContext) { return appContext; }

int32_t StreamClose(void*, void*) { return 0; }

int32_t StreamRead(void*, void* destination, uint32_t count, void* appContext) {
  HostStream* s = Stream(appContext);
  if (count == 0) return 0;
  // (A read that goes on a short one asks for the rest: the same start.)
  if (count <= kReadWindow && s->position >= kReadWindow - count) {
    s->windowStart = s->position - (kReadWindow - count);
  }
  if (s->position >= s->size) return 0;
  guint64 left = s->size - s->position;
  guint want = count;
  if (left < want) want = static_cast<guint>(left);
  if (want > G_MAXINT32) want = G_MAXINT32;

  // Upstream writes straight into the plug-in's memory when it can (filesrc
  // does); otherwise its buffer is copied once.
  GstBuffer* target = gst_buffer_new_wrapped_full(static_cast<GstMemoryFlags>(0), destination, want,
                                                  0, want, nullptr, nullptr);
  GstBuffer* got = target;
  GstFlowReturn flow = gst_pad_pull_range(s->sinkpad, s->position, want, &got);
  if (flow != GST_FLOW_OK) {
    gst_buffer_unref(target);
    // Upstream said how long the stream is: an end before that is a
    // failing or shrinking source, never the end of the data.
    s->lastFlow = flow == GST_FLOW_EOS ? GST_FLOW_ERROR : flow;
    return -1;
  }
  gsize n = gst_buffer_get_size(got);
  if (n > want) n = want;
  if (got != target) {
    n = gst_buffer_extract(got, 0, destination, n);
    s->bytesCopied += n;
    gst_buffer_unref(got);
  }
  gst_buffer_unref(target);
  s->position += n;
  s->bytesPulled += n;
  return static_cast<int32_t>(n);
}

int32_t StreamSeek(void*, int64_t offset, uint32_t whence, void* appContext) {
  HostStream* s = Stream(appContext);
  int64_t base = 0;
  if (whence == 1) base = static_cast<int64_t>(s->position);
  if (whence == 2) base = static_cast<int64_t>(s->size);
  int64_t target = base + offset;
  s->position = target < 0 ? 0 : static_cast<guint64>(target);
  return 0;
}

uint64_t StreamTell(void*, void* appContext) { return Stream(appContext)->position; }

uint64_t StreamSize(void*, void* appContext) { return Stream(appContext)->size; }

void* MemCalloc(uint32_t count, uint32_t size) {
  return g_try_malloc0_n(count == 0 ? 1 : count, size == 0 ? 1 : size);
}

// g_try_malloc answers null for 0 bytes, which the plug-in would take for a
// failure.
void* MemMalloc(uint32_t size) { return g_try_malloc(size == 0 ? 1 : size); }

void MemFree(void* block) { g_free(block); }

uint8_t* RequestBuffer(uint32_t, uint32_t* size, void** privateValue, void*) {
  auto* memory = static_cast<uint8_t*>(g_try_malloc(kOutputBufferSize));
  if (memory == nullptr) return nullptr;
  GstBuffer* buffer =
      gst_buffer_new_wrapped_full(static_cast<GstMemoryFlags>(0), memory, kOutputBufferSize, 0,
                                  kOutputBufferSize, memory, g_free);
  *size = kOutputBufferSize;
  *privateValue = buffer;
  return memory;
}

void ReleaseBuffer(uint32_t, uint8_t*, void* privateValue, void*) {
  if (privateValue != nullptr) gst_buffer_unref(static_cast<GstBuffer*>(privateValue));
}

const StreamOps kStreamOps = {StreamOpen, StreamClose, StreamRead, StreamSeek, StreamTell,
                              StreamSize, nullptr,     nullptr,    nullptr};
const MemoryOps kMemoryOps = {MemCalloc, MemMalloc, MemFree, nullptr};
const BufferOps kBufferOps = {RequestBuffer, ReleaseBuffer};

}  // namespace

const StreamOps* HostStreamOps() { return &kStreamOps; }
const MemoryOps* HostMemoryOps() { return &kMemoryOps; }
const BufferOps* HostBufferOps() { return &kBufferOps; }

GstBuffer* TakeSampleBuffer(void* privateValue, uint32_t size) {
  auto* buffer = static_cast<GstBuffer*>(privateValue);
  gst_buffer_resize(buffer, 0, size);
  return buffer;
}

}  // namespace aacgst
