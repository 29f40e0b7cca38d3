// Frame values into NUL-terminated texts: ISO-8859-1, UTF-16 with and without
// byte order mark, UTF-8, and the numeric ID3v1 fields.
#pragma once

#include <cstdint>
#include <span>

#include "id3/frame_iterator.h"

extern "C" {

// selector 0: the frame's value; 1: the text of a comment after its description.
AACP_EXPORT void FetchFrameVal(FrameIterator* iterator, char** valueOut, uint32_t selector);
AACP_EXPORT void Latin1ToUTF8(FrameIterator* iterator, const uint8_t* text, uint32_t length,
                              char** valueOut);
AACP_EXPORT void UTF16ToUTF8Alloc(ID3Parser* parser, char** valueOut, const uint16_t* units,
                                  int32_t count);
AACP_EXPORT int32_t UTF16ToUTF8Len(const uint16_t* units, int32_t count);
AACP_EXPORT void UTF16ToUTF8(const uint16_t* units, int32_t count, char* out);

}  // extern "C"

namespace aacp {

// The data bytes (after the header) of the frame the walk stands on, taken
// from the walk's position and frame size inside tagData rather than from
// frameData, which a comment decoder may have moved. False when the walk
// stands on no frame or the frame does not lie inside the tag.
[[nodiscard]] bool CurrentFrameData(const FrameIterator* iterator, std::span<uint8_t>* data);

// Decodes `text`, written in the ID3v2 text encoding `encoding`, into a new
// NUL-terminated text allocated through the core's memory; null when there
// is nothing to hand out.
void DecodeText(FrameIterator* iterator, uint32_t encoding, std::span<const uint8_t> text,
                char** valueOut);

}  // namespace aacp
