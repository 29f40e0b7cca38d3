// The files the benchmarks run on, made in memory and deterministically.
#pragma once

#include <cstdint>
#include <vector>

namespace aacp::bench {

using Bytes = std::vector<uint8_t>;

// An ADTS stream of AAC LC frames whose lengths vary uniformly in
// [minLength, maxLength], with random payload bytes (0xFF included, as in
// real audio data), until it holds at least `bytes` bytes.
struct AdtsStreamSpec {
  uint32_t samplingIndex;  // 3 = 48000 Hz, 4 = 44100 Hz
  uint32_t channels;
  uint32_t minLength;
  uint32_t maxLength;
  uint64_t bytes;
};

struct AdtsStream {
  Bytes bytes;
  uint64_t frames = 0;  // whole frames in `bytes`
};

[[nodiscard]] AdtsStream make_adts_stream(const AdtsStreamSpec& layout, uint32_t seed);

// An ID3v2.3 tag of exactly `total` bytes: the keys a player shows, a
// gapless comment, `textFrames` further text frames and a JPEG-like cover
// that fills the rest, then padding.
[[nodiscard]] Bytes make_id3_tag(uint32_t total, uint32_t textFrames);

}  // namespace aacp::bench
