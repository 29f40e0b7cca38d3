// Tags that real files carry behind and between their frames: the frame in
// front of a tag is delivered and counted like any other, and the tag's own
// bytes never come out as audio.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parser_fixture.h"
#include "support/id3_builder.h"
#include "support/trailer_builder.h"

namespace aacp::test {
namespace {

constexpr uint32_t kFrameBytes = 371;  // AdtsFrameSpec{}: 44100 Hz

struct Case {
  std::string name;
  Bytes file;
  Bytes expected;  // every byte delivery must give, in order
};

void ExpectDelivers(const Case& c) {
  SCOPED_TRACE(c.name);
  expect_delivers(c.file, c.expected);
}

Bytes appended_id3v2(uint8_t major) {
  return Id3Tag(major).text("TIT2", "Appended").padding(30).build();
}

TEST(TagsAroundFramesTest, FrameInFrontOfATrailingTagIsDelivered) {
  const Bytes audio = adts_stream(100, AdtsFrameSpec{});
  const Bytes v1 = id3v1_block();
  Id3v1Fields fields;
  fields.title = "Song";
  const std::vector<Case> cases = {
      {"APEv2 with header", concat({audio, apev2_tag(true)}), audio},
      {"APEv2 without header", concat({audio, apev2_tag(false)}), audio},
      {"APEv2 with header, ID3v1", concat({audio, apev2_tag(true), v1}), audio},
      {"APEv2 without header, ID3v1", concat({audio, apev2_tag(false), v1}), audio},
      // Larger than the read window: the frame in front of it lies in an
      // earlier window than the footer.
      {"APEv2 of 20 KB, ID3v1", concat({audio, apev2_tag(true, 20000), v1}), audio},
      {"Lyrics3 v2, ID3v1", concat({audio, lyrics3v2_block(), v1}), audio},
      {"ID3v2.4 with footer", concat({audio, with_id3v2_footer(appended_id3v2(4))}), audio},
      {"ID3v2.4 with footer, ID3v1",
       concat({audio, with_id3v2_footer(appended_id3v2(4)), id3v1_tag(fields)}), audio},
      {"ID3v2.3 reaching the end", concat({audio, appended_id3v2(3)}), audio},
      {"ID3v2.3 reaching the ID3v1 block", concat({audio, appended_id3v2(3), v1}), audio},
  };
  for (const Case& c : cases) ExpectDelivers(c);
}

TEST(TagsAroundFramesTest, Id3v2TagBetweenFramesIsSkippedWhole) {
  const Bytes a = adts_stream(30, AdtsFrameSpec{});
  const Bytes b = adts_stream(30, AdtsFrameSpec{}, [](uint32_t, AdtsFrameSpec& f) { f.fill = 9; });
  // A tag whose body holds ADTS frames: searched, they would come out.
  const Bytes framesInside =
      Id3Tag(4).frame("PRIV", concat({latin1("owner"), Bytes{0}, adts_stream(4, AdtsFrameSpec{})}))
          .build();
  const Bytes large = Id3Tag(3).text("TIT2", "Segment").padding(10000).build();
  const std::vector<Case> cases = {
      {"small tag", concat({a, Id3Tag(3).text("TIT2", "Next").build(), b}), concat({a, b})},
      {"tag holding frames", concat({a, framesInside, b}), concat({a, b})},
      {"tag larger than the window", concat({a, large, b}), concat({a, b})},
      {"ID3v2.4 tag with footer", concat({a, with_id3v2_footer(appended_id3v2(4)), b}),
       concat({a, b})},
      {"two tags in a row", concat({a, large, appended_id3v2(3), b}), concat({a, b})},
  };
  for (const Case& c : cases) ExpectDelivers(c);
}

TEST(TagsAroundFramesTest, AnythingElseBehindAFrameKeepsTheSyncRule) {
  // A frame is accepted only with the next sync word, a valid ID3v2 header
  // or the end of the audio data right behind it.
  const Bytes a = adts_stream(30, AdtsFrameSpec{});
  const Bytes b = adts_stream(30, AdtsFrameSpec{});
  const Bytes aShort(a.begin(), a.end() - kFrameBytes);
  Bytes badVersion = appended_id3v2(3);
  badVersion[3] = 5;
  Bytes notSynchsafe = appended_id3v2(3);
  notSynchsafe[8] = 0x80;
  const Bytes audio = adts_stream(100, AdtsFrameSpec{});
  const Bytes audioShort(audio.begin(), audio.end() - kFrameBytes);
  const std::vector<Case> cases = {
      {"one stray byte", concat({a, Bytes{0x00}, b}), concat({aShort, b})},
      {"ID3 header of version 5", concat({a, badVersion, b}), concat({aShort, b})},
      {"ID3 size not synchsafe", concat({a, notSynchsafe, b}), concat({aShort, b})},
      {"junk at the end", concat({audio, junk(50)}), audioShort},
      {"APEv2 footer claiming more than the file", concat({audio, apev2_tag(false, 20, 1u << 30)}),
       audioShort},
      {"Lyrics3 v2 without ID3v1", concat({audio, lyrics3v2_block()}), audioShort},
  };
  for (const Case& c : cases) ExpectDelivers(c);
}

TEST(TagsAroundFramesTest, ScanIndexesTheFramesBehindATag) {
  // 30 frames, a 10 KB tag, 80 frames: the entries of seconds 1 and 2
  // (frames 44 and 87) point at frames behind the tag, not into it.
  const Bytes a = adts_stream(30, AdtsFrameSpec{});
  const Bytes tag = Id3Tag(3).padding(10000).build();
  const Bytes b = adts_stream(80, AdtsFrameSpec{});
  Session s(concat({a, tag, b}));
  ASSERT_EQ(s.create(), ST_OK);
  EXPECT_EQ(s.parser->exactDuration, 110 * kFrame44);
  for (uint32_t second = 1; second <= 2; ++second) {
    uint64_t offset = 0;
    ASSERT_EQ(AudioIndexTableGetItem(s.parser->index, second, &offset), ST_OK);
    const uint64_t frame = (second * 1000000 + kFrame44 - 1) / kFrame44;
    EXPECT_EQ(offset, a.size() + tag.size() + (frame - 30) * kFrameBytes) << second;
  }
}

}  // namespace
}  // namespace aacp::test
