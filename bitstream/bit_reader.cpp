#include "bitstream/bit_reader.h"

namespace {

constexpr uint32_t kReadFailed = 0xFFFFFFFFu;
constexpr uint32_t kMaxBitsPerRead = 25;

}  // namespace

void BitReaderInit(BitReader* reader, const uint8_t* buffer, uint32_t length) {
  reader->bitCount = 0;
  reader->shift = 24;
  reader->cache = 0;
  reader->cursor = buffer;
  reader->end = buffer + length;
  while (reader->shift >= 0 && reader->cursor < reader->end) {
    reader->cache |= uint32_t{*reader->cursor++} << reader->shift;
    reader->shift -= 8;
  }
}

uint32_t BitReaderGetBits(BitReader* reader, uint32_t count) {
  // The cache holds at most 32 bits and must keep 25 after a reload, so wider
  // reads (and empty ones, which would shift by 32) are refused.
  if (count == 0 || count > kMaxBitsPerRead) return kReadFailed;
  const int32_t cachedBits = 24 - reader->shift;
  if (cachedBits < static_cast<int32_t>(count)) return kReadFailed;

  const uint32_t value = reader->cache >> (32 - count);
  uint32_t cache = reader->cache << count;
  int32_t shift = reader->shift + static_cast<int32_t>(count);
  while (shift >= 0) {
    // Refill whole bytes until at least 25 bits are cached. Running out fails
    // the read; the bytes taken meanwhile stay consumed.
    if (reader->cursor == reader->end) return kReadFailed;
    cache |= uint32_t{*reader->cursor++} << shift;
    shift -= 8;
  }
  reader->cache = cache;
  reader->shift = shift;
  reader->bitCount += count;
  return value;
}

void BitReaderByteAlign(BitReader* reader) {
  // The cache is filled in whole bytes, so the unread bits of the current
  // byte are the cached bit count modulo 8.
  const uint32_t skip = static_cast<uint32_t>(-reader->shift) & 7u;
  reader->cache <<= skip;
  reader->shift += static_cast<int32_t>(skip);
  reader->bitCount += skip;
}
