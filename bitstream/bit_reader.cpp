#include "bitstream/bit_reader.h"

// Placeholder until the bit reader lands.
void BitReaderInit(BitReader* reader, const uint8_t* buffer, uint32_t length) {
  *reader = BitReader{0, 24, 0, buffer, buffer + length};
}
uint32_t BitReaderGetBits(BitReader*, uint32_t) { return 0xFFFFFFFFu; }
void BitReaderByteAlign(BitReader*) {}
