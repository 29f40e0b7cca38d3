/*
 * A stand-in plug-in for the element's failure tests: it loads the real
 * plug-in (AACP_REAL_PLUGIN) and hands out its functions unchanged, except
 * that AACCreateParser gets memory and output-buffer callbacks which count
 * their blocks and fail at a chosen call, set through the exported
 * FailingPluginSetup. FailingPluginOutstanding tells what is still allocated.
 */
#include <dlfcn.h>
#include <stdlib.h>

#include "aacparser.h"

static KivParserQueryInterfaceFn real_query;
static AACCreateParserFn real_create;
static MemoryOps host_memory;
static BufferOps host_buffers;
static long alloc_calls, fail_alloc_at, buffer_calls, fail_buffer_at, outstanding;

__attribute__((visibility("default"))) void FailingPluginSetup(long failAllocAt,
                                                               long failBufferAt) {
  alloc_calls = buffer_calls = 0;
  fail_alloc_at = failAllocAt;
  fail_buffer_at = failBufferAt;
}

__attribute__((visibility("default"))) long FailingPluginOutstanding(void) { return outstanding; }
__attribute__((visibility("default"))) long FailingPluginAllocations(void) { return alloc_calls; }

static int fail_now(void) { return ++alloc_calls == fail_alloc_at; }

static void* counted_calloc(uint32_t count, uint32_t size) {
  if (fail_now()) return NULL;
  void* p = host_memory.calloc(count, size);
  if (p != NULL) ++outstanding;
  return p;
}

static void* counted_malloc(uint32_t size) {
  if (fail_now()) return NULL;
  void* p = host_memory.malloc(size);
  if (p != NULL) ++outstanding;
  return p;
}

static void counted_free(void* block) {
  if (block != NULL) --outstanding;
  host_memory.free(block);
}

static uint8_t* failing_request(uint32_t track, uint32_t* size, void** priv, void* ctx) {
  if (++buffer_calls == fail_buffer_at) return NULL;
  return host_buffers.requestBuffer(track, size, priv, ctx);
}

static int32_t create(uint32_t reserved, const StreamOps* s, const MemoryOps* m, const BufferOps* b,
                      void* ctx, AacParser** out) {
  static const MemoryOps memory = {counted_calloc, counted_malloc, counted_free, NULL};
  static BufferOps buffers;
  host_memory = *m;
  host_buffers = *b;
  buffers.requestBuffer = failing_request;
  buffers.releaseBuffer = b->releaseBuffer;
  return real_create(reserved, s, &memory, &buffers, ctx, out);
}

__attribute__((visibility("default"))) int32_t KivParserQueryInterface(int32_t number,
                                                                       KivParserFunction* out) {
  if (real_query == NULL) {
    const char* path = getenv("AACP_REAL_PLUGIN");
    void* lib = path != NULL ? dlopen(path, RTLD_NOW | RTLD_LOCAL) : NULL;
    if (lib == NULL) return ST_ERROR;
    real_query = (KivParserQueryInterfaceFn)dlsym(lib, "KivParserQueryInterface");
    if (real_query == NULL) return ST_ERROR;
    KivParserFunction f = NULL;
    real_query(AAC_FN_CREATE_PARSER, &f);
    real_create = (AACCreateParserFn)f;
  }
  int32_t status = real_query(number, out);
  if (status == ST_OK && number == AAC_FN_CREATE_PARSER) *out = (KivParserFunction)create;
  return status;
}
