#include "timeline.h"

#include <gtest/gtest.h>

namespace {

using aacgst::NanosToSamples;
using aacgst::SamplesToNanos;
using aacgst::SamplesToNanosCeil;
using aacgst::Timeline;

constexpr uint32_t kRates[] = {8000, 11025, 22050, 44100, 48000, 88200, 96000};

TEST(Timeline, ConvertsSamplesRoundingAsAsked) {
  EXPECT_EQ(SamplesToNanos(1024, 44100), 23219954u);
  EXPECT_EQ(SamplesToNanosCeil(1024, 44100), 23219955u);
  EXPECT_EQ(SamplesToNanos(44100, 44100), 1000000000u);
  EXPECT_EQ(SamplesToNanosCeil(44100, 44100), 1000000000u);
  EXPECT_EQ(NanosToSamples(1234567890, 44100), 54444u);
  // 200 hours at 48 kHz: the product with 10^9 passes 64 bits.
  const uint64_t samples = 200ull * 3600 * 48000;
  EXPECT_EQ(SamplesToNanos(samples, 48000), 200ull * 3600 * 1000000000);
  EXPECT_EQ(NanosToSamples(200ull * 3600 * 1000000000, 48000), samples);
}

// What a GstAudioDecoder does with a frame's output: stamped with the
// frame's timestamp, its length rounded to the nanosecond, clipped to the
// segment by cutting floor((start - pts) x rate) samples from its front.
struct Output {
  uint64_t pts, end;
};
Output Decoded(uint64_t frameStart, uint32_t rate) {
  uint64_t pts = SamplesToNanos(frameStart, rate);
  uint64_t length = (1024ull * 1000000000 + rate / 2) / rate;
  return {pts, pts + length};
}
uint64_t FrontCut(const Output& o, uint64_t segmentStart, uint32_t rate) {
  return segmentStart <= o.pts ? 0 : (segmentStart - o.pts) * rate / 1000000000;
}

TEST(Timeline, ASegmentStartRoundedUpMakesDecodersCutExactlyTheSamplesBeforeIt) {
  for (uint32_t rate : kRates) {
    SCOPED_TRACE(rate);
    for (uint64_t keep = 0; keep < 200000; keep += 37) {
      const uint64_t start = SamplesToNanosCeil(keep, rate);
      // The frame holding the first played sample loses just the samples
      // before it ...
      const uint64_t frame = keep / 1024 * 1024;
      ASSERT_EQ(FrontCut(Decoded(frame, rate), start, rate), keep - frame) << keep;
      // ... and the lead-in frame before it ends at or before the start, so
      // the decoder drops it whole.
      if (frame >= 1024 && keep == frame) {
        ASSERT_LE(Decoded(frame - 1024, rate).end, start) << keep;
      }
    }
  }
}

TEST(Timeline, FollowsARateChangeFromTheFrameWhereItHappens) {
  Timeline t;
  t.Reset(0, 0, 44100);
  EXPECT_FALSE(t.Follow(10 * 1024, 44100));
  EXPECT_FALSE(t.RateChanged());
  EXPECT_TRUE(t.Follow(10 * 1024, 48000));
  EXPECT_TRUE(t.RateChanged());
  const uint64_t change = SamplesToNanos(10 * 1024, 44100);
  EXPECT_EQ(t.TimeOf(10 * 1024), change);
  EXPECT_EQ(t.TimeOf(10 * 1024 + 48000), change + 1000000000);
  EXPECT_EQ(t.Rate(), 48000u);

  // After a seek the anchor is where delivery resumes.
  t.Reset(44100, 1000000000, 44100);
  EXPECT_FALSE(t.RateChanged());
  EXPECT_EQ(t.TimeOf(2 * 44100), 2000000000u);
}

}  // namespace
