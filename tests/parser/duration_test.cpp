#include <gtest/gtest.h>

#include <algorithm>

#include "parser_fixture.h"

namespace aacp::test {
namespace {

// 48 kHz frames of 384 bytes: 144000 bit/s, 21333 us each.
AdtsFrameLayout Frame48() {
  AdtsFrameLayout layout;
  layout.samplingIndex = 3;
  layout.frameLength = 384;
  return layout;
}

// An ADTS file of exactly `size` bytes: whole frames, then the start of one
// more frame that is never complete.
Bytes AdtsFileOfSize(uint64_t size, const AdtsFrameLayout& layout) {
  Bytes file = AdtsStream(static_cast<uint32_t>(size / layout.frameLength) + 1, layout);
  file.resize(size);
  return file;
}

TEST(DurationTest, SmallFileIsScannedAtOpening) {
  Session s(AdtsStream(100, AdtsFrameLayout{}));
  ASSERT_EQ(s.Create(), ST_OK);
  EXPECT_EQ(s.parser->exactDuration, 100 * kFrame44);
  EXPECT_EQ(s.parser->estimatedDuration, 100 * kFrame44);
  EXPECT_EQ(s.parser->indexReady, 1u);
  // Seconds 0, 1 and 2 begin at frames 0, 44 and 87.
  for (uint32_t second = 0; second < 3; ++second) {
    uint64_t offset = 0;
    ASSERT_EQ(AudioIndexTableGetItem(s.parser->index, second, &offset), ST_OK);
    const uint64_t frame = (second * 1000000 + kFrame44 - 1) / kFrame44;
    EXPECT_EQ(offset, frame * 371) << second;
  }
  uint64_t offset = 0;
  ASSERT_EQ(AudioIndexTableGetItem(s.parser->index, 3, &offset), ST_OK);
  EXPECT_EQ(offset, INDEX_NO_ENTRY);
}

TEST(DurationTest, ScanLimitIsEightMebibytes) {
  {
    Session s(AdtsFileOfSize(8388608, Frame48()));
    ASSERT_EQ(s.Create(), ST_OK);
    EXPECT_EQ(s.parser->exactDuration, (8388608 / 384) * kFrame48);
    EXPECT_EQ(s.parser->indexReady, 1u);
  }
  {
    Session s(AdtsFileOfSize(8388609, Frame48()));
    ASSERT_EQ(s.Create(), ST_OK);
    EXPECT_EQ(s.parser->exactDuration, 0u);
    EXPECT_EQ(s.parser->indexReady, 0u);
    // The first block, then three sampled blocks.
    EXPECT_EQ(std::count(s.host.log.begin(), s.host.log.end(), "read 4096"), 1 + 3);
  }
}

TEST(DurationTest, LargeFileIsEstimatedUntilTheTrackDurationIsAsked) {
  Session s(AdtsFileOfSize(20000000, Frame48()));
  ASSERT_EQ(s.Create(), ST_OK);
  EXPECT_EQ(s.MovieDuration(), 1111111111u);  // 20000000 x 8000000 / 144000
  uint32_t bitRate = 0;
  ASSERT_EQ(AACGetBitRate(s.parser, 0, &bitRate), ST_OK);
  EXPECT_EQ(bitRate, 144000u);

  const uint64_t position = s.host.position;
  const uint64_t exact = (20000000 / 384) * kFrame48;
  EXPECT_EQ(s.TrackDuration(), exact);
  EXPECT_EQ(s.MovieDuration(), exact);
  EXPECT_EQ(s.host.position, position);
  EXPECT_EQ(s.parser->nextTimestamp, 0u);
  // Asked again, it does not scan again.
  s.host.ClearLog();
  EXPECT_EQ(s.TrackDuration(), exact);
  EXPECT_TRUE(s.host.log.empty());
}

TEST(DurationTest, EstimateCountsOnlyTheAudioBytes) {
  Bytes file = Concat({Junk(1000), AdtsFileOfSize(20000000 - 1000, Frame48())});
  Session s(file);
  // Junk in front of the first frame is not audio: the estimate is formed
  // over the bytes from the first frame on.
  ASSERT_EQ(s.Create(), ST_OK);
  EXPECT_EQ(s.parser->dataStart, 1000u);
  EXPECT_EQ(s.MovieDuration(), (20000000 - 1000) * 8000000ull / 144000);
}

TEST(DurationTest, TrackDurationDuringPlaybackLosesNoFrame) {
  const Bytes file = AdtsFileOfSize(9000000, Frame48());
  Session s(file);
  ASSERT_EQ(s.Create(), ST_OK);
  s.Enable();
  std::vector<Sample> before;
  for (int i = 0; i < 5; ++i) before.push_back(s.Next());
  const uint64_t clock = s.parser->nextTimestamp;
  EXPECT_EQ(s.TrackDuration(), (9000000 / 384) * kFrame48);
  EXPECT_EQ(s.parser->nextTimestamp, clock);
  Sample after = s.Next();
  ASSERT_EQ(after.status, ST_OK);
  EXPECT_EQ(after.timestamp, clock);
  const Bytes got = Concat({Joined(before), after.data});
  EXPECT_EQ(got, Bytes(file.begin(), file.begin() + got.size()));
}

TEST(DurationTest, ReadErrorInTheTrackDurationScanChangesNothing) {
  const Bytes file = AdtsFileOfSize(9000000, Frame48());
  const uint64_t exact = (9000000 / 384) * kFrame48;
  // Where the scan meets the failing read: its first window, the middle of
  // the file, and its last window.
  for (uint64_t failAt : {uint64_t{10}, uint64_t{4500000}, uint64_t{9000000 - 100}}) {
    SCOPED_TRACE(failAt);
    Session s(file);
    ASSERT_EQ(s.Create(), ST_OK);
    s.Enable();
    const Sample first = s.Next();
    ASSERT_EQ(first.status, ST_OK);
    const AacParser before = *s.parser;

    s.host.failAtOffset = failAt;
    uint64_t d = 12345;
    EXPECT_EQ(AACGetTrackDuration(s.parser, 0, &d), ST_IO_ERROR);
    EXPECT_EQ(d, 12345u);
    EXPECT_EQ(s.MovieDuration(), before.estimatedDuration);
    EXPECT_EQ(s.parser->exactDuration, 0u);
    EXPECT_EQ(s.parser->indexReady, 0u);
    EXPECT_EQ(s.parser->index->hasEntries, 0u);
    EXPECT_EQ(s.parser->bitRate, before.bitRate);
    EXPECT_EQ(s.parser->dataStart, before.dataStart);
    EXPECT_EQ(s.parser->nextTimestamp, before.nextTimestamp);
    uint32_t size = 0;
    EXPECT_EQ(AACExportIndex(s.parser, nullptr, &size), ST_BAD_PARAMETER);

    // Delivery goes on where it stood, as after a scan that succeeded.
    s.host.failAtOffset = 0;
    const Sample next = s.Next();
    ASSERT_EQ(next.status, ST_OK);
    EXPECT_EQ(next.timestamp, first.duration);
    EXPECT_EQ(Bytes(next.data.begin(), next.data.begin() + 384),
              Bytes(file.begin() + first.data.size(), file.begin() + first.data.size() + 384));
    // A later call scans again, now to the end.
    EXPECT_EQ(s.TrackDuration(), exact);
    EXPECT_EQ(AACExportIndex(s.parser, nullptr, &size), ST_OK);
  }
}

}  // namespace
}  // namespace aacp::test
