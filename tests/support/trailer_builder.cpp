/*
 * Builds trailing tags as raw bytes in memory. Each builder appends its fields in file order to a
 * byte vector, and sizes are computed from the bytes already gathered, so the order of the appends
 * matters. No state is kept between calls.
 */
#include "support/trailer_builder.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace aacp::test {
namespace {

void PutLe32(Bytes& out, uint32_t v) {
  // Least significant byte first: 2000 (0x7D0) becomes D0 07 00 00.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Appended byte by byte: GCC 12 at -O3 takes a range insert behind an
// earlier one for an overflow (-Wstringop-overflow) once it is inlined.
void PutText(Bytes& out, std::string_view text) {
  for (const char c : text) out.push_back(static_cast<uint8_t>(c));
}

// The APEv2 header or footer: preamble, version 2000, size, item count,
// flags, 8 reserved bytes.
Bytes ApeFrame(uint32_t size, uint32_t items, uint32_t flags) {
  Bytes out;
  PutText(out, "APETAGEX");
  PutLe32(out, 2000);
  PutLe32(out, size);
  PutLe32(out, items);
  PutLe32(out, flags);
  out.resize(out.size() + 8, 0);
  return out;
}

}  // namespace

Bytes Apev2Tag(bool header, uint32_t valueBytes, uint32_t sizeField) {
  constexpr uint32_t kHasHeader = 1u << 31;
  constexpr uint32_t kIsHeader = 1u << 29;
  Bytes item;
  PutLe32(item, valueBytes);
  PutLe32(item, 0);  // UTF-8 text
  PutText(item, "Comment");
  item.push_back(0);
  for (uint32_t i = 0; i < valueBytes; ++i) item.push_back(static_cast<uint8_t>('a' + i % 26));
  // The size covers item and footer but not the header: 20 value bytes give 16 + 20 + 32 = 68,
  // with or without a header. A non-zero `sizeField` goes into both frames.
  const uint32_t size = sizeField != 0 ? sizeField : static_cast<uint32_t>(item.size()) + 32;
  const uint32_t flags = header ? kHasHeader : 0;
  Bytes out;
  if (header) out = ApeFrame(size, 1, flags | kIsHeader);
  out.insert(out.end(), item.begin(), item.end());
  const Bytes footer = ApeFrame(size, 1, flags);
  out.insert(out.end(), footer.begin(), footer.end());
  return out;
}

Bytes Lyrics3v2Block(std::string_view lyrics) {
  Bytes out;
  PutText(out, "LYRICSBEGIN");
  PutText(out, "IND00003110");
  char length[6];
  std::snprintf(length, sizeof length, "%05u", static_cast<unsigned>(lyrics.size()));
  PutText(out, "LYR");
  PutText(out, length);
  PutText(out, lyrics);
  char size[7];
  // Counts everything from "LYRICSBEGIN" up to here, so it must precede the next append: the
  // default lyrics give 11 + 11 + 8 + 15 = 45, "000045".
  std::snprintf(size, sizeof size, "%06u", static_cast<unsigned>(out.size()));
  PutText(out, size);
  PutText(out, "LYRICS200");
  return out;
}

Bytes WithId3v2Footer(Bytes tag) {
  constexpr uint8_t kFooterPresent = 0x10;
  // Set before the copy so that header and footer carry the same flags. `tag` must hold at least
  // its 10-byte header.
  tag[5] |= kFooterPresent;
  Bytes footer(tag.begin(), tag.begin() + 10);
  std::memcpy(footer.data(), "3DI", 3);
  tag.insert(tag.end(), footer.begin(), footer.end());
  return tag;
}

}  // namespace aacp::test
