// Builds ADTS streams, junk and simple tags byte by byte for the tests.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace aacp::test {

using Bytes = std::vector<uint8_t>;

struct AdtsFrameSpec {
  uint32_t frame_length = 371;   // whole frame, header (and CRC) included
  uint32_t sampling_index = 4;   // 44100 Hz
  uint32_t channel_config = 2;
  uint32_t profile = 1;          // AAC LC
  uint32_t layer = 0;
  uint32_t id = 0;               // MPEG-4
  bool crc = false;              // protection_absent = 0 when true
  uint32_t raw_blocks = 0;
  uint8_t fill = 0;              // payload bytes: fill, fill+1, ... (never 0xFF)
};

// One frame: the header fields as given, then payload bytes up to
// frame_length. The payload never contains 0xFF, so no false sync words.
Bytes adts_frame(const AdtsFrameSpec& layout);

// `count` frames; `vary` may change the layout of frame i before it is built.
Bytes adts_stream(uint32_t count, const AdtsFrameSpec& layout,
                  const std::function<void(uint32_t, AdtsFrameSpec&)>& vary = {});

// `count` MPEG-1 Layer III frames (FF FB 90 64: 128 kbit/s, 44100 Hz, 417
// bytes each), whose first 12 bits look like an ADTS syncword.
Bytes mp3_stream(uint32_t count);

// `count` bytes without any 0xFF.
Bytes junk(uint32_t count, uint8_t seed = 0x11);

// A leading ID3v2.3 tag of `total` bytes (header included) holding only
// padding; total >= 10.
Bytes id3v2_padding_tag(uint32_t total);

// A 128-byte ID3v1.1 block with the given title.
Bytes id3v1_block(const char* title = "Song");

inline Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace aacp::test
