// The files the benchmarks run on, made in memory and deterministically.
#pragma once

#include <cstdint>
#include <vector>

namespace aacp::bench {

using Bytes = std::vector<uint8_t>;

// An ADTS stream of AAC LC frames whose lengths vary uniformly in
// [minLength, maxLength], with random payload bytes (0xFF included, as in
// real audio data), until it holds at least `bytes` bytes.
struct AdtsStreamLayout {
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

[[nodiscard]] AdtsStream MakeAdtsStream(const AdtsStreamLayout& layout, uint32_t seed);

// The frames of `clean` with a stretch of random bytes (a damaged stretch,
// 0xFF bytes and the odd sync word included) of junkMin to junkMax bytes
// behind one frame in `every` on average. `frames` stays the count of
// frames in the stream, whether or not the rules let a parser take them.
[[nodiscard]] AdtsStream AddJunk(const AdtsStream& clean, uint32_t every, uint32_t junkMin,
                                 uint32_t junkMax, uint32_t seed);

// `bytes` bytes of 7-byte ADTS headers back to back, each claiming a frame
// of `claimed` bytes that nothing follows: a file that holds a candidate
// frame every 7 bytes and not one acceptable frame.
[[nodiscard]] Bytes MakeHeaderRun(uint64_t bytes, uint32_t claimed);

// An ID3v2.3 tag of exactly `total` bytes: the keys a player shows, a
// gapless comment, `textFrames` further text frames and a JPEG-like cover
// that fills the rest, then padding.
[[nodiscard]] Bytes MakeId3Tag(uint32_t total, uint32_t textFrames);

}  // namespace aacp::bench
