/*
 * Builds ADTS frames from a field layout, reads their headers back with ReadAdtsHeader, and checks
 * both the stored fields and the values derived from them. Input that is too short, or whose sync
 * or layer bits are wrong, must come back as an empty optional. The index-to-frequency lookup is
 * also checked by itself, which tells a wrong rate from a misread index.
 */
#include "adts_header.h"

#include <gtest/gtest.h>

#include <optional>

#include "support/adts_builder.h"

namespace {

using aacp::test::AdtsFrameLayout;
using aacp::test::Bytes;

TEST(AdtsHeader, DecodesEveryField) {
  // Computed from the stored fields: id 0 gives version 4 and id 1 gives 2, the object type is
  // profile + 1, and a raw data block counts 1024 samples, so 4 blocks make 4096.
  struct Derived {
    uint32_t mpegVersion, objectType, sampleRate, samples;
  };
  struct Case {
    AdtsFrameLayout layout;
    hostkit::AdtsHeader expect;
    Derived derived;
  };
  // The layout holds the block count as the header stores it, one less than the number of blocks:
  // rawBlocks 3 is read back as 4.
  const Case cases[] = {
      {{.frameLength = 371, .samplingIndex = 4, .channelConfig = 2, .profile = 1},
       {.id = 0,
        .crc = false,
        .profile = 1,
        .samplingIndex = 4,
        .channelConfig = 2,
        .frameLength = 371,
        .rawBlocks = 1},
       {4, 2, 44100, 1024}},
      {{.frameLength = 8191,
        .samplingIndex = 11,
        .channelConfig = 7,
        .profile = 0,
        .id = 1,
        .crc = true,
        .rawBlocks = 3},
       {.id = 1,
        .crc = true,
        .profile = 0,
        .samplingIndex = 11,
        .channelConfig = 7,
        .frameLength = 8191,
        .rawBlocks = 4},
       {2, 1, 8000, 4096}},
      // Fields the decoder does not judge: a reserved sampling index, and a
      // frame_length shorter than the header itself.
      {{.frameLength = 6, .samplingIndex = 13, .profile = 3},
       {.profile = 3, .samplingIndex = 13, .channelConfig = 2, .frameLength = 6, .rawBlocks = 1},
       {4, 4, 0, 1024}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout.frameLength);
    Bytes f = aacp::test::AdtsFrame(c.layout);
    std::optional<hostkit::AdtsHeader> h = hostkit::ReadAdtsHeader(f);
    ASSERT_TRUE(h.has_value());
    EXPECT_EQ(h->id, c.expect.id);
    EXPECT_EQ(h->layer, 0u);
    EXPECT_EQ(h->crc, c.expect.crc);
    EXPECT_EQ(h->profile, c.expect.profile);
    EXPECT_EQ(h->samplingIndex, c.expect.samplingIndex);
    EXPECT_EQ(h->channelConfig, c.expect.channelConfig);
    EXPECT_EQ(h->frameLength, c.expect.frameLength);
    EXPECT_EQ(h->rawBlocks, c.expect.rawBlocks);
    EXPECT_EQ(h->MpegVersion(), c.derived.mpegVersion);
    EXPECT_EQ(h->ObjectType(), c.derived.objectType);
    EXPECT_EQ(h->SampleRate(), c.derived.sampleRate);
    EXPECT_EQ(h->Samples(), c.derived.samples);
  }
}

TEST(AdtsHeader, RefusesWhatIsNoHeader) {
  const Bytes f = aacp::test::AdtsFrame(AdtsFrameLayout{});
  EXPECT_FALSE(hostkit::ReadAdtsHeader(std::span<const uint8_t>(f).first(6)));  // short
  Bytes layer = f;
  // Sets the lower of the two layer bits, which ADTS requires to be 0.
  layer[1] |= 0x02;
  EXPECT_FALSE(hostkit::ReadAdtsHeader(layer));
  Bytes sync = f;
  sync[0] = 0xFE;
  EXPECT_FALSE(hostkit::ReadAdtsHeader(sync));
  // The first bytes of an MP3 frame carry the 12-bit syncword, but layer 1.
  EXPECT_FALSE(hostkit::ReadAdtsHeader(aacp::test::Mp3Stream(1)));
}

TEST(AdtsHeader, SamplingFrequencyOfEachIndex) {
  EXPECT_EQ(hostkit::SamplingFrequency(0), 96000u);
  EXPECT_EQ(hostkit::SamplingFrequency(4), 44100u);
  EXPECT_EQ(hostkit::SamplingFrequency(11), 8000u);
  // 12 and 15 fit the 4-bit index field but have no rate here, which the result 0 reports.
  EXPECT_EQ(hostkit::SamplingFrequency(12), 0u);
  EXPECT_EQ(hostkit::SamplingFrequency(15), 0u);
}

}  // namespace
