/*
 * Produces byte vectors to feed a parser: ADTS frames and streams, MP3 frames, filler and minimal
 * ID3 tags. AdtsStream joins the results of AdtsFrame, and Mp3Stream lays a fixed 4-byte header
 * over Junk output. The filler steps around 0xFF, which keeps sync patterns to the headers written
 * on purpose.
 */
#include "support/adts_builder.h"

#include <cstring>

namespace aacp::test {

Bytes AdtsFrame(const AdtsFrameLayout& s) {
  // A length below 7 still gets a full header: 5 gives 7 bytes whose length field says 5.
  Bytes f(s.frameLength < 7 ? 7 : s.frameLength, 0);
  uint32_t len = s.frameLength & 0x1FFF;
  f[0] = 0xFF;
  f[1] = static_cast<uint8_t>(0xF0 | ((s.id & 1) << 3) | ((s.layer & 3) << 1) | (s.crc ? 0 : 1));
  f[2] = static_cast<uint8_t>(((s.profile & 3) << 6) | ((s.samplingIndex & 0xF) << 2) |
                              ((s.channelConfig >> 2) & 1));
  // The 13-bit length is split into 2, 8 and 3 bits: 371 gives 0, 0x2E and 3, so f[4] is 0x2E and
  // f[5] is 0x7F.
  f[3] = static_cast<uint8_t>(((s.channelConfig & 3) << 6) | ((len >> 11) & 3));
  f[4] = static_cast<uint8_t>((len >> 3) & 0xFF);
  f[5] = static_cast<uint8_t>(((len & 7) << 5) | 0x1F);  // buffer fullness 0x7FF
  f[6] = static_cast<uint8_t>(0xFC | (s.rawBlocks & 3));
  uint8_t v = s.fill;
  for (size_t i = 7; i < f.size(); ++i) {
    f[i] = v;
    v = static_cast<uint8_t>(v == 0xFE ? 0 : v + 1);
  }
  return f;
}

Bytes AdtsStream(uint32_t count, const AdtsFrameLayout& layout,
                 const std::function<void(uint32_t, AdtsFrameLayout&)>& vary) {
  Bytes out;
  for (uint32_t i = 0; i < count; ++i) {
    AdtsFrameLayout s = layout;
    // Works on a fresh copy, so a change does not carry over to the next frame.
    if (vary) vary(i, s);
    Bytes f = AdtsFrame(s);
    out.insert(out.end(), f.begin(), f.end());
  }
  return out;
}

Bytes Mp3Stream(uint32_t count) {
  constexpr uint32_t kFrameLength = 417;  // 144 x 128000 / 44100
  Bytes out;
  for (uint32_t i = 0; i < count; ++i) {
    Bytes frame = Junk(kFrameLength, static_cast<uint8_t>(0x10 + i));
    frame[0] = 0xFF;
    frame[1] = 0xFB;
    frame[2] = 0x90;
    frame[3] = 0x64;
    out.insert(out.end(), frame.begin(), frame.end());
  }
  return out;
}

Bytes Junk(uint32_t count, uint8_t seed) {
  Bytes out(count);
  uint8_t v = seed;
  for (uint32_t i = 0; i < count; ++i) {
    out[i] = v;
    v = static_cast<uint8_t>(v * 13 + 7);
    if (v == 0xFF) v = 0x42;
  }
  return out;
}

Bytes Id3v2PaddingTag(uint32_t total) {
  Bytes t(total < 10 ? 10 : total, 0);
  // The stored size leaves out the 10 header bytes: a total of 300 stores 290 as 0, 0, 2, 0x22.
  uint32_t body = static_cast<uint32_t>(t.size()) - 10;
  t[0] = 'I';
  t[1] = 'D';
  t[2] = '3';
  t[3] = 3;
  t[6] = static_cast<uint8_t>((body >> 21) & 0x7F);
  t[7] = static_cast<uint8_t>((body >> 14) & 0x7F);
  t[8] = static_cast<uint8_t>((body >> 7) & 0x7F);
  t[9] = static_cast<uint8_t>(body & 0x7F);
  return t;
}

Bytes Id3v1Block(const char* title) {
  Bytes b(128, 0);
  std::memcpy(b.data(), "TAG", 3);
  // Cuts at 30 characters without a terminator and fills a shorter title up with zeros.
  std::strncpy(reinterpret_cast<char*>(b.data() + 3), title, 30);
  return b;
}

}  // namespace aacp::test
