// Tags whose body is larger than the 3 MiB ever buffered, as a large cover
// makes them: loaded frame by frame, each frame that does not fit left out,
// the others kept exactly as a tag of only those frames would load.
#include "id3/oversized_tag.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "id3/frame_iterator.h"
#include "id3/opened_tag.h"
#include "support/id3_builder.h"

namespace aacp::test {
namespace {

constexpr uint32_t kCoverBytes = 3300000;  // a 3000x3000 PNG cover

Bytes Cover(uint32_t bytes = kCoverBytes) { return Junk(bytes, 0x42); }

Bytes Gapless() {
  return CommentData(kLatin1, "eng", Latin1("iTunSMPB"),
                     Latin1(" 00000000 00000840 000001CA 00000000003F1A06"));
}

// The tag, audio-like bytes and an ID3v1 block, which is read only when
// the leading tag is refused.
Bytes FileWith(const Bytes& tag) {
  return Concat({tag, Junk(2000), Id3v1Tag({.title = "Version one", .track = 1})});
}

// The identifiers a walk over the loaded tag finds, in order.
std::vector<std::string> FrameIds(ID3Parser* parser) {
  std::vector<std::string> ids;
  FrameIterator it;
  for (IteratorInit(&it, parser, nullptr); !Miss(&it); IteratorNext(&it)) {
    char* id = nullptr;
    FetchFrameID(&it, &id);
    ids.emplace_back(id == nullptr ? "?" : id);
    if (id != nullptr) parser->core.memory.free(id);
  }
  IteratorExit(&it);
  return ids;
}

// ID3v2.3 with a cover between the texts and the gapless comment, as a
// tagger writes it; and the same tag without the cover.
Id3Tag CoverInTheMiddle(bool withCover) {
  Id3Tag tag(3);
  tag.Text("TIT2", "Title").Text("TPE1", "Artist");
  if (withCover) tag.Frame("APIC", ApicData("image/png", 3, {}, Cover()));
  tag.Text("TALB", "Album").Frame("COMM", Gapless());
  return tag;
}

TEST(OversizedTag, KeepsTheFramesThatFitAsATagOfThemAlone) {
  Id3Frame cleaned{.id = "TIT2",
                   .data = TextData(kLatin1, {'A', 0xFF, 0x00, 'B'}),
                   .unsync = true,
                   .dataLength = true};
  const uint32_t twoMiB = 2u << 20;
  struct Case {
    const char* name;
    Id3Tag tag;
    Id3Tag kept;  // the frames that fit, and no padding
  };
  const Case cases[] = {
      {"ID3v2.3, a cover between texts and the gapless comment", CoverInTheMiddle(true).Padding(64),
       CoverInTheMiddle(false)},
      {"ID3v2.4, extended header, frames cleaned up after loading",
       Id3Tag(4)
           .ExtendedHeader()
           .Frame(cleaned)
           .Frame("APIC", ApicData("image/png", 3, {}, Cover()))
           .Text("TPE1", "Artist", kUtf8)
           .Padding(10),
       Id3Tag(4).ExtendedHeader().Frame(cleaned).Text("TPE1", "Artist", kUtf8)},
      {"ID3v2.2, 6-byte frame headers",
       Id3Tag(2)
           .Text("TT2", "Title")
           .Frame("PIC", PicData("PNG", 3, {}, Cover()))
           .Text("TP1", "Artist"),
       Id3Tag(2).Text("TT2", "Title").Text("TP1", "Artist")},
      // The declared padding hides the last frame, loaded whole or not.
      {"ID3v2.3 extended header declaring padding",
       Id3Tag(3)
           .ExtendedHeader(17)
           .Text("TIT2", "Title")
           .Frame("PRIV", Cover())
           .Text("TCOM", "Hidden"),
       Id3Tag(3).ExtendedHeader(0).Text("TIT2", "Title")},
      {"a smaller cover behind the one left out",
       Id3Tag(3)
           .Frame("APIC", ApicData("image/jpeg", 3, {}, Cover()))
           .Frame("APIC", ApicData("image/png", 3, {}, Cover(1000))),
       Id3Tag(3).Frame("APIC", ApicData("image/png", 3, {}, Cover(1000)))},
      {"first come, first kept",
       Id3Tag(3).Frame("PRIV", Bytes(twoMiB, 1)).Frame("PRIV", Bytes(twoMiB, 2)).Text("TIT2", "T"),
       Id3Tag(3).Frame("PRIV", Bytes(twoMiB, 1)).Text("TIT2", "T")},
      {"a frame that fills the 3 MiB exactly",
       Id3Tag(3).Frame("PRIV", Bytes(kId3v2MaxBody - 10, 1)).Text("TIT2", "T"),
       Id3Tag(3).Frame("PRIV", Bytes(kId3v2MaxBody - 10, 1))},
      // ID3v2.3 frames end at one that runs past the tag, loaded whole or not.
      {"a frame running past the tag ends the frames",
       Id3Tag(3)
           .Text("TIT2", "Title")
           .Frame("PRIV", Cover())
           .Raw(Concat({Latin1("TCOM"), Be32(1000), {0, 0}, Latin1("short")})),
       Id3Tag(3).Text("TIT2", "Title")},
      {"nothing fits", Id3Tag(3).Frame("PRIV", Cover()).Padding(100), Id3Tag(3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes tag = c.tag.Build();
    ASSERT_GT(tag.size(), kId3v2MaxBuffered);
    OpenedTag opened(FileWith(tag));
    uint32_t id3v2Size = 0;
    ASSERT_EQ(ID3ParserGetID3V2Size(opened.parser, &id3v2Size), ST_OK);
    EXPECT_EQ(id3v2Size, tag.size());  // the audio starts behind the whole tag

    const ID3Core& core = opened.parser->core;
    LoadedTag kept(opened.host.memoryOps(), c.kept.Build());
    ASSERT_EQ(kept.accepted, 1u);
    EXPECT_EQ(core.version, kept.Core().version);
    EXPECT_EQ(core.firstFrameOffset, kept.Core().firstFrameOffset);
    ASSERT_EQ(core.tagSize, kept.Core().tagSize);
    EXPECT_TRUE(core.tagData != nullptr &&
                Bytes(core.tagData, core.tagData + core.tagSize) == kept.data());
  }
}

TEST(OversizedTag, TextsGaplessValuesAndSmallerPicturesSurvive) {
  const Bytes tag =
      CoverInTheMiddle(true).Frame("APIC", ApicData("image/gif", 4, {}, Cover(700))).Build();
  OpenedTag opened(FileWith(tag));
  EXPECT_EQ(opened.Text(MDID_TITLE), "Title");
  EXPECT_EQ(opened.Text(MDID_ARTIST), "Artist");
  EXPECT_EQ(opened.Text(MDID_ALBUM), "Album");
  EXPECT_EQ(opened.Number(MDID_ENCODER_DELAY), 2112u);
  EXPECT_EQ(opened.Number(MDID_ENCODER_PADDING), 458u);
  // The first picture that fits is the one handed out.
  OpenedTag::Value art = opened.get(MDID_ARTWORK);
  EXPECT_EQ(art.type, uint32_t{MDT_GIF});
  EXPECT_EQ(art.size, 700u);
}

// Where the whole body would be refused, or cannot be loaded frame by
// frame, the tag is refused as before: skipped when it lies inside the
// file, and the ID3v1 block read instead.
TEST(OversizedTag, RefusedAsAWholeBodyWouldBe) {
  const Bytes cover = ApicData("image/png", 3, {}, Cover());
  struct Case {
    const char* name;
    Id3Tag tag;
  };
  const Case cases[] = {
      {"ID3v2.4 frame running past the tag",
       Id3Tag(4)
           .Text("TIT2", "Title")
           .Frame("APIC", cover)
           .Raw(Concat({Latin1("TALB"), Synchsafe(1000), {0, 0}, Latin1("short")}))},
      // As a writer of plain 32-bit sizes leaves it.
      {"ID3v2.4 frame size that is not synchsafe",
       Id3Tag(4)
           .Text("TIT2", "Title")
           .Frame("APIC", cover)
           .Raw(Concat({Latin1("TALB"), {0, 0, 0x80, 2}, {0, 0}, {0, 'A'}}))},
      {"unsynchronised as a whole",
       Id3Tag(3).Text("TIT2", "Title").Frame("APIC", cover).Unsynchronise()},
      {"ID3v2.3 extended header larger than the tag",
       Id3Tag(3).ExtendedHeaderRaw(Concat({Be32(0x7FFFFFF0), {0, 0}})).Frame("APIC", cover)},
      {"ID3v2.4 extended header below 6 bytes",
       Id3Tag(4).ExtendedHeaderRaw(Concat({Synchsafe(5), {1, 0}})).Frame("APIC", cover)},
      {"undefined header flag", Id3Tag(3).Flags(0x01).Frame("APIC", cover)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes tag = c.tag.Build();
    OpenedTag opened(FileWith(tag));
    uint32_t id3v2Size = 0;
    ASSERT_EQ(ID3ParserGetID3V2Size(opened.parser, &id3v2Size), ST_OK);
    EXPECT_EQ(id3v2Size, tag.size());
    EXPECT_EQ(opened.parser->core.version, uint32_t{ID3V1_1});
    EXPECT_EQ(opened.Text(MDID_TITLE), "Version one");
  }
  // A tag that claims more than the file holds is not walked into the
  // bytes behind it.
  const Bytes claimsMore = Id3Tag(3).Text("TIT2", "Title").sizeField(5u << 20).Build();
  OpenedTag opened(FileWith(claimsMore));
  EXPECT_EQ(opened.parser->id3v2Size, 0u);
  EXPECT_EQ(opened.parser->core.version, uint32_t{ID3V1_1});
}

// A frame left out is skipped by a seek, never read; a frame kept costs one
// read, which also brings in the header of the next.
TEST(OversizedTag, ReadsOnlyTheFramesKeptAndTheirHeaders) {
  const Bytes tag = CoverInTheMiddle(true).Padding(64).Build();
  const uint32_t cover = 10 + static_cast<uint32_t>(ApicData("image/png", 3, {}, Cover()).size());
  const uint32_t comment = static_cast<uint32_t>(Gapless().size());
  OpenedTag opened(FileWith(tag));
  const std::vector<std::string> expected = {
      "size",
      "tell",
      "seek 0 0",
      "read 10",  // tag header
      "read 10",  // TIT2 header
      "read 16",  // TIT2 data, TPE1 header
      "read 17",  // TPE1 data, APIC header
      "seek " + std::to_string(10 + 16 + 17 + cover) + " 0",
      "read 10",                               // TALB header
      "read 16",                               // TALB data, COMM header
      "read " + std::to_string(comment + 10),  // COMM data, padding
      "seek 0 0"};
  EXPECT_EQ(StreamCalls(opened.host), expected);

  // A host that answers in short counts gives the same tag.
  for (uint64_t seed : {uint64_t{1}, uint64_t{77}}) {
    SCOPED_TRACE(seed);
    TestHost host(FileWith(tag));
    host.shortReadSeed = seed;
    host.keepLog = false;
    ID3Parser* parser = nullptr;
    ASSERT_EQ(ID3ParserCreate(host.streamOps(), host.memoryOps(), &host, &host, &parser, 1), ST_OK);
    EXPECT_EQ(parser->core.tagSize, opened.parser->core.tagSize);
    EXPECT_EQ(FrameIds(parser), (std::vector<std::string>{"TIT2", "TPE1", "TALB", "COMM"}));
    EXPECT_EQ(ID3ParserDelete(parser), ST_OK);
  }
}

// A read error while the frames come in ends the loading with the frames
// read before it; the stream goes back where it was.
TEST(OversizedTag, ReadErrorKeepsTheFramesBeforeIt) {
  const Bytes file = FileWith(CoverInTheMiddle(true).Build());
  const std::vector<std::string> all = {"TIT2", "TPE1", "TALB", "COMM"};
  for (uint64_t failAt = 1;; ++failAt) {
    SCOPED_TRACE(failAt);
    TestHost host(file);
    host.keepLog = false;
    host.failReadAt = failAt;
    host.position = 321;
    ID3Parser* parser = nullptr;
    ASSERT_EQ(ID3ParserCreate(host.streamOps(), host.memoryOps(), &host, &host, &parser, 1), ST_OK);
    EXPECT_EQ(host.position, 321u);
    if (failAt == 1) {
      EXPECT_EQ(parser->core.version, uint32_t{ID3_NONE});  // no header, no tag
    } else {
      EXPECT_EQ(parser->id3v2Size, file.size() - 2000 - 128);
      const std::vector<std::string> ids = FrameIds(parser);
      ASSERT_LE(ids.size(), all.size());
      EXPECT_TRUE(std::equal(ids.begin(), ids.end(), all.begin()));
      if (host.reads < failAt) {
        EXPECT_EQ(ids, all);
      }
    }
    EXPECT_EQ(ID3ParserDelete(parser), ST_OK);
    EXPECT_EQ(host.liveBlocks(), 0u);
    if (host.reads < failAt) break;  // no read was left to fail
  }
}

// Every allocation failing in turn: the tag is still skipped whole, its
// metadata is absent or complete, and nothing leaks.
TEST(OversizedTag, AllocationFailuresSkipTheTagAndLeakNothing) {
  const Bytes tags[] = {
      CoverInTheMiddle(true).Build(),
      // The block the frames are kept in has to grow.
      Id3Tag(4)
          .ExtendedHeader()
          .Text("TIT2", "Title")
          .Frame("PRIV", Bytes(40000, 1))
          .Frame("APIC", ApicData("image/png", 3, {}, Cover()))
          .Build(),
  };
  for (const Bytes& tag : tags) {
    const Bytes file = FileWith(tag);
    for (uint64_t failAt = 2;; ++failAt) {
      SCOPED_TRACE(testing::Message() << "version " << int{tag[3]} << ", allocation " << failAt);
      OpenedTag opened(file, 1, failAt);
      EXPECT_EQ(opened.parser->id3v2Size, tag.size());
      // No ID3v1 block stands in for a tag that could not be loaded.
      EXPECT_NE(opened.parser->core.version, uint32_t{ID3V1_1});
      EXPECT_NE(opened.Text(MDID_TITLE), "Version one");
      if (opened.host.allocations < failAt) break;
    }
  }
}

// What stays held is the kept frames alone. While loading, the block the
// frames are kept in grows from the probe's size as they come, so a tag
// whose cover is left out costs little more than the probe; a tag keeping
// 3 MiB no more than a 3 MiB tag does.
TEST(OversizedTag, MemoryFollowsWhatIsKept) {
  const Bytes cover = ApicData("image/png", 3, {}, Cover());
  struct Case {
    const char* name;
    Id3Tag tag;
  };
  const Case cases[] = {
      {"ID3v2.4 texts around a cover",
       Id3Tag(4).Text("TIT2", "Title").Frame("APIC", cover).Text("TPE1", "Artist")},
      {"3 MiB kept in growing frames", Id3Tag(4)
                                           .Frame("PRIV", Bytes(20000, 1))
                                           .Frame("PRIV", Bytes(300000, 2))
                                           .Frame("PRIV", Bytes(2800000, 3))
                                           .Frame("APIC", cover)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenedTag opened(FileWith(c.tag.Build()));
    const uint64_t kept = opened.parser->core.tagSize;
    ASSERT_GT(kept, 0u);
    EXPECT_LT(opened.host.liveBytes(), sizeof(ID3Parser) + kept + 64);
    // The block, the body copied out of it and the ID3v2.4 scratch copy.
    const uint64_t block = std::max<uint64_t>(kId3ProbeSize, kId3v2HeaderSize + kept);
    EXPECT_LE(opened.host.peakBytes, sizeof(ID3Parser) + block + 2 * kept + 64);
  }
}

}  // namespace
}  // namespace aacp::test
