#include "bitstream/bit_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

constexpr uint32_t kFailed = 0xFFFFFFFFu;

std::vector<uint8_t> Pattern(uint32_t length) {
  // Appended rather than sized first: GCC 12 at -O3 takes the stores into a
  // vector of length 0 for an overflow (-Wstringop-overflow) when inlined.
  std::vector<uint8_t> b;
  b.reserve(length);
  for (uint32_t i = 0; i < length; ++i) b.push_back(static_cast<uint8_t>(i * 37 + 0x5A));
  return b;
}

// `count` bits of `b` from bit `pos`, most significant first.
uint32_t ReferenceBits(const std::vector<uint8_t>& b, uint32_t pos, uint32_t count) {
  uint32_t v = 0;
  for (uint32_t i = pos; i < pos + count; ++i) v = (v << 1) | ((b[i / 8] >> (7 - i % 8)) & 1u);
  return v;
}

struct Snapshot {
  uint32_t bitCount;
  int32_t shift;
  uint32_t cache;
};

Snapshot TakeSnapshot(const BitReader& r) { return {r.bitCount, r.shift, r.cache}; }

void ExpectUnchanged(const Snapshot& before, const BitReader& r) {
  EXPECT_EQ(before.bitCount, r.bitCount);
  EXPECT_EQ(before.shift, r.shift);
  EXPECT_EQ(before.cache, r.cache);
}

TEST(BitReader, InitFillsUpToFourBytes) {
  const std::vector<uint8_t> b = {0x12, 0x34, 0x56, 0x78, 0x9A};
  BitReader r;
  BitReaderInit(&r, b.data(), 5);
  EXPECT_EQ(0u, r.bitCount);
  EXPECT_EQ(-8, r.shift);
  EXPECT_EQ(0x12345678u, r.cache);
  EXPECT_EQ(b.data() + 4, r.cursor);
  EXPECT_EQ(b.data() + 5, r.end);

  BitReaderInit(&r, b.data(), 2);
  EXPECT_EQ(8, r.shift);
  EXPECT_EQ(0x12340000u, r.cache);
  EXPECT_EQ(r.end, r.cursor);
}

// Until its first failure, a read that ends at bit C of an L-byte buffer
// succeeds exactly when C <= 8L - 25: the cache must hold 25 bits after it.
// The values match the bits of the buffer and a failed read changes nothing
// but the cursor.
TEST(BitReader, ReadsSucceedWhileTwentyFiveBitsRemainCached) {
  for (uint32_t length = 0; length <= 12; ++length) {
    for (uint32_t width : {1u, 3u, 7u, 8u, 13u, 24u, 25u}) {
      SCOPED_TRACE(testing::Message() << "length " << length << " width " << width);
      const std::vector<uint8_t> b = Pattern(length);
      BitReader r;
      BitReaderInit(&r, b.data(), length);
      uint32_t consumed = 0;
      for (;;) {
        const Snapshot before = TakeSnapshot(r);
        const uint32_t v = BitReaderGetBits(&r, width);
        const bool shouldSucceed = int64_t{consumed} + width <= int64_t{8} * length - 25;
        if (!shouldSucceed) {
          EXPECT_EQ(kFailed, v);
          ExpectUnchanged(before, r);
          EXPECT_EQ(r.end, r.cursor);
          break;
        }
        ASSERT_EQ(ReferenceBits(b, consumed, width), v) << "at bit " << consumed;
        consumed += width;
        EXPECT_EQ(consumed, r.bitCount);
        EXPECT_GE(r.shift, -8);
        EXPECT_LE(r.shift, -1);
      }
    }
  }
}

TEST(BitReader, FirstByteReadOfFourByteBufferFails) {
  const std::vector<uint8_t> b = {0x41, 0x44, 0x49, 0x46};
  BitReader r;
  BitReaderInit(&r, b.data(), 4);
  EXPECT_EQ(kFailed, BitReaderGetBits(&r, 8));
  // Small reads that need no reload are still served from the cache.
  EXPECT_EQ(0x41u >> 1, BitReaderGetBits(&r, 7));
}

TEST(BitReader, FailedReloadLosesTheBytesItTook) {
  const std::vector<uint8_t> b = {0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6};
  BitReader r;
  BitReaderInit(&r, b.data(), 6);
  const Snapshot before = TakeSnapshot(r);
  // 25 bits leave 7 cached; two bytes are loaded, a third is missing.
  EXPECT_EQ(kFailed, BitReaderGetBits(&r, 25));
  ExpectUnchanged(before, r);
  EXPECT_EQ(r.end, r.cursor);
  // The same bits are seen again, but bytes 4 and 5 are gone: a read that
  // needs a reload now fails although the buffer holds them.
  EXPECT_EQ(0xA1u >> 1, BitReaderGetBits(&r, 7));
  EXPECT_EQ(kFailed, BitReaderGetBits(&r, 1));
  EXPECT_EQ(7u, r.bitCount);
}

TEST(BitReader, ByteAlignSkipsToTheNextByteWithoutReloading) {
  const std::vector<uint8_t> b = Pattern(16);
  BitReader r;
  BitReaderInit(&r, b.data(), 16);

  BitReaderByteAlign(&r);  // already aligned
  EXPECT_EQ(0u, r.bitCount);

  EXPECT_EQ(ReferenceBits(b, 0, 3), BitReaderGetBits(&r, 3));
  BitReaderByteAlign(&r);
  EXPECT_EQ(8u, r.bitCount);
  EXPECT_EQ(b[1], BitReaderGetBits(&r, 8));

  // 25 cached bits: aligning drops one and leaves the cache for the next read
  // to refill.
  EXPECT_EQ(ReferenceBits(b, 16, 15), BitReaderGetBits(&r, 15));
  ASSERT_EQ(-1, r.shift);
  const uint8_t* cursor = r.cursor;
  BitReaderByteAlign(&r);
  EXPECT_EQ(0, r.shift);
  EXPECT_EQ(cursor, r.cursor);
  EXPECT_EQ(32u, r.bitCount);
  EXPECT_EQ(ReferenceBits(b, 32, 20), BitReaderGetBits(&r, 20));
}

TEST(BitReader, WidthsOutsideOneToTwentyFiveAreRefused) {
  const std::vector<uint8_t> b = Pattern(16);
  BitReader r;
  BitReaderInit(&r, b.data(), 16);
  const Snapshot before = TakeSnapshot(r);
  for (uint32_t width : {0u, 26u, 32u, 33u}) {
    SCOPED_TRACE(width);
    EXPECT_EQ(kFailed, BitReaderGetBits(&r, width));
    ExpectUnchanged(before, r);
  }
}

}  // namespace
