/*
 * Checks how a 128-byte ID3v1 block becomes metadata. The first tests hand the block straight to
 * ID3V1Parse and look at the copy and the version the core keeps. The next ones ask
 * Id3v1PseudoFrame which field starts at an offset, then walk a loaded block with the frame
 * iterator, which sees the fixed fields as if they were frames. The last group opens a whole file
 * through OpenedTag and reads the stored texts. Byte 125 of the block decides between ID3v1.0 and
 * ID3v1.1, and with it whether there is a track number.
 */
#include "id3/id3v1.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "id3/frame_iterator.h"
#include "id3/opened_tag.h"
#include "support/id3_builder.h"
#include "support/test_host.h"

namespace aacp::test {
namespace {

// The comment is short enough to leave byte 125 zero, so a block built from these fields reads as
// ID3v1.1 even when track is nullopt. Tests that need ID3v1.0 write a non-zero byte there
// themselves.
Id3v1Fields Fields(std::optional<uint8_t> track, uint8_t genre = 17) {
  Id3v1Fields f;
  f.title = "Song";
  f.artist = "Band";
  f.year = "1999";
  f.comment = "nice";
  f.track = track;
  f.genre = genre;
  return f;
}

TEST(ID3V1Parse, LoadsACopyOfATagBlockAndTellsTheVersion) {
  struct Case {
    const char* name;
    Bytes block;
    uint32_t version;
  };
  Bytes v10 = Id3v1Tag(Fields(std::nullopt));
  v10[125] = 'x';  // the last comment byte in use: no track number
  const Case cases[] = {
      {"ID3v1.1", Id3v1Tag(Fields(7)), ID3V1_1},
      {"ID3v1.0", v10, ID3V1_0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestHost host;
    ID3Core core;
    ID3CoreInit(&core, host.memoryOps(), 1);
    Bytes block = c.block;
    ASSERT_EQ(ID3V1Parse(&core, block.data()), 1u);
    EXPECT_EQ(core.version, c.version);
    EXPECT_EQ(core.tagSize, 128u);
    EXPECT_EQ(core.firstFrameOffset, 3u);
    ASSERT_NE(core.tagData, nullptr);
    EXPECT_NE(core.tagData, block.data());
    std::memset(block.data(), 0, block.size());  // the core keeps its own copy
    EXPECT_EQ(Bytes(core.tagData, core.tagData + 128), c.block);
    ID3CoreExit(&core);
    EXPECT_EQ(host.liveBlocks(), 0u);
  }
}

TEST(ID3V1Parse, RefusesABlockWithoutTagAndSurvivesAllocationFailure) {
  TestHost host;
  ID3Core core;
  ID3CoreInit(&core, host.memoryOps(), 1);
  Bytes block = Id3v1Tag(Fields(7));
  block[0] = 'T';
  // The mark now reads TAX, so a check of its first two letters alone would wrongly accept the
  // block.
  block[2] = 'X';
  EXPECT_EQ(ID3V1Parse(&core, block.data()), 0u);
  Bytes zeros(128, 0);
  EXPECT_EQ(ID3V1Parse(&core, zeros.data()), 0u);
  block = Id3v1Tag(Fields(7));
  // failAllocAt counts over the host's whole life, so the next allocation is the current count
  // plus one.
  host.failAllocAt = host.allocations + 1;
  EXPECT_EQ(ID3V1Parse(&core, block.data()), 0u);
  EXPECT_EQ(core.tagData, nullptr);
  EXPECT_EQ(core.version, uint32_t{ID3_NONE});
  EXPECT_EQ(host.liveBlocks(), 0u);
  EXPECT_FALSE(host.badFree);
}

TEST(Id3v1PseudoFrame, NamesTheFieldsAtTheirOffsets) {
  using Frame = std::pair<std::string, uint32_t>;
  // Folds the return value and both out-parameters into one optional, so a miss and a wrong id or
  // length fail in the same comparison.
  auto at = [](uint32_t version, uint32_t position) -> std::optional<Frame> {
    const char* id = nullptr;
    uint32_t length = 0;
    if (!Id3v1PseudoFrame(version, position, &id, &length)) return std::nullopt;
    return Frame{id, length};
  };
  for (uint32_t version : {ID3V1_0, ID3V1_1}) {
    SCOPED_TRACE(version);
    EXPECT_EQ(at(version, 3), Frame("TT2", 30));
    EXPECT_EQ(at(version, 33), Frame("TP1", 30));
    EXPECT_EQ(at(version, 63), Frame("TAL", 30));
    EXPECT_EQ(at(version, 93), Frame("TYE", 4));
    EXPECT_EQ(at(version, 127), Frame("TCO", 1));
    // Only the exact start of a field matches: 0 is the mark, 4 lies in the title, 96 is the last
    // byte of the year, 125 lies in the comment and 128 is just past the block.
    for (uint32_t off : {0u, 4u, 96u, 125u, 128u}) EXPECT_EQ(at(version, off), std::nullopt);
  }
  // Offset plus length must land on the next field, or a walk would stop early. The 30-byte
  // comment ends at 97 + 30 = 127, the genre; the 29-byte one ends at 126, the track, and 126 + 1
  // is the genre again.
  EXPECT_EQ(at(ID3V1_0, 97), Frame("COM", 30));
  EXPECT_EQ(at(ID3V1_1, 97), Frame("COM", 29));
  EXPECT_EQ(at(ID3V1_0, 126), std::nullopt);
  EXPECT_EQ(at(ID3V1_1, 126), Frame("TRK", 1));
  EXPECT_EQ(at(ID3V2_2, 3), std::nullopt);
  EXPECT_EQ(at(ID3_NONE, 3), std::nullopt);
}

TEST(Id3v1PseudoFrame, WalkVisitsEveryFieldOnce) {
  struct Case {
    uint32_t version;
    std::vector<std::string> ids;
  };
  const Case cases[] = {
      {ID3V1_0, {"TT2", "TP1", "TAL", "TYE", "COM", "TCO"}},
      {ID3V1_1, {"TT2", "TP1", "TAL", "TYE", "COM", "TRK", "TCO"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    TestHost host;
    ID3Parser parser{};
    ID3CoreInit(&parser.core, host.memoryOps(), 1);
    Bytes block = Id3v1Tag(Fields(7));
    if (c.version == ID3V1_0) block[125] = 'x';
    ASSERT_EQ(ID3V1Parse(&parser.core, block.data()), 1u);
    std::vector<std::string> ids;
    FrameIterator it;
    // The null argument sets no frame id to look for, so the walk stops at each field in block
    // order.
    for (IteratorInit(&it, &parser, nullptr); !Miss(&it); IteratorNext(&it)) {
      char* id = nullptr;
      FetchFrameID(&it, &id);
      ASSERT_NE(id, nullptr);
      ids.push_back(id);
      // FetchFrameID allocates the id from the host and the caller owns it; without this free the
      // liveBlocks check below would fail.
      host.memoryOps()->free(id);
    }
    IteratorExit(&it);
    EXPECT_EQ(ids, c.ids);
    ID3CoreExit(&parser.core);
    EXPECT_EQ(host.liveBlocks(), 0u);
  }
}

// The block has to come last, because the parser looks for it 128 bytes before the end of the
// file.
Bytes FileWith(const Bytes& block) { return Concat({AdtsStream(4, {}), block}); }

TEST(Id3v1Metadata, FieldsReachTheStore) {
  Id3v1Fields f = Fields(7);
  f.title = "Song  ";  // padded with spaces, not zeros
  // An empty field makes no entry at all, so the lookup below gives nullopt and not an empty
  // string.
  f.album = "";
  // An ID3v1 comment has no description, so it never is a gapless comment.
  f.comment = "engiTunSMPB 0 840 1CA 0";
  OpenedTag tag(FileWith(Id3v1Tag(f)));
  EXPECT_EQ(tag.Text(MDID_TITLE), "Song  ");
  EXPECT_EQ(tag.Text(MDID_ARTIST), "Band");
  EXPECT_EQ(tag.Text(MDID_YEAR), "1999");
  EXPECT_EQ(tag.Text(MDID_TRACK_NUMBER), "7");
  EXPECT_EQ(tag.Text(MDID_GENRE), "17");  // the number, not a genre name
  EXPECT_EQ(tag.Text(MDID_ALBUM), std::nullopt);
  for (uint32_t id : {MDID_COMPOSER, MDID_COPYRIGHT, MDID_DISC_NUMBER, MDID_ALBUM_ARTIST,
                      MDID_ARTWORK, MDID_ENCODER_DELAY, MDID_ENCODER_PADDING})
    EXPECT_EQ(tag.get(id).value, nullptr) << id;
}

TEST(Id3v1Metadata, VersionDecidesTheTrackNumber) {
  struct Case {
    const char* name;
    Bytes block;
    std::optional<std::string> track;
  };
  Bytes v10 = Id3v1Tag(Fields(std::nullopt, 255));
  v10[125] = 'x';
  // Were the version ignored, this byte would show up as track 57, the code of '9'.
  v10[126] = '9';
  // A comment of at most 28 characters leaves byte 125 zero: read as ID3v1.1.
  Bytes shortComment = Id3v1Tag(Fields(std::nullopt, 255));
  const Case cases[] = {
      {"ID3v1.0", v10, std::nullopt},
      {"short comment", shortComment, "0"},
      {"track 255", Id3v1Tag(Fields(255, 255)), "255"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenedTag tag(FileWith(c.block));
    EXPECT_EQ(tag.Text(MDID_TRACK_NUMBER), c.track);
    EXPECT_EQ(tag.Text(MDID_GENRE), "255");
  }
}

// With the flag at 1 the Latin-1 byte E9 is stored as its UTF-8 form C3 A9; with 0 the byte is
// stored as it stands.
TEST(Id3v1Metadata, Latin1FieldsFollowTheConversionFlag) {
  Id3v1Fields f = Fields(1);
  f.title = "Caf\xE9";
  {
    OpenedTag tag(FileWith(Id3v1Tag(f)), 1);
    EXPECT_EQ(tag.Text(MDID_TITLE), "Caf\xC3\xA9");
  }
  {
    OpenedTag tag(FileWith(Id3v1Tag(f)), 0);
    EXPECT_EQ(tag.Text(MDID_TITLE), "Caf\xE9");
  }
}

}  // namespace
}  // namespace aacp::test
