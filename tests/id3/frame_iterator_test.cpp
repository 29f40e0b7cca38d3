#include "id3/frame_iterator.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/id3_builder.h"
#include "support/test_host.h"

namespace aacp::test {
namespace {

class FrameIteratorTest : public ::testing::Test {
 protected:
  void TearDown() override {
    EXPECT_EQ(host.liveBlocks(), 0u);
    EXPECT_FALSE(host.badFree);
  }
  TestHost host;
};

struct Visit {
  std::string id;
  uint32_t position;
  uint32_t frameSize;
  Bytes data;  // frameSize - header size bytes at frameData
};

// Every frame a walk for `wanted` stands on, checking on the way that each
// one lies inside tagData.
std::vector<Visit> Walk(ID3Parser* parser, const char* wanted) {
  std::vector<Visit> visits;
  FrameIterator it;
  IteratorInit(&it, parser, wanted);
  const ID3Core& core = parser->core;
  while (Miss(&it) == 0) {
    const uint32_t header = GetHeadSize(&it);
    EXPECT_EQ(it.frameData, core.tagData + it.position + header);
    EXPECT_LE(uint64_t{it.position} + it.frameSize, core.tagSize);
    char* id = nullptr;
    FetchFrameID(&it, &id);
    visits.push_back({id == nullptr ? "" : id, it.position, it.frameSize,
                      Bytes(it.frameData, it.frameData + (it.frameSize - header))});
    it.memory.free(id);
    IteratorNext(&it);
  }
  IteratorExit(&it);
  return visits;
}

std::vector<std::string> Ids(const std::vector<Visit>& visits) {
  std::vector<std::string> ids;
  for (const Visit& v : visits) ids.push_back(v.id);
  return ids;
}

TEST_F(FrameIteratorTest, WalksEveryFrameOfEachVersion) {
  struct Case {
    uint8_t major;
    std::vector<std::string> ids;
    uint32_t header;
  };
  const Case cases[] = {
      {2, {"TT2", "TP1", "COM"}, 6},
      {3, {"TIT2", "TPE1", "COMM"}, 10},
      {4, {"TIT2", "TPE1", "COMM"}, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.major});
    Id3Tag tag(c.major);
    for (const std::string& id : c.ids) tag.Text(id, id + " text");
    tag.Padding(200);
    LoadedTag t(host.memoryOps(), tag.Build());
    ASSERT_EQ(t.accepted, 1u);
    const std::vector<Visit> visits = Walk(&t.parser, nullptr);
    ASSERT_EQ(Ids(visits), c.ids);  // and the walk ends at the padding
    uint32_t position = 0;
    for (const Visit& v : visits) {
      EXPECT_EQ(v.position, position);
      EXPECT_EQ(v.data, TextData(0, Latin1(v.id + " text")));
      EXPECT_EQ(v.frameSize, c.header + v.data.size());
      position += v.frameSize;
    }
  }
}

TEST_F(FrameIteratorTest, IdentifiersCompareAsWholeTexts) {
  Id3Tag v23(3);
  v23.Text("TIT2", "a").Text("COMM", "b").Text("TIT2", "c");
  LoadedTag t3(host.memoryOps(), v23.Build());
  Id3Tag v22(2);
  v22.Text("COM", "d").Text("TT2", "e");
  LoadedTag t2(host.memoryOps(), v22.Build());

  struct Case {
    ID3Parser* parser;
    const char* wanted;
    std::vector<std::string> ids;
  };
  const Case cases[] = {
      {&t3.parser, "TIT2", {"TIT2", "TIT2"}},
      {&t3.parser, "COMM", {"COMM"}},
      {&t3.parser, "COM", {}},
      {&t3.parser, "TIT", {}},
      {&t3.parser, "", {}},
      {&t2.parser, "COM", {"COM"}},
      {&t2.parser, "COMM", {}},
      {&t2.parser, "TT", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wanted);
    EXPECT_EQ(Ids(Walk(c.parser, c.wanted)), c.ids);
  }
}

TEST_F(FrameIteratorTest, CompressedAndEncryptedFramesAreInvisible) {
  struct Case {
    uint8_t major;
    uint8_t format;
    bool hidden;
  };
  const Case cases[] = {
      {3, 0x80, true}, {3, 0x40, true}, {3, 0x20, false}, {3, 0x0C, false},
      {4, 0x08, true}, {4, 0x04, true}, {4, 0x40, false}, {4, 0x80, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int{c.major} << " format " << int{c.format});
    Id3Tag tag(c.major);
    tag.Text("TIT2", "a").Frame("TIT2", TextData(0, Latin1("b")), c.format).Text("TPE1", "c");
    LoadedTag t(host.memoryOps(), tag.Build());
    ASSERT_EQ(t.accepted, 1u);
    const std::vector<std::string> all = c.hidden
                                             ? std::vector<std::string>{"TIT2", "TPE1"}
                                             : std::vector<std::string>{"TIT2", "TIT2", "TPE1"};
    EXPECT_EQ(Ids(Walk(&t.parser, nullptr)), all);
    EXPECT_EQ(Walk(&t.parser, "TIT2").size(), c.hidden ? 1u : 2u);
  }
}

// Every format flag byte on a frame between two others. ID3v2.3 acts only on
// compression and encryption (hidden); ID3v2.4 also removes the data length
// indicator and the unsynchronisation, rewrites the header, and must leave
// the next frame where the walk looks for it.
TEST_F(FrameIteratorTest, FormatFlagsInEveryCombination) {
  const Bytes data = {0, 'x', 0xFF, 0x00, 'y', 0xFF};
  const Bytes withoutZero = {0, 'x', 0xFF, 'y', 0xFF};
  for (uint8_t major : {3, 4}) {
    for (uint32_t format = 0; format < 256; ++format) {
      SCOPED_TRACE(testing::Message() << "major " << int{major} << " format " << format);
      Bytes stored = data;
      if (major == 4 && (format & 0x01) != 0) stored = Concat({Synchsafe(5), data});
      Id3Tag tag(major);
      tag.Text("TIT2", "a").Frame("TXXX", stored, static_cast<uint8_t>(format)).Text("TPE1", "c");
      LoadedTag t(host.memoryOps(), tag.Build());
      ASSERT_EQ(t.accepted, 1u);

      const bool hidden = (format & (major == 3 ? 0xC0 : 0x0C)) != 0;
      const std::vector<Visit> visits = Walk(&t.parser, nullptr);
      const std::vector<std::string> ids = hidden
                                               ? std::vector<std::string>{"TIT2", "TPE1"}
                                               : std::vector<std::string>{"TIT2", "TXXX", "TPE1"};
      ASSERT_EQ(Ids(visits), ids);
      const uint8_t keptFormat = t.data()[12 + 9];
      if (major == 3) {
        EXPECT_EQ(keptFormat, format);
        if (!hidden) {
          EXPECT_EQ(visits[1].data, data);
        }
        continue;
      }
      EXPECT_EQ(keptFormat, format & ~0x03u);
      if (!hidden) {
        EXPECT_EQ(visits[1].data, (format & 0x02) != 0 ? withoutZero : data);
      }
    }
  }
}

TEST_F(FrameIteratorTest, DamagedFramesEndTheWalk) {
  struct Case {
    const char* name;
    uint8_t major;
    Bytes bad;  // raw bytes after one good frame, then a good frame
    size_t found;
  };
  const Case cases[] = {
      {"v2.3 size 0", 3, Concat({Latin1("TALB"), Be32(0), {0, 0}}), 1},
      {"v2.3 size past the tag", 3, Concat({Latin1("TALB"), Be32(1000), {0, 0}}), 1},
      {"v2.3 size that wraps", 3, Concat({Latin1("TALB"), Be32(0xFFFFFFF8), {0, 0}}), 1},
      {"v2.3 size read from the next frame", 3, Concat({Latin1("TALB"), {0, 0}}), 1},
      {"v2.4 size with bit 7", 4, Concat({Latin1("TALB"), Be32(0x80), {0, 0}}), 1},
      {"v2.4 size 0", 4, Concat({Latin1("TALB"), Synchsafe(0), {0, 0}}), 1},
      {"v2.2 size past the tag", 2, Concat({Latin1("TAL"), {0x10, 0, 0}}), 1},
      // An empty ID3v2.2 frame is valid and the walk goes on behind it.
      {"v2.2 size 0", 2, Concat({Latin1("TAL"), {0, 0, 0}}), 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Id3Tag tag(c.major);
    tag.Text(c.major == 2 ? "TT2" : "TIT2", "a").Raw(c.bad);
    tag.Text(c.major == 2 ? "TP1" : "TPE1", "x");
    if (c.major != 4) {
      // Damaged ID3v2.2/2.3 frames are read up to the damage.
      LoadedTag t(host.memoryOps(), tag.Build());
      ASSERT_EQ(t.accepted, 1u);
      EXPECT_EQ(Walk(&t.parser, nullptr).size(), c.found);
      continue;
    }
    // ID3v2.4 refuses such a tag while loading, so walk the body as is.
    Bytes body = tag.Body();
    ID3Parser parser{};
    ID3CoreInit(&parser.core, host.memoryOps(), 1);
    parser.core.tagData = body.data();
    parser.core.tagSize = static_cast<uint32_t>(body.size());
    parser.core.version = ID3V2_4;
    EXPECT_EQ(Walk(&parser, nullptr).size(), c.found);
  }
}

TEST_F(FrameIteratorTest, MissedWalkStaysMissed) {
  LoadedTag t(host.memoryOps(), Id3Tag(3).Text("TIT2", "a").Build());
  FrameIterator it;
  IteratorInit(&it, &t.parser, "TPE1");
  ASSERT_EQ(Miss(&it), 1u);
  const uint32_t position = it.position;
  IteratorNext(&it);
  EXPECT_EQ(Miss(&it), 1u);
  EXPECT_EQ(it.position, position);
  EXPECT_EQ(it.frameSize, 0u);
  char* id = reinterpret_cast<char*>(&it);
  FetchFrameID(&it, &id);
  EXPECT_EQ(id, nullptr);
  IteratorExit(&it);
  IteratorExit(&it);  // a second exit is harmless
  EXPECT_EQ(it.wantedId, nullptr);
}

TEST_F(FrameIteratorTest, NoTagLoadedMissesAndHasNoHeader) {
  ID3Parser parser{};
  ID3CoreInit(&parser.core, host.memoryOps(), 1);
  FrameIterator it;
  IteratorInit(&it, &parser, nullptr);
  EXPECT_EQ(Miss(&it), 1u);
  EXPECT_EQ(GetHeadSize(&it), 0u);
  EXPECT_EQ(ID3Ver(&parser.core), uint32_t{ID3_NONE});
  IteratorExit(&it);
}

// Without its copy of the wanted identifier a walk must not fall back to
// matching every frame: that would file one frame's value under another key.
TEST_F(FrameIteratorTest, FailedIdentifierCopyMisses) {
  LoadedTag t(host.memoryOps(), Id3Tag(3).Text("TPE1", "a").Text("TIT2", "b").Build());
  host.failAllocsFrom = host.allocations + 1;
  FrameIterator it;
  IteratorInit(&it, &t.parser, "TIT2");
  EXPECT_EQ(Miss(&it), 1u);
  SearchFrame(&it);
  EXPECT_EQ(Miss(&it), 1u);
  IteratorExit(&it);
  host.failAllocsFrom = 0;
}

TEST_F(FrameIteratorTest, FetchFrameIdFailureGivesNull) {
  LoadedTag t(host.memoryOps(), Id3Tag(3).Text("TIT2", "a").Build());
  FrameIterator it;
  IteratorInit(&it, &t.parser, nullptr);
  ASSERT_EQ(Miss(&it), 0u);
  host.failAllocsFrom = host.allocations + 1;
  char* id = nullptr;
  FetchFrameID(&it, &id);
  EXPECT_EQ(id, nullptr);
  host.failAllocsFrom = 0;
  IteratorExit(&it);
}

TEST_F(FrameIteratorTest, CopyStringReplacesTheHeldText) {
  ID3Core core{};
  ID3CoreInit(&core, host.memoryOps(), 1);
  char* text = nullptr;
  CopyString(&core, &text, "first");
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "first");
  CopyString(&core, &text, "");
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(host.liveBlocks(), 1u);  // the first copy was released
  host.failAllocAt = host.allocations + 1;
  CopyString(&core, &text, "third");
  EXPECT_EQ(text, nullptr);  // the old text is gone, the new one not made
  EXPECT_EQ(host.liveBlocks(), 0u);
}

// Random bodies for each version: whatever the sizes and flags say, every
// frame the walk stands on lies inside tagData (Walk checks it, and the
// address sanitizer watches the reads).
TEST_F(FrameIteratorTest, RandomBodiesNeverLeadOutsideTheTag) {
  std::mt19937 random(1234);
  for (uint32_t version : {uint32_t{ID3V2_2}, uint32_t{ID3V2_3}, uint32_t{ID3V2_4}}) {
    size_t visited = 0;
    size_t matched = 0;
    for (int round = 0; round < 2000; ++round) {
      // Frame-like chunks whose sizes now and then match their data, with
      // random flags, identifiers that sometimes match and random damage.
      const uint32_t header = version == ID3V2_2 ? 6 : 10;
      const uint32_t idLength = version == ID3V2_2 ? 3 : 4;
      Bytes body;
      for (uint32_t chunk = random() % 5; chunk > 0; --chunk) {
        const uint32_t length = random() % 12;
        uint32_t size = random() % 3 == 0 ? static_cast<uint32_t>(random()) : length;
        Bytes h(header, 0);
        std::fill_n(h.begin(), idLength, random() % 2 == 0 ? 'T' : 'X');
        if (version == ID3V2_2) {
          h[3] = static_cast<uint8_t>(size >> 16), h[4] = static_cast<uint8_t>(size >> 8);
          h[5] = static_cast<uint8_t>(size);
        } else {
          const Bytes field =
              version == ID3V2_4 && random() % 4 != 0 ? Synchsafe(size) : Be32(size);
          std::copy(field.begin(), field.end(), h.begin() + 4);
          h[9] = static_cast<uint8_t>(random());
        }
        body.insert(body.end(), h.begin(), h.end());
        for (uint32_t i = 0; i < length; ++i) body.push_back(static_cast<uint8_t>(random()));
      }
      if (random() % 2 == 0) body.resize(random() % (body.size() + 1));
      // A heap copy of exactly tagSize bytes, so that any read past it shows.
      std::vector<uint8_t> exact(body.begin(), body.end());
      ID3Parser parser{};
      ID3CoreInit(&parser.core, host.memoryOps(), 1);
      parser.core.tagData = exact.data();
      parser.core.tagSize = static_cast<uint32_t>(exact.size());
      parser.core.version = version;
      parser.core.firstFrameOffset = random() % 4 == 0 ? random() % 4 : 0;
      visited += Walk(&parser, nullptr).size();
      matched += Walk(&parser, version == ID3V2_2 ? "TTT" : "TTTT").size();
    }
    // The bodies do hold frames, or the test would prove nothing.
    EXPECT_GT(visited, 100u) << version;
    EXPECT_GT(matched, 10u) << version;
  }
}

}  // namespace
}  // namespace aacp::test
