/*
 * Checks the lookup between byte offsets and times that is built from an index blob. Blob turns a
 * list of offsets, one per second, into such a blob, and EntryTime gives the time at which a
 * second's entry stands, so the tests know both sides of an entry in advance. Parse has to run
 * first: it takes the blob with the sample rate, the number of frames and the end offset of the
 * audio, and BytesAt and NanosAt then answer from it. A refused blob leaves the index empty.
 */
#include "byte_index.h"

#include <gtest/gtest.h>

#include <vector>

#include "seek_planner.h"
#include "timeline.h"

namespace {

using aacgst::ByteIndex;

// An index blob as the plug-in exports it, one entry per offset.
std::vector<uint8_t> Blob(const std::vector<uint64_t>& offsets) {
  // `offsets` must not be empty, or the subtraction wraps. The last second is split into hour,
  // minute and second: 61 offsets give last = 60, so minute 1, second 0 and two blocks of 60
  // entries.
  const uint64_t last = offsets.size() - 1;
  const uint32_t hour = static_cast<uint32_t>(last / 3600);
  const uint32_t minute = static_cast<uint32_t>(last % 3600 / 60);
  const uint32_t second = static_cast<uint32_t>(last % 60);
  const size_t blocks = 60 * hour + minute + 1;
  std::vector<uint8_t> blob(40 + 36 + 480 * blocks, 0);
  // Writes the least significant byte first, whatever the host's own byte order.
  auto put = [&](size_t at, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) blob[at + i] = static_cast<uint8_t>(value >> (8 * i));
  };
  put(40, hour, 4);
  put(44, minute, 4);
  put(48, second, 4);
  std::fill(blob.begin() + 76, blob.end(), 0xFF);
  for (size_t s = 0; s < offsets.size(); ++s) put(76 + 8 * s, offsets[s], 8);
  return blob;
}

// The raw time of the plug-in's index entry for whole second `s`.
uint64_t EntryTime(uint64_t s) {
  return aacgst::SamplesToNanos(aacgst::IndexFrame(s, 44100) * 1024, 44100);
}

TEST(ByteIndex, ExactAtTheEntriesAndInProportionBetween) {
  ByteIndex index;
  ASSERT_TRUE(index.Parse(Blob({100, 1100, 2100}), 44100, 150, 3000));
  for (uint64_t s = 0; s < 3; ++s) {
    SCOPED_TRACE(s);
    EXPECT_EQ(index.BytesAt(EntryTime(s)), 100 + 1000 * s);
    EXPECT_EQ(index.NanosAt(100 + 1000 * s), EntryTime(s));
  }
  const uint64_t middle = (EntryTime(1) + EntryTime(2)) / 2;
  EXPECT_NEAR(static_cast<double>(index.BytesAt(middle)), 1600.0, 1.0);
  // The last second runs to the end of the frames.
  const uint64_t end = aacgst::SamplesToNanos(150 * 1024, 44100);
  EXPECT_EQ(index.BytesAt(end), 3000u);
  EXPECT_EQ(index.NanosAt(3000), end);
  EXPECT_EQ(index.BytesAt(end * 2), 3000u);
  EXPECT_EQ(index.NanosAt(50), 0u);
}

TEST(ByteIndex, ReadsEveryMinuteBlock) {
  std::vector<uint64_t> offsets;
  for (uint64_t s = 0; s < 61; ++s) offsets.push_back(1000 + 500 * s);
  ByteIndex index;
  ASSERT_TRUE(index.Parse(Blob(offsets), 44100, 61 * 44, 1000 + 500 * 61));
  EXPECT_EQ(index.NanosAt(1000 + 500 * 60), EntryTime(60));
}

TEST(ByteIndex, RefusesWhatIsNoIndexBlob) {
  std::vector<uint8_t> good = Blob({100, 1100});
  struct Case {
    const char* name;
    std::vector<uint8_t> blob;
  };
  std::vector<uint8_t> format = good, size = good, minute = good;
  format[0] = 1;
  size.pop_back();
  minute[44] = 60;
  const Case cases[] = {
      {"format word", format}, {"size", size}, {"minute 60", minute}, {"empty", {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ByteIndex index;
    EXPECT_FALSE(index.Parse(c.blob, 44100, 100, 5000));
    EXPECT_TRUE(index.Empty());
  }
}

}  // namespace
