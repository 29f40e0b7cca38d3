/*
 * Checks the ADTS header parser and the frame splitter against frames put together bit by bit in
 * memory, so no audio file is needed. Frame writes the header fields, the header tests read them
 * back or spoil single bits, and the splitter tests join frames into one block and compare the
 * offsets, sizes and sample counts that come out. The rest value matters as much as the spans: it
 * is where the first byte not handed out lies.
 */
#include "frame_splitter.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// One ADTS header (no CRC) for a frame of `length` bytes with `blocks` raw
// data blocks, then zero payload.
std::vector<uint8_t> Frame(uint32_t length, uint32_t blocks = 1, bool mpeg2 = false,
                           uint32_t objectType = 2, uint32_t samplingIndex = 4,
                           uint32_t channels = 2) {
  std::vector<uint8_t> f(length, 0);
  f[0] = 0xFF;
  f[1] = static_cast<uint8_t>(0xF1 | (mpeg2 ? 0x08 : 0));
  // The object type is stored less one, and the three channel bits straddle this byte and the
  // next. Type 2, index 4 and 2 channels give 0x40 | 0x10 | 0 = 0x50 here and 0x80 in the next
  // byte.
  f[2] = static_cast<uint8_t>(((objectType - 1) << 6) | (samplingIndex << 2) | (channels >> 2));
  // The 13-bit length is spread over three bytes: 371 gives 0 here, 46 in the next byte and 3 in
  // the top bits of the one after, which becomes 0x7F.
  f[3] = static_cast<uint8_t>(((channels & 3) << 6) | ((length >> 11) & 3));
  f[4] = static_cast<uint8_t>(length >> 3);
  f[5] = static_cast<uint8_t>(((length & 7) << 5) | 0x1F);
  f[6] = static_cast<uint8_t>(0xFC | (blocks - 1));
  return f;
}

TEST(AdtsHeader, DecodesTheFieldsTheCapsNeed) {
  aacgst::AdtsHeader h{};
  auto f = Frame(371, 1, false, 2, 4, 2);
  ASSERT_TRUE(aacgst::ParseAdtsHeader(f.data(), f.size(), &h));
  EXPECT_EQ(h.mpegVersion, 4u);
  EXPECT_EQ(h.objectType, 2u);
  EXPECT_EQ(h.samplingIndex, 4u);
  EXPECT_EQ(h.channelConfig, 2u);
  EXPECT_EQ(h.frameLength, 371u);
  EXPECT_EQ(h.rawDataBlocks, 1u);

  // 8191 is the largest length 13 bits can hold, and 7 channels set the channel bit in the earlier
  // byte, which 2 channels leave clear.
  f = Frame(8191, 4, true, 1, 11, 7);
  ASSERT_TRUE(aacgst::ParseAdtsHeader(f.data(), f.size(), &h));
  EXPECT_EQ(h.mpegVersion, 2u);
  EXPECT_EQ(h.objectType, 1u);
  EXPECT_EQ(h.samplingIndex, 11u);
  EXPECT_EQ(h.channelConfig, 7u);
  EXPECT_EQ(h.frameLength, 8191u);
  EXPECT_EQ(h.rawDataBlocks, 4u);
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
  auto tiny = Frame(6);
  EXPECT_FALSE(aacgst::ParseAdtsHeader(tiny.data(), 7, &h));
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
    std::vector<uint8_t> data;
    for (uint32_t n : c.lengths) {
      auto f = Frame(n);
      data.insert(data.end(), f.begin(), f.end());
    }
    data.insert(data.end(), c.tail, 0x55);
    std::vector<aacgst::FrameSpan> spans(c.maxFrames);
    // A value that no case expects, so a rest left unwritten shows up, even for the empty input.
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
  // The header is whole and announces 300 bytes, so only the check against the data's end can
  // refuse it.
  std::vector<uint8_t> data(f.begin(), f.begin() + 299);  // one byte short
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
