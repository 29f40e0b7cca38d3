#include "frame_splitter.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/adts_builder.h"

namespace {

using aacp::test::AdtsFrameLayout;
using aacp::test::Bytes;

// An AAC LC frame of `length` bytes (header without CRC included) holding
// `blocks` raw data blocks.
Bytes Frame(uint32_t length, uint32_t blocks = 1) {
  AdtsFrameLayout layout;
  layout.frameLength = length;
  layout.rawBlocks = blocks - 1;
  return aacp::test::AdtsFrame(layout);
}

// The frames of `data` as (offset, size) pairs; `rest` where splitting
// stopped.
struct Split {
  std::vector<hostkit::FrameSpan> spans;
  size_t rest = 99;
};

Split SplitAll(const Bytes& data, size_t room = hostkit::kMaxFramesPerSample) {
  Split s;
  s.spans.resize(room);
  s.spans.resize(hostkit::SplitAdtsFrames(data, s.spans, &s.rest));
  return s;
}

TEST(SplitAdtsFrames, FindsEveryFrameOfASampleAndStopsAtTheRest) {
  struct Case {
    const char* name;
    std::vector<uint32_t> lengths;
    size_t tail;  // bytes of junk after the frames
    size_t maxFrames;
    size_t expectFrames;
  };
  const Case cases[] = {
      {"eleven frames of a window",
       {371, 371, 371, 371, 371, 371, 371, 371, 371, 371, 371},
       0,
       64,
       11},
      {"one frame", {4089}, 0, 64, 1},
      {"frames then junk", {200, 300}, 5, 64, 2},
      {"more frames than room", {10, 10, 10, 10}, 0, 3, 3},
      {"nothing", {}, 0, 64, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes data;
    for (uint32_t n : c.lengths) {
      auto f = Frame(n);
      data.insert(data.end(), f.begin(), f.end());
    }
    data.insert(data.end(), c.tail, 0x55);
    Split s = SplitAll(data, c.maxFrames);
    ASSERT_EQ(s.spans.size(), c.expectFrames);
    size_t offset = 0;
    for (size_t i = 0; i < s.spans.size(); ++i) {
      EXPECT_EQ(s.spans[i].offset, offset);
      EXPECT_EQ(s.spans[i].size, c.lengths[i]);
      EXPECT_EQ(s.spans[i].samples, 1024u);
      EXPECT_EQ(s.spans[i].header.frameLength, c.lengths[i]);
      offset += c.lengths[i];
    }
    EXPECT_EQ(s.rest, offset);
  }
}

// The plug-in delivers a header whose frame_length is below 7 as its 7
// bytes alone, and the frames it found behind them follow in the same
// sample: none of them is lost.
TEST(SplitAdtsFrames, AHeaderClaimingLessThanItselfIsItsSevenBytes) {
  for (uint32_t claimed : {0u, 1u, 6u}) {
    SCOPED_TRACE(claimed);
    const Bytes sample =
        aacp::test::AdtsStream(11, AdtsFrameLayout{}, [&](uint32_t i, AdtsFrameLayout& f) {
          if (i == 5) f.frameLength = claimed;
        });
    Split s = SplitAll(sample);
    ASSERT_EQ(s.spans.size(), 11u);
    EXPECT_EQ(s.rest, sample.size());
    EXPECT_EQ(s.spans[5].offset, 5u * 371);
    EXPECT_EQ(s.spans[5].size, 7u);
    EXPECT_EQ(s.spans[5].header.frameLength, claimed);
    EXPECT_EQ(s.spans[5].samples, 1024u);
    EXPECT_EQ(s.spans[6].offset, 5u * 371 + 7);
    EXPECT_EQ(s.spans[10].size, 371u);
  }
  // Such a header at the end of a sample still needs its 7 bytes.
  const Bytes tiny = Frame(0);
  EXPECT_EQ(SplitAll(tiny).spans.size(), 1u);
  Split cut = SplitAll(Bytes(tiny.begin(), tiny.end() - 1));
  EXPECT_TRUE(cut.spans.empty());
  EXPECT_EQ(cut.rest, 0u);
}

TEST(SplitAdtsFrames, NeverReadsPastATruncatedFrame) {
  auto f = Frame(300);
  Bytes data(f.begin(), f.begin() + 299);  // one byte short
  Split s = SplitAll(data, 1);
  EXPECT_TRUE(s.spans.empty());
  EXPECT_EQ(s.rest, 0u);
}

TEST(SplitAdtsFrames, CountsSamplesOfEveryRawDataBlock) {
  Split s = SplitAll(Frame(400, 3), 1);
  ASSERT_EQ(s.spans.size(), 1u);
  EXPECT_EQ(s.spans[0].samples, 3u * 1024);
}

// A full output buffer of the shortest frames fits the span table.
TEST(SplitAdtsFrames, ASampleOfHeadersAloneFitsTheTable) {
  Bytes sample;
  while (sample.size() + 7 <= AAC_OUTPUT_BUFFER_BYTES) {
    const Bytes f = Frame(7);
    sample.insert(sample.end(), f.begin(), f.end());
  }
  Split s = SplitAll(sample);
  EXPECT_EQ(s.spans.size(), AAC_OUTPUT_BUFFER_BYTES / 7);
  EXPECT_EQ(s.rest, sample.size());
  EXPECT_LE(s.spans.size(), hostkit::kMaxFramesPerSample);
}

}  // namespace
