#include <gtest/gtest.h>

#include <algorithm>
#include <span>

#include "parser_fixture.h"

namespace aacp::test {
namespace {

Bytes SmallStream(uint32_t frames = 40) { return AdtsStream(frames, AdtsFrameLayout{}); }

TEST(CreationTest, NullArgumentsAreRefusedWithoutAnyCallback) {
  TestHost host(SmallStream());
  AacParser* p = nullptr;
  const StreamOps* s = host.streamOps();
  const MemoryOps* m = host.memoryOps();
  const BufferOps* b = host.bufferOps();
  EXPECT_EQ(AACCreateParser(0, nullptr, m, b, nullptr, &p), ST_BAD_PARAMETER);
  EXPECT_EQ(AACCreateParser(0, s, nullptr, b, nullptr, &p), ST_BAD_PARAMETER);
  EXPECT_EQ(AACCreateParser(0, s, m, nullptr, nullptr, &p), ST_BAD_PARAMETER);
  EXPECT_EQ(AACCreateParser(0, s, m, b, nullptr, nullptr), ST_BAD_PARAMETER);
  StreamOps noRead = *s;
  noRead.read = nullptr;
  EXPECT_EQ(AACCreateParser(0, &noRead, m, b, nullptr, &p), ST_BAD_PARAMETER);
  EXPECT_TRUE(host.log.empty());
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(AACDeleteParser(nullptr), ST_BAD_PARAMETER);
}

TEST(CreationTest, FailedRecordAllocationMakesNoOtherCallback) {
  Session s(SmallStream());
  s.host.failAllocAt = 1;
  EXPECT_EQ(s.Create(), ST_NO_MEMORY);
  EXPECT_EQ(s.parser, nullptr);
  EXPECT_EQ(s.host.log, (std::vector<std::string>{"calloc"}));
}

TEST(CreationTest, FailedOpenReleasesTheRecordWithoutClose) {
  Session s(SmallStream());
  s.host.failOpen = true;
  AacParser* sentinel = reinterpret_cast<AacParser*>(0x1);
  s.parser = sentinel;
  EXPECT_EQ(s.Create(), ST_IO_ERROR);
  EXPECT_EQ(s.parser, sentinel);
  s.parser = nullptr;
  EXPECT_EQ(s.host.closeCount, 0);
  EXPECT_EQ(s.host.log, (std::vector<std::string>{"calloc", "open", "free"}));
}

struct Refusal {
  const char* name;
  Bytes file;
  int32_t status;
};

// Each file fails creation with its status, hands out no parser and closes
// the stream it opened.
void ExpectRefused(std::span<const Refusal> cases) {
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    Session s(c.file);
    EXPECT_EQ(s.Create(), c.status);
    EXPECT_EQ(s.parser, nullptr);
    EXPECT_EQ(s.host.closeCount, 1);
  }
}

TEST(CreationTest, UnrecognisedOrUnreadableDataFailsAndClosesTheStream) {
  const Refusal cases[] = {
      {"empty file", {}, ST_ERROR},
      {"text", Bytes(5000, 'a'), ST_ERROR},
      {"only junk", Junk(3000), ST_ERROR},
      {"ADIF-like prefix", Bytes{'A', 'D', 'I', 'X', 0, 0, 0, 0, 0, 0}, ST_ERROR},
  };
  ExpectRefused(cases);
}

// Files that begin with twelve one bits, so they are taken for ADTS at
// once, but hold no frame the plug-in can play.
TEST(CreationTest, AdtsStreamWithoutAPlayableFrameDoesNotOpen) {
  auto frames = [](uint32_t profile, uint32_t samplingIndex) {
    AdtsFrameLayout layout;
    layout.profile = profile;
    layout.samplingIndex = samplingIndex;
    return AdtsStream(60, layout);
  };
  // Above the full-scan limit only the three sampled blocks are looked at.
  auto large = [](const Bytes& pattern) {
    Bytes file;
    while (file.size() <= kFullScanLimit) file.insert(file.end(), pattern.begin(), pattern.end());
    return file;
  };
  const Refusal cases[] = {
      {"MP3 frames", Mp3Stream(60), ST_ERROR},
      {"AAC Main", frames(0, 4), ST_ERROR},
      {"AAC SSR", frames(2, 4), ST_ERROR},
      {"AAC LTP", frames(3, 4), ST_ERROR},
      {"sampling index 12", frames(1, 12), ST_ERROR},
      {"sampling index 15", frames(1, 15), ST_ERROR},
      {"MP3 behind an ID3v2 tag", Concat({Id3v2PaddingTag(300), Mp3Stream(60)}), ST_ERROR},
      {"large MP3 file", large(Mp3Stream(50)), ST_ERROR},
      {"large AAC Main file", large(frames(0, 3)), ST_ERROR},
  };
  ExpectRefused(cases);
  // One AAC LC frame pair in a sampled block is enough for a large file.
  Bytes mixed = large(frames(0, 3));
  const Bytes lc = AdtsStream(3, AdtsFrameLayout{});
  std::copy(lc.begin(), lc.end(), mixed.begin() + mixed.size() / 2 + 100);
  Session s(mixed);
  EXPECT_EQ(s.Create(), ST_OK);
}

TEST(CreationTest, ReadErrorDuringTheOpeningIsAnIoError) {
  const Bytes small = AdtsStream(200, AdtsFrameLayout{});  // 74200 bytes, scanned
  AdtsFrameLayout layout;
  layout.samplingIndex = 3;
  layout.frameLength = 384;
  Bytes large = AdtsStream(9000000 / 384 + 1, layout);  // sampled
  large.resize(9000000);
  // Each case fails one read of the opening, picked by the file offset it
  // begins at in a clean opening (`skip` earlier reads at the same offset);
  // kLastWindow picks the last read that begins before the end of the file.
  constexpr uint64_t kLastWindow = UINT64_MAX;
  struct Case {
    const char* name;
    const Bytes& file;
    uint64_t at;
    int skip;
    int32_t status;
  };
  const Case cases[] = {
      {"first block", small, 0, 1, ST_IO_ERROR},  // after the ID3v2 header's read
      {"end of the file, where trailing tags are looked for", small, small.size() - 160, 0,
       ST_IO_ERROR},
      {"scan, second window", small, 4096, 0, ST_IO_ERROR},
      {"scan, last window", small, kLastWindow, 0, ST_IO_ERROR},
      {"large file, end of the file", large, large.size() - 160, 0, ST_IO_ERROR},
      // The sampling forms an estimate from the blocks it could read.
      {"sampling, middle block", large, 4500000, 0, ST_OK},
  };
  for (const Case& c : cases) {
    uint64_t number = 0;
    {
      Session clean(c.file);
      ASSERT_EQ(clean.Create(), ST_OK);
      const auto& at = clean.host.readPositions;
      uint64_t want = c.at;
      if (want == kLastWindow)
        for (uint64_t p : at) want = p < c.file.size() ? p : want;
      for (int skip = c.skip; number < at.size(); ++number)
        if (at[number] == want && skip-- == 0) break;
      ASSERT_LT(number, at.size()) << c.name << ": no such read";
      ++number;
    }
    // The read fails, or answers more than it was asked.
    for (uint32_t excess : {0u, 4096u}) {
      SCOPED_TRACE(std::string(c.name) + (excess != 0 ? ", count too large" : ", read fails"));
      Session s(c.file);
      if (excess == 0) s.host.failReadAt = number;
      s.host.longReadAt = excess == 0 ? 0 : number;
      s.host.longReadExcess = excess;
      EXPECT_EQ(s.Create(), c.status);
      EXPECT_EQ(s.parser != nullptr, c.status == ST_OK);
      EXPECT_EQ(s.host.closeCount, c.status == ST_OK ? 0 : 1);
    }
  }
}

TEST(CreationTest, FailedFirstReadIsAnIoError) {
  Session s(SmallStream());
  // Let the ID3 parser read its header; fail the first read of audio data.
  s.host.failReadsFrom = 1;
  EXPECT_EQ(s.Create(), ST_IO_ERROR);
  EXPECT_EQ(s.host.closeCount, 1);
}

TEST(CreationTest, FailedIndexAllocationFailsTheCreation) {
  // Find the allocation that creates the index table: the one after which the
  // scan starts reading. Failing every allocation number in turn must give
  // ST_OK or ST_NO_MEMORY and never leak.
  Bytes file = SmallStream();
  bool sawNoMemory = false;
  for (uint64_t n = 1; n < 40; ++n) {
    SCOPED_TRACE(n);
    Session s(file);
    s.host.failAllocAt = n;
    const int32_t status = s.Create();
    ASSERT_TRUE(status == ST_OK || status == ST_NO_MEMORY) << status;
    sawNoMemory |= status == ST_NO_MEMORY;
    if (s.host.allocations < n) break;
  }
  EXPECT_TRUE(sawNoMemory);
}

TEST(CreationTest, OpensPositionedAtTheAudioWithTheTrackDisabled) {
  Session s(SmallStream());
  ASSERT_EQ(s.Create(), ST_OK);
  ASSERT_NE(s.parser, nullptr);
  EXPECT_EQ(s.parser->nextTimestamp, 0u);
  EXPECT_EQ(s.parser->bufferFill, 0u);
  EXPECT_EQ(s.parser->carryBytes, 0u);
  EXPECT_EQ(s.host.position, 0u);
  EXPECT_EQ(s.host.openCount, 1);
  EXPECT_EQ(s.Next().status, ST_TRACK_DISABLED);
  EXPECT_EQ(s.host.bufferRequests, 0u);
  // The callbacks of the opening: the record, the stream and its size first;
  // the stream is left at the start of the audio data last.
  const auto& log = s.host.log;
  ASSERT_GE(log.size(), 4u);
  EXPECT_EQ(log[0], "calloc");
  EXPECT_EQ(log[1], "open");
  EXPECT_EQ(log[2], "size");
  EXPECT_EQ(log.back(), "seek 0 0");
}

TEST(CreationTest, DeletionReleasesIndexThenId3ParserThenStreamThenRecord) {
  Session s(SmallStream());
  ASSERT_EQ(s.Create(), ST_OK);
  s.host.ClearLog();
  s.Destroy();
  const auto& log = s.host.log;
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2], "close");
  EXPECT_EQ(log.back(), "free");
  EXPECT_EQ(std::count(log.begin(), log.end(), "close"), 1);
  // Nothing but frees and the one close.
  for (const std::string& e : log) EXPECT_TRUE(e == "free" || e == "close") << e;
  EXPECT_EQ(s.host.liveBlocks(), 0u);
}

TEST(CreationTest, LeadingTagMovesTheStartOfAudioData) {
  const Bytes audio = SmallStream();
  Session s(Concat({Id3v2PaddingTag(1000), audio}));
  ASSERT_EQ(s.Create(), ST_OK);
  EXPECT_EQ(s.parser->dataStart, 1000u);
  EXPECT_EQ(s.host.position, 1000u);
  s.Enable();
  int32_t last = 0;
  const auto samples = s.Drain(&last);
  EXPECT_EQ(last, ST_END_OF_STREAM);
  EXPECT_EQ(Joined(samples), audio);
}

TEST(CreationTest, JunkBeforeTheFirstFrameMovesTheStartOfAudioData) {
  const Bytes audio = SmallStream();
  Session s(Concat({Id3v2PaddingTag(100), Junk(5), audio}));
  ASSERT_EQ(s.Create(), ST_OK);
  EXPECT_EQ(s.parser->dataStart, 105u);
  s.Enable();
  const auto samples = s.Drain();
  ASSERT_FALSE(samples.empty());
  EXPECT_EQ(samples[0].data[0], 0xFF);
  EXPECT_EQ(Joined(samples), audio);
}

}  // namespace
}  // namespace aacp::test
