#include "id3/metadata_store.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/test_host.h"

namespace aacp::test {
namespace {

class MetadataStoreTest : public ::testing::Test {
 protected:
  MetadataStoreTest() { parser.memory = *host.memoryOps(); }
  void TearDown() override {
    aacp::MetaDataStoreRelease(&parser);
    EXPECT_EQ(host.liveBlocks(), 0u);
    EXPECT_FALSE(host.badFree);
  }

  // A text value from the host's memory, as the value decoder makes them.
  char* Text(const char* text) {
    auto* copy = static_cast<char*>(host.memoryOps()->malloc(std::strlen(text) + 1));
    std::strcpy(copy, text);
    return copy;
  }
  void PutText(const char* key, const char* text) {
    AddMetaData(&parser, key, Text(text), static_cast<uint32_t>(std::strlen(text)), MDT_TEXT);
  }

  struct Answer {
    uint32_t type;
    const void* value;
    uint32_t size;
  };
  // Starts from values that the query must overwrite.
  Answer Query(uint32_t id) {
    Answer a{99, &parser, 99};
    EXPECT_EQ(ID3ParserGetMetaData(&parser, id, &a.type, &a.value, &a.size), ST_OK);
    return a;
  }

  TestHost host;
  ID3Parser parser{};
};

TEST_F(MetadataStoreTest, EachTextKeyAnswersItsHostIdentifier) {
  struct Row {
    const char* key;
    uint32_t id;
  };
  const Row rows[] = {
      {"album", MDID_ALBUM},
      {"artist", MDID_ARTIST},
      {"copyright", MDID_COPYRIGHT},
      {"composer", MDID_COMPOSER},
      {"genre", MDID_GENRE},
      {"title", MDID_TITLE},
      {"year", MDID_YEAR},
      {"tracknumber", MDID_TRACK_NUMBER},
      {"discnumber", MDID_DISC_NUMBER},
      {"albumartist", MDID_ALBUM_ARTIST},
  };
  // Each value is its own key, so that a crossed table entry shows.
  for (const Row& r : rows) PutText(r.key, r.key);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.key);
    const Answer a = Query(r.id);
    EXPECT_EQ(a.type, uint32_t{MDT_TEXT});
    ASSERT_NE(a.value, nullptr);
    EXPECT_STREQ(static_cast<const char*>(a.value), r.key);
    EXPECT_EQ(a.size, std::strlen(r.key));
  }
}

TEST_F(MetadataStoreTest, PictureAndGaplessValuesAreHandedOutAsStored) {
  uint8_t picture[1000] = {0x89, 'P', 'N', 'G'};
  AddMetaData(&parser, "artwork", picture, sizeof picture, MDT_PNG);
  parser.encoderDelay = 2112;
  parser.encoderPadding = 1000;
  AddMetaData(&parser, "encoder-delay", &parser.encoderDelay, 4, MDT_INT32);
  AddMetaData(&parser, "encoder-padding", &parser.encoderPadding, 4, MDT_INT32);

  Answer a = Query(MDID_ARTWORK);
  EXPECT_EQ(a.type, uint32_t{MDT_PNG});
  EXPECT_EQ(a.value, picture);
  EXPECT_EQ(a.size, 1000u);
  a = Query(MDID_ENCODER_DELAY);
  EXPECT_EQ(a.type, uint32_t{MDT_INT32});
  EXPECT_EQ(a.size, 4u);
  EXPECT_EQ(*static_cast<const uint32_t*>(a.value), 2112u);
  EXPECT_EQ(*static_cast<const uint32_t*>(Query(MDID_ENCODER_PADDING).value), 1000u);
  // Releasing the store leaves the values it does not own alone (a free of
  // them would show as a bad free).
  aacp::MetaDataStoreRelease(&parser);
  EXPECT_EQ(Query(MDID_ARTWORK).value, picture);
}

TEST_F(MetadataStoreTest, OtherIdentifiersAnswerEmpty) {
  PutText("band", "Band");
  for (uint32_t id : {1u, 5u, 7u, 9u, 10u, 13u, 22u, 24u, 30u, 34u, 39u, 41u, 100u, UINT32_MAX}) {
    SCOPED_TRACE(id);
    const Answer a = Query(id);
    EXPECT_EQ(a.type, 0u);
    EXPECT_EQ(a.value, nullptr);
    EXPECT_EQ(a.size, 0u);
  }
  // "band" is stored, but no identifier reaches it.
  for (uint32_t id = 0; id < 64; ++id) {
    const void* value = Query(id).value;
    EXPECT_TRUE(value == nullptr || std::strcmp(static_cast<const char*>(value), "Band") != 0);
  }
}

TEST_F(MetadataStoreTest, EmptySlotAnswersEmpty) {
  const Answer a = Query(MDID_TITLE);
  EXPECT_EQ(a.type, 0u);
  EXPECT_EQ(a.value, nullptr);
  EXPECT_EQ(a.size, 0u);
}

TEST_F(MetadataStoreTest, NullOutPointersWriteNothing) {
  uint32_t type = 7;
  const void* value = &type;
  uint32_t size = 7;
  EXPECT_EQ(ID3ParserGetMetaData(nullptr, 0, &type, &value, &size), ST_BAD_PARAMETER);
  EXPECT_EQ(ID3ParserGetMetaData(&parser, 0, nullptr, &value, &size), ST_BAD_PARAMETER);
  EXPECT_EQ(ID3ParserGetMetaData(&parser, 0, &type, nullptr, &size), ST_BAD_PARAMETER);
  EXPECT_EQ(ID3ParserGetMetaData(&parser, 0, &type, &value, nullptr), ST_BAD_PARAMETER);
  EXPECT_EQ(type, 7u);
  EXPECT_EQ(value, &type);
  EXPECT_EQ(size, 7u);
}

// Who owns a value after a put that stores nothing: the TearDown check of
// live blocks and bad frees tells whether it was released exactly when due.
TEST_F(MetadataStoreTest, DroppedPutsReleaseOnlyWhatTheStoreWouldOwn) {
  // Empty texts under a text key or an unknown key are released.
  AddMetaData(&parser, "title", Text(""), 0, MDT_TEXT);
  AddMetaData(&parser, "nosuchkey", Text(""), 0, MDT_TEXT);
  EXPECT_EQ(host.liveBlocks(), 0u);
  EXPECT_EQ(Query(MDID_TITLE).value, nullptr);

  // Values that live in the tag or in the record are never released.
  uint8_t picture[4] = {};
  AddMetaData(&parser, "artwork", picture, 0, MDT_JPEG);
  AddMetaData(&parser, "encoder-delay", &parser.encoderDelay, 0, MDT_INT32);
  AddMetaData(&parser, "encoder-padding", &parser.encoderPadding, 0, MDT_INT32);
  EXPECT_EQ(Query(MDID_ARTWORK).value, nullptr);
  EXPECT_EQ(Query(MDID_ENCODER_DELAY).value, nullptr);

  // A key outside the store leaves a non-empty value with the caller.
  char* kept = Text("kept");
  AddMetaData(&parser, "nosuchkey", kept, 4, MDT_TEXT);
  EXPECT_EQ(host.liveBlocks(), 1u);
  host.memoryOps()->free(kept);

  // Keys compare case-sensitively.
  kept = Text("Song");
  AddMetaData(&parser, "Title", kept, 4, MDT_TEXT);
  EXPECT_EQ(Query(MDID_TITLE).value, nullptr);
  host.memoryOps()->free(kept);

  // Incomplete puts do nothing at all.
  kept = Text("x");
  AddMetaData(nullptr, "title", kept, 1, MDT_TEXT);
  AddMetaData(&parser, nullptr, kept, 0, MDT_TEXT);
  AddMetaData(&parser, "title", nullptr, 1, MDT_TEXT);
  EXPECT_EQ(host.liveBlocks(), 1u);
  host.memoryOps()->free(kept);
}

TEST_F(MetadataStoreTest, SecondPutReplacesAndReleasesTheFirst) {
  PutText("title", "First");
  PutText("title", "Second");
  EXPECT_EQ(host.liveBlocks(), 1u);
  EXPECT_STREQ(static_cast<const char*>(Query(MDID_TITLE).value), "Second");
  EXPECT_EQ(Query(MDID_TITLE).size, 6u);
}

TEST_F(MetadataStoreTest, ReleaseEmptiesEveryTextSlot) {
  for (const char* key : {"album", "artist", "copyright", "band", "composer", "genre", "title",
                          "year", "tracknumber", "discnumber", "albumartist"})
    PutText(key, "v");
  EXPECT_EQ(host.liveBlocks(), 11u);
  aacp::MetaDataStoreRelease(&parser);
  EXPECT_EQ(host.liveBlocks(), 0u);
  for (const MetaDataSlot& slot : parser.slots) EXPECT_EQ(slot.value, nullptr);
}

}  // namespace
}  // namespace aacp::test
