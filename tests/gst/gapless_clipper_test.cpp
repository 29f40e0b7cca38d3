#include "gapless_clipper.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using aacgst::ClipDecision;
using aacgst::GaplessClipper;

// Feeds `frames` frames of 1024 samples the way the element does (pop what is
// ready before the next frame arrives), then finishes.
std::vector<ClipDecision> Feed(GaplessClipper& c, size_t frames) {
  std::vector<ClipDecision> out;
  for (size_t i = 0; i < frames; ++i) {
    c.Add(1024);
    while (c.Ready()) out.push_back(c.Pop());
  }
  c.Finish();
  while (c.Ready()) out.push_back(c.Pop());
  return out;
}

uint64_t Kept(const std::vector<ClipDecision>& d) {
  uint64_t n = 0;
  for (const auto& x : d) n += x.duration;
  return n;
}

// Every frame's decision keeps 1024 samples in total with its clips, and the
// kept samples follow one another without gap or overlap.
void ExpectContiguous(const std::vector<ClipDecision>& d, uint64_t firstPts) {
  uint64_t next = firstPts;
  for (size_t i = 0; i < d.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(d[i].duration + d[i].clipStart + d[i].clipEnd, 1024u);
    EXPECT_EQ(d[i].pts, next);
    next += d[i].duration;
  }
}

TEST(GaplessClipper, TrimsDelayAndPaddingToTheSourceLength) {
  struct Case {
    const char* name;
    uint32_t delay, padding;
    size_t frames;
  };
  // The shipped sample (131 frames, 132300 samples) and padding that reaches
  // into two frames, or none.
  const Case cases[] = {
      {"sample.aac", 1024, 820, 131},
      {"padding over two frames", 1024, 1500, 10},
      {"padding of exactly one frame", 2112, 1024, 10},
      {"delay only", 1024, 0, 5},
      {"padding only", 0, 300, 5},
      {"neither", 0, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GaplessClipper clipper;
    ASSERT_TRUE(clipper.Start(c.delay, c.padding, 0, 0));
    auto d = Feed(clipper, c.frames);
    ASSERT_EQ(d.size(), c.frames);
    EXPECT_EQ(Kept(d), c.frames * 1024 - c.delay - c.padding);
    ExpectContiguous(d, 0);
  }
}

TEST(GaplessClipper, SampleAacGivesTheFramesClipsOfTheSample) {
  GaplessClipper clipper;
  ASSERT_TRUE(clipper.Start(1024, 820, 0, 0));
  auto d = Feed(clipper, 131);
  // The first frame is priming only: trimmed whole, duration 0.
  EXPECT_EQ(d[0].clipStart, 1024u);
  EXPECT_EQ(d[0].duration, 0u);
  EXPECT_EQ(d[1].pts, 0u);
  EXPECT_EQ(d[1].clipStart, 0u);
  EXPECT_EQ(d[130].clipEnd, 820u);
  EXPECT_EQ(d[130].duration, 204u);
  EXPECT_EQ(d[129].clipEnd, 0u);
}

TEST(GaplessClipper, HoldsBackOnlyTheFramesThePaddingCanReach) {
  GaplessClipper clipper;
  ASSERT_TRUE(clipper.Start(0, 1500, 0, 0));  // reaches into two frames
  size_t released = 0;
  for (int i = 0; i < 6; ++i) {
    clipper.Add(1024);
    while (clipper.Ready()) {
      clipper.Pop();
      ++released;
    }
  }
  EXPECT_EQ(clipper.Held(), 2u);
  EXPECT_EQ(released, 4u);
}

TEST(GaplessClipper, AccurateSeekKeepsFromTheTargetOn) {
  // Resume at frame 10 for a target 2.5 frames further on, delay 1024.
  GaplessClipper clipper;
  const uint64_t target = 12 * 1024 + 512;
  ASSERT_TRUE(clipper.Start(1024, 0, target, 10 * 1024));
  auto d = Feed(clipper, 5);
  EXPECT_EQ(d[0].duration, 0u);
  EXPECT_EQ(d[1].duration, 0u);
  EXPECT_EQ(d[2].clipStart, 512u);
  ExpectContiguous(d, target - 1024);
  EXPECT_EQ(Kept(d), 5 * 1024 - 2 * 1024 - 512);
}

TEST(GaplessClipper, AStopIsCutInsideItsFrameAndLaterFramesAreUnwanted) {
  // Delay 1024, padding 300, stop at raw sample 3 * 1024 + 100.
  GaplessClipper clipper;
  ASSERT_TRUE(clipper.Start(1024, 300, 0, 0, 3 * 1024 + 100));
  std::vector<ClipDecision> d;
  while (!clipper.StopReached()) {
    clipper.Add(1024);
    while (clipper.Ready()) d.push_back(clipper.Pop());
  }
  clipper.Finish();
  while (clipper.Ready()) d.push_back(clipper.Pop());
  ASSERT_GE(d.size(), 5u);
  EXPECT_EQ(d[3].clipEnd, 1024u - 100);
  EXPECT_FALSE(d[3].pastStop);
  for (size_t i = 4; i < d.size(); ++i) EXPECT_TRUE(d[i].pastStop);
  EXPECT_EQ(d[0].duration + d[1].duration + d[2].duration + d[3].duration, 2u * 1024 + 100);
}

TEST(GaplessClipper, RefusesPaddingThatCannotBeRight) {
  EXPECT_TRUE(GaplessClipper::PaddingFits(GaplessClipper::kMaxHeldFrames * 1024));
  EXPECT_FALSE(GaplessClipper::PaddingFits(GaplessClipper::kMaxHeldFrames * 1024 + 1));
  GaplessClipper tooLong;
  EXPECT_FALSE(tooLong.Start(0, (GaplessClipper::kMaxHeldFrames + 1) * 1024, 0, 0));
  auto d = Feed(tooLong, 3);
  EXPECT_EQ(Kept(d), 3u * 1024);  // nothing trimmed at the end

  GaplessClipper longerThanStream;
  ASSERT_TRUE(longerThanStream.Start(1024, 4000, 0, 0));
  for (int i = 0; i < 3; ++i) longerThanStream.Add(1024);
  EXPECT_FALSE(longerThanStream.Finish());
  uint64_t kept = 0;
  while (longerThanStream.Ready()) kept += longerThanStream.Pop().duration;
  EXPECT_EQ(kept, 2u * 1024);  // the delay went, the padding stays
}

}  // namespace
