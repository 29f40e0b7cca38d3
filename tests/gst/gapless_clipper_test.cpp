#include "gapless_clipper.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using aacgst::ClipDecision;
using aacgst::GaplessClipper;
using Action = ClipDecision::Action;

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

// Samples of the pushed frames that the clipping metas leave.
uint64_t Kept(const std::vector<ClipDecision>& d) {
  uint64_t n = 0;
  for (const auto& x : d) {
    if (x.action == Action::kPush) n += 1024 - x.clipEnd;
  }
  return n;
}

size_t Count(const std::vector<ClipDecision>& d, Action a) {
  size_t n = 0;
  for (const auto& x : d) n += x.action == a;
  return n;
}

TEST(GaplessClipper, CutsThePaddingAndLeavesOutFramesWhollyInIt) {
  struct Case {
    const char* name;
    uint32_t delay, padding;
    size_t frames;
    size_t pushed;  // frames that hold a played sample
  };
  // The shipped sample (131 frames, 132300 samples) and paddings that end
  // inside a frame, on a frame boundary, or cover whole frames.
  const Case cases[] = {
      {"sample.aac", 1024, 820, 131, 131},
      {"padding over two frames", 1024, 1500, 10, 9},
      {"padding of exactly one frame", 2112, 1024, 10, 9},
      {"delay only", 1024, 0, 5, 5},
      {"padding only", 0, 300, 5, 5},
      {"neither", 0, 0, 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GaplessClipper clipper;
    ASSERT_TRUE(clipper.Start(c.delay, c.padding, 0, 0));
    auto d = Feed(clipper, c.frames);
    ASSERT_EQ(d.size(), c.frames);
    EXPECT_EQ(Count(d, Action::kPush), c.pushed);
    EXPECT_EQ(Count(d, Action::kDrop), 0u);
    // The delay is the segment's to cut; the padding goes here.
    EXPECT_EQ(Kept(d), c.frames * 1024 - c.padding);
    for (size_t i = 0; i < c.pushed; ++i) EXPECT_EQ(d[i].action, Action::kPush) << i;
  }
}

TEST(GaplessClipper, OnlyTheLastFrameOfTheSampleIsCut) {
  GaplessClipper clipper;
  ASSERT_TRUE(clipper.Start(1024, 820, 0, 0));
  auto d = Feed(clipper, 131);
  for (size_t i = 0; i < 130; ++i) EXPECT_EQ(d[i].clipEnd, 0u) << i;
  EXPECT_EQ(d[130].clipEnd, 820u);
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

TEST(GaplessClipper, FramesBeforeTheLeadInAreDroppedAtOnce) {
  // Delivery resumes at frame 5 of the index; pushing starts at frame 8. The
  // dropped frames are let go at once, even while the padding holds frames.
  GaplessClipper clipper;
  ASSERT_TRUE(clipper.Start(1024, 2000, 8 * 1024, 5 * 1024));
  std::vector<ClipDecision> d;
  for (int i = 0; i < 3; ++i) {
    clipper.Add(1024);
    ASSERT_TRUE(clipper.Ready());
    d.push_back(clipper.Pop());
  }
  EXPECT_EQ(Count(d, Action::kDrop), 3u);
  clipper.Add(1024);
  EXPECT_FALSE(clipper.Ready());  // frame 8 may be padding
}

TEST(GaplessClipper, AStopIsCutInsideItsFrameAndLaterFramesAreLeftOut) {
  // Padding 300, stop at raw sample 3 * 1024 + 100.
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
  EXPECT_EQ(d[3].action, Action::kPush);
  EXPECT_EQ(d[3].clipEnd, 1024u - 100);
  for (size_t i = 4; i < d.size(); ++i) EXPECT_EQ(d[i].action, Action::kPastEnd) << i;
  EXPECT_EQ(Kept(d), 3u * 1024 + 100);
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
  std::vector<ClipDecision> rest;
  while (longerThanStream.Ready()) rest.push_back(longerThanStream.Pop());
  EXPECT_EQ(Kept(rest), 3u * 1024);  // the padding stays
}

}  // namespace
