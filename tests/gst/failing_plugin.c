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

static KivParserQueryInterfaceFn realQuery;
static AACCreateParserFn realCreate;
static MemoryOps hostMemory;
static BufferOps hostBuffers;
static long allocCalls, allocToFail, bufferCalls, bufferToFail, outstanding;

__attribute__((visibility("default"))) void FailingPluginSetup(long failAllocAt,
                                                               long failBufferAt) {
  /* Calls are counted from 1 after this, so 3 fails the third call and lets the fourth through,
     and 0 fails none. outstanding keeps its value, because blocks handed out earlier may still
     come back through CountedFree. */
  allocCalls = bufferCalls = 0;
  allocToFail = failAllocAt;
  bufferToFail = failBufferAt;
}

__attribute__((visibility("default"))) long FailingPluginOutstanding(void) { return outstanding; }
__attribute__((visibility("default"))) long FailingPluginAllocations(void) { return allocCalls; }

/* calloc and malloc share this one count. The call that fails is counted too, so
   FailingPluginAllocations tells how many calls were made, not how many succeeded. */
static int FailNow(void) { return ++allocCalls == allocToFail; }

static void* CountedCalloc(uint32_t count, uint32_t size) {
  if (FailNow()) return NULL;
  void* p = hostMemory.calloc(count, size);
  if (p != NULL) ++outstanding;
  return p;
}

static void* CountedMalloc(uint32_t size) {
  if (FailNow()) return NULL;
  void* p = hostMemory.malloc(size);
  if (p != NULL) ++outstanding;
  return p;
}

static void CountedFree(void* block) {
  /* Freeing NULL is allowed and must not lower the count, just as a NULL result does not raise it. */
  if (block != NULL) --outstanding;
  hostMemory.free(block);
}

static uint8_t* FailingRequest(uint32_t track, uint32_t* size, void** priv, void* ctx) {
  if (++bufferCalls == bufferToFail) return NULL;
  return hostBuffers.requestBuffer(track, size, priv, ctx);
}

static int32_t Create(uint32_t reserved, const StreamOps* s, const MemoryOps* m, const BufferOps* b,
                      void* ctx, AacParser** out) {
  static const MemoryOps memory = {CountedCalloc, CountedMalloc, CountedFree, NULL};
  static BufferOps buffers;
  /* The host's tables are copied before realCreate runs, since the wrappers call through these
     copies and creation may already allocate. The library has one copy, so a later Create
     redirects the parsers made earlier as well. */
  hostMemory = *m;
  hostBuffers = *b;
  buffers.requestBuffer = FailingRequest;
  buffers.releaseBuffer = b->releaseBuffer;
  return realCreate(reserved, s, &memory, &buffers, ctx, out);
}

__attribute__((visibility("default"))) int32_t KivParserQueryInterface(int32_t number,
                                                                       KivParserFunction* out) {
  if (realQuery == NULL) {
    const char* path = getenv("AACP_REAL_PLUGIN");
    void* lib = path != NULL ? dlopen(path, RTLD_NOW | RTLD_LOCAL) : NULL;
    /* realQuery is still NULL here, so the next query tries to load again. */
    if (lib == NULL) return ST_ERROR;
    realQuery = (KivParserQueryInterfaceFn)dlsym(lib, "KivParserQueryInterface");
    if (realQuery == NULL) return ST_ERROR;
    KivParserFunction f = NULL;
    realQuery(AAC_FN_CREATE_PARSER, &f);
    realCreate = (AACCreateParserFn)f;
  }
  int32_t status = realQuery(number, out);
  /* The real entry is swapped for the wrapper only after a successful answer; other numbers keep
     the real function. */
  if (status == ST_OK && number == AAC_FN_CREATE_PARSER) *out = (KivParserFunction)Create;
  return status;
}
