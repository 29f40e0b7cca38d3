#include "id3/id3_parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "id3/metadata_store.h"
#include "support/id3_builder.h"
#include "support/test_host.h"

namespace aacp::test {
namespace {

bool LookedForId3v1(const TestHost& host) {
  return std::find(host.log.begin(), host.log.end(), "seek -128 2") != host.log.end();
}

// Creates an ID3 parser over the host's file, checks what every creation
// promises, and deletes it again.
struct Created {
  explicit Created(TestHost& h, uint64_t start = 0) : host(h) {
    const uint64_t before = host.position;
    status = ID3ParserCreate2(host.streamOps(), host.memoryOps(), host.context(), host.context(),
                              &parser, 1, start);
    EXPECT_EQ(host.position, before);  // the stream is back where it was
    if (parser != nullptr) {
      EXPECT_EQ(ID3ParserGetID3V2Size(parser, &id3v2Size), ST_OK);
    }
  }
  ~Created() {
    if (parser != nullptr) {
      EXPECT_EQ(ID3ParserDelete(parser), ST_OK);
    }
    EXPECT_EQ(host.liveBlocks(), 0u);
    EXPECT_FALSE(host.badFree);
  }
  Created(const Created&) = delete;
  Created& operator=(const Created&) = delete;

  TestHost& host;
  int32_t status = ST_ERROR;
  ID3Parser* parser = nullptr;
  uint32_t id3v2Size = 0;
};

Bytes SmallTag() { return Id3Tag(3).Text("TIT2", "Song").Text("TPE1", "Band").Padding(30).Build(); }

TEST(Id3ParserTest, LoadsALeadingTagAndRestoresThePosition) {
  const Bytes tag = SmallTag();
  TestHost host(Concat({tag, Junk(2000)}));
  host.position = 500;
  Created c(host);
  ASSERT_EQ(c.status, ST_OK);
  EXPECT_EQ(c.id3v2Size, tag.size());
  const ID3Core& core = c.parser->core;
  EXPECT_EQ(core.version, uint32_t{ID3V2_3});
  ASSERT_NE(core.tagData, nullptr);
  EXPECT_EQ(Bytes(core.tagData, core.tagData + core.tagSize), Bytes(tag.begin() + 10, tag.end()));
  EXPECT_EQ(core.convertLatin1, 1u);
  // The header is looked for at offset 0 and the tag read in one go; no
  // ID3v1 look-up follows an accepted tag.
  const std::vector<std::string> expected = {
      "size",      "tell", "seek 0 0", "read 10", "seek 0 0", "read " + std::to_string(tag.size()),
      "seek 500 0"};
  EXPECT_EQ(StreamCalls(host), expected);
}

TEST(Id3ParserTest, TagSizeRule) {
  const uint32_t fiveMiB = 5u << 20;
  struct Case {
    const char* name;
    Bytes file;
    uint32_t id3v2Size;
    uint32_t version;
    bool id3v1LookUp;
  };
  Bytes major5 = SmallTag();
  major5[3] = 5;
  Bytes badFlag = SmallTag();
  badFlag[5] = 0x01;
  const Bytes large = Id3Tag(3).Text("TIT2", "Song").Padding(40000).Build();
  const Bytes claimsMore = Id3Tag(3).Text("TIT2", "Song").sizeField(5000).Build();
  const Bytes v1 = Id3v1Tag({.title = "Old", .track = 1});
  const Case cases[] = {
      {"no tag", Junk(1000), 0, ID3_NONE, true},
      {"ID3v1 only", Concat({Junk(1000), v1}), 0, ID3V1_1, true},
      {"both tags: the leading one only", Concat({SmallTag(), Junk(500), v1}),
       uint32_t(SmallTag().size()), ID3V2_3, false},
      {"file under 10 bytes", Bytes{'I', 'D', '3', 3, 0, 0, 0, 0, 0}, 0, ID3_NONE, false},
      {"empty file", {}, 0, ID3_NONE, false},
      {"major version 5", Concat({major5, Junk(500), v1}), 0, ID3V1_1, true},
      {"undefined flag", Concat({badFlag, Junk(500)}), 0, ID3_NONE, true},
      {"tag larger than the probe", Concat({large, Junk(500)}), uint32_t(large.size()), ID3V2_3,
       false},
      {"header claims more than the file", claimsMore, 5010, ID3V2_3, false},
      // Loaded frame by frame: the ID3v2 tag is used even though no frame
      // of it fits.
      {"5 MiB tag in a 10 MiB file",
       Concat({Id3Tag(3).sizeField(fiveMiB).Build(), Bytes((10u << 20) - 10 - 128, 0), v1}),
       fiveMiB + 10, ID3V2_3, false},
      {"unsynchronised 5 MiB tag in a 10 MiB file",
       Concat({Id3Tag(3).Flags(0x80).sizeField(fiveMiB).Build(), Bytes((10u << 20) - 10 - 128, 0),
               v1}),
       fiveMiB + 10, ID3V1_1, true},
      {"5 MiB tag claimed in a smaller file",
       Concat({Id3Tag(3).sizeField(fiveMiB).Build(), Bytes(1000, 0)}), 0, ID3_NONE, true},
      {"oversized tag exactly as large as the file",
       Concat({Id3Tag(3).sizeField(fiveMiB).Build(), Bytes(fiveMiB, 0)}), 0, ID3_NONE, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestHost host(c.file);
    Created created(host);
    ASSERT_EQ(created.status, ST_OK);
    EXPECT_EQ(created.id3v2Size, c.id3v2Size);
    EXPECT_EQ(created.parser->core.version, c.version);
    EXPECT_EQ(LookedForId3v1(host), c.id3v1LookUp);
  }
}

// A tag whose body is over the cap and that cannot be loaded frame by frame
// (unsynchronised as a whole) is settled by its header alone: no buffer is
// taken or filled for it, and even when every allocation after the probe
// fails the audio start still moves behind it.
TEST(Id3ParserTest, OversizedTagIsRefusedFromItsHeaderAlone) {
  const uint32_t body = 5u << 20;
  const Bytes file = Concat(
      {Id3Tag(3).Flags(0x80).sizeField(body).Build(), Bytes(body, 0), Id3v1Tag({.title = "Old"})});
  for (const bool failLater : {false, true}) {
    SCOPED_TRACE(failLater ? "allocations after the probe fail" : "no failure");
    TestHost host(file);
    if (failLater) host.failAllocsFrom = 3;  // the record and the probe succeed
    Created c(host);
    ASSERT_EQ(c.status, ST_OK);
    EXPECT_EQ(c.id3v2Size, body + 10);
    EXPECT_EQ(c.parser->core.version, failLater ? uint32_t{ID3_NONE} : uint32_t{ID3V1_1});
    EXPECT_LT(host.peakBytes, sizeof(ID3Parser) + 2 * kId3ProbeSize);
    const std::vector<std::string> expected = {"size",        "tell",     "seek 0 0", "read 10",
                                               "seek -128 2", "read 128", "seek 0 0"};
    EXPECT_EQ(StreamCalls(host), expected);
  }
}

TEST(Id3ParserTest, StartPositionMovesWhereTheHeaderIsLookedFor) {
  const Bytes tag = SmallTag();
  TestHost host(Concat({Junk(1000), tag, Junk(500)}));
  Created c(host, 1000);
  EXPECT_EQ(c.id3v2Size, tag.size());  // a length from the start position
  EXPECT_EQ(c.parser->core.version, uint32_t{ID3V2_3});
  const std::vector<std::string> calls = StreamCalls(host);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "seek 1000 0"), 2);
}

TEST(Id3ParserTest, FailedHeaderReadLooksNoFurther) {
  TestHost host(Concat({SmallTag(), Junk(500)}));
  host.failReadAt = 1;
  Created c(host);
  EXPECT_EQ(c.status, ST_OK);
  EXPECT_EQ(c.id3v2Size, 0u);
  EXPECT_EQ(c.parser->core.tagData, nullptr);
  EXPECT_FALSE(LookedForId3v1(host));
}

TEST(Id3ParserTest, BadParametersAndRecordAllocationFailure) {
  TestHost host(SmallTag());
  ID3Parser* parser = reinterpret_cast<ID3Parser*>(&host);
  EXPECT_EQ(ID3ParserCreate(nullptr, host.memoryOps(), &host, &host, &parser, 1), ST_BAD_PARAMETER);
  EXPECT_EQ(ID3ParserCreate(host.streamOps(), nullptr, &host, &host, &parser, 1), ST_BAD_PARAMETER);
  EXPECT_EQ(ID3ParserCreate(host.streamOps(), host.memoryOps(), &host, &host, nullptr, 1),
            ST_BAD_PARAMETER);
  host.failAllocAt = 1;
  EXPECT_EQ(ID3ParserCreate(host.streamOps(), host.memoryOps(), &host, &host, &parser, 1),
            ST_NO_MEMORY);
  EXPECT_EQ(parser, reinterpret_cast<ID3Parser*>(&host));
  EXPECT_EQ(host.liveBlocks(), 0u);

  uint32_t size = 0;
  EXPECT_EQ(ID3ParserGetID3V2Size(nullptr, &size), ST_BAD_PARAMETER);
  EXPECT_EQ(ID3ParserDelete(nullptr), ST_BAD_PARAMETER);
}

// A failure injected at each allocation of the creation in turn: the
// creation still succeeds (unless the record itself fails), loads either
// the whole tag or nothing, leaves no block behind, and still reports the
// tag's size so that the audio is looked for behind it. No ID3v1 block
// stands in for a tag that could not be loaded.
TEST(Id3ParserTest, FailureAtEveryAllocation) {
  const Bytes tags[] = {
      Id3Tag(3).Text("TIT2", "Song").Padding(20000).Build(),
      Id3Tag(4)
          .Frame(Id3Frame{.id = "APIC", .data = {1, 0xFF, 0xE0}, .unsync = true})
          .Text("TIT2", "Song")
          .Build(),
  };
  for (const Bytes& tag : tags) {
    for (uint64_t failAt = 1;; ++failAt) {
      SCOPED_TRACE(testing::Message() << "version " << int{tag[3]} << ", allocation " << failAt);
      TestHost host(Concat({tag, Junk(500), Id3v1Tag({.title = "Old"})}));
      host.failAllocAt = failAt;
      {
        Created c(host);
        if (failAt == 1) {
          EXPECT_EQ(c.status, ST_NO_MEMORY);
          EXPECT_EQ(c.parser, nullptr);
          continue;
        }
        ASSERT_EQ(c.status, ST_OK);
        const ID3Core& core = c.parser->core;
        const bool loaded = core.tagData != nullptr;
        EXPECT_EQ(core.version, loaded ? uint32_t{ID3V2_2} + tag[3] - 2 : uint32_t{ID3_NONE});
        EXPECT_EQ(c.id3v2Size, tag.size());
      }
      if (host.allocations < failAt) break;  // no allocation was left to fail
    }
  }
}

// Files that end at every byte of a tag: whatever is missing reads as zeros.
TEST(Id3ParserTest, TagCutAtEveryByte) {
  Id3Frame picture{.id = "APIC",
                   .data = ApicData("image/png", 3, {}, {0xFF, 0x00, 0xFF}),
                   .unsync = true,
                   .dataLength = true};
  const Bytes tags[] = {
      Id3Tag(4).ExtendedHeader().Frame(picture).Text("TIT2", "Song").Padding(10).Build(),
      Id3Tag(4).Frame("APIC", {0xFF, 0x00, 0xFF}).Text("TIT2", "Song").Unsynchronise().Build(),
      Id3Tag(4).PlainSizes().Text("TIT2", std::string(150, 'a')).Padding(4).Build(),
      Id3Tag(3).ExtendedHeader().Text("TIT2", "Song").Unsynchronise().Padding(10).Build(),
      Id3Tag(2).Text("TT2", "Song").Frame("PIC", PicData("PNG", 3, {}, {1, 2})).Build(),
  };
  for (const Bytes& tag : tags) {
    for (size_t length = 0; length <= tag.size(); ++length) {
      SCOPED_TRACE(testing::Message() << "version " << int{tag[3]} << ", " << length << " bytes");
      TestHost host(Bytes(tag.begin(), tag.begin() + length));
      Created c(host);
      ASSERT_EQ(c.status, ST_OK);
      if (length < 10) {
        EXPECT_EQ(c.id3v2Size, 0u);
      }
      EXPECT_TRUE(c.id3v2Size == 0 || c.id3v2Size == tag.size());
      // The whole tag must be accepted.
      if (length == tag.size()) {
        EXPECT_EQ(c.id3v2Size, tag.size());
      }
    }
  }
}

TEST(Id3ParserTest, DeleteReleasesTheTagAndTheStoredTexts) {
  TestHost host(Concat({SmallTag(), Junk(100)}));
  Created c(host);
  ASSERT_NE(c.parser->core.tagData, nullptr);
  auto* text = static_cast<char*>(host.memoryOps()->malloc(5));
  std::memcpy(text, "Song", 5);
  AddMetaData(c.parser, "title", text, 4, MDT_TEXT);
  // ~Created deletes the parser and checks that no block is left.
}

TEST(Id3ParserTest, DeleteOfAParserWithoutTagReleasesOnlyTheRecord) {
  TestHost host(Junk(1000));
  ID3Parser* parser = nullptr;
  ASSERT_EQ(ID3ParserCreate(host.streamOps(), host.memoryOps(), &host, &host, &parser, 0), ST_OK);
  EXPECT_EQ(host.liveBlocks(), 1u);
  const uint64_t frees = host.frees;
  EXPECT_EQ(ID3ParserDelete(parser), ST_OK);
  EXPECT_EQ(host.frees, frees + 1);
  EXPECT_EQ(host.liveBlocks(), 0u);
}

// The host's callback records need not outlive the creation.
TEST(Id3ParserTest, KeepsItsOwnCopiesOfTheCallbacks) {
  TestHost host(Concat({SmallTag(), Junk(100)}));
  StreamOps stream = *host.streamOps();
  MemoryOps memory = *host.memoryOps();
  ID3Parser* parser = nullptr;
  ASSERT_EQ(ID3ParserCreate(&stream, &memory, &host, &host, &parser, 1), ST_OK);
  stream = StreamOps{};
  memory = MemoryOps{};
  EXPECT_EQ(ID3ParserDelete(parser), ST_OK);
  EXPECT_EQ(host.liveBlocks(), 0u);
}

}  // namespace
}  // namespace aacp::test
