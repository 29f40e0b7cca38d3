// Builds ADTS streams, junk and simple tags byte by byte for the tests.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace aacp::test {

using Bytes = std::vector<uint8_t>;

struct AdtsFrameLayout {
  uint32_t frameLength = 371;  // whole frame, header (and CRC) included
  uint32_t samplingIndex = 4;  // 44100 Hz
  uint32_t channelConfig = 2;
  uint32_t profile = 1;  // AAC LC
  uint32_t layer = 0;
  uint32_t id = 0;   // MPEG-4
  bool crc = false;  // protection_absent = 0 when true
  uint32_t rawBlocks = 0;
  uint8_t fill = 0;  // payload bytes: fill, fill+1, ... (never 0xFF)
};

// One frame: the header fields as given, then payload bytes up to
// frame_length. The payload never contains 0xFF, so no false sync words.
Bytes AdtsFrame(const AdtsFrameLayout& layout);

// `count` frames; `vary` may change the layout of frame i before it is built.
Bytes AdtsStream(uint32_t count, const AdtsFrameLayout& layout,
                 const std::function<void(uint32_t, AdtsFrameLayout&)>& vary = {});

// `count` MPEG-1 Layer III frames (FF FB 90 64: 128 kbit/s, 44100 Hz, 417
// bytes each), whose first 12 bits look like an ADTS syncword.
Bytes Mp3Stream(uint32_t count);

// `count` bytes without any 0xFF.
Bytes Junk(uint32_t count, uint8_t seed = 0x11);

// A leading ID3v2.3 tag of `total` bytes (header included) holding only
// padding; total >= 10.
Bytes Id3v2PaddingTag(uint32_t total);

// A 128-byte ID3v1.1 block with the given title.
Bytes Id3v1Block(const char* title = "Song");

inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace aacp::test
