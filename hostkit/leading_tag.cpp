#include "leading_tag.h"

#include <cstring>

namespace hostkit {

uint64_t Id3v2TagSize(std::span<const uint8_t> header) {
  if (header.size() < 10 || std::memcmp(header.data(), "ID3", 3) != 0) return 0;
  // The size field is synchsafe: 7 bits a byte, most significant first.
  return 10 + ((uint64_t{header[6] & 0x7Fu} << 21) | (uint64_t{header[7] & 0x7Fu} << 14) |
               (uint64_t{header[8] & 0x7Fu} << 7) | (header[9] & 0x7Fu));
}

bool Id3v2SizeIsSynchsafe(std::span<const uint8_t> header) {
  return header.size() >= 10 && ((header[6] | header[7] | header[8] | header[9]) & 0x80) == 0;
}

}  // namespace hostkit
