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

// `count` frames whose payloads differ from frame to frame and from those of
// other runs, so that a frame out of place shows.
Bytes FrameRun(uint32_t count, uint32_t first) {
  return AdtsStream(count, AdtsFrameLayout{}, [first](uint32_t i, AdtsFrameLayout& f) {
    f.fill = static_cast<uint8_t>((first + i) % 250);
  });
}

// Random bytes: unlike junk(), they hold 0xFF bytes, sync words and headers
// that decode, as the damaged stretches of real files do.
Bytes Noise(uint32_t count, uint32_t seed) {
  std::mt19937 random(seed);
  Bytes out(count);
  for (uint8_t& b : out) b = static_cast<uint8_t>(random());
  return out;
}

Bytes Zeros(uint32_t count) { return Bytes(count, 0); }

// A run without its last frame: the frame in front of junk is never
// delivered, since the junk may be its damaged rest.
Bytes ButLast(const Bytes& frames) { return Bytes(frames.begin(), frames.end() - kFrameBytes); }

TEST(DamagedStreamTest, StretchWithoutAnAcceptableFrameCostsNoFrameBehindIt) {
  const Bytes a = FrameRun(200, 0);
  const Bytes b = FrameRun(232, 100);
  const Bytes m = FrameRun(20, 60);
  AdtsFrameLayout tooLong;  // does not fit the window together with the next header
  tooLong.frameLength = 4090;
  Bytes longFrames = AdtsStream(4, tooLong, [](uint32_t i, AdtsFrameLayout& f) {
    f.frameLength = std::vector<uint32_t>{4090, 5000, 8191, 4088}[i];
    f.crc = i == 3;
  });
  std::vector<DeliveryCase> cases = {
      // 431 frames: the 200th, in front of the junk, is the one dropped.
      {"5000 junk bytes after frame 199 of 432", Concat({a, Junk(5000), b}),
       Concat({ButLast(a), b})},
      {"random bytes", Concat({a, Noise(20000, 7), b}), Concat({ButLast(a), b})},
      {"junk right behind the first frame", Concat({FrameRun(1, 0), Junk(10000), b}), b},
      {"two stretches", Concat({a, Junk(5000), m, Noise(9000, 3), b}),
       Concat({ButLast(a), ButLast(m), b})},
      // The frame in front of a frame too long is followed by its sync word.
      {"frames too long for the window", Concat({m, longFrames, b}), Concat({m, b})},
      {"junk at the end", Concat({a, Junk(9000)}), ButLast(a)},
  };
  // Stretches around the window's size.
  for (uint32_t size : {4089u, 4096u, 4097u, 8192u}) {
    cases.push_back(
        {"junk of " + std::to_string(size), Concat({m, Junk(size), b}), Concat({ButLast(m), b})});
  }
  for (const DeliveryCase& c : cases) ExpectDelivers(c);
}

TEST(DamagedStreamTest, ZeroPaddingBehindTheFinalFrameIsNotAudio) {
  const Bytes audio = FrameRun(100, 0);
  const Bytes b = FrameRun(30, 120);
  std::vector<DeliveryCase> cases;
  // Padding inside the last window, across a window boundary, and longer
  // than a window; at the end of the file and in front of a tag.
  for (uint32_t size : {1u, 6u, 7u, 20u, 371u, 4095u, 4096u, 4097u, 9000u, 20000u}) {
    cases.push_back({std::to_string(size) + " zeros", Concat({audio, Zeros(size)}), audio});
    cases.push_back({std::to_string(size) + " zeros, ID3v1",
                     Concat({audio, Zeros(size), Id3v1Block()}), audio});
  }
  // Zeros followed by anything else are junk.
  cases.push_back({"zeros, then junk", Concat({audio, Zeros(20), Junk(3)}), ButLast(audio)});
  cases.push_back({"9000 zeros, then junk", Concat({audio, Zeros(9000), Junk(3)}), ButLast(audio)});
  cases.push_back(
      {"zeros, then frames", Concat({audio, Zeros(20), b}), Concat({ButLast(audio), b})});
  cases.push_back(
      {"9000 zeros, then frames", Concat({audio, Zeros(9000), b}), Concat({ButLast(audio), b})});
  for (const DeliveryCase& c : cases) ExpectDelivers(c);
}

TEST(DamagedStreamTest, ScanIndexesAndSeeksTheSecondsBehindAStretch) {
  const Bytes a = FrameRun(200, 0);
  const Bytes b = FrameRun(232, 100);
  const uint64_t stretch = 5000;
  const Bytes file = Concat({a, Junk(stretch), b});
  // Where the k-th frame counted lies: frame 199 is not counted, and the
  // junk takes no time.
  auto offsetOf = [&](uint64_t k) {
    return k < 199 ? k * kFrameBytes : a.size() + stretch + (k - 199) * kFrameBytes;
  };
  Session s(file);
  ASSERT_EQ(s.Create(), ST_OK);
  EXPECT_EQ(s.parser->exactDuration, 431 * kFrame44);
  s.Enable();
  for (uint32_t second = 0; second < 10; ++second) {  // 431 frames: 10.007 s
    SCOPED_TRACE(second);
    const uint64_t k = (second * uint64_t{1000000} + kFrame44 - 1) / kFrame44;
    uint64_t entry = 0;
    ASSERT_EQ(AudioIndexTableGetItem(s.parser->index, second, &entry), ST_OK);
    EXPECT_EQ(entry, offsetOf(k));
    uint64_t time = second * uint64_t{1000000} + 500000;
    ASSERT_EQ(AACSeek(s.parser, 0, &time), ST_OK);
    EXPECT_EQ(time, k * kFrame44);
    const Sample x = s.Next();
    ASSERT_EQ(x.status, ST_OK);
    EXPECT_EQ(x.timestamp, k * kFrame44);
    ASSERT_GE(x.data.size(), kFrameBytes);
    EXPECT_EQ(Bytes(x.data.begin(), x.data.begin() + kFrameBytes),
              Bytes(file.begin() + offsetOf(k), file.begin() + offsetOf(k) + kFrameBytes));
  }
}

TEST(DamagedStreamTest, RefusedBufferBehindAStretchLosesNoFrame) {
  const Bytes a = FrameRun(30, 0);
  const Bytes b = FrameRun(30, 100);
  Session s(Concat({a, Junk(5000), b}));
  ASSERT_EQ(s.Create(), ST_OK);
  s.Enable();
  Bytes before;
  while (before.size() < 29 * kFrameBytes) {
    const Sample x = s.Next();
    ASSERT_EQ(x.status, ST_OK);
    before.insert(before.end(), x.data.begin(), x.data.end());
  }
  ASSERT_EQ(before, ButLast(a));
  // The call that crosses the stretch finds the first frame behind it, and
  // the host refuses the buffer for it.
  s.host.refuseBuffers = true;
  EXPECT_EQ(s.Next().status, ST_NO_MEMORY);
  s.host.refuseBuffers = false;
  int32_t last = 0;
  const auto rest = s.Drain(&last);
  EXPECT_EQ(last, ST_END_OF_STREAM);
  ASSERT_FALSE(rest.empty());
  EXPECT_EQ(rest[0].timestamp, 29 * kFrame44);
  EXPECT_EQ(Joined(rest), b);
}

// 48 kHz frames of 384 bytes (144000 bit/s), above the full-scan limit, with
// a 10000-byte stretch of junk where `junkAt` frames end.
Bytes LargeWithStretch(uint32_t junkAt) {
  AdtsFrameLayout layout;
  layout.samplingIndex = 3;
  layout.frameLength = 384;
  const Bytes head = AdtsStream(junkAt, layout);
  Bytes tail = AdtsStream(9000000 / 384 + 1, layout);
  tail.resize(9000000 - head.size() - 10000);
  return Concat({head, Junk(10000), tail});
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
    const Bytes file = LargeWithStretch(c.junkAt);
    Session s(file);
    ASSERT_EQ(s.Create(), ST_OK);
    EXPECT_EQ(s.parser->dataStart, 0u);
    uint32_t bitRate = 0;
    ASSERT_EQ(AACGetBitRate(s.parser, 0, &bitRate), ST_OK);
    EXPECT_EQ(bitRate, 144000u);
    EXPECT_EQ(s.MovieDuration(), kEstimate);

    s.Enable();
    uint64_t time = c.seekTime;
    ASSERT_EQ(AACSeek(s.parser, 0, &time), ST_OK);
    const Sample x = s.Next();
    ASSERT_EQ(x.status, ST_OK);
    EXPECT_EQ(x.timestamp, c.seekTime);
    ASSERT_GE(x.data.size(), 384u);
    EXPECT_EQ(Bytes(x.data.begin(), x.data.begin() + 384),
              Bytes(file.begin() + c.resumesAt, file.begin() + c.resumesAt + 384));

    // Every complete frame but the one in front of the stretch.
    EXPECT_EQ(s.TrackDuration(), 23410 * kFrame48);
    EXPECT_EQ(s.parser->dataStart, c.firstCounted);
  }
}

}  // namespace
}  // namespace aacp::test
