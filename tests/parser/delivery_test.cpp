/*
 * Plays streams built in memory through a Session and compares the samples that come out with the
 * frames that went in: their bytes, timestamps and durations, also after a refused buffer or a
 * failed read. Where a test holds a Session, Create must succeed and Enable must follow before
 * Next or Drain is called. Faults are set on s.host between calls, so one parser meets both the
 * failure and the retry.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "parser_fixture.h"

namespace aacp::test {
namespace {

TEST(DeliveryTest, SamplesAreTheWholeFramesOfOneWindow) {
  const Bytes audio = AdtsStream(100, AdtsFrameLayout{});  // 371-byte frames at 44100 Hz
  Session s(audio);
  ASSERT_EQ(s.Create(), ST_OK);
  s.Enable();
  Sample first = s.Next();
  ASSERT_EQ(first.status, ST_OK);
  // The window is 4096 bytes: 11 frames take 4081, and a twelfth would end at 4452. The eleventh
  // is accepted because the 15 bytes behind it already show the next sync word.
  EXPECT_EQ(first.data.size(), 11u * 371);
  EXPECT_EQ(first.timestamp, 0u);
  EXPECT_EQ(first.duration, 11 * kFrame44);
  EXPECT_EQ(first.track, 0u);
  EXPECT_EQ(first.flags, 1u);
  EXPECT_EQ(first.privateValue, s.host.lastPrivate);

  // The 15 bytes left in the first window begin the second sample.
  Sample second = s.Next();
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
  // No sync word follows the final frame in either case, so the end of the audio data has to
  // confirm it instead.
  const Case cases[] = {{"end of file", {}}, {"ID3v1 block", Id3v1Block()}};
  const Bytes audio = AdtsStream(100, AdtsFrameLayout{});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectDelivers(Concat({audio, c.tail}), audio);
  }
}

TEST(DeliveryTest, TruncatedFinalFrameIsNotDelivered) {
  const Bytes audio = AdtsStream(30, AdtsFrameLayout{});
  // The cut leaves 271 of the 371 bytes of the thirtieth frame, so 29 whole frames remain.
  ExpectDelivers(Bytes(audio.begin(), audio.end() - 100),
                 Bytes(audio.begin(), audio.begin() + 29 * kFrameBytes));
}

TEST(DeliveryTest, JunkBeforeAndBetweenFramesIsSkipped) {
  const Bytes a = AdtsStream(5, AdtsFrameLayout{});
  const Bytes b = AdtsStream(5, AdtsFrameLayout{});
  Session s(Concat({Junk(3), a, Junk(50, 0x33), b}));
  ASSERT_EQ(s.Create(), ST_OK);
  s.Enable();
  const auto samples = s.Drain();
  ASSERT_FALSE(samples.empty());
  EXPECT_EQ(samples[0].data[0], 0xFF);
  // A frame is accepted only with the next sync word right behind it: the
  // frame in front of the junk is dropped, the junk is skipped.
  EXPECT_EQ(Joined(samples), Concat({Bytes(a.begin(), a.end() - 371), b}));
}

TEST(DeliveryTest, RefusedBufferLosesNoFrame) {
  const Bytes audio = AdtsStream(40, AdtsFrameLayout{});
  struct Case {
    const char* name;
    bool refuse;
    uint32_t grant;
  };
  for (const Case& c : {Case{"null buffer", true, 4096}, Case{"short grant", false, 4095}}) {
    SCOPED_TRACE(c.name);
    Session s(audio);
    ASSERT_EQ(s.Create(), ST_OK);
    s.Enable();
    ASSERT_EQ(s.Next().status, ST_OK);
    s.host.refuseBuffers = c.refuse;
    s.host.grant = c.grant;
    EXPECT_EQ(s.Next().status, ST_NO_MEMORY);
    EXPECT_EQ(s.host.delivered.size(), 0u);
    if (!c.refuse) {
      // A short buffer was still handed over and must go back under its own private value; a null
      // one leaves nothing to release.
      EXPECT_EQ(s.host.lastReleasedPrivate, s.host.lastPrivate);
    }
    s.host.refuseBuffers = false;
    s.host.grant = 4096;
    Sample next = s.Next();
    ASSERT_EQ(next.status, ST_OK);
    // The refused call moved neither the clock nor the place in the stream: the next sample is the
    // one that was due, from frame 11 on.
    EXPECT_EQ(next.timestamp, 11 * kFrame44);
    EXPECT_EQ(Bytes(next.data.begin(), next.data.begin() + 371),
              Bytes(audio.begin() + 11 * 371, audio.begin() + 12 * 371));
    int32_t last = 0;
    const auto rest = s.Drain(&last);
    EXPECT_EQ(last, ST_END_OF_STREAM);
    EXPECT_EQ(next.data.size() + Joined(rest).size(), audio.size() - 11 * 371);
  }
}

TEST(DeliveryTest, ReadErrorIsReportedAndRetried) {
  const Bytes audio = AdtsStream(40, AdtsFrameLayout{});
  Session s(audio);
  ASSERT_EQ(s.Create(), ST_OK);
  s.Enable();
  ASSERT_EQ(s.Next().status, ST_OK);
  // Only the very next read fails, so the later calls need no reset of the host.
  s.host.failReadAt = s.host.reads + 1;
  EXPECT_EQ(s.Next().status, ST_IO_ERROR);
  EXPECT_EQ(s.host.delivered.size(), 0u);
  int32_t last = 0;
  const auto rest = s.Drain(&last);
  EXPECT_EQ(last, ST_END_OF_STREAM);
  EXPECT_EQ(11u * 371 + Joined(rest).size(), audio.size());
}

TEST(DeliveryTest, EachCallMakesAtMostOneTellAndOneReadAndNoAllocation) {
  Session s(AdtsStream(200, AdtsFrameLayout{}));
  ASSERT_EQ(s.Create(), ST_OK);
  s.Enable();
  // Taken after opening, whose own allocations do not count against delivery.
  const uint64_t allocations = s.host.allocations;
  for (;;) {
    s.host.ClearLog();
    const Sample x = s.Next();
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
  Session s(AdtsStream(20, AdtsFrameLayout{}));
  ASSERT_EQ(s.Create(), ST_OK);
  // Overwritten after Create, since the stream itself carries a valid rate; frames must still come
  // out when no time can be computed for them.
  s.parser->sampleRate = 0;
  s.Enable();
  const auto samples = s.Drain();
  ASSERT_FALSE(samples.empty());
  for (const Sample& x : samples) {
    EXPECT_EQ(x.timestamp, 0u);
    EXPECT_EQ(x.duration, 0u);
  }
}

TEST(DeliveryTest, DeliveryChecksItsPointers) {
  Session s(AdtsStream(20, AdtsFrameLayout{}));
  ASSERT_EQ(s.Create(), ST_OK);
  s.Enable();
  uint32_t u = 0;
  uint8_t* b = nullptr;
  void* pv = nullptr;
  uint64_t t = 0;
  EXPECT_EQ(AACGetFileNextSample(s.parser, &u, &b, &pv, &u, &t, &t, nullptr), ST_BAD_PARAMETER);
  EXPECT_EQ(AACGetFileNextSample(s.parser, nullptr, &b, &pv, &u, &t, &t, &u), ST_BAD_PARAMETER);
  EXPECT_EQ(AACGetFileNextSample(nullptr, &u, &b, &pv, &u, &t, &t, &u), ST_BAD_PARAMETER);
  // The pointers are checked before the host is asked for a buffer, so a refused call leaves none
  // to give back.
  EXPECT_EQ(s.host.bufferRequests, 0u);
}

}  // namespace
}  // namespace aacp::test
