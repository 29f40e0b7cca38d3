// A walk over the frames of the loaded tag, optionally only those with one
// identifier. ID3v1 fields are walked as pseudo frames.
#pragma once

#include <cstdint>

#include "id3/id3_parser.h"

extern "C" {

typedef struct FrameIterator {
  ID3Parser* parser;   // whose core is walked
  char* wantedId;      // owned copy of the identifier sought; null matches every frame
  uint32_t position;   // offset in tagData of the current frame's header
  uint8_t* frameData;  // the current frame's data; null when the walk stands on no frame
  uint32_t frameSize;  // whole frame, header included
  MemoryOps memory;
} FrameIterator;

AACP_EXPORT void IteratorInit(FrameIterator* iterator, ID3Parser* parser, const char* id);
AACP_EXPORT void IteratorNext(FrameIterator* iterator);
AACP_EXPORT void IteratorExit(FrameIterator* iterator);
AACP_EXPORT uint32_t Miss(const FrameIterator* iterator);
AACP_EXPORT void SearchFrame(FrameIterator* iterator);
AACP_EXPORT void FetchFrameID(FrameIterator* iterator, char** idOut);
AACP_EXPORT uint32_t GetHeadSize(const FrameIterator* iterator);
AACP_EXPORT uint32_t ID3Ver(const ID3Core* core);
// Replaces *target (released first when set) by a fresh copy of text; *target
// is null when the allocation fails.
AACP_EXPORT void CopyString(ID3Core* core, char** target, const char* text);

}  // extern "C"
