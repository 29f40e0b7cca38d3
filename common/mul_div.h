// Exact a x b / c in plain 64-bit arithmetic. A seek on a long file at a
// late time multiplies two large 64-bit values before dividing; the product
// needs 128 bits, which 32-bit targets have no type for, so it is kept as
// two 64-bit halves and divided bit by bit. One code path on every target.
#pragma once

#include <cstdint>

namespace aacp {

// The full 128-bit product of a and b, as its high and low 64 bits.
struct U128 {
  uint64_t high;
  uint64_t low;
};

[[nodiscard]] constexpr U128 Mul64x64(uint64_t a, uint64_t b) {
  const uint64_t aLow = a & 0xFFFFFFFFu, aHigh = a >> 32;
  const uint64_t bLow = b & 0xFFFFFFFFu, bHigh = b >> 32;
  const uint64_t lowLow = aLow * bLow;
  const uint64_t highLow = aHigh * bLow;
  const uint64_t lowHigh = aLow * bHigh;
  const uint64_t highHigh = aHigh * bHigh;
  // The middle column adds three values below 2^32 each, so it cannot wrap.
  const uint64_t middle = (lowLow >> 32) + (highLow & 0xFFFFFFFFu) + (lowHigh & 0xFFFFFFFFu);
  return U128{highHigh + (highLow >> 32) + (lowHigh >> 32) + (middle >> 32),
              (middle << 32) | (lowLow & 0xFFFFFFFFu)};
}

// floor(a x b / c), or UINT64_MAX when that quotient does not fit in 64
// bits. c must not be 0.
[[nodiscard]] constexpr uint64_t MulDivU64(uint64_t a, uint64_t b, uint64_t c) {
  const U128 product = Mul64x64(a, b);
  if (product.high >= c) return UINT64_MAX;  // the quotient has bit 64 or above set
  if (product.high == 0) return product.low / c;
  // Restoring long division of the 128-bit product: the remainder starts as
  // the high half (below c) and takes in one bit of the low half per step.
  uint64_t remainder = product.high;
  uint64_t quotient = 0;
  for (int bit = 63; bit >= 0; --bit) {
    const bool carry = (remainder >> 63) != 0;  // the shift pushes bit 64 out
    remainder = (remainder << 1) | ((product.low >> bit) & 1u);
    quotient <<= 1;
    if (carry || remainder >= c) {
      remainder -= c;  // modulo 2^64, which restores the lost bit 64
      quotient |= 1u;
    }
  }
  return quotient;
}

}  // namespace aacp
