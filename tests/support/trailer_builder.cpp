#include "support/trailer_builder.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace aacp::test {
namespace {

void put_le32(Bytes& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void put_text(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

// The APEv2 header or footer: preamble, version 2000, size, item count,
// flags, 8 reserved bytes.
Bytes ape_frame(uint32_t size, uint32_t items, uint32_t flags) {
  Bytes out;
  put_text(out, "APETAGEX");
  put_le32(out, 2000);
  put_le32(out, size);
  put_le32(out, items);
  put_le32(out, flags);
  out.resize(out.size() + 8, 0);
  return out;
}

}  // namespace

Bytes apev2_tag(bool header, uint32_t value_bytes, uint32_t size_field) {
  constexpr uint32_t kHasHeader = 1u << 31;
  constexpr uint32_t kIsHeader = 1u << 29;
  Bytes item;
  put_le32(item, value_bytes);
  put_le32(item, 0);  // UTF-8 text
  put_text(item, "Comment");
  item.push_back(0);
  for (uint32_t i = 0; i < value_bytes; ++i) item.push_back(static_cast<uint8_t>('a' + i % 26));
  const uint32_t size = size_field != 0 ? size_field : static_cast<uint32_t>(item.size()) + 32;
  const uint32_t flags = header ? kHasHeader : 0;
  Bytes out;
  if (header) out = ape_frame(size, 1, flags | kIsHeader);
  out.insert(out.end(), item.begin(), item.end());
  const Bytes footer = ape_frame(size, 1, flags);
  out.insert(out.end(), footer.begin(), footer.end());
  return out;
}

Bytes lyrics3v2_block(std::string_view lyrics) {
  Bytes out;
  put_text(out, "LYRICSBEGIN");
  put_text(out, "IND00003110");
  char length[6];
  std::snprintf(length, sizeof length, "%05u", static_cast<unsigned>(lyrics.size()));
  put_text(out, "LYR");
  put_text(out, length);
  put_text(out, lyrics);
  char size[7];
  std::snprintf(size, sizeof size, "%06u", static_cast<unsigned>(out.size()));
  put_text(out, size);
  put_text(out, "LYRICS200");
  return out;
}

Bytes with_id3v2_footer(Bytes tag) {
  constexpr uint8_t kFooterPresent = 0x10;
  tag[5] |= kFooterPresent;
  Bytes footer(tag.begin(), tag.begin() + 10);
  std::memcpy(footer.data(), "3DI", 3);
  tag.insert(tag.end(), footer.begin(), footer.end());
  return tag;
}

}  // namespace aacp::test
