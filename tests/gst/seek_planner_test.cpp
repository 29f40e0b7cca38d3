#include "seek_planner.h"

#include <gtest/gtest.h>

namespace {

using aacgst::IndexFrame;
using aacgst::PlanSeek;
using aacgst::SeekMode;
using aacgst::SeekPlan;
using aacgst::SeekStream;

// The 4.5 s seek fixture: 44100 Hz, delay 1024, 198450 samples played.
SeekStream Exact() { return SeekStream{44100, 1024, 198450, true}; }

TEST(SeekPlanner, IndexFramesAreThoseThePlugInsScanRecords) {
  // The scan sums whole microseconds per frame and records the frame at
  // time 0 and every frame whose whole second grew.
  for (uint32_t rate : {8000u, 22050u, 44100u, 48000u, 96000u}) {
    SCOPED_TRACE(rate);
    const uint64_t frameUs = 1024000000u / rate;
    uint64_t entries = 0, previous = 0;
    for (uint64_t frame = 0; entries < 50; ++frame) {
      const uint64_t t = frame * frameUs, second = t / 1000000;
      if (t == 0 || second > previous) {
        ASSERT_EQ(IndexFrame(entries, rate), frame) << entries;
        ++entries;
      }
      previous = second;
    }
  }
}

TEST(SeekPlanner, AnAccurateSeekPushesTwoFramesBeforeTheTargetsFrame) {
  struct Case {
    uint64_t target;  // played sample
    uint64_t keepFrom, pushFrom;
  };
  const Case cases[] = {
      {88200, 89224, 85 * 1024},  // 2 s: raw 89224 lies in frame 87
      {54444, 55468, 52 * 1024},  // between samples
      {441, 1465, 0},             // in the first played frame: the delay frame leads in
      {0, 1024, 0},               // the start of the track
      {86 * 1024 - 1024, 86 * 1024, 84 * 1024},  // exactly on a frame boundary
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    SeekPlan p = PlanSeek(Exact(), c.target, SeekMode::kAccurate);
    EXPECT_EQ(p.keepFrom, c.keepFrom);
    EXPECT_EQ(p.played, c.target);
    EXPECT_EQ(p.pushFrom, c.pushFrom);
    EXPECT_FALSE(p.pastEnd);
    // The plug-in is sent to a whole second whose index frame is the last
    // one not after the first frame pushed.
    EXPECT_EQ(p.pluginMicros % 1000000, 0u);
    uint64_t second = p.pluginMicros / 1000000;
    EXPECT_EQ(p.landing, IndexFrame(second, 44100) * 1024);
    EXPECT_LE(p.landing, p.pushFrom);
    EXPECT_GT(IndexFrame(second + 1, 44100) * 1024, p.pushFrom);
  }
}

TEST(SeekPlanner, KeyUnitSeeksLandOnTheFrameTheSnapFlagAsks) {
  // Raw sample 1024 * 10 + k for played sample 1024 * 9 + k.
  struct Case {
    uint64_t target;
    SeekMode mode;
    uint64_t keepFrom;
  };
  const Case cases[] = {
      {9 * 1024 + 300, SeekMode::kSnapBefore, 10 * 1024},
      {9 * 1024 + 300, SeekMode::kSnapAfter, 11 * 1024},
      {9 * 1024 + 300, SeekMode::kSnapNearest, 10 * 1024},
      {9 * 1024 + 700, SeekMode::kSnapNearest, 11 * 1024},
      {9 * 1024 + 512, SeekMode::kSnapNearest, 10 * 1024},  // a tie goes before
      {9 * 1024, SeekMode::kSnapAfter, 10 * 1024},          // a frame starting at the target
      {9 * 1024, SeekMode::kSnapBefore, 10 * 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.target << " mode " << static_cast<int>(c.mode));
    SeekPlan p = PlanSeek(Exact(), c.target, c.mode);
    EXPECT_EQ(p.keepFrom, c.keepFrom);
    EXPECT_EQ(p.pushFrom, c.keepFrom);  // no lead-in: decoding starts there
    EXPECT_EQ(p.played, c.keepFrom - 1024);
  }
}

TEST(SeekPlanner, AKeyUnitFrameThatBeginsInTheDelayPlaysFromTheDelaysEnd) {
  SeekStream s{44100, 2112, 100000, true};
  SeekPlan p = PlanSeek(s, 0, SeekMode::kSnapBefore);
  EXPECT_EQ(p.pushFrom, 2048u);
  EXPECT_EQ(p.keepFrom, 2112u);
  EXPECT_EQ(p.played, 0u);
}

TEST(SeekPlanner, NothingToPlayAtOrPastTheEnd) {
  EXPECT_TRUE(PlanSeek(Exact(), 198450, SeekMode::kAccurate).pastEnd);
  EXPECT_FALSE(PlanSeek(Exact(), 198449, SeekMode::kAccurate).pastEnd);
  // The first frame after the last one that starts in the stream.
  EXPECT_TRUE(PlanSeek(Exact(), 198449, SeekMode::kSnapAfter).pastEnd);
  // Without a known length nothing is past the end.
  SeekStream open{44100, 1024, 0, true};
  EXPECT_FALSE(PlanSeek(open, 1u << 30, SeekMode::kAccurate).pastEnd);
}

TEST(SeekPlanner, WithoutAnIndexDeliveryResumesWhereverTheEstimateLeads) {
  SeekStream s{48000, 1024, 0, false};
  for (SeekMode mode : {SeekMode::kAccurate, SeekMode::kSnapBefore, SeekMode::kSnapAfter}) {
    SeekPlan p = PlanSeek(s, 96000, mode);
    EXPECT_EQ(p.keepFrom, 97024u);
    EXPECT_EQ(p.pushFrom, 97024u);
    EXPECT_EQ(p.landing, 97024u);
    EXPECT_EQ(p.played, 96000u);
    EXPECT_EQ(p.pluginMicros, 97024ull * 1000000 / 48000);
  }
}

}  // namespace
