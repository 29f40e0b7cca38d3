/*
 * Builds reproducible data in memory: ADTS frames with random payloads, such a stream with junk
 * between its frames, runs of bare headers, and an ID3v2.3 tag. The Put helpers each write one
 * element, and the public functions compose them to a requested size. AddJunk finds its way by the
 * frame_length that PutAdtsHeader stored.
 */
#include "fixtures.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

namespace aacp::bench {
namespace {

constexpr uint32_t kAdtsHeaderLength = 7;
constexpr uint32_t kAacLc = 1;

// adts_fixed_header + adts_variable_header: MPEG-4, layer 0, no CRC,
// adts_buffer_fullness 0x7FF (VBR), one raw data block.
void PutAdtsHeader(uint8_t* p, uint32_t samplingIndex, uint32_t channels, uint32_t length) {
  constexpr uint32_t kFullness = 0x7FF;
  p[0] = 0xFF;
  p[1] = 0xF1;
  p[2] = static_cast<uint8_t>((kAacLc << 6) | (samplingIndex << 2) | (channels >> 2));
  // The 13-bit length is split into 2, 8 and 3 bits over three bytes, so values above 8191 would
  // lose their top bits. A length of 700 splits into 0, 87 and 4, which makes p[4] 0x57 and p[5]
  // 0x9F.
  p[3] = static_cast<uint8_t>(((channels & 3) << 6) | ((length >> 11) & 3));
  p[4] = static_cast<uint8_t>(length >> 3);
  p[5] = static_cast<uint8_t>(((length & 7) << 5) | (kFullness >> 6));
  p[6] = static_cast<uint8_t>((kFullness & 0x3F) << 2);
}

// xorshift64 for payloads and junk: plenty random for a frame search, and
// quick enough to make hundreds of MiB in a moment.
uint8_t NextRandomByte(uint64_t& state) {
  // A zero state would stay zero for ever. Both callers XOR a 32-bit seed into a constant whose
  // high half is nonzero, so they cannot start from it.
  state ^= state << 13;
  state ^= state >> 7;
  state ^= state << 17;
  return static_cast<uint8_t>(state >> 56);
}

void PutBe32(Bytes& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// An ID3v2.3 frame: identifier, 32-bit size, two flag bytes, data.
void PutFrame(Bytes& out, const char* id, const Bytes& data) {
  out.insert(out.end(), id, id + 4);
  PutBe32(out, static_cast<uint32_t>(data.size()));
  out.push_back(0);
  out.push_back(0);
  out.insert(out.end(), data.begin(), data.end());
}

// A text frame in ISO-8859-1.
void PutText(Bytes& out, const char* id, const std::string& text) {
  // The braces make one byte of value 0, the encoding mark; parentheses would make an empty
  // vector.
  Bytes data{0};
  data.insert(data.end(), text.begin(), text.end());
  PutFrame(out, id, data);
}

}  // namespace

// minLength must be at least 7, since a whole header is written into each frame. Frames are added
// until the size is reached, so the result can exceed layout.bytes by up to maxLength - 1 bytes,
// which the reserve covers.
AdtsStream MakeAdtsStream(const AdtsStreamLayout& layout, uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<uint32_t> length(layout.minLength, layout.maxLength);
  uint64_t state = 0x9E3779B97F4A7C15ull ^ seed;
  AdtsStream out;
  out.bytes.reserve(layout.bytes + layout.maxLength);
  while (out.bytes.size() < layout.bytes) {
    const uint32_t n = length(random);
    const size_t at = out.bytes.size();
    out.bytes.resize(at + n);
    uint8_t* frame = out.bytes.data() + at;
    PutAdtsHeader(frame, layout.samplingIndex, layout.channels, n);
    for (uint32_t i = kAdtsHeaderLength; i < n; ++i) frame[i] = NextRandomByte(state);
    ++out.frames;
  }
  return out;
}

// The input must be frames back to back from its first byte, each with a nonzero frame_length, or
// the loop would not advance. The frame count carries over because junk is not counted.
AdtsStream AddJunk(const AdtsStream& clean, uint32_t every, uint32_t junkMin, uint32_t junkMax,
                   uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<uint32_t> pick(1, every);
  std::uniform_int_distribution<uint32_t> length(junkMin, junkMax);
  uint64_t state = 0x9E3779B97F4A7C15ull ^ seed;
  AdtsStream out;
  out.frames = clean.frames;
  out.bytes.reserve(clean.bytes.size() + clean.bytes.size() / every);
  const uint8_t* data = clean.bytes.data();
  const size_t size = clean.bytes.size();
  for (size_t at = 0; at < size;) {
    const uint8_t* p = data + at;
    const size_t n =
        std::min<size_t>(((p[3] & 3u) << 11) | (uint32_t{p[4]} << 3) | (p[5] >> 5), size - at);
    out.bytes.insert(out.bytes.end(), p, p + n);
    at += n;
    // True for one frame in every `every` on average: with 10, about a tenth of the frames are
    // followed by junk; with 1, each of them is.
    if (pick(random) == 1) {
      const size_t end = out.bytes.size();
      out.bytes.resize(end + length(random));
      for (size_t i = end; i < out.bytes.size(); ++i) out.bytes[i] = NextRandomByte(state);
    }
  }
  return out;
}

// Headers stand 7 bytes apart whatever length they claim, so a larger claim reaches over the
// headers that follow. With bytes = 20 they start at 0 and 7, and the last 6 bytes stay zero.
Bytes MakeHeaderRun(uint64_t bytes, uint32_t claimed) {
  Bytes out(bytes);
  for (uint64_t at = 0; at + kAdtsHeaderLength <= bytes; at += kAdtsHeaderLength)
    PutAdtsHeader(out.data() + at, 4, 2, claimed);
  return out;
}

Bytes MakeId3Tag(uint32_t total, uint32_t textFrames) {
  Bytes body;
  PutText(body, "TIT2", "A Rather Long Title For A Benchmark Track");
  PutText(body, "TPE1", "The Benchmark Ensemble");
  PutText(body, "TALB", "Measurements, Volume One");
  PutText(body, "TPE2", "Various Artists");
  PutText(body, "TCOM", "J. Composer");
  PutText(body, "TCON", "Electronic");
  PutText(body, "TYER", "2022");
  PutText(body, "TRCK", "7/12");
  PutText(body, "TPOS", "1/2");
  PutText(body, "TCOP", "(c) 2022 Nobody");
  {
    // COMM: encoding, language, description, its terminator, the text.
    const std::string text = " 00000000 00000840 000001CA 00000000003F1A06";
    Bytes data{0, 'e', 'n', 'g'};
    const char* description = "iTunSMPB";
    data.insert(data.end(), description, description + std::strlen(description) + 1);
    data.insert(data.end(), text.begin(), text.end());
    PutFrame(body, "COMM", data);
  }
  // Frames a player does not show, as taggers write them by the hundred
  // (lyrics lines, involved people, custom keys).
  static constexpr const char* kOtherIds[] = {"TXXX", "TSSE", "TENC", "TOPE", "TEXT", "TOAL"};
  for (uint32_t i = 0; i < textFrames; ++i) {
    PutText(body, kOtherIds[i % std::size(kOtherIds)],
            "line " + std::to_string(i) + " of a text that a tagger stored here");
  }

  constexpr uint32_t kHeader = 10;
  constexpr uint32_t kFrameHeader = 10;
  constexpr uint32_t kPadding = 256;
  const uint32_t used = kHeader + static_cast<uint32_t>(body.size()) + kFrameHeader + kPadding;
  if (used < total) {
    // APIC: encoding, MIME type, picture type 3 (front cover), empty
    // description, then the picture, which begins like a JFIF file.
    static constexpr uint8_t kPrefix[] = {0,   'i', 'm', 'a', 'g', 'e', '/',
                                          'j', 'p', 'e', 'g', 0,   3,   0};
    static constexpr uint8_t kJfif[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0};
    // The picture takes all the room left: used already counts this frame's header and the
    // padding, so the frame ends exactly kPadding bytes before the end of the tag.
    const uint32_t pictureSize = total - used - static_cast<uint32_t>(sizeof kPrefix);
    Bytes data(sizeof kPrefix + pictureSize);
    std::memcpy(data.data(), kPrefix, sizeof kPrefix);
    std::mt19937 random(7);
    for (uint32_t i = 0; i < pictureSize; ++i)
      data[sizeof kPrefix + i] = static_cast<uint8_t>(random());
    std::memcpy(data.data() + sizeof kPrefix, kJfif, std::min<size_t>(sizeof kJfif, pictureSize));
    PutFrame(body, "APIC", data);
  }
  // After a picture this adds the 256 padding bytes; without one it fills up to total or cuts a
  // longer body, so that the copy below fits the tag.
  body.resize(total - kHeader, 0);  // padding

  // Tag header: "ID3", version 3.0, no flags, synchsafe body size.
  const uint32_t size = total - kHeader;
  // Seven bits go into each byte, leaving its top bit clear. A total of 1048576 gives a size of
  // 1048566, stored as 0, 63, 127, 118.
  const uint8_t header[kHeader] = {'I',
                                   'D',
                                   '3',
                                   3,
                                   0,
                                   0,
                                   static_cast<uint8_t>((size >> 21) & 0x7F),
                                   static_cast<uint8_t>((size >> 14) & 0x7F),
                                   static_cast<uint8_t>((size >> 7) & 0x7F),
                                   static_cast<uint8_t>(size & 0x7F)};
  Bytes tag(total);
  std::memcpy(tag.data(), header, kHeader);
  std::memcpy(tag.data() + kHeader, body.data(), body.size());
  return tag;
}

}  // namespace aacp::bench
