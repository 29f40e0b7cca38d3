// The ID3 parser inside the parser instance: created at opening, the leading
// tag skipped, metadata queries forwarded, and deleted on both deletion paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "id3/metadata_store.h"
#include "parser_fixture.h"
#include "support/id3_builder.h"

namespace aacp::test {
namespace {

Bytes SmallStream() { return AdtsStream(40, AdtsFrameLayout{}); }

Bytes Tagged(const Bytes& audio) {
  return Concat(
      {Id3Tag(3).Text("TIT2", "Caf\xE9").Text("TPE1", "Band").Padding(100).Build(), audio});
}

TEST(Id3HookTest, MetadataQueriesReachTheStoreOfTheLeadingTag) {
  const Bytes audio = SmallStream();
  const Bytes file = Tagged(audio);
  Session s(file);
  ASSERT_EQ(s.Create(), ST_OK);
  ASSERT_NE(s.parser->id3Parser, nullptr);
  EXPECT_EQ(s.parser->dataStart, file.size() - audio.size());

  uint32_t type = 9, size = 9;
  const void* value = nullptr;
  ASSERT_EQ(AACGetMetaData(s.parser, MDID_TITLE, &type, &value, &size), ST_OK);
  // The ISO-8859-1 title comes out as UTF-8: the instance asks for the
  // conversion.
  EXPECT_EQ(type, uint32_t{MDT_TEXT});
  ASSERT_NE(value, nullptr);
  EXPECT_STREQ(static_cast<const char*>(value), "Caf\xC3\xA9");
  EXPECT_EQ(size, 5u);
  // The store's own pointer is handed out, not a copy.
  uint32_t storeType = 0, storeSize = 0;
  const void* storeValue = nullptr;
  ASSERT_EQ(
      ID3ParserGetMetaData(s.parser->id3Parser, MDID_TITLE, &storeType, &storeValue, &storeSize),
      ST_OK);
  EXPECT_EQ(value, storeValue);

  ASSERT_EQ(AACGetMetaData(s.parser, MDID_ARTIST, &type, &value, &size), ST_OK);
  EXPECT_STREQ(static_cast<const char*>(value), "Band");
  ASSERT_EQ(AACGetMetaData(s.parser, 1, &type, &value, &size), ST_OK);
  EXPECT_EQ(value, nullptr);
  EXPECT_EQ(size, 0u);
}

TEST(Id3HookTest, WithoutAnId3ParserTheAudioStartsAtZeroAndMetadataIsRefused) {
  Session s(SmallStream());
  s.host.failAllocAt = 2;  // the record is the first allocation, the ID3 parser the second
  ASSERT_EQ(s.Create(), ST_OK);
  ASSERT_EQ(std::count(s.host.log.begin(), s.host.log.end(), "calloc"), 2);
  EXPECT_EQ(s.parser->id3Parser, nullptr);
  EXPECT_EQ(s.parser->dataStart, 0u);
  uint32_t type = 9, size = 9;
  const void* value = &type;
  EXPECT_EQ(AACGetMetaData(s.parser, MDID_TITLE, &type, &value, &size), ST_BAD_PARAMETER);
  EXPECT_EQ(type, 9u);
  EXPECT_EQ(value, &type);
}

// A failed creation deletes the ID3 parser, with its tag and texts, before
// it closes the stream; the session checks that no block is left.
TEST(Id3HookTest, FailedCreationDeletesTheId3ParserBeforeClosing) {
  Session s(Tagged(Junk(3000)));
  EXPECT_EQ(s.Create(), ST_ERROR);
  const auto& log = s.host.log;
  const auto close = std::find(log.begin(), log.end(), "close");
  ASSERT_NE(close, log.end());
  ASSERT_EQ(log.end() - close, 2);  // then the record is freed
  EXPECT_EQ(log.back(), "free");
  // Tag body, two texts and the ID3 record go before the stream is closed.
  const auto lastRead = std::find_if(log.rbegin(), log.rend(),
                                     [](const std::string& e) { return e.rfind("read", 0) == 0; });
  EXPECT_GE(std::count(lastRead.base(), close, "free"), 4);
}

// A tag too large to load (and unsynchronised, so not loaded frame by
// frame) is refused, yet the audio search still starts behind it.
TEST(Id3HookTest, RefusedOversizedTagStillMovesTheAudioStart) {
  const uint32_t body = 5u << 20;
  const Bytes audio = SmallStream();
  Session s(Concat({Id3Tag(3).Flags(0x80).sizeField(body).Build(), Bytes(body, 0xFF), audio}));
  ASSERT_EQ(s.Create(), ST_OK);
  EXPECT_EQ(s.parser->id3v2Size, body + 10);
  EXPECT_EQ(s.parser->dataStart, body + 10);
  EXPECT_EQ(s.parser->id3Parser->core.tagData, nullptr);
  s.Enable();
  EXPECT_EQ(Joined(s.Drain()), audio);
}

// Every allocation of the opening failing in turn, with a tag larger than
// the first block: the tag is skipped whatever fails, so the audio behind
// it is found and delivered whole; only the metadata may be missing.
TEST(Id3HookTest, FailedId3AllocationStillSkipsTheTag) {
  const Bytes audio = SmallStream();
  const Bytes tag = Id3Tag(3)
                        .Text("TIT2", "Song")
                        .Frame("APIC", ApicData("image/png", 3, {}, Junk(6000)))
                        .Padding(200)
                        .Build();
  ASSERT_GT(tag.size(), 4096u);
  const Bytes file = Concat({tag, audio});
  for (uint64_t failAt = 2;; ++failAt) {
    SCOPED_TRACE(failAt);
    Session s(file);
    s.host.failAllocAt = failAt;
    const int32_t status = s.Create();
    const bool reached = s.host.allocations >= failAt;
    if (status == ST_NO_MEMORY) continue;  // the seek index
    ASSERT_EQ(status, ST_OK);
    EXPECT_EQ(s.parser->dataStart, tag.size());
    uint32_t type = 9, size = 9;
    const void* value = nullptr;
    const int32_t meta = AACGetMetaData(s.parser, MDID_TITLE, &type, &value, &size);
    if (s.parser->id3Parser == nullptr) {
      EXPECT_EQ(meta, ST_BAD_PARAMETER);
    } else {
      ASSERT_EQ(meta, ST_OK);
      if (value != nullptr) {
        EXPECT_STREQ(static_cast<const char*>(value), "Song");
      }
    }
    s.Enable();
    EXPECT_EQ(Joined(s.Drain()), audio);
    if (!reached) break;  // no allocation was left to fail
  }
}

// A tag over 3 MiB with a large cover keeps its texts and gapless values,
// and the audio starts behind the whole tag.
TEST(Id3HookTest, OversizedTagKeepsItsTextsAndTheAudioFollowsIt) {
  const Bytes audio = SmallStream();
  const Bytes tag =
      Id3Tag(4)
          .Text("TIT2", "Song", kUtf8)
          .Frame("APIC", ApicData("image/png", 3, {}, Junk(3300000)))
          .Text("TPE1", "Band", kUtf8)
          .Frame("COMM", CommentData(kUtf8, "eng", Latin1("iTunSMPB"),
                                     Latin1(" 00000000 00000840 000001CA 00000000003F1A06")))
          .Padding(1000)
          .Build();
  Session s(Concat({tag, audio}));
  ASSERT_EQ(s.Create(), ST_OK);
  EXPECT_EQ(s.parser->dataStart, tag.size());
  auto text = [&](uint32_t id) -> std::string {
    uint32_t type = 0, size = 0;
    const void* value = nullptr;
    EXPECT_EQ(AACGetMetaData(s.parser, id, &type, &value, &size), ST_OK);
    return value == nullptr ? "(none)" : std::string(static_cast<const char*>(value), size);
  };
  EXPECT_EQ(text(MDID_TITLE), "Song");
  EXPECT_EQ(text(MDID_ARTIST), "Band");
  uint32_t type = 0, size = 0;
  const void* value = nullptr;
  ASSERT_EQ(AACGetMetaData(s.parser, MDID_ENCODER_DELAY, &type, &value, &size), ST_OK);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(*static_cast<const uint32_t*>(value), 2112u);
  ASSERT_EQ(AACGetMetaData(s.parser, MDID_ARTWORK, &type, &value, &size), ST_OK);
  EXPECT_EQ(value, nullptr);
  s.Enable();
  EXPECT_EQ(Joined(s.Drain()), audio);
}

}  // namespace
}  // namespace aacp::test
