#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "parser_fixture.h"

namespace aacp::test {
namespace {

// The offsets of the stream's `seek` calls in the log.
std::vector<std::string> Seeks(const std::vector<std::string>& log) {
  std::vector<std::string> out;
  for (const std::string& e : log)
    if (e.rfind("seek", 0) == 0) out.push_back(e);
  return out;
}

TEST(SeekTest, IndexSeekReportsTheTrueTimeOfTheFrameItLandsOn) {
  const Bytes audio = AdtsStream(200, AdtsFrameLayout{});  // 371-byte frames, 44100 Hz
  Session s(audio);
  ASSERT_EQ(s.Create(), ST_OK);
  s.Enable();
  ASSERT_EQ(s.Next().status, ST_OK);  // leaves a partial frame in the window

  s.host.ClearLog();
  const uint64_t allocations = s.host.allocations;
  uint64_t time = 2500000;
  ASSERT_EQ(AACSeek(s.parser, 0, &time), ST_OK);
  // Second 2 begins at frame 87, whose own time is 87 x 23219.
  EXPECT_EQ(time, 87 * kFrame44);
  EXPECT_EQ(Seeks(s.host.log),
            (std::vector<std::string>{"seek " + std::to_string(87 * 371) + " 0"}));
  EXPECT_EQ(s.host.log.size(), 1u);
  EXPECT_EQ(s.host.allocations, allocations);

  Sample x = s.Next();
  ASSERT_EQ(x.status, ST_OK);
  EXPECT_EQ(x.timestamp, 87 * kFrame44);
  EXPECT_EQ(Bytes(x.data.begin(), x.data.begin() + 371),
            Bytes(audio.begin() + 87 * 371, audio.begin() + 88 * 371));
}

TEST(SeekTest, SeekToZeroAndToEveryIndexedSecondLandsOnAFrame) {
  const Bytes audio = AdtsStream(500, AdtsFrameLayout{});
  Session s(audio);
  ASSERT_EQ(s.Create(), ST_OK);
  s.Enable();
  for (uint64_t second = 0; second < 11; ++second) {
    uint64_t time = second * 1000000 + 999999;
    ASSERT_EQ(AACSeek(s.parser, 0, &time), ST_OK) << second;
    const uint64_t frame = (second * 1000000 + kFrame44 - 1) / kFrame44;
    EXPECT_EQ(time, frame * kFrame44);
    Sample x = s.Next();
    ASSERT_EQ(x.status, ST_OK);
    EXPECT_EQ(x.timestamp, time);
    EXPECT_EQ(x.data[0], 0xFF);
    EXPECT_EQ(Bytes(x.data.begin(), x.data.begin() + 371),
              Bytes(audio.begin() + frame * 371, audio.begin() + (frame + 1) * 371));
  }
}

TEST(SeekTest, SeekPastTheLastEntryClampsToTheEnd) {
  // 100 frames, 2.3219 s: seconds 0 to 2 have entries, second 2 at frame 87.
  Session s(AdtsStream(100, AdtsFrameLayout{}));
  ASSERT_EQ(s.Create(), ST_OK);
  s.Enable();
  struct Case {
    uint64_t request;
    uint64_t time;
    int32_t next;
  };
  const Case cases[] = {
      // Past the end but within the last indexed second: its frame, and
      // delivery goes on from there.
      {2900000, 87 * kFrame44, ST_OK},
      // A second without an entry: the end, reporting the duration.
      {3000000, 100 * kFrame44, ST_END_OF_STREAM},
      {5000000, 100 * kFrame44, ST_END_OF_STREAM},
      {UINT64_MAX, 100 * kFrame44, ST_END_OF_STREAM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    uint64_t time = c.request;
    ASSERT_EQ(AACSeek(s.parser, 0, &time), ST_OK);
    EXPECT_EQ(time, c.time);
    const Sample x = s.Next();
    EXPECT_EQ(x.status, c.next);
    if (c.next == ST_OK) {
      EXPECT_EQ(x.timestamp, c.time);
    } else {
      EXPECT_EQ(s.host.position, s.host.file.size());
    }
  }
}

TEST(SeekTest, WithoutAnIndexTheSeekIsProportionalOverTheAudioBytes) {
  AdtsFrameLayout layout;
  layout.samplingIndex = 3;
  layout.frameLength = 384;
  Bytes file = Concat({Junk(1000), AdtsStream(9000000 / 384 + 1, layout)});
  file.resize(9001000);
  Session s(file);
  ASSERT_EQ(s.Create(), ST_OK);
  ASSERT_EQ(s.parser->indexReady, 0u);
  const uint64_t estimate = s.parser->estimatedDuration;
  for (uint64_t t : std::initializer_list<uint64_t>{0, 1000000, estimate / 2, estimate - 1}) {
    s.host.ClearLog();
    uint64_t time = t;
    ASSERT_EQ(AACSeek(s.parser, 0, &time), ST_OK);
    EXPECT_EQ(time, t);
    const uint64_t position = t * 9000000 / estimate + 1000;
    EXPECT_EQ(Seeks(s.host.log),
              (std::vector<std::string>{"seek " + std::to_string(position) + " 0"}));
  }
  // Past the end: the end of the file, reporting the estimate.
  s.Enable();
  uint64_t time = estimate * 3;
  ASSERT_EQ(AACSeek(s.parser, 0, &time), ST_OK);
  EXPECT_EQ(time, estimate);
  EXPECT_EQ(s.host.position, file.size());
  EXPECT_EQ(s.Next().status, ST_END_OF_STREAM);
}

TEST(SeekTest, WithoutAnIndexTheNextSampleCarriesTheRequestedTime) {
  // 768-byte frames for the first 4 MiB, then 256-byte ones: the bytes are
  // not proportional to the time, so the frame a proportional seek lands on
  // is far from the requested time. 48 kHz.
  AdtsFrameLayout layout;
  layout.samplingIndex = 3;
  constexpr uint32_t kBig = 768, kSmall = 256, kBigFrames = 4194304 / kBig;
  const Bytes file = AdtsStream(
      kBigFrames + 5000000 / kSmall, layout,
      [](uint32_t i, AdtsFrameLayout& f) { f.frameLength = i < kBigFrames ? kBig : kSmall; });
  Session s(file);
  ASSERT_EQ(s.Create(), ST_OK);
  ASSERT_EQ(s.parser->indexReady, 0u);
  s.Enable();
  const uint64_t request = s.parser->estimatedDuration / 4;
  uint64_t time = request;
  s.host.ClearLog();
  ASSERT_EQ(AACSeek(s.parser, 0, &time), ST_OK);
  EXPECT_EQ(time, request);
  const uint64_t position = std::stoull(s.host.log.at(0).substr(5));
  ASSERT_LT(position, kBigFrames * uint64_t{kBig});

  // Delivery resumes at the first whole frame behind the position, stamped
  // with the requested time: not the frame's own.
  const uint64_t frame = (position + kBig - 1) / kBig;
  const Sample x = s.Next();
  ASSERT_EQ(x.status, ST_OK);
  EXPECT_EQ(x.timestamp, request);
  EXPECT_EQ(Bytes(x.data.begin(), x.data.begin() + kBig),
            Bytes(file.begin() + frame * kBig, file.begin() + (frame + 1) * kBig));
  const uint64_t trueTime = frame * kFrame48;
  EXPECT_GT(request > trueTime ? request - trueTime : trueTime - request, 5000000u);
}

TEST(SeekTest, ProportionalProductDoesNotWrap) {
  Session s(AdtsStream(100, AdtsFrameLayout{}));
  ASSERT_EQ(s.Create(), ST_OK);
  // A 1 TiB file of 2^30 us: time x size passes 2^64 long before the end.
  s.parser->indexReady = 0;
  s.parser->fileSize = 1ull << 40;
  s.parser->dataStart = 0;
  s.parser->estimatedDuration = 1ull << 30;
  uint64_t time = 1ull << 29;
  s.host.ClearLog();
  ASSERT_EQ(AACSeek(s.parser, 0, &time), ST_OK);
  EXPECT_EQ(time, 1ull << 29);
  EXPECT_EQ(Seeks(s.host.log),
            (std::vector<std::string>{"seek " + std::to_string(1ull << 39) + " 0"}));
  s.parser->estimatedDuration = 0;
  EXPECT_EQ(AACSeek(s.parser, 0, &time), ST_BAD_PARAMETER);
}

TEST(SeekTest, BadArgumentsChangeNothing) {
  Session s(AdtsStream(100, AdtsFrameLayout{}));
  ASSERT_EQ(s.Create(), ST_OK);
  uint64_t time = 1000000;
  s.host.ClearLog();
  EXPECT_EQ(AACSeek(nullptr, 0, &time), ST_BAD_PARAMETER);
  EXPECT_EQ(AACSeek(s.parser, 0, nullptr), ST_BAD_PARAMETER);
  EXPECT_EQ(AACSeek(s.parser, 1, &time), ST_BAD_PARAMETER);
  EXPECT_EQ(time, 1000000u);
  EXPECT_TRUE(s.host.log.empty());
}

}  // namespace
}  // namespace aacp::test
