// The attached picture ("APIC", "PIC") of a loaded ID3v2 tag.
#pragma once

#include <cstdint>

#include "id3/frame_iterator.h"

extern "C" {

// Picture bytes inside tagData (null when none), their count, and a new copy
// of the MIME text (or null) that the caller releases.
AACP_EXPORT const uint8_t* GetArtWork(ID3Parser* parser, uint32_t* sizeOut, char** mimeOut);
// Size of an encoded description, terminator included, looking at no more
// than `length` bytes; 0 when no terminator lies within them.
AACP_EXPORT uint32_t EncodedStrSize(const uint8_t* text, uint32_t encoding, uint32_t length);
AACP_EXPORT const uint8_t* FetchArtWorkFrame(const FrameIterator* iterator, uint32_t* sizeOut);

}  // extern "C"
