#include <gtest/gtest.h>

#include <algorithm>

#include "parser_fixture.h"

namespace aacp::test {
namespace {

TEST(DeliveryTest, SamplesAreTheWholeFramesOfOneWindow) {
  const Bytes audio = adts_stream(100, AdtsFrameSpec{});  // 371-byte frames at 44100 Hz
  Session s(audio);
  ASSERT_EQ(s.create(), ST_OK);
  s.enable();
  Sample first = s.next();
  ASSERT_EQ(first.status, ST_OK);
  EXPECT_EQ(first.data.size(), 11u * 371);
  EXPECT_EQ(first.timestamp, 0u);
  EXPECT_EQ(first.duration, 11 * kFrame44);
  EXPECT_EQ(first.track, 0u);
  EXPECT_EQ(first.flags, 1u);
  EXPECT_EQ(first.privateValue, s.host.last_private);

  // The 15 bytes left in the first window begin the second sample.
  Sample second = s.next();
  ASSERT_EQ(second.status, ST_OK);
  EXPECT_EQ(second.timestamp, 11 * kFrame44);
  EXPECT_EQ(Bytes(second.data.begin(), second.data.begin() + 371),
            Bytes(audio.begin() + 11 * 371, audio.begin() + 12 * 371));
}

TEST(DeliveryTest, EveryFrameIsDeliveredIncludingTheFinalOne) {
  struct Case {
    const char* name;
    Bytes tail;
  };
  const Case cases[] = {{"end of file", {}}, {"ID3v1 block", id3v1_block()}};
  const Bytes audio = adts_stream(100, AdtsFrameSpec{});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s(concat({audio, c.tail}));
    ASSERT_EQ(s.create(), ST_OK);
    EXPECT_EQ(s.movie_duration(), 100 * kFrame44);
    s.enable();
    int32_t last = 0;
    const auto samples = s.drain(&last);
    EXPECT_EQ(last, ST_END_OF_STREAM);
    EXPECT_EQ(joined(samples), audio);
    uint64_t t = 0;
    for (const Sample& x : samples) {
      EXPECT_EQ(x.timestamp, t);
      t += x.duration;
    }
    EXPECT_EQ(t, 100 * kFrame44);
    EXPECT_EQ(s.next().status, ST_END_OF_STREAM);
    EXPECT_EQ(s.next().status, ST_END_OF_STREAM);
  }
}

TEST(DeliveryTest, TruncatedFinalFrameIsNotDelivered) {
  const Bytes audio = adts_stream(30, AdtsFrameSpec{});
  Bytes file(audio.begin(), audio.end() - 100);
  Session s(file);
  ASSERT_EQ(s.create(), ST_OK);
  EXPECT_EQ(s.movie_duration(), 29 * kFrame44);
  s.enable();
  int32_t last = 0;
  EXPECT_EQ(joined(s.drain(&last)), Bytes(audio.begin(), audio.begin() + 29 * 371));
  EXPECT_EQ(last, ST_END_OF_STREAM);
}

TEST(DeliveryTest, JunkBeforeAndBetweenFramesIsSkipped) {
  const Bytes a = adts_stream(5, AdtsFrameSpec{});
  const Bytes b = adts_stream(5, AdtsFrameSpec{});
  Session s(concat({junk(3), a, junk(50, 0x33), b}));
  ASSERT_EQ(s.create(), ST_OK);
  s.enable();
  const auto samples = s.drain();
  ASSERT_FALSE(samples.empty());
  EXPECT_EQ(samples[0].data[0], 0xFF);
  // A frame is accepted only with the next sync word right behind it: the
  // frame in front of the junk is dropped, the junk is skipped.
  EXPECT_EQ(joined(samples), concat({Bytes(a.begin(), a.end() - 371), b}));
}

TEST(DeliveryTest, RefusedBufferLosesNoFrame) {
  const Bytes audio = adts_stream(40, AdtsFrameSpec{});
  struct Case {
    const char* name;
    bool refuse;
    uint32_t grant;
  };
  for (const Case& c : {Case{"null buffer", true, 4096}, Case{"short grant", false, 4095}}) {
    SCOPED_TRACE(c.name);
    Session s(audio);
    ASSERT_EQ(s.create(), ST_OK);
    s.enable();
    ASSERT_EQ(s.next().status, ST_OK);
    s.host.refuse_buffers = c.refuse;
    s.host.grant = c.grant;
    EXPECT_EQ(s.next().status, ST_NO_MEMORY);
    EXPECT_EQ(s.host.delivered.size(), 0u);
    if (!c.refuse) {
      EXPECT_EQ(s.host.last_released_private, s.host.last_private);
    }
    s.host.refuse_buffers = false;
    s.host.grant = 4096;
    Sample next = s.next();
    ASSERT_EQ(next.status, ST_OK);
    EXPECT_EQ(next.timestamp, 11 * kFrame44);
    EXPECT_EQ(Bytes(next.data.begin(), next.data.begin() + 371),
              Bytes(audio.begin() + 11 * 371, audio.begin() + 12 * 371));
    int32_t last = 0;
    const auto rest = s.drain(&last);
    EXPECT_EQ(last, ST_END_OF_STREAM);
    EXPECT_EQ(next.data.size() + joined(rest).size(), audio.size() - 11 * 371);
  }
}

TEST(DeliveryTest, ReadErrorIsReportedAndRetried) {
  const Bytes audio = adts_stream(40, AdtsFrameSpec{});
  Session s(audio);
  ASSERT_EQ(s.create(), ST_OK);
  s.enable();
  ASSERT_EQ(s.next().status, ST_OK);
  s.host.fail_read_at = s.host.reads + 1;
  EXPECT_EQ(s.next().status, ST_IO_ERROR);
  EXPECT_EQ(s.host.delivered.size(), 0u);
  int32_t last = 0;
  const auto rest = s.drain(&last);
  EXPECT_EQ(last, ST_END_OF_STREAM);
  EXPECT_EQ(11u * 371 + joined(rest).size(), audio.size());
}

TEST(DeliveryTest, EachCallMakesAtMostOneTellAndOneReadAndNoAllocation) {
  Session s(adts_stream(200, AdtsFrameSpec{}));
  ASSERT_EQ(s.create(), ST_OK);
  s.enable();
  const uint64_t allocations = s.host.allocations;
  for (;;) {
    s.host.clear_log();
    const Sample x = s.next();
    const auto& log = s.host.log;
    EXPECT_LE(std::count(log.begin(), log.end(), "tell"), 1);
    EXPECT_LE(std::count_if(log.begin(), log.end(),
                            [](const std::string& e) { return e.rfind("read", 0) == 0; }),
              1);
    if (x.status != ST_OK) break;
  }
  EXPECT_EQ(s.host.allocations, allocations);
}

TEST(DeliveryTest, UnknownSampleRateGivesZeroDurations) {
  Session s(adts_stream(20, AdtsFrameSpec{}));
  ASSERT_EQ(s.create(), ST_OK);
  s.parser->sampleRate = 0;
  s.enable();
  const auto samples = s.drain();
  ASSERT_FALSE(samples.empty());
  for (const Sample& x : samples) {
    EXPECT_EQ(x.timestamp, 0u);
    EXPECT_EQ(x.duration, 0u);
  }
}

TEST(DeliveryTest, DeliveryChecksItsPointers) {
  Session s(adts_stream(20, AdtsFrameSpec{}));
  ASSERT_EQ(s.create(), ST_OK);
  s.enable();
  uint32_t u = 0;
  uint8_t* b = nullptr;
  void* pv = nullptr;
  uint64_t t = 0;
  EXPECT_EQ(AACGetFileNextSample(s.parser, &u, &b, &pv, &u, &t, &t, nullptr), ST_BAD_PARAMETER);
  EXPECT_EQ(AACGetFileNextSample(s.parser, nullptr, &b, &pv, &u, &t, &t, &u), ST_BAD_PARAMETER);
  EXPECT_EQ(AACGetFileNextSample(nullptr, &u, &b, &pv, &u, &t, &t, &u), ST_BAD_PARAMETER);
  EXPECT_EQ(s.host.buffer_requests, 0u);
}

}  // namespace
}  // namespace aacp::test
