// Byte-order and synchsafe helpers shared by every subsystem. Callers check
// that the bytes exist before they call these: the helpers only assemble.
#pragma once

#include <cstdint>
#include <cstring>

namespace aacp {

[[nodiscard]] constexpr uint32_t ReadBe16(const uint8_t* p) { return (uint32_t{p[0]} << 8) | p[1]; }

[[nodiscard]] constexpr uint32_t ReadBe24(const uint8_t* p) {
  return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
}

[[nodiscard]] constexpr uint32_t ReadBe32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

[[nodiscard]] constexpr uint32_t ReadLe32(const uint8_t* p) {
  return (uint32_t{p[3]} << 24) | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
}

[[nodiscard]] constexpr uint64_t ReadLe64(const uint8_t* p) {
  return (uint64_t{ReadLe32(p + 4)} << 32) | ReadLe32(p);
}

constexpr void WriteLe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

constexpr void WriteLe64(uint8_t* p, uint64_t v) {
  WriteLe32(p, static_cast<uint32_t>(v));
  WriteLe32(p + 4, static_cast<uint32_t>(v >> 32));
}

// An ID3v2 synchsafe integer: four bytes of 7 bits, the first the most
// significant. Bit 7 of each byte is ignored; use SynchsafeValid to insist
// that it is clear.
[[nodiscard]] constexpr uint32_t Synchsafe32(const uint8_t* p) {
  return (uint32_t{p[0] & 0x7Fu} << 21) | (uint32_t{p[1] & 0x7Fu} << 14) |
         (uint32_t{p[2] & 0x7Fu} << 7) | (p[3] & 0x7Fu);
}

[[nodiscard]] constexpr bool SynchsafeValid(const uint8_t* p) {
  return ((p[0] | p[1] | p[2] | p[3]) & 0x80u) == 0;
}

constexpr void WriteSynchsafe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>((v >> 21) & 0x7F);
  p[1] = static_cast<uint8_t>((v >> 14) & 0x7F);
  p[2] = static_cast<uint8_t>((v >> 7) & 0x7F);
  p[3] = static_cast<uint8_t>(v & 0x7F);
}

// True when [offset, offset + size) lies inside a buffer of `length` bytes.
// Computed in 64 bits so that no sum can wrap.
[[nodiscard]] constexpr bool Fits(uint64_t offset, uint64_t size, uint64_t length) {
  return offset <= length && size <= length - offset;
}

}  // namespace aacp
