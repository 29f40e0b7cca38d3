/*
 * Queries a parser for its properties and checks the answers, the refusals and the track switch.
 * Each test creates a session over a short ADTS stream in memory, which is scanned at opening, so
 * exact values are at hand before any sample is read. Results come back through pointers beside a
 * status, and a refused query must leave the caller's variables as they were.
 */
#include <gtest/gtest.h>

#include "parser_fixture.h"

namespace aacp::test {
namespace {

TEST(PropertiesTest, AdtsStreamReportsItsFirstFrameAndScannedValues) {
  AdtsFrameLayout layout;
  layout.samplingIndex = 3;  // 48000 Hz
  layout.channelConfig = 6;
  layout.frameLength = 384;  // 384 x 48000 / 128 = 144000 bit/s
  Session s(AdtsStream(200, layout));
  ASSERT_EQ(s.Create(), ST_OK);
  AacParser* p = s.parser;

  uint32_t v = 0;
  EXPECT_EQ(AACGetNumTracks(p, &v), ST_OK);
  EXPECT_EQ(v, 1u);
  EXPECT_EQ(AACIsSeekable(p, &v), ST_OK);
  EXPECT_EQ(v, 1u);
  uint32_t media = 0, codec = 0, subtype = 0;
  EXPECT_EQ(AACGetTrackType(p, 0, &media, &codec, &subtype), ST_OK);
  EXPECT_EQ(media, 2u);
  EXPECT_EQ(codec, 6u);
  EXPECT_EQ(subtype, 3u);
  EXPECT_EQ(AACGetBitRate(p, 0, &v), ST_OK);
  EXPECT_EQ(v, 144000u);
  EXPECT_EQ(AACGetAudioSampleRate(p, 0, &v), ST_OK);
  EXPECT_EQ(v, 48000u);
  EXPECT_EQ(AACGetAudioNumChannels(p, 0, &v), ST_OK);
  EXPECT_EQ(v, 6u);
  EXPECT_EQ(AACGetAudioBitsPerSample(p, 0, &v), ST_OK);
  EXPECT_EQ(v, 16u);
  EXPECT_EQ(AACGetReadMode(p, &v), ST_OK);
  EXPECT_EQ(v, 0u);
  // A small file is scanned at opening: both durations are exact and equal.
  EXPECT_EQ(s.MovieDuration(), 200 * kFrame48);
  // 1024 samples at 48000 Hz last 21333.33 microseconds, but each frame counts as 21333, so 200
  // frames give 4266600 and not the 4266666 of a single division.
  EXPECT_EQ(s.TrackDuration(), 200 * kFrame48);
}

TEST(PropertiesTest, EveryQueryChecksItsPointersAndTrack) {
  Session s(AdtsStream(20, AdtsFrameLayout{}));
  ASSERT_EQ(s.Create(), ST_OK);
  AacParser* p = s.parser;
  // Both variables start at 7 and serve as outputs of the refused queries; finding 7 in them
  // afterwards proves that none of those calls wrote a result.
  uint32_t v = 7;
  uint64_t d = 7;
  EXPECT_EQ(AACGetNumTracks(nullptr, &v), ST_BAD_PARAMETER);
  EXPECT_EQ(AACGetNumTracks(p, nullptr), ST_BAD_PARAMETER);
  EXPECT_EQ(AACIsSeekable(p, nullptr), ST_BAD_PARAMETER);
  EXPECT_EQ(AACGetMovieDuration(p, nullptr), ST_BAD_PARAMETER);
  EXPECT_EQ(AACGetMovieDuration(nullptr, &d), ST_BAD_PARAMETER);
  EXPECT_EQ(AACGetTrackType(p, 1, &v, &v, &v), ST_BAD_PARAMETER);
  // One null output among the three refuses the whole call, and the two valid ones must stay
  // unwritten too.
  EXPECT_EQ(AACGetTrackType(p, 0, &v, nullptr, &v), ST_BAD_PARAMETER);
  EXPECT_EQ(AACGetTrackDuration(p, 1, &d), ST_BAD_PARAMETER);
  EXPECT_EQ(AACGetTrackDuration(p, 0, nullptr), ST_BAD_PARAMETER);
  EXPECT_EQ(AACGetBitRate(p, 1, &v), ST_BAD_PARAMETER);
  EXPECT_EQ(AACGetAudioSampleRate(p, 1, &v), ST_BAD_PARAMETER);
  EXPECT_EQ(AACGetAudioNumChannels(p, 0, nullptr), ST_BAD_PARAMETER);
  EXPECT_EQ(AACGetAudioBitsPerSample(nullptr, 0, &v), ST_BAD_PARAMETER);
  EXPECT_EQ(AACGetReadMode(p, nullptr), ST_BAD_PARAMETER);
  EXPECT_EQ(v, 7u);
  EXPECT_EQ(d, 7u);
  EXPECT_EQ(AACSetReadMode(p, 0), ST_OK);
  EXPECT_EQ(AACSetReadMode(p, 1), ST_BAD_PARAMETER);
  EXPECT_EQ(AACSetReadMode(nullptr, 0), ST_BAD_PARAMETER);
  const void* value = nullptr;
  EXPECT_EQ(AACGetMetaData(p, 0, &v, &value, nullptr), ST_BAD_PARAMETER);
  EXPECT_EQ(AACGetMetaData(nullptr, 0, &v, &value, &v), ST_BAD_PARAMETER);
}

TEST(PropertiesTest, TrackCanBeEnabledAndDisabledAgain) {
  Session s(AdtsStream(20, AdtsFrameLayout{}));
  ASSERT_EQ(s.Create(), ST_OK);
  EXPECT_EQ(AACEnableTrack(s.parser, 1, 1), ST_BAD_PARAMETER);
  EXPECT_EQ(s.Next().status, ST_TRACK_DISABLED);
  // The last argument works as a flag: 7 enables the track just as 1 does.
  EXPECT_EQ(AACEnableTrack(s.parser, 0, 7), ST_OK);
  EXPECT_EQ(s.Next().status, ST_OK);
  EXPECT_EQ(AACEnableTrack(s.parser, 0, 0), ST_OK);
  EXPECT_EQ(s.Next().status, ST_TRACK_DISABLED);
  EXPECT_EQ(AACEnableTrack(nullptr, 0, 1), ST_BAD_PARAMETER);
}

TEST(PropertiesTest, StreamWithoutTagAnswersEveryIdentifierEmpty) {
  Session s(AdtsStream(20, AdtsFrameLayout{}));
  ASSERT_EQ(s.Create(), ST_OK);
  for (uint32_t id : {0u, 1u, 3u, 11u, 31u, 40u, 100u}) {
    // The start values are not empty, so the zeros and the null pointer checked below must come
    // from the call. An identifier without a value is answered with ST_OK and an empty result, not
    // with an error.
    uint32_t type = 9, size = 9;
    const void* value = &type;
    ASSERT_EQ(AACGetMetaData(s.parser, id, &type, &value, &size), ST_OK) << id;
    EXPECT_EQ(type, 0u);
    EXPECT_EQ(value, nullptr);
    EXPECT_EQ(size, 0u);
  }
}

}  // namespace
}  // namespace aacp::test
