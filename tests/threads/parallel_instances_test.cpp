// Distinct parser instances share nothing, so several threads may each run
// their own at the same time. This program is also built alone under
// ThreadSanitizer by the test command, which turns any shared state that
// creeps into the library into a reported race.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "parser_fixture.h"
#include "support/adif_builder.h"
#include "support/id3_builder.h"

namespace aacp::test {
namespace {

// What one whole session saw: properties, the title, every sample, a seek
// and the exported index.
struct Outcome {
  int32_t created = -99;
  uint32_t sampleRate = 0;
  uint64_t duration = 0;
  std::string title;
  std::vector<uint64_t> timestamps;
  Bytes delivered;
  int32_t seekStatus = -99;
  uint64_t afterSeek = 0;
  Bytes blob;

  bool operator==(const Outcome&) const = default;
};

// Runs on the calling thread with its own host: the test host's memory
// callbacks find their host through a thread-local pointer.
Outcome RunSession(const Bytes& file) {
  Outcome o;
  Session s(file);
  o.created = s.Create();
  if (o.created != ST_OK) return o;
  AACGetAudioSampleRate(s.parser, 0, &o.sampleRate);
  AACGetMovieDuration(s.parser, &o.duration);
  uint32_t type = 0, size = 0;
  const void* value = nullptr;
  if (AACGetMetaData(s.parser, MDID_TITLE, &type, &value, &size) == ST_OK && value != nullptr)
    o.title = static_cast<const char*>(value);
  AACEnableTrack(s.parser, 0, 1);
  for (const Sample& x : s.Drain()) {
    o.timestamps.push_back(x.timestamp);
    o.delivered.insert(o.delivered.end(), x.data.begin(), x.data.end());
  }
  uint64_t time = 0;
  o.seekStatus = AACSeek(s.parser, 0, &time);
  if (o.seekStatus == ST_OK) o.afterSeek = s.Next().timestamp;
  uint32_t blobSize = 0;
  if (AACExportIndex(s.parser, nullptr, &blobSize) == ST_OK) {
    o.blob.assign(blobSize, 0);
    AACExportIndex(s.parser, o.blob.data(), &blobSize);
  }
  return o;
}

TEST(ParallelInstancesTest, ThreadsRunningTheirOwnParsersSeeWhatOneThreadSees) {
  AdtsFrameLayout at48;
  at48.samplingIndex = 3;
  at48.frameLength = 384;
  const std::vector<Bytes> files = {
      AdtsStream(300, AdtsFrameLayout{}),
      Concat({Id3Tag(3).Text("TIT2", "Song").Build(), AdtsStream(200, at48)}),
      Concat({AdifHeaderBytes(AdifHeaderLayout{}), Junk(12000)}),
  };
  std::vector<Outcome> expected;
  for (const Bytes& f : files) expected.push_back(RunSession(f));
  ASSERT_EQ(expected[0].created, ST_OK);
  ASSERT_EQ(expected[1].title, "Song");
  ASSERT_FALSE(expected[0].blob.empty());
  ASSERT_EQ(expected[2].created, ST_OK);

  // Every thread runs every file a few times, starting at a different one,
  // so that different kinds of session overlap.
  constexpr size_t kThreads = 6;
  constexpr size_t kRounds = 10;
  std::vector<std::vector<Outcome>> seen(kThreads);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (size_t i = 0; i < kRounds * files.size(); ++i)
        seen[t].push_back(RunSession(files[(t + i) % files.size()]));
    });
  }
  for (std::thread& th : threads) th.join();

  for (size_t t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), kRounds * files.size());
    for (size_t i = 0; i < seen[t].size(); ++i)
      EXPECT_TRUE(seen[t][i] == expected[(t + i) % files.size()])
          << "thread " << t << ", run " << i;
  }
}

}  // namespace
}  // namespace aacp::test
