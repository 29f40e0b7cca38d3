// How a file the plug-in refuses is named: a kind of frame only from frames
// in a row, never from one stray header in a picture, random bytes or
// damaged audio; and an empty file, a tag alone and a tag that runs past the
// end of the file each said for what they are.
#include "stream_kind.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "support/adts_builder.h"
#include "support/id3_builder.h"

namespace hostkit {
namespace {

using aacp::test::AdtsFrameLayout;
using aacp::test::Bytes;
using aacp::test::Concat;
using aacp::test::Junk;

// Bytes as compressed or damaged data looks: the same on every platform,
// since std::mt19937's output is fixed by the standard.
Bytes RandomBytes(uint32_t seed, size_t count) {
  std::mt19937 generator(seed);
  Bytes out(count);
  for (uint8_t& b : out) b = static_cast<uint8_t>(generator());
  return out;
}

constexpr char kNotAac[] = "not AAC: no ADTS or ADIF stream found";
constexpr char kTagOnly[] = "no audio data (the stream is empty after its tags)";

TEST(DescribeUnplayable, NamesAKindOnlyFromFramesInARow) {
  AdtsFrameLayout main;
  main.profile = 0;
  AdtsFrameLayout badRate;
  badRate.samplingIndex = 13;
  const Bytes lc = aacp::test::AdtsStream(6, AdtsFrameLayout{});  // 371-byte frames
  struct Case {
    const char* name;
    Bytes head;
    std::string description;
  };
  const Case cases[] = {
      {"MPEG-1 Layer III frames", aacp::test::Mp3Stream(5), "not AAC: MPEG-1 Layer III frames"},
      {"two of them that end the data", aacp::test::Mp3Stream(2),
       "not AAC: MPEG-1 Layer III frames"},
      {"MP3 frames behind junk", Concat({Junk(700), aacp::test::Mp3Stream(3)}),
       "not AAC: MPEG-1 Layer III frames"},
      {"two MP3 frames, then junk", Concat({aacp::test::Mp3Stream(2), Junk(900)}), kNotAac},
      {"Main profile frames", aacp::test::AdtsStream(3, main),
       "AAC Main profile frames; only AAC LC is played"},
      {"sampling index 13 frames", aacp::test::AdtsStream(3, badRate),
       "ADTS frames with sampling frequency index 13, which is out of range (0 to 11)"},
      // One stray header of another kind names nothing; the AAC LC frames
      // after it count.
      {"a stray Main header before LC frames",
       Concat({Junk(100), aacp::test::AdtsFrame(main), Junk(50), lc}),
       "damaged audio data: 521 bytes that are not AAC we can recognise before the first AAC "
       "LC frames"},
      {"a stray index 13 header before LC frames",
       Concat({aacp::test::AdtsFrame(badRate), Junk(29), lc}),
       "damaged audio data: 400 bytes that are not AAC we can recognise before the first AAC "
       "LC frames"},
      {"a stray MP3 header before LC frames", Concat({aacp::test::Mp3Stream(1), Junk(3), lc}),
       "damaged audio data: 420 bytes that are not AAC we can recognise before the first AAC "
       "LC frames"},
      // Two ADTS frames in a row are AAC, damaged, but no run.
      {"Main frames two at a time",
       Concat({aacp::test::AdtsStream(2, main), Junk(500), aacp::test::AdtsStream(2, main),
               Junk(500)}),
       "damaged audio data: AAC frame headers, but never 3 frames in a row"},
      {"LC frames from the first byte", lc, "AAC LC frames that the plug-in does not accept"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DescribeUnplayable(c.head), c.description);
  }
}

// Random bytes hold an MPEG or ADTS sync pattern every few kilobytes; none
// of them makes a run.
TEST(DescribeUnplayable, NamesNoKindInRandomBytes) {
  for (uint32_t seed = 1; seed <= 200; ++seed) {
    SCOPED_TRACE(seed);
    EXPECT_EQ(DescribeUnplayable(RandomBytes(seed, 5000)), kNotAac);
  }
}

// The whole-file form also knows the file's size and its leading tag.
TEST(DescribeUnplayable, TellsEmptyFilesTagsAndWhatFollowsThem) {
  const Bytes lc = aacp::test::AdtsStream(6, AdtsFrameLayout{});
  const Bytes frames =
      aacp::test::Id3Tag(3)
          .Text("TIT2", "Song")
          .Frame("APIC", aacp::test::ApicData("image/png", 3, {}, RandomBytes(7, 3000)))
          .Body();
  struct Case {
    const char* name;
    Bytes head;
    uint64_t tagSize;
    uint64_t fileSize;
    std::string description;
  };
  const Case cases[] = {
      {"an empty file", {}, 0, 0, "an empty file"},
      {"a tag alone", {}, 2000, 2000, kTagOnly},
      {"an ID3v1 tag alone", aacp::test::Id3v1Block(), 0, 128, kTagOnly},
      {"ID3v2 and ID3v1 tags alone", aacp::test::Id3v1Block(), 2000, 2128, kTagOnly},
      {"a tag that claims more than the file",
       {},
       268435465,
       985000,
       "an ID3v2 tag of 268435465 bytes in a file of 985000 bytes: the tag runs past the end "
       "of the file (cut off, or its size field is damaged)"},
      {"ID3v2 frames behind a tag of size 0", Concat({frames, lc}), 10,
       10 + frames.size() + lc.size(),
       "a damaged ID3v2 tag: its frames go on past the 10 bytes its size field gives"},
      // The plug-in skips only a tag it can read.
      {"LC frames right behind a tag", lc, 2000, 2000 + lc.size(),
       "an ID3v2 tag that the plug-in cannot read, in front of AAC LC frames"},
      {"junk behind a tag", Junk(5000), 2000, 7000,
       "damaged audio data after the ID3v2 tag: no AAC we can recognise"},
      {"random bytes behind a tag", RandomBytes(3, 5000), 2000, 7000,
       "damaged audio data after the ID3v2 tag: no AAC we can recognise"},
      {"junk without a tag", Junk(5000), 0, 5000, kNotAac},
      {"an MP3 behind a tag", aacp::test::Mp3Stream(4), 2000, 2000 + 4 * 417,
       "not AAC: MPEG-1 Layer III frames"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DescribeUnplayable(c.head, c.tagSize, c.fileSize), c.description);
  }
  // The head alone cannot tell that a tag came first.
  EXPECT_EQ(DescribeUnplayable(Concat({frames, lc})),
            "damaged audio data: " + std::to_string(frames.size()) +
                " bytes that are not AAC we can recognise before the first AAC LC frames");
  EXPECT_EQ(DescribeUnplayable({}), kTagOnly);
}

}  // namespace
}  // namespace hostkit
