// MSB-first bit reader over a byte buffer with a 32-bit cache. A read that the
// cache cannot serve yields all ones and consumes nothing.
#pragma once

#include <cstdint>

#include "aacparser.h"

extern "C" {

typedef struct BitReader {
  uint32_t bitCount;      // bits consumed so far
  int32_t shift;          // 24 minus the number of valid bits in cache
  uint32_t cache;         // next unread bits, left-aligned
  const uint8_t* cursor;  // next byte to load into the cache
  const uint8_t* end;     // one past the last byte of the buffer
} BitReader;

AACP_EXPORT void BitReaderInit(BitReader* reader, const uint8_t* buffer, uint32_t length);
// Reads `count` bits, 1 to 25; 0xFFFFFFFF when they cannot be served.
AACP_EXPORT uint32_t BitReaderGetBits(BitReader* reader, uint32_t count);
AACP_EXPORT void BitReaderByteAlign(BitReader* reader);

}  // extern "C"
