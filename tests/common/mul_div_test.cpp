#include "common/mul_div.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace aacp {
namespace {

constexpr uint64_t kMax = UINT64_MAX;

// Evaluated by the compiler too: a constexpr helper that only works at run
// time would fail to build here.
static_assert(MulDivU64(kMax, kMax, kMax) == kMax);
static_assert(MulDivU64(1u << 20, 1u << 20, 3) == (uint64_t{1} << 40) / 3);

// The reference: shift-and-add over 128 bits held in two halves, one bit of
// b at a time, then a schoolbook division by repeated doubling. Slow and
// plainly correct, and independent of the helper's column split.
U128 ReferenceProduct(uint64_t a, uint64_t b) {
  U128 sum{0, 0};
  U128 addend{0, a};
  for (int bit = 0; bit < 64; ++bit) {
    if ((b >> bit) & 1u) {
      const uint64_t low = sum.low + addend.low;
      sum.high += addend.high + (low < sum.low ? 1u : 0u);
      sum.low = low;
    }
    addend.high = (addend.high << 1) | (addend.low >> 63);
    addend.low <<= 1;
  }
  return sum;
}

struct Case {
  uint64_t a, b, c, quotient;
};

TEST(MulDivTest, KnownQuotientsIncludingValuesNearTwoToThe64) {
  const Case cases[] = {
      {0, kMax, 1, 0},
      {kMax, 0, 7, 0},
      {1, 1, 1, 1},
      {7, 3, 2, 10},
      {kMax, 1, 1, kMax},
      {kMax, kMax, kMax, kMax},
      {kMax, kMax - 1, kMax, kMax - 1},
      {kMax - 1, kMax, kMax, kMax - 1},
      {kMax, kMax, uint64_t{1} << 63, kMax},  // about 2^65: does not fit
      {kMax, kMax / 2, uint64_t{1} << 63, kMax - 2},
      {uint64_t{1} << 32, uint64_t{1} << 32, 1, kMax},  // exactly 2^64
      {uint64_t{1} << 32, uint64_t{1} << 32, 2, uint64_t{1} << 63},
      {uint64_t{1} << 32, (uint64_t{1} << 32) - 1, 1, kMax - (uint64_t{1} << 32) + 1},
      // The remainder passes 2^63 during the division: the carry branch.
      {kMax, kMax - 2, kMax - 1, kMax - 2},
      {kMax, 3, kMax - 1, 3},
      // A 3-hour file of 4 GiB sought to 10 000 hours.
      {36000000000000, uint64_t{4} << 30, 10800000000, 14316557653333},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " x " << c.b << " / " << c.c);
    EXPECT_EQ(MulDivU64(c.a, c.b, c.c), c.quotient);
  }
}

// Pseudo-random operands of every width, checked two ways that need no wider
// type: the product against the shift-and-add reference, and the quotient q
// by q x c <= a x b < (q + 1) x c (or a x b >= 2^64 x c when saturated).
TEST(MulDivTest, AgreesWithTheDefinitionOnOperandsOfEveryWidth) {
  uint64_t state = 0x9E3779B97F4A7C15u;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  auto less = [](U128 x, U128 y) { return x.high < y.high || (x.high == y.high && x.low < y.low); };
  for (int i = 0; i < 200000; ++i) {
    // Each operand is cut to a random width, so that small, mixed and full
    // 64-bit values all appear, with the edges 0 and 2^64 - 1 in between.
    const uint64_t a = next() >> (next() % 64);
    const uint64_t b = next() >> (next() % 64);
    uint64_t c = next() >> (next() % 64);
    if (c == 0) c = 1;
    const U128 product = Mul64x64(a, b);
    const U128 expected = ReferenceProduct(a, b);
    ASSERT_TRUE(product.high == expected.high && product.low == expected.low) << a << " x " << b;

    const uint64_t q = MulDivU64(a, b, c);
    SCOPED_TRACE(testing::Message() << a << " x " << b << " / " << c << " = " << q);
    if (product.high >= c) {
      ASSERT_EQ(q, kMax);
      continue;
    }
    const U128 low = ReferenceProduct(q, c);
    ASSERT_FALSE(less(product, low));
    // (q + 1) x c = q x c + c, computed with a carry.
    const uint64_t sum = low.low + c;
    const U128 high{low.high + (sum < low.low ? 1u : 0u), sum};
    ASSERT_TRUE(less(product, high));
  }
}

// Where the compiler has a 128-bit type (only on 64-bit hosts, and only
// here: the library never uses one), compare the two directly.
#if defined(__SIZEOF_INT128__)
TEST(MulDivTest, EqualsTheNative128BitResult) {
  __extension__ typedef unsigned __int128 Native;
  const uint64_t edges[] = {0,
                            1,
                            2,
                            3,
                            0xFFFFFFFFu,
                            uint64_t{1} << 32,
                            (uint64_t{1} << 32) + 1,
                            uint64_t{1} << 63,
                            kMax / 3,
                            kMax - 2,
                            kMax - 1,
                            kMax};
  for (uint64_t a : edges)
    for (uint64_t b : edges)
      for (uint64_t c : edges) {
        if (c == 0) continue;
        const Native full = Native{a} * b / c;
        const uint64_t expected = full > kMax ? kMax : static_cast<uint64_t>(full);
        EXPECT_EQ(MulDivU64(a, b, c), expected) << a << " x " << b << " / " << c;
      }
  uint64_t state = 88172645463325252u;
  for (int i = 0; i < 100000; ++i) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    const uint64_t a = state >> (state % 61);
    state = state * 6364136223846793005u + 1442695040888963407u;
    const uint64_t b = state >> (state % 59);
    state = state * 6364136223846793005u + 1442695040888963407u;
    const uint64_t c = (state >> (state % 63)) | 1u;
    const Native full = Native{a} * b / c;
    const uint64_t expected = full > kMax ? kMax : static_cast<uint64_t>(full);
    ASSERT_EQ(MulDivU64(a, b, c), expected) << a << " x " << b << " / " << c;
  }
}
#endif

}  // namespace
}  // namespace aacp
