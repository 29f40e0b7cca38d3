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

Bytes AppendedId3v2(uint8_t major) {
  return Id3Tag(major).Text("TIT2", "Appended").Padding(30).Build();
}

TEST(TagsAroundFramesTest, FrameInFrontOfATrailingTagIsDelivered) {
  const Bytes audio = AdtsStream(100, AdtsFrameLayout{});
  const Bytes v1 = Id3v1Block();
  Id3v1Fields fields;
  fields.title = "Song";
  const std::vector<DeliveryCase> cases = {
      {"APEv2 with header", Concat({audio, Apev2Tag(true)}), audio},
      {"APEv2 without header", Concat({audio, Apev2Tag(false)}), audio},
      {"APEv2 with header, ID3v1", Concat({audio, Apev2Tag(true), v1}), audio},
      {"APEv2 without header, ID3v1", Concat({audio, Apev2Tag(false), v1}), audio},
      // Larger than the read window: the frame in front of it lies in an
      // earlier window than the footer.
      {"APEv2 of 20 KB, ID3v1", Concat({audio, Apev2Tag(true, 20000), v1}), audio},
      {"Lyrics3 v2, ID3v1", Concat({audio, Lyrics3v2Block(), v1}), audio},
      {"ID3v2.4 with footer", Concat({audio, WithId3v2Footer(AppendedId3v2(4))}), audio},
      {"ID3v2.4 with footer, ID3v1",
       Concat({audio, WithId3v2Footer(AppendedId3v2(4)), Id3v1Tag(fields)}), audio},
      {"ID3v2.3 reaching the end", Concat({audio, AppendedId3v2(3)}), audio},
      {"ID3v2.3 reaching the ID3v1 block", Concat({audio, AppendedId3v2(3), v1}), audio},
  };
  for (const DeliveryCase& c : cases) ExpectDelivers(c);
}

TEST(TagsAroundFramesTest, Id3v2TagBetweenFramesIsSkippedWhole) {
  const Bytes a = AdtsStream(30, AdtsFrameLayout{});
  const Bytes b =
      AdtsStream(30, AdtsFrameLayout{}, [](uint32_t, AdtsFrameLayout& f) { f.fill = 9; });
  // A tag whose body holds ADTS frames: searched, they would come out.
  const Bytes framesInside =
      Id3Tag(4)
          .Frame("PRIV", Concat({Latin1("owner"), Bytes{0}, AdtsStream(4, AdtsFrameLayout{})}))
          .Build();
  const Bytes large = Id3Tag(3).Text("TIT2", "Segment").Padding(10000).Build();
  const std::vector<DeliveryCase> cases = {
      {"small tag", Concat({a, Id3Tag(3).Text("TIT2", "Next").Build(), b}), Concat({a, b})},
      {"tag holding frames", Concat({a, framesInside, b}), Concat({a, b})},
      {"tag larger than the window", Concat({a, large, b}), Concat({a, b})},
      {"ID3v2.4 tag with footer", Concat({a, WithId3v2Footer(AppendedId3v2(4)), b}),
       Concat({a, b})},
      {"two tags in a row", Concat({a, large, AppendedId3v2(3), b}), Concat({a, b})},
  };
  for (const DeliveryCase& c : cases) ExpectDelivers(c);
}

TEST(TagsAroundFramesTest, AnythingElseBehindAFrameKeepsTheSyncRule) {
  // A frame is accepted only with the next sync word, a valid ID3v2 header
  // or the end of the audio data right behind it.
  const Bytes a = AdtsStream(30, AdtsFrameLayout{});
  const Bytes b = AdtsStream(30, AdtsFrameLayout{});
  const Bytes aShort(a.begin(), a.end() - kFrameBytes);
  Bytes badVersion = AppendedId3v2(3);
  badVersion[3] = 5;
  Bytes notSynchsafe = AppendedId3v2(3);
  notSynchsafe[8] = 0x80;
  const Bytes audio = AdtsStream(100, AdtsFrameLayout{});
  const Bytes audioShort(audio.begin(), audio.end() - kFrameBytes);
  const std::vector<DeliveryCase> cases = {
      {"one stray byte", Concat({a, Bytes{0x00}, b}), Concat({aShort, b})},
      {"ID3 header of version 5", Concat({a, badVersion, b}), Concat({aShort, b})},
      {"ID3 size not synchsafe", Concat({a, notSynchsafe, b}), Concat({aShort, b})},
      {"junk at the end", Concat({audio, Junk(50)}), audioShort},
      {"APEv2 footer claiming more than the file", Concat({audio, Apev2Tag(false, 20, 1u << 30)}),
       audioShort},
      {"Lyrics3 v2 without ID3v1", Concat({audio, Lyrics3v2Block()}), audioShort},
  };
  for (const DeliveryCase& c : cases) ExpectDelivers(c);
}

TEST(TagsAroundFramesTest, ScanIndexesTheFramesBehindATag) {
  // 30 frames, a 10 KB tag, 80 frames: the entries of seconds 1 and 2
  // (frames 44 and 87) point at frames behind the tag, not into it.
  const Bytes a = AdtsStream(30, AdtsFrameLayout{});
  const Bytes tag = Id3Tag(3).Padding(10000).Build();
  const Bytes b = AdtsStream(80, AdtsFrameLayout{});
  Session s(Concat({a, tag, b}));
  ASSERT_EQ(s.Create(), ST_OK);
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
