// A file past 4 GiB, on every target: offsets, sizes and the seek's product
// must stay 64-bit through the whole path, also where size_t and long are 32.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include "fuzz/large_host.h"
#include "parser_fixture.h"

namespace aacp::test {
namespace {

constexpr uint64_t kFourGiB = uint64_t{1} << 32;
constexpr uint32_t kPatternFrames = 16;

TEST(LargeFileTest, OpensEstimatesAndSeeksPastFourGiB) {
  // 16 frames that differ in their payload, repeated over a sparse 5 GiB file.
  const Bytes pattern = AdtsStream(
      kPatternFrames, AdtsFrameLayout{},
      [](uint32_t i, AdtsFrameLayout& f) { f.fill = static_cast<uint8_t>(0x10 + 8 * i); });
  const uint64_t size = 5 * (uint64_t{1} << 30) + 1234;
  robust::LargeHost host(pattern, size);
  AacParser* parser = nullptr;
  ASSERT_EQ(AACCreateParser(0, host.streamOps(), host.memoryOps(), host.bufferOps(), host.context(),
                            &parser),
            ST_OK);

  // The estimate: the sampled bit rate over all 5 GiB of audio.
  uint32_t bitRate = 0;
  ASSERT_EQ(AACGetBitRate(parser, 0, &bitRate), ST_OK);
  EXPECT_NEAR(bitRate, kFrameBytes * 8.0 * 44100 / 1024, 1.0);
  uint64_t estimate = 0;
  ASSERT_EQ(AACGetMovieDuration(parser, &estimate), ST_OK);
  EXPECT_EQ(estimate, size * 8000000 / bitRate);
  EXPECT_GT(estimate, uint64_t{40} * 3600 * 1000000);  // about 93 hours

  // Seven eighths in: time x size overflows 64 bits by far (about 2^69).
  const uint64_t time = estimate / 8 * 7;
  uint64_t seekTime = time;
  ASSERT_EQ(AACSeek(parser, 0, &seekTime), ST_OK);
  EXPECT_EQ(seekTime, time);
  const uint64_t position = host.position;
  EXPECT_GT(position, kFourGiB);
  // 7/8 of the size, less at most what the rounding of the time loses.
  EXPECT_NEAR(static_cast<double>(position), static_cast<double>(time) * size / estimate, 1.0);

  // Delivery resynchronises on the next frame after the position, reading
  // past 4 GiB: the first frame delivered is that frame of the pattern.
  ASSERT_EQ(AACEnableTrack(parser, 0, 1), ST_OK);
  uint32_t track = 0, bytes = 0, flags = 0;
  uint8_t* data = nullptr;
  void* privateValue = nullptr;
  uint64_t timestamp = 0, duration = 0;
  ASSERT_EQ(AACGetFileNextSample(parser, &track, &data, &privateValue, &bytes, &timestamp,
                                 &duration, &flags),
            ST_OK);
  EXPECT_EQ(timestamp, time);
  ASSERT_GE(bytes, kFrameBytes);
  const uint64_t frame = (position + kFrameBytes - 1) / kFrameBytes;  // the next whole frame
  const uint64_t first = frame % kPatternFrames * kFrameBytes;
  EXPECT_EQ(Bytes(data, data + kFrameBytes),
            Bytes(pattern.begin() + static_cast<std::ptrdiff_t>(first),
                  pattern.begin() + static_cast<std::ptrdiff_t>(first + kFrameBytes)));
  EXPECT_GT(host.position, kFourGiB);
  for (uint8_t* buffer : host.delivered) std::free(buffer);
  host.delivered.clear();
  EXPECT_EQ(AACDeleteParser(parser), ST_OK);
  EXPECT_EQ(host.liveBlocks(), 0u);
}

}  // namespace
}  // namespace aacp::test
