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

Bytes Cover(uint32_t bytes = kCoverBytes) { return junk(bytes, 0x42); }

Bytes Gapless() {
  return comment_data(ENC_LATIN1, "eng", latin1("iTunSMPB"),
                      latin1(" 00000000 00000840 000001CA 00000000003F1A06"));
}

// The tag, audio-like bytes and an ID3v1 block, which is read only when
// the leading tag is refused.
Bytes FileWith(const Bytes& tag) {
  return concat({tag, junk(2000), id3v1_tag({.title = "Version one", .track = 1})});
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

std::vector<std::string> StreamCalls(const TestHost& host) {
  std::vector<std::string> calls;
  for (const std::string& entry : host.log)
    if (entry != "malloc" && entry != "calloc" && entry != "free") calls.push_back(entry);
  return calls;
}

// ID3v2.3 with a cover between the texts and the gapless comment, as a
// tagger writes it; and the same tag without the cover.
Id3Tag CoverInTheMiddle(bool withCover) {
  Id3Tag tag(3);
  tag.text("TIT2", "Title").text("TPE1", "Artist");
  if (withCover) tag.frame("APIC", apic_data("image/png", 3, {}, Cover()));
  tag.text("TALB", "Album").frame("COMM", Gapless());
  return tag;
}

TEST(OversizedTag, KeepsTheFramesThatFitAsATagOfThemAlone) {
  Id3Frame cleaned{.id = "TIT2", .data = text_data(ENC_LATIN1, {'A', 0xFF, 0x00, 'B'}),
                   .unsync = true, .data_length = true};
  const uint32_t twoMiB = 2u << 20;
  struct Case {
    const char* name;
    Id3Tag tag;
    Id3Tag kept;  // the frames that fit, and no padding
  };
  const Case cases[] = {
      {"ID3v2.3, a cover between texts and the gapless comment",
       CoverInTheMiddle(true).padding(64), CoverInTheMiddle(false)},
      {"ID3v2.4, extended header, frames cleaned up after loading",
       Id3Tag(4).extended_header().frame(cleaned).frame("APIC", apic_data("image/png", 3, {}, Cover()))
           .text("TPE1", "Artist", ENC_UTF8).padding(10),
       Id3Tag(4).extended_header().frame(cleaned).text("TPE1", "Artist", ENC_UTF8)},
      {"ID3v2.2, 6-byte frame headers",
       Id3Tag(2).text("TT2", "Title").frame("PIC", pic_data("PNG", 3, {}, Cover())).text("TP1", "Artist"),
       Id3Tag(2).text("TT2", "Title").text("TP1", "Artist")},
      // The declared padding hides the last frame, loaded whole or not.
      {"ID3v2.3 extended header declaring padding",
       Id3Tag(3).extended_header(17).text("TIT2", "Title").frame("PRIV", Cover())
           .text("TCOM", "Hidden"),
       Id3Tag(3).extended_header(0).text("TIT2", "Title")},
      {"a smaller cover behind the one left out",
       Id3Tag(3).frame("APIC", apic_data("image/jpeg", 3, {}, Cover()))
           .frame("APIC", apic_data("image/png", 3, {}, Cover(1000))),
       Id3Tag(3).frame("APIC", apic_data("image/png", 3, {}, Cover(1000)))},
      {"first come, first kept",
       Id3Tag(3).frame("PRIV", Bytes(twoMiB, 1)).frame("PRIV", Bytes(twoMiB, 2)).text("TIT2", "T"),
       Id3Tag(3).frame("PRIV", Bytes(twoMiB, 1)).text("TIT2", "T")},
      {"a frame that fills the 3 MiB exactly",
       Id3Tag(3).frame("PRIV", Bytes(ID3V2_MAX_BODY - 10, 1)).text("TIT2", "T"),
       Id3Tag(3).frame("PRIV", Bytes(ID3V2_MAX_BODY - 10, 1))},
      // ID3v2.3 frames end at one that runs past the tag, loaded whole or not.
      {"a frame running past the tag ends the frames",
       Id3Tag(3).text("TIT2", "Title").frame("PRIV", Cover())
           .raw(concat({latin1("TCOM"), be32(1000), {0, 0}, latin1("short")})),
       Id3Tag(3).text("TIT2", "Title")},
      {"nothing fits", Id3Tag(3).frame("PRIV", Cover()).padding(100), Id3Tag(3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes tag = c.tag.build();
    ASSERT_GT(tag.size(), ID3V2_MAX_BUFFERED);
    OpenedTag opened(FileWith(tag));
    uint32_t id3v2Size = 0;
    ASSERT_EQ(ID3ParserGetID3V2Size(opened.parser, &id3v2Size), ST_OK);
    EXPECT_EQ(id3v2Size, tag.size());  // the audio starts behind the whole tag

    const ID3Core& core = opened.parser->core;
    LoadedTag kept(opened.host.memoryOps(), c.kept.build());
    ASSERT_EQ(kept.accepted, 1u);
    EXPECT_EQ(core.version, kept.core().version);
    EXPECT_EQ(core.firstFrameOffset, kept.core().firstFrameOffset);
    ASSERT_EQ(core.tagSize, kept.core().tagSize);
    EXPECT_TRUE(core.tagData != nullptr &&
                Bytes(core.tagData, core.tagData + core.tagSize) == kept.data());
  }
}

TEST(OversizedTag, TextsGaplessValuesAndSmallerPicturesSurvive) {
  const Bytes tag = CoverInTheMiddle(true).frame("APIC", apic_data("image/gif", 4, {}, Cover(700))).build();
  OpenedTag opened(FileWith(tag));
  EXPECT_EQ(opened.text(MDID_TITLE), "Title");
  EXPECT_EQ(opened.text(MDID_ARTIST), "Artist");
  EXPECT_EQ(opened.text(MDID_ALBUM), "Album");
  EXPECT_EQ(opened.number(MDID_ENCODER_DELAY), 2112u);
  EXPECT_EQ(opened.number(MDID_ENCODER_PADDING), 458u);
  // The first picture that fits is the one handed out.
  OpenedTag::Value art = opened.get(MDID_ARTWORK);
  EXPECT_EQ(art.type, uint32_t{MDT_GIF});
  EXPECT_EQ(art.size, 700u);
}

// Where the whole body would be refused, or cannot be loaded frame by
// frame, the tag is refused as before: skipped when it lies inside the
// file, and the ID3v1 block read instead.
TEST(OversizedTag, RefusedAsAWholeBodyWouldBe) {
  const Bytes cover = apic_data("image/png", 3, {}, Cover());
  struct Case {
    const char* name;
    Id3Tag tag;
  };
  const Case cases[] = {
      {"ID3v2.4 frame running past the tag",
       Id3Tag(4).text("TIT2", "Title").frame("APIC", cover)
           .raw(concat({latin1("TALB"), synchsafe(1000), {0, 0}, latin1("short")}))},
      // As a writer of plain 32-bit sizes leaves it.
      {"ID3v2.4 frame size that is not synchsafe",
       Id3Tag(4).text("TIT2", "Title").frame("APIC", cover)
           .raw(concat({latin1("TALB"), {0, 0, 0x80, 2}, {0, 0}, {0, 'A'}}))},
      {"unsynchronised as a whole", Id3Tag(3).text("TIT2", "Title").frame("APIC", cover).unsynchronise()},
      {"ID3v2.3 extended header larger than the tag",
       Id3Tag(3).extended_header_raw(concat({be32(0x7FFFFFF0), {0, 0}})).frame("APIC", cover)},
      {"ID3v2.4 extended header below 6 bytes",
       Id3Tag(4).extended_header_raw(concat({synchsafe(5), {1, 0}})).frame("APIC", cover)},
      {"undefined header flag", Id3Tag(3).flags(0x01).frame("APIC", cover)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes tag = c.tag.build();
    OpenedTag opened(FileWith(tag));
    uint32_t id3v2Size = 0;
    ASSERT_EQ(ID3ParserGetID3V2Size(opened.parser, &id3v2Size), ST_OK);
    EXPECT_EQ(id3v2Size, tag.size());
    EXPECT_EQ(opened.parser->core.version, uint32_t{ID3V1_1});
    EXPECT_EQ(opened.text(MDID_TITLE), "Version one");
  }
  // A tag that claims more than the file holds is not walked into the
  // bytes behind it.
  const Bytes claimsMore = Id3Tag(3).text("TIT2", "Title").size_field(5u << 20).build();
  OpenedTag opened(FileWith(claimsMore));
  EXPECT_EQ(opened.parser->id3v2Size, 0u);
  EXPECT_EQ(opened.parser->core.version, uint32_t{ID3V1_1});
}

// A frame left out is skipped by a seek, never read; a frame kept costs one
// read, which also brings in the header of the next.
TEST(OversizedTag, ReadsOnlyTheFramesKeptAndTheirHeaders) {
  const Bytes tag = CoverInTheMiddle(true).padding(64).build();
  const uint32_t cover = 10 + static_cast<uint32_t>(apic_data("image/png", 3, {}, Cover()).size());
  const uint32_t comment = static_cast<uint32_t>(Gapless().size());
  OpenedTag opened(FileWith(tag));
  const std::vector<std::string> expected = {
      "size", "tell", "seek 0 0",
      "read 10",                                     // tag header
      "read 10",                                     // TIT2 header
      "read 16",                                     // TIT2 data, TPE1 header
      "read 17",                                     // TPE1 data, APIC header
      "seek " + std::to_string(10 + 16 + 17 + cover) + " 0",
      "read 10",                                     // TALB header
      "read 16",                                     // TALB data, COMM header
      "read " + std::to_string(comment + 10),        // COMM data, padding
      "seek 0 0"};
  EXPECT_EQ(StreamCalls(opened.host), expected);

  // A host that answers in short counts gives the same tag.
  for (uint64_t seed : {uint64_t{1}, uint64_t{77}}) {
    SCOPED_TRACE(seed);
    TestHost host(FileWith(tag));
    host.short_read_seed = seed;
    host.keep_log = false;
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
  const Bytes file = FileWith(CoverInTheMiddle(true).build());
  const std::vector<std::string> all = {"TIT2", "TPE1", "TALB", "COMM"};
  for (uint64_t failAt = 1;; ++failAt) {
    SCOPED_TRACE(failAt);
    TestHost host(file);
    host.keep_log = false;
    host.fail_read_at = failAt;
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
      if (host.reads < failAt) { EXPECT_EQ(ids, all); }
    }
    EXPECT_EQ(ID3ParserDelete(parser), ST_OK);
    EXPECT_EQ(host.live_blocks(), 0u);
    if (host.reads < failAt) break;  // no read was left to fail
  }
}

// Every allocation failing in turn: the tag is still skipped whole, its
// metadata is absent or complete, and nothing leaks.
TEST(OversizedTag, AllocationFailuresSkipTheTagAndLeakNothing) {
  const Bytes tags[] = {
      CoverInTheMiddle(true).build(),
      // The block the frames are kept in has to grow.
      Id3Tag(4).extended_header().text("TIT2", "Title").frame("PRIV", Bytes(40000, 1))
          .frame("APIC", apic_data("image/png", 3, {}, Cover())).build(),
  };
  for (const Bytes& tag : tags) {
    const Bytes file = FileWith(tag);
    for (uint64_t failAt = 2;; ++failAt) {
      SCOPED_TRACE(testing::Message() << "version " << int{tag[3]} << ", allocation " << failAt);
      OpenedTag opened(file, 1, failAt);
      EXPECT_EQ(opened.parser->id3v2Size, tag.size());
      // No ID3v1 block stands in for a tag that could not be loaded.
      EXPECT_NE(opened.parser->core.version, uint32_t{ID3V1_1});
      EXPECT_NE(opened.text(MDID_TITLE), "Version one");
      if (opened.host.allocations < failAt) break;
    }
  }
}

// What stays held is the kept frames alone. While loading, the block the
// frames are kept in grows from the probe's size as they come, so a tag
// whose cover is left out costs little more than the probe; a tag keeping
// 3 MiB no more than a 3 MiB tag does.
TEST(OversizedTag, MemoryFollowsWhatIsKept) {
  const Bytes cover = apic_data("image/png", 3, {}, Cover());
  struct Case {
    const char* name;
    Id3Tag tag;
  };
  const Case cases[] = {
      {"ID3v2.4 texts around a cover",
       Id3Tag(4).text("TIT2", "Title").frame("APIC", cover).text("TPE1", "Artist")},
      {"3 MiB kept in growing frames",
       Id3Tag(4).frame("PRIV", Bytes(20000, 1)).frame("PRIV", Bytes(300000, 2))
           .frame("PRIV", Bytes(2800000, 3)).frame("APIC", cover)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenedTag opened(FileWith(c.tag.build()));
    const uint64_t kept = opened.parser->core.tagSize;
    ASSERT_GT(kept, 0u);
    EXPECT_LT(opened.host.live_bytes(), sizeof(ID3Parser) + kept + 64);
    // The block, the body copied out of it and the ID3v2.4 scratch copy.
    const uint64_t block = std::max<uint64_t>(ID3_PROBE_SIZE, ID3V2_HEADER_SIZE + kept);
    EXPECT_LE(opened.host.peak_bytes, sizeof(ID3Parser) + block + 2 * kept + 64);
  }
}

}  // namespace
}  // namespace aacp::test
