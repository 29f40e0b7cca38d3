/*
 * A minimal host for the aacparser plug-in: it gets every function through
 * KivParserQueryInterface by number, opens a file through stdio callbacks,
 * prints the stream's properties and title, and reads every sample.
 *
 *   cc minimal_host.c $(pkg-config --cflags --libs aacparser) -o minimal_host
 *   ./minimal_host song.aac
 *
 * A framework that loads plug-ins at run time gets KivParserQueryInterface
 * with dlopen(AAC_PLUGIN_SONAME) ("libaacparser.so.3") and dlsym instead
 * of linking it.
 *
 * It is C99 and C++ alike, and opens, seeks and tells with 64-bit offsets
 * (fseeko, ftello), so that files past 2 GiB work on 32-bit targets too.
 */
#ifndef _FILE_OFFSET_BITS
#define _FILE_OFFSET_BITS 64
#endif
#if !defined(_POSIX_C_SOURCE) || _POSIX_C_SOURCE < 200112L
#undef _POSIX_C_SOURCE
#define _POSIX_C_SOURCE 200112L /* fseeko and ftello under -std=c99 */
#endif
#include <aacparser.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/types.h>

/* StreamOps over stdio. The plug-in opens with a null name: appContext
 * tells the host which file is meant. */
static FILE* FileOf(void* f) { return (FILE*)f; }
static void* StreamOpen(const char* name, const char* mode, void* ctx) {
  (void)name;
  return fopen((const char*)ctx, mode);
}
static int32_t StreamClose(void* f, void* ctx) {
  (void)ctx;
  return fclose(FileOf(f));
}
static int32_t StreamRead(void* f, void* buf, uint32_t n, void* ctx) {
  size_t got = fread(buf, 1, n, FileOf(f));
  (void)ctx;
  return ferror(FileOf(f)) ? -1 : (int32_t)got;
}
static int32_t StreamSeek(void* f, int64_t off, uint32_t whence, void* ctx) {
  (void)ctx;
  return fseeko(FileOf(f), (off_t)off, whence == 2 ? SEEK_END : whence == 1 ? SEEK_CUR : SEEK_SET);
}
static uint64_t StreamTell(void* f, void* ctx) {
  off_t here = ftello(FileOf(f));
  (void)ctx;
  return here < 0 ? 0 : (uint64_t)here;
}
static uint64_t StreamSize(void* f, void* ctx) {
  off_t here = ftello(FileOf(f)), end;
  (void)ctx;
  if (here < 0 || fseeko(FileOf(f), 0, SEEK_END) != 0) return 0;
  end = ftello(FileOf(f));
  fseeko(FileOf(f), here, SEEK_SET);
  return end < 0 ? 0 : (uint64_t)end;
}

static void* MemCalloc(uint32_t n, uint32_t size) { return calloc(n, size); }
static void* MemMalloc(uint32_t size) { return malloc(size); }
static void MemFree(void* p) { free(p); }

/* One output buffer of the size the plug-in asks for serves: each sample is
 * consumed before the next one is asked for. */
static uint8_t sampleBuffer[AAC_OUTPUT_BUFFER_BYTES];
static uint8_t* BufferRequest(uint32_t track, uint32_t* size, void** priv, void* ctx) {
  (void)track, (void)ctx;
  *size = sizeof sampleBuffer;
  *priv = NULL;
  return sampleBuffer;
}
static void BufferRelease(uint32_t track, uint8_t* buf, void* priv, void* ctx) {
  (void)track, (void)buf, (void)priv, (void)ctx;
}

/* Linked here; a framework would set it from dlsym(plugin,
 * "KivParserQueryInterface") instead. */
static const KivParserQueryInterfaceFn kQueryInterface = KivParserQueryInterface;

static KivParserFunction GetFunction(int32_t number) {
  KivParserFunction f = NULL;
  if (kQueryInterface(number, &f) != ST_OK || f == NULL) {
    fprintf(stderr, "plug-in lacks function %d\n", (int)number);
    exit(1);
  }
  return f;
}

int main(int argc, char** argv) {
  StreamOps stream = {StreamOpen, StreamClose, StreamRead, StreamSeek, StreamTell,
                      StreamSize, NULL,        NULL,       NULL};
  MemoryOps memory = {MemCalloc, MemMalloc, MemFree, NULL};
  BufferOps buffers = {BufferRequest, BufferRelease};
  AACCreateParserFn create = (AACCreateParserFn)GetFunction(AAC_FN_CREATE_PARSER);
  AACDeleteParserFn destroy = (AACDeleteParserFn)GetFunction(AAC_FN_DELETE_PARSER);
  AACGetAudioSampleRateFn sampleRate =
      (AACGetAudioSampleRateFn)GetFunction(AAC_FN_GET_AUDIO_SAMPLE_RATE);
  AACGetAudioNumChannelsFn channels =
      (AACGetAudioNumChannelsFn)GetFunction(AAC_FN_GET_AUDIO_NUM_CHANNELS);
  AACGetMovieDurationFn duration = (AACGetMovieDurationFn)GetFunction(AAC_FN_GET_MOVIE_DURATION);
  AACGetMetaDataFn metadata = (AACGetMetaDataFn)GetFunction(AAC_FN_GET_META_DATA);
  AACEnableTrackFn enable = (AACEnableTrackFn)GetFunction(AAC_FN_ENABLE_TRACK);
  AACGetFileNextSampleFn next = (AACGetFileNextSampleFn)GetFunction(AAC_FN_GET_FILE_NEXT_SAMPLE);
  AacParser* parser = NULL;
  uint32_t rate = 0, count = 0, type = 0, size = 0, track, flags;
  uint64_t micros = 0, timestamp, length, samples = 0, bytes = 0;
  const void* value = NULL;
  uint8_t* data;
  void* priv;
  int32_t status;

  if (argc != 2) {
    fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  status = create(0, &stream, &memory, &buffers, argv[1], &parser);
  if (status != ST_OK) {
    fprintf(stderr, "cannot open %s: status %d\n", argv[1], (int)status);
    return 1;
  }
  sampleRate(parser, 0, &rate);
  channels(parser, 0, &count);
  duration(parser, &micros);
  printf("%s: %u Hz, %u channels, %llu us\n", argv[1], (unsigned)rate, (unsigned)count,
         (unsigned long long)micros);
  if (metadata(parser, MDID_TITLE, &type, &value, &size) == ST_OK && value != NULL)
    printf("title: %s\n", (const char*)value); /* NUL-terminated UTF-8 */

  enable(parser, 0, 1);
  while ((status = next(parser, &track, &data, &priv, &size, &timestamp, &length, &flags)) ==
         ST_OK) {
    samples++; /* data[0 .. size) holds whole ADTS frames */
    bytes += size;
  }
  printf("%llu samples, %llu bytes\n", (unsigned long long)samples, (unsigned long long)bytes);
  destroy(parser);
  return status == ST_END_OF_STREAM ? 0 : 1;
}
