// The ID3 parser of one opened stream: finds and loads the ID3v2 tag at the
// start (or the ID3v1 block at the end), collects its metadata once at
// creation and answers queries afterwards.
#pragma once

#include <cstdint>

#include "aacparser.h"
#include "id3/id3v2_header.h"

inline constexpr uint32_t kId3ProbeSize = 16384;
inline constexpr uint32_t kId3v2MaxBody = AAC_ID3V2_MAX_BODY_BYTES;  // 3 MiB
inline constexpr uint32_t kId3v2MaxBuffered = kId3v2MaxBody + kId3v2HeaderSize;
inline constexpr uint32_t kId3v1Size = 128;
inline constexpr uint32_t kMetadataSlotCount = 14;

extern "C" {

// Version codes of the loaded tag.
enum { ID3_NONE = 0, ID3V1_0 = 1, ID3V1_1 = 2, ID3V2_2 = 3, ID3V2_3 = 4, ID3V2_4 = 5 };

typedef struct ID3Core {
  uint32_t convertLatin1;     // non-zero: ISO-8859-1 text is converted to UTF-8
  uint8_t* tagData;           // owned: the ID3v2 body after clean-up, or the ID3v1 block
  uint32_t tagSize;           // valid bytes in tagData
  uint32_t firstFrameOffset;  // where the first frame begins in tagData
  uint32_t version;           // ID3_NONE .. ID3V2_4
  MemoryOps memory;           // the core's own copy
} ID3Core;

typedef struct MetaDataSlot {
  uint32_t size;  // text length without terminator, picture bytes, or 4
  uint32_t type;  // MDT_*
  void* value;    // null while empty
} MetaDataSlot;

typedef struct ID3Parser {
  ID3Core core;
  uint32_t id3v2Size;  // size of the leading tag that the audio search skips
  StreamOps stream;
  MemoryOps memory;
  void* appContext;
  void* fileHandle;
  uint64_t fileSize;
  MetaDataSlot slots[14];  // "album", "artist", ... in the store's fixed order
  uint32_t encoderDelay;
  uint32_t encoderPadding;
} ID3Parser;

AACP_EXPORT int32_t ID3ParserCreate(const StreamOps* streamOps, const MemoryOps* memoryOps,
                                    void* fileHandle, void* appContext, ID3Parser** parserOut,
                                    uint32_t convertLatin1);
AACP_EXPORT int32_t ID3ParserCreate2(const StreamOps* streamOps, const MemoryOps* memoryOps,
                                     void* fileHandle, void* appContext, ID3Parser** parserOut,
                                     uint32_t convertLatin1, uint64_t startPosition);
AACP_EXPORT int32_t ID3ParserGetID3V2Size(const ID3Parser* parser, uint32_t* sizeOut);
AACP_EXPORT int32_t ID3ParserDelete(ID3Parser* parser);
AACP_EXPORT void ID3CoreInit(ID3Core* core, const MemoryOps* memoryOps, uint32_t convertLatin1);
AACP_EXPORT void ID3CoreExit(ID3Core* core);

}  // extern "C"

namespace aacp {
// The size of the leading ID3v2 tag from its 10-byte header at offset 0,
// for a stream whose ID3 parser could not be created for want of memory:
// the tag is skipped as the parser skips one it has no memory to load. 0
// when there is no such tag or the header cannot be read. Leaves the
// stream behind what it read.
[[nodiscard]] uint32_t LeadingTagSizeByHeader(const StreamOps& stream, void* fileHandle,
                                              void* appContext, uint64_t fileSize);
}  // namespace aacp
