// Damaged and padded streams: a stretch of the file without an acceptable
// frame (junk, or frames too long for the 4096-byte read window) and zero
// padding behind the final frame cost no frame behind them, in delivery, in
// the scan with its index, in the sampling of large files and in seeking.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "parser_fixture.h"
#include "support/id3_builder.h"

namespace aacp::test {
namespace {

constexpr uint32_t kFrameBytes = 371;  // AdtsFrameSpec{}: 44100 Hz

// `count` frames whose payloads differ from frame to frame and from those of
// other runs, so that a frame out of place shows.
Bytes run(uint32_t count, uint32_t first) {
  return adts_stream(count, AdtsFrameSpec{}, [first](uint32_t i, AdtsFrameSpec& f) {
    f.fill = static_cast<uint8_t>((first + i) % 250);
  });
}

// Random bytes: unlike junk(), they hold 0xFF bytes, sync words and headers
// that decode, as the damaged stretches of real files do.
Bytes noise(uint32_t count, uint32_t seed) {
  std::mt19937 random(seed);
  Bytes out(count);
  for (uint8_t& b : out) b = static_cast<uint8_t>(random());
  return out;
}

Bytes zeros(uint32_t count) { return Bytes(count, 0); }

// A run without its last frame: the frame in front of junk is never
// delivered, since the junk may be its damaged rest.
Bytes but_last(const Bytes& frames) { return Bytes(frames.begin(), frames.end() - kFrameBytes); }

struct Case {
  std::string name;
  Bytes file;
  Bytes expected;
};

TEST(DamagedStreamTest, StretchWithoutAnAcceptableFrameCostsNoFrameBehindIt) {
  const Bytes a = run(200, 0);
  const Bytes b = run(232, 100);
  const Bytes m = run(20, 60);
  AdtsFrameSpec tooLong;  // does not fit the window together with the next header
  tooLong.frame_length = 4090;
  Bytes longFrames = adts_stream(4, tooLong, [](uint32_t i, AdtsFrameSpec& f) {
    f.frame_length = std::vector<uint32_t>{4090, 5000, 8191, 4088}[i];
    f.crc = i == 3;
  });
  std::vector<Case> cases = {
      // 431 frames: the 200th, in front of the junk, is the one dropped.
      {"5000 junk bytes after frame 199 of 432", concat({a, junk(5000), b}),
       concat({but_last(a), b})},
      {"random bytes", concat({a, noise(20000, 7), b}), concat({but_last(a), b})},
      {"junk right behind the first frame", concat({run(1, 0), junk(10000), b}), b},
      {"two stretches", concat({a, junk(5000), m, noise(9000, 3), b}),
       concat({but_last(a), but_last(m), b})},
      // The frame in front of a frame too long is followed by its sync word.
      {"frames too long for the window", concat({m, longFrames, b}), concat({m, b})},
      {"junk at the end", concat({a, junk(9000)}), but_last(a)},
  };
  // Stretches around the window's size.
  for (uint32_t size : {4089u, 4096u, 4097u, 8192u}) {
    cases.push_back(
        {"junk of " + std::to_string(size), concat({m, junk(size), b}), concat({but_last(m), b})});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_delivers(c.file, c.expected);
  }
}

TEST(DamagedStreamTest, ZeroPaddingBehindTheFinalFrameIsNotAudio) {
  const Bytes audio = run(100, 0);
  const Bytes b = run(30, 120);
  std::vector<Case> cases;
  // Padding inside the last window, across a window boundary, and longer
  // than a window; at the end of the file and in front of a tag.
  for (uint32_t size : {1u, 6u, 7u, 20u, 371u, 4095u, 4096u, 4097u, 9000u, 20000u}) {
    cases.push_back({std::to_string(size) + " zeros", concat({audio, zeros(size)}), audio});
    cases.push_back({std::to_string(size) + " zeros, ID3v1",
                     concat({audio, zeros(size), id3v1_block()}), audio});
  }
  // Zeros followed by anything else are junk.
  cases.push_back({"zeros, then junk", concat({audio, zeros(20), junk(3)}), but_last(audio)});
  cases.push_back(
      {"9000 zeros, then junk", concat({audio, zeros(9000), junk(3)}), but_last(audio)});
  cases.push_back(
      {"zeros, then frames", concat({audio, zeros(20), b}), concat({but_last(audio), b})});
  cases.push_back(
      {"9000 zeros, then frames", concat({audio, zeros(9000), b}), concat({but_last(audio), b})});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_delivers(c.file, c.expected);
  }
}

TEST(DamagedStreamTest, ScanIndexesAndSeeksTheSecondsBehindAStretch) {
  const Bytes a = run(200, 0);
  const Bytes b = run(232, 100);
  const uint64_t stretch = 5000;
  const Bytes file = concat({a, junk(stretch), b});
  // Where the k-th frame counted lies: frame 199 is not counted, and the
  // junk takes no time.
  auto offset_of = [&](uint64_t k) {
    return k < 199 ? k * kFrameBytes : a.size() + stretch + (k - 199) * kFrameBytes;
  };
  Session s(file);
  ASSERT_EQ(s.create(), ST_OK);
  EXPECT_EQ(s.parser->exactDuration, 431 * kFrame44);
  s.enable();
  for (uint32_t second = 0; second < 10; ++second) {  // 431 frames: 10.007 s
    SCOPED_TRACE(second);
    const uint64_t k = (second * uint64_t{1000000} + kFrame44 - 1) / kFrame44;
    uint64_t entry = 0;
    ASSERT_EQ(AudioIndexTableGetItem(s.parser->index, second, &entry), ST_OK);
    EXPECT_EQ(entry, offset_of(k));
    uint64_t time = second * uint64_t{1000000} + 500000;
    ASSERT_EQ(AACSeek(s.parser, 0, &time), ST_OK);
    EXPECT_EQ(time, k * kFrame44);
    const Sample x = s.next();
    ASSERT_EQ(x.status, ST_OK);
    EXPECT_EQ(x.timestamp, k * kFrame44);
    ASSERT_GE(x.data.size(), kFrameBytes);
    EXPECT_EQ(Bytes(x.data.begin(), x.data.begin() + kFrameBytes),
              Bytes(file.begin() + offset_of(k), file.begin() + offset_of(k) + kFrameBytes));
  }
}

TEST(DamagedStreamTest, RefusedBufferBehindAStretchLosesNoFrame) {
  const Bytes a = run(30, 0);
  const Bytes b = run(30, 100);
  Session s(concat({a, junk(5000), b}));
  ASSERT_EQ(s.create(), ST_OK);
  s.enable();
  Bytes before;
  while (before.size() < 29 * kFrameBytes) {
    const Sample x = s.next();
    ASSERT_EQ(x.status, ST_OK);
    before.insert(before.end(), x.data.begin(), x.data.end());
  }
  ASSERT_EQ(before, but_last(a));
  // The call that crosses the stretch finds the first frame behind it, and
  // the host refuses the buffer for it.
  s.host.refuse_buffers = true;
  EXPECT_EQ(s.next().status, ST_NO_MEMORY);
  s.host.refuse_buffers = false;
  int32_t last = 0;
  const auto rest = s.drain(&last);
  EXPECT_EQ(last, ST_END_OF_STREAM);
  ASSERT_FALSE(rest.empty());
  EXPECT_EQ(rest[0].timestamp, 29 * kFrame44);
  EXPECT_EQ(joined(rest), b);
}

// 48 kHz frames of 384 bytes (144000 bit/s), above the full-scan limit, with
// a 10000-byte stretch of junk where `junkAt` frames end.
Bytes large_with_stretch(uint32_t junkAt) {
  AdtsFrameSpec layout;
  layout.sampling_index = 3;
  layout.frame_length = 384;
  const Bytes head = adts_stream(junkAt, layout);
  Bytes tail = adts_stream(9000000 / 384 + 1, layout);
  tail.resize(9000000 - head.size() - 10000);
  return concat({head, junk(10000), tail});
}

TEST(DamagedStreamTest, LargeFileIsSampledAndScannedAroundAStretch) {
  struct LargeCase {
    const char* name;
    uint32_t junkAt;        // frames in front of the stretch
    uint64_t seekTime;      // a proportional seek, before the scan
    uint64_t resumesAt;     // where the first frame delivered after it lies
    uint64_t firstCounted;  // the first frame the scan counts: dataStart afterwards
  };
  // The whole file over the sampled bit rate: 9000000 x 8000000 / 144000.
  constexpr uint64_t kEstimate = 500000000;
  const LargeCase cases[] = {
      // The first sampled block holds no frame: a frame of a later block
      // says nothing about where the audio data begin.
      {"stretch behind the first frame", 1, 0, 10384, 10384},
      // The middle block lies in the stretch; the seek lands in it too.
      {"stretch over the middle block", 11705, 250000000, 4504720, 0},
  };
  for (const LargeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = large_with_stretch(c.junkAt);
    Session s(file);
    ASSERT_EQ(s.create(), ST_OK);
    EXPECT_EQ(s.parser->dataStart, 0u);
    uint32_t bitRate = 0;
    ASSERT_EQ(AACGetBitRate(s.parser, 0, &bitRate), ST_OK);
    EXPECT_EQ(bitRate, 144000u);
    EXPECT_EQ(s.movie_duration(), kEstimate);

    s.enable();
    uint64_t time = c.seekTime;
    ASSERT_EQ(AACSeek(s.parser, 0, &time), ST_OK);
    const Sample x = s.next();
    ASSERT_EQ(x.status, ST_OK);
    EXPECT_EQ(x.timestamp, c.seekTime);
    ASSERT_GE(x.data.size(), 384u);
    EXPECT_EQ(Bytes(x.data.begin(), x.data.begin() + 384),
              Bytes(file.begin() + c.resumesAt, file.begin() + c.resumesAt + 384));

    // Every complete frame but the one in front of the stretch.
    EXPECT_EQ(s.track_duration(), 23410 * kFrame48);
    EXPECT_EQ(s.parser->dataStart, c.firstCounted);
  }
}

}  // namespace
}  // namespace aacp::test
