#include "frame_splitter.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/adts_builder.h"

namespace {

using aacp::test::AdtsFrameSpec;
using aacp::test::Bytes;

// An AAC LC frame of `length` bytes (header without CRC included) holding
// `blocks` raw data blocks.
Bytes Frame(uint32_t length, uint32_t blocks = 1) {
  AdtsFrameSpec layout;
  layout.frame_length = length;
  layout.raw_blocks = blocks - 1;
  return aacp::test::adts_frame(layout);
}

TEST(AdtsHeader, DecodesTheFieldsTheCapsNeed) {
  struct Case {
    AdtsFrameSpec layout;
    aacgst::AdtsHeader expect;
  };
  const Case cases[] = {
      {{.frame_length = 371, .sampling_index = 4, .channel_config = 2, .profile = 1},
       {.mpegVersion = 4,
        .objectType = 2,
        .samplingIndex = 4,
        .sampleRate = 44100,
        .channelConfig = 2,
        .frameLength = 371,
        .rawDataBlocks = 1}},
      {{.frame_length = 8191,
        .sampling_index = 11,
        .channel_config = 7,
        .profile = 0,
        .id = 1,
        .raw_blocks = 3},
       {.mpegVersion = 2,
        .objectType = 1,
        .samplingIndex = 11,
        .sampleRate = 8000,
        .channelConfig = 7,
        .frameLength = 8191,
        .rawDataBlocks = 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout.frame_length);
    aacgst::AdtsHeader h{};
    Bytes f = aacp::test::adts_frame(c.layout);
    ASSERT_TRUE(aacgst::ParseAdtsHeader(f.data(), f.size(), &h));
    EXPECT_EQ(h.mpegVersion, c.expect.mpegVersion);
    EXPECT_EQ(h.objectType, c.expect.objectType);
    EXPECT_EQ(h.samplingIndex, c.expect.samplingIndex);
    EXPECT_EQ(h.sampleRate, c.expect.sampleRate);
    EXPECT_EQ(h.channelConfig, c.expect.channelConfig);
    EXPECT_EQ(h.frameLength, c.expect.frameLength);
    EXPECT_EQ(h.rawDataBlocks, c.expect.rawDataBlocks);
  }
}

TEST(AdtsHeader, RefusesWhatIsNoHeader) {
  aacgst::AdtsHeader h{};
  auto f = Frame(100);
  EXPECT_FALSE(aacgst::ParseAdtsHeader(f.data(), 6, &h));  // short
  auto layer = f;
  layer[1] |= 0x02;
  EXPECT_FALSE(aacgst::ParseAdtsHeader(layer.data(), layer.size(), &h));
  auto sync = f;
  sync[0] = 0xFE;
  EXPECT_FALSE(aacgst::ParseAdtsHeader(sync.data(), sync.size(), &h));
  auto tiny = Frame(6);  // a whole header whose length field says 6
  EXPECT_FALSE(aacgst::ParseAdtsHeader(tiny.data(), tiny.size(), &h));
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
    std::vector<aacgst::FrameSpan> spans(c.maxFrames);
    size_t rest = 99;
    size_t n = aacgst::SplitAdtsFrames(data.data(), data.size(), spans.data(), c.maxFrames, &rest);
    ASSERT_EQ(n, c.expectFrames);
    size_t offset = 0;
    for (size_t i = 0; i < n; ++i) {
      EXPECT_EQ(spans[i].offset, offset);
      EXPECT_EQ(spans[i].size, c.lengths[i]);
      EXPECT_EQ(spans[i].samples, 1024u);
      offset += c.lengths[i];
    }
    EXPECT_EQ(rest, offset);
  }
}

TEST(SplitAdtsFrames, NeverReadsPastATruncatedFrame) {
  auto f = Frame(300);
  Bytes data(f.begin(), f.begin() + 299);  // one byte short
  aacgst::FrameSpan span{};
  size_t rest = 1;
  EXPECT_EQ(aacgst::SplitAdtsFrames(data.data(), data.size(), &span, 1, &rest), 0u);
  EXPECT_EQ(rest, 0u);
}

TEST(SplitAdtsFrames, CountsSamplesOfEveryRawDataBlock) {
  auto f = Frame(400, 3);
  aacgst::FrameSpan span{};
  size_t rest = 0;
  ASSERT_EQ(aacgst::SplitAdtsFrames(f.data(), f.size(), &span, 1, &rest), 1u);
  EXPECT_EQ(span.samples, 3u * 1024);
}

}  // namespace
