// What playback costs the host: no memory at all once the parser is open,
// a seek that is one seek call, and a duration scan whose only memory is
// the index itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "parser_fixture.h"
#include "support/adif_builder.h"

namespace aacp::test {
namespace {

constexpr uint64_t kMinuteBlockBytes = 60 * sizeof(uint64_t);
constexpr uint64_t kHourBlockBytes = 60 * sizeof(void*);

// 48 kHz frames of 384 bytes, 21333 us each.
AdtsFrameLayout Frame48() {
  AdtsFrameLayout layout;
  layout.samplingIndex = 3;
  layout.frameLength = 384;
  return layout;
}

bool IsRead(const std::string& entry) { return entry.rfind("read", 0) == 0; }

struct PlaybackCase {
  const char* name;
  Bytes file;
  bool scanFirst;  // ask for the track duration first: a complete index
};

TEST(AllocationTest, PlaybackAndSeekingAllocateNothing) {
  const Bytes large = AdtsStream(8388608 / 384 + 2, Frame48());
  const PlaybackCase cases[] = {
      {"indexed at opening", AdtsStream(2000, AdtsFrameLayout{}), false},
      {"proportional", large, false},
      {"indexed by the deferred scan", large, true},
  };
  for (const PlaybackCase& c : cases) {
    SCOPED_TRACE(c.name);
    Session s(c.file);
    ASSERT_EQ(s.Create(), ST_OK);
    if (c.scanFirst) s.TrackDuration();
    ASSERT_EQ(s.parser->indexReady, c.file.size() <= 8388608 || c.scanFirst ? 1u : 0u);
    s.Enable();
    const uint64_t duration = s.MovieDuration();
    const uint64_t allocations = s.host.allocations;
    const uint64_t frees = s.host.frees;

    ASSERT_EQ(s.Next().status, ST_OK);
    // Forwards, backwards, to the start and past the end.
    for (uint64_t t :
         {duration / 2, duration / 5, uint64_t{0}, duration - 1, duration * 2, duration / 3}) {
      s.host.ClearLog();
      uint64_t time = t;
      ASSERT_EQ(AACSeek(s.parser, 0, &time), ST_OK);
      // One seek call: no read, no tell.
      ASSERT_EQ(s.host.log.size(), 1u) << t;
      EXPECT_EQ(s.host.log[0].rfind("seek ", 0), 0u) << t;
      for (int i = 0; i < 3; ++i) (void)s.Next();
    }
    int32_t last = ST_OK;
    s.Drain(&last);
    EXPECT_EQ(last, ST_END_OF_STREAM);
    EXPECT_EQ(s.host.allocations, allocations);
    EXPECT_EQ(s.host.frees, frees);
  }
}

TEST(AllocationTest, DeferredScanAllocatesOnlyTheIndexInOnePass) {
  // 8000 Hz frames of 64 bytes last 128 ms each, so a file just over the
  // scan limit holds more than four hours: minute blocks and hour blocks.
  AdtsFrameLayout layout;
  layout.samplingIndex = 11;
  layout.frameLength = 64;
  const uint32_t frames = 8388608 / 64 + 1;
  Session s(AdtsStream(frames, layout));
  ASSERT_EQ(s.Create(), ST_OK);
  ASSERT_EQ(s.parser->indexReady, 0u);

  const uint64_t allocations = s.host.allocations;
  const size_t bytes = s.host.liveBytes();
  s.host.ClearLog();
  const uint64_t duration = s.TrackDuration();
  constexpr uint64_t kFrame8k = 128000;
  ASSERT_EQ(duration, frames * kFrame8k);

  // One entry for every second that a frame starts in.
  const uint64_t entries = (duration - kFrame8k) / 1000000 + 1;
  const uint64_t minutes = (entries + 59) / 60;
  const uint64_t hours = (entries + 3599) / 3600;
  ASSERT_GE(hours, 4u);
  EXPECT_EQ(s.host.allocations - allocations, minutes + hours);
  EXPECT_EQ(s.host.liveBytes() - bytes, minutes * kMinuteBlockBytes + hours * kHourBlockBytes);

  // Every byte is read once: the reads fill the window behind at most one
  // carried-over frame each.
  const auto reads = std::count_if(s.host.log.begin(), s.host.log.end(), IsRead);
  EXPECT_LE(static_cast<uint64_t>(reads), s.host.file.size() / (4096 - 64) + 2);
}

// Memory callbacks that note the size of every block over the test host's
// own; MemoryOps has no context, so the record is a global of the test.
struct BlockRecord {
  const MemoryOps* host = nullptr;
  std::map<void*, uint32_t> live;
  std::vector<uint32_t> released;  // sizes, in the order of release
};
BlockRecord* currentRecord = nullptr;

void* RecordBlock(void* block, uint32_t size) {
  if (block != nullptr) currentRecord->live[block] = size;
  return block;
}
void* RecordingCalloc(uint32_t count, uint32_t size) {
  return RecordBlock(currentRecord->host->calloc(count, size), count * size);
}
void* RecordingMalloc(uint32_t size) {
  return RecordBlock(currentRecord->host->malloc(size), size);
}
void RecordingFree(void* block) {
  auto it = currentRecord->live.find(block);
  if (it != currentRecord->live.end()) {
    currentRecord->released.push_back(it->second);
    currentRecord->live.erase(it);
  }
  currentRecord->host->free(block);
}

TEST(AllocationTest, OpeningBorrowsTheTagProbeEvenWithoutATag) {
  // The ID3 reader takes a 16 KiB buffer to look for an ID3v2 tag and 128
  // bytes for the ID3v1 block, and gives both back before the opening ends.
  Session s(AdtsStream(200, AdtsFrameLayout{}));
  BlockRecord record;
  record.host = s.host.memoryOps();
  currentRecord = &record;
  const MemoryOps recording = {RecordingCalloc, RecordingMalloc, RecordingFree, nullptr};
  ASSERT_EQ(AACCreateParser(0, s.host.streamOps(), &recording, s.host.bufferOps(), s.host.context(),
                            &s.parser),
            ST_OK);
  EXPECT_EQ(record.released, (std::vector<uint32_t>{128, 16384}));
  s.Destroy();
  currentRecord = nullptr;
}

TEST(AllocationTest, InstanceStaysNearFourKibibytes) {
  // The 4096-byte read window and a few hundred bytes of state. With every
  // allocation after the first refused, an ADIF stream (no index, and an ID3
  // parser whose failure never fails opening) is held by the instance record
  // alone, so the host's count shows what one opened stream costs at least.
  Bytes file = AdifHeaderBytes(AdifHeaderLayout{});
  file.resize(file.size() + 8192, 0x11);
  Session s(file);
  s.host.failAllocsFrom = 2;
  ASSERT_EQ(s.Create(), ST_OK);
  EXPECT_EQ(s.host.liveBlocks(), 1u);
  EXPECT_GE(s.host.liveBytes(), 4096u);
  EXPECT_LE(s.host.liveBytes(), 4096u + 512u);
}

}  // namespace
}  // namespace aacp::test
