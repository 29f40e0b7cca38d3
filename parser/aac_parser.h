// The parser instance: everything the library keeps about one opened stream.
#pragma once

#include <cstdint>

#include "aacparser.h"
#include "bitstream/adts.h"
#include "id3/id3_parser.h"
#include "index/audio_index_table.h"
#include "parser/api.h"

inline constexpr uint32_t kWindowSize = AAC_READ_WINDOW_BYTES;
inline constexpr uint32_t kOutputBufferSize = AAC_OUTPUT_BUFFER_BYTES;
inline constexpr uint64_t kDefaultDuration = 100000000;  // 100 s when nothing is known
inline constexpr uint64_t kFullScanLimit =
    AAC_FULL_SCAN_MAX_BYTES;                                // largest file scanned at opening
inline constexpr uint32_t kSamplesPerFrameUs = 1024000000;  // / sampleRate = frame time

struct AacParser {
  StreamOps stream;
  MemoryOps memory;
  BufferOps buffers;
  void* appContext;
  void* fileHandle;
  uint64_t fileSize;
  uint64_t estimatedDuration;
  uint64_t dataStart;
  uint64_t windowFilePos;
  AacFileHeader fileHeader;
  uint32_t adtsStream;
  uint32_t bufferFill;
  uint32_t bufferPos;
  uint32_t carryBytes;
  uint8_t readBuffer[kWindowSize];
  uint32_t trackEnabled;
  uint32_t channels;
  uint32_t bitRate;
  uint32_t sampleRate;
  uint64_t exactDuration;
  void* bufferPrivate;
  uint64_t nextTimestamp;
  uint64_t bitRateSum;
  uint32_t frameCount;
  AudioIndexTable* index;
  uint32_t indexReady;
  ID3Parser* id3Parser;
  uint32_t id3v2Size;
  // ADTS: file offset where tags appended behind the audio begin (ID3v1,
  // APEv2, Lyrics3 v2, an ID3v2 tag with a footer); fileSize without any.
  // Frames are read up to here and never from the tags.
  uint64_t audioEnd;
  // Where a frame search may resume (a file offset) when the window's front
  // is at searchFront: every candidate of the search from that front up to
  // there is refused whatever bytes follow. This depends on the file's bytes
  // alone, so it holds across refills, seeks and scans.
  uint64_t searchFront;
  uint64_t searchResume;
};
