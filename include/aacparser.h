/*
 * aacparser: plug-in parser for raw AAC audio files (ADTS and ADIF elementary
 * streams, with ID3v2 and ID3v1 tags).
 *
 * A host loads the plug-in by its soname, libaacparser.so.3
 * (AAC_PLUGIN_SONAME), looks up the single entry point
 * KivParserQueryInterface and asks it for each API function by number;
 * the ...Fn types below are the functions' types (the functions are not
 * exported under their own names). Every file access,
 * allocation and output buffer goes through the callback records below,
 * which the host passes to AACCreateParser.
 *
 * This header compiles as C (C99 or later) and as C++.
 */
#ifndef AACPARSER_H
#define AACPARSER_H

#include <stdint.h>

#if defined(_WIN32)
#define AACP_EXPORT
#else
#define AACP_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Status codes ------------------------------------------------------ */

enum {
  ST_OK = 0,
  ST_END_OF_STREAM = 1,
  ST_ERROR = -1,
  ST_BAD_PARAMETER = -6,
  ST_NO_MEMORY = -7,
  ST_IO_ERROR = -10,
  ST_NOT_SEEKABLE = -21,
  ST_TRACK_DISABLED = -30
};

/* ---- Host callback records --------------------------------------------- */

/* File access. The stream handle comes first in every call but open, the
 * host's appContext last in every call. */
typedef struct StreamOps {
  void* (*open)(const char* name, const char* mode, void* appContext);
  int32_t (*close)(void* handle, void* appContext);
  int32_t (*read)(void* handle, void* buffer, uint32_t count, void* appContext);
  int32_t (*seek)(void* handle, int64_t offset, uint32_t whence, void* appContext);
  uint64_t (*tell)(void* handle, void* appContext);
  uint64_t (*size)(void* handle, void* appContext);
  /* Copied with the record, never called by this library. */
  void (*reserved1)(void);
  void (*reserved2)(void);
  void (*reserved3)(void);
} StreamOps;

/* Memory. calloc serves the two instance records, malloc everything else;
 * every block is released through free. */
typedef struct MemoryOps {
  void* (*calloc)(uint32_t count, uint32_t size);
  void* (*malloc)(uint32_t size);
  void (*free)(void* block);
  /* Copied with the record, never called by this library. */
  void (*reserved)(void);
} MemoryOps;

/* Output buffers. Before requestBuffer the library stores 4096 in *size; the
 * host writes the size it grants and a private value of its own. */
typedef struct BufferOps {
  uint8_t* (*requestBuffer)(uint32_t track, uint32_t* size, void** privateValue, void* appContext);
  void (*releaseBuffer)(uint32_t track, uint8_t* buffer, void* privateValue, void* appContext);
} BufferOps;

/* The parser instance, opaque to the host. */
typedef struct AacParser AacParser;

/* ---- Metadata ---------------------------------------------------------- */

/* Value types. */
enum {
  MDT_TEXT = 0, /* NUL-terminated UTF-8 text */
  MDT_JPEG = 5,
  MDT_PNG = 6,
  MDT_BMP = 7,
  MDT_GIF = 8,
  MDT_INT32 = 12 /* one uint32_t in native byte order, size 4 */
};

/* Metadata identifiers. Every other identifier answers an empty value. */
enum {
  MDID_TITLE = 0,
  MDID_GENRE = 2,
  MDID_ARTIST = 3,
  MDID_COPYRIGHT = 4,
  MDID_YEAR = 6,
  MDID_ALBUM = 8,
  MDID_ARTWORK = 11,
  MDID_COMPOSER = 12,
  MDID_TRACK_NUMBER = 23,
  MDID_ENCODER_DELAY = 31,
  MDID_ENCODER_PADDING = 32,
  MDID_DISC_NUMBER = 33,
  MDID_ALBUM_ARTIST = 40
};

/* ---- Track and sample constants ---------------------------------------- */

enum {
  AAC_MEDIA_TYPE_AUDIO = 2,
  AAC_CODEC_AAC = 6,
  AAC_SUBTYPE_ADTS = 3,
  AAC_SUBTYPE_ADIF = 4,
  AAC_SAMPLE_FLAG_SYNC = 1
};

/* Timestamp of an ADIF chunk that carries no time. */
#define AAC_NO_TIMESTAMP UINT64_C(0xFFFFFFFFFFFFFFFF)

/* ---- Numbers of the contract ------------------------------------------- */

/* The file name a host loads the plug-in by: its soname. */
#define AAC_PLUGIN_SONAME "libaacparser.so.3"

/* The size the library stores in *size before requestBuffer, and the least
 * it accepts: a granted size below it counts as a refusal. The library never
 * writes more than this into an output buffer, so a sample is at most this
 * long. */
#define AAC_OUTPUT_BUFFER_BYTES 4096u

/* The read window of sample delivery: the file is read in windows of this
 * many bytes, no read of audio data asks for more, and an ADTS sample holds
 * the complete frames of one window. A frame is complete only when the next
 * frame's header fits in the window behind it, so no ADTS frame longer than
 * the window less 7 bytes (9 with a CRC) is ever delivered. */
#define AAC_READ_WINDOW_BYTES 4096u

/* An ADTS file of at most this many bytes is scanned frame by frame when the
 * parser is created: its duration is exact and its seek index complete from
 * the start. A larger one has an estimate until AACGetTrackDuration scans it
 * or an index is imported. */
#define AAC_FULL_SCAN_MAX_BYTES 8388608u

/* The most of an ID3v2 tag body the library loads, in bytes (3 MiB). Of a
 * larger tag only the frames that fit are read; the audio after it is still
 * found. */
#define AAC_ID3V2_MAX_BODY_BYTES 3145728u

/* ---- Function numbers -------------------------------------------------- */

enum {
  AAC_FN_VERSION_INFO = 0,
  AAC_FN_CREATE_PARSER = 1,
  AAC_FN_DELETE_PARSER = 2,
  AAC_FN_INITIALIZE_INDEX = 10,
  AAC_FN_IMPORT_INDEX = 11,
  AAC_FN_EXPORT_INDEX = 12,
  AAC_FN_IS_SEEKABLE = 20,
  AAC_FN_GET_MOVIE_DURATION = 21,
  AAC_FN_GET_META_DATA = 23,
  AAC_FN_GET_NUM_TRACKS = 25,
  AAC_FN_GET_TRACK_TYPE = 30,
  AAC_FN_GET_TRACK_DURATION = 31,
  AAC_FN_GET_BIT_RATE = 36,
  AAC_FN_GET_AUDIO_NUM_CHANNELS = 60,
  AAC_FN_GET_AUDIO_SAMPLE_RATE = 61,
  AAC_FN_GET_AUDIO_BITS_PER_SAMPLE = 62,
  AAC_FN_GET_READ_MODE = 100,
  AAC_FN_SET_READ_MODE = 101,
  AAC_FN_ENABLE_TRACK = 105,
  AAC_FN_GET_FILE_NEXT_SAMPLE = 115,
  AAC_FN_SEEK = 120
};

/* A function handed out by KivParserQueryInterface; cast it to the matching
 * pointer type below before calling it. */
typedef void (*KivParserFunction)(void);

/* The type of KivParserQueryInterface itself, for a host that looks it up
 * with dlsym. */
typedef int32_t (*KivParserQueryInterfaceFn)(int32_t functionNumber,
                                             KivParserFunction* functionOut);

typedef const char* (*AACVersionInfoFn)(void);
typedef int32_t (*AACCreateParserFn)(uint32_t reserved, const StreamOps* streamOps,
                                     const MemoryOps* memoryOps, const BufferOps* bufferOps,
                                     void* appContext, AacParser** handleOut);
typedef int32_t (*AACDeleteParserFn)(AacParser* handle);
typedef int32_t (*AACInitializeIndexFn)(AacParser* handle);
typedef int32_t (*AACImportIndexFn)(AacParser* handle, const uint8_t* blob, uint32_t blobSize);
typedef int32_t (*AACExportIndexFn)(AacParser* handle, uint8_t* blob, uint32_t* sizeInOut);
typedef int32_t (*AACIsSeekableFn)(AacParser* handle, uint32_t* seekableOut);
typedef int32_t (*AACGetMovieDurationFn)(AacParser* handle, uint64_t* durationOut);
typedef int32_t (*AACGetMetaDataFn)(AacParser* handle, uint32_t id, uint32_t* typeOut,
                                    const void** valueOut, uint32_t* sizeOut);
typedef int32_t (*AACGetNumTracksFn)(AacParser* handle, uint32_t* countOut);
typedef int32_t (*AACGetTrackTypeFn)(AacParser* handle, uint32_t track, uint32_t* mediaTypeOut,
                                     uint32_t* codecOut, uint32_t* subtypeOut);
typedef int32_t (*AACGetTrackDurationFn)(AacParser* handle, uint32_t track, uint64_t* durationOut);
typedef int32_t (*AACGetBitRateFn)(AacParser* handle, uint32_t track, uint32_t* bitRateOut);
typedef int32_t (*AACGetAudioNumChannelsFn)(AacParser* handle, uint32_t track,
                                            uint32_t* channelsOut);
typedef int32_t (*AACGetAudioSampleRateFn)(AacParser* handle, uint32_t track,
                                           uint32_t* sampleRateOut);
typedef int32_t (*AACGetAudioBitsPerSampleFn)(AacParser* handle, uint32_t track, uint32_t* bitsOut);
typedef int32_t (*AACGetReadModeFn)(AacParser* handle, uint32_t* modeOut);
typedef int32_t (*AACSetReadModeFn)(AacParser* handle, uint32_t mode);
typedef int32_t (*AACEnableTrackFn)(AacParser* handle, uint32_t track, uint32_t enable);
typedef int32_t (*AACGetFileNextSampleFn)(AacParser* handle, uint32_t* trackOut,
                                          uint8_t** bufferOut, void** privateOut, uint32_t* sizeOut,
                                          uint64_t* timestampOut, uint64_t* durationOut,
                                          uint32_t* flagsOut);
typedef int32_t (*AACSeekFn)(AacParser* handle, uint32_t track, uint64_t* timeInOut);

/* The single entry point: stores the function for functionNumber, or null
 * for a number without one, and returns ST_OK; ST_BAD_PARAMETER when
 * functionOut is null. */
AACP_EXPORT int32_t KivParserQueryInterface(int32_t functionNumber, KivParserFunction* functionOut);

#ifdef __cplusplus
}
#endif

#endif /* AACPARSER_H */
