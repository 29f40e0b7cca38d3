#include "id3/id3v2_tag.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "common/bytes.h"
#include "support/id3_builder.h"
#include "support/test_host.h"

namespace aacp::test {
namespace {

class Id3v2TagTest : public ::testing::Test {
 protected:
  void TearDown() override {
    EXPECT_EQ(host.liveBlocks(), 0u);
    EXPECT_FALSE(host.badFree);
  }
  TestHost host;
};

// Frame data of the ID3v2.3/2.4 frame at `offset` of a loaded body.
Bytes FrameDataAt(const Bytes& body, size_t offset, uint32_t size) {
  return Bytes(body.begin() + offset + 10, body.begin() + offset + 10 + size);
}

TEST_F(Id3v2TagTest, RefusesBadHeadersAndLeavesNothing) {
  struct Case {
    const char* name;
    Bytes tag;
  };
  Bytes good = Id3Tag(3).Text("TIT2", "Song").Build();
  auto patched = [&](size_t at, uint8_t value) {
    Bytes b = good;
    b[at] = value;
    return b;
  };
  const Case cases[] = {
      {"magic", patched(0, 'X')},
      {"major 0xFF", patched(3, 0xFF)},
      {"revision 0xFF", patched(4, 0xFF)},
      {"major 5", patched(3, 5)},
      {"major 1", patched(3, 1)},
      {"size bit 7", patched(8, 0x80)},
      {"body over 3 MiB", Id3Tag(3).sizeField(kId3v2MaxBody + 1).Build()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadedTag t(host.memoryOps(), c.tag);
    EXPECT_EQ(t.accepted, 0u);
    EXPECT_EQ(t.Core().tagData, nullptr);
    EXPECT_EQ(t.Core().version, uint32_t{ID3_NONE});
  }
}

// Every flag byte of every version: only the bits the version defines are
// accepted. The body starts with a frame, so a set extended-header bit reads
// a size that does not fit and refuses the tag too.
TEST_F(Id3v2TagTest, HeaderFlagsInEveryCombination) {
  const uint8_t allowed[] = {0, 0, 0x80, 0xE0, 0xF0};
  const uint32_t versions[] = {0, 0, ID3V2_2, ID3V2_3, ID3V2_4};
  for (uint8_t major = 2; major <= 4; ++major) {
    for (uint32_t flags = 0; flags < 256; ++flags) {
      SCOPED_TRACE(testing::Message() << "major " << int{major} << " flags " << flags);
      Bytes tag =
          Id3Tag(major).Frame(major == 2 ? "TT2" : "TIT2", TextData(0, Latin1("Song"))).Build();
      tag[5] = static_cast<uint8_t>(flags);
      LoadedTag t(host.memoryOps(), tag);
      const bool expected = (flags & ~allowed[major]) == 0 && (flags & 0x40) == 0;
      ASSERT_EQ(t.accepted, expected ? 1u : 0u);
      EXPECT_EQ(t.Core().version, expected ? versions[major] : uint32_t{ID3_NONE});
      EXPECT_EQ(t.Core().tagData == nullptr, !expected);
    }
  }
}

TEST_F(Id3v2TagTest, LoadsBodyOfEachVersion) {
  for (uint8_t major = 2; major <= 4; ++major) {
    SCOPED_TRACE(int{major});
    Id3Tag tag(major);
    tag.Frame(major == 2 ? "TT2" : "TIT2", TextData(0, Latin1("Song"))).Padding(20);
    LoadedTag t(host.memoryOps(), tag.Build());
    ASSERT_EQ(t.accepted, 1u);
    EXPECT_EQ(t.data(), tag.Body());
    EXPECT_EQ(t.Core().firstFrameOffset, 0u);
    EXPECT_EQ(t.Core().version, uint32_t{ID3V2_2} + major - 2);
  }
}

TEST_F(Id3v2TagTest, TagLevelUnsynchronisationIsUndoneForV22AndV23) {
  const Bytes data = {1, 0xFF, 0xE0, 2, 0xFF, 0x00, 3, 0xFF};
  for (uint8_t major : {2, 3}) {
    SCOPED_TRACE(int{major});
    Id3Tag plain(major);
    plain.Frame(major == 2 ? "PIC" : "APIC", data);
    Id3Tag stuffed = plain;
    stuffed.Unsynchronise();
    ASSERT_NE(stuffed.Body(), plain.Body());  // the builder did stuff zeros
    LoadedTag t(host.memoryOps(), stuffed.Build());
    ASSERT_EQ(t.accepted, 1u);
    EXPECT_EQ(t.data(), plain.Body());
  }
}

TEST_F(Id3v2TagTest, UnsyncRemoveJudgesEachByteByTheStoredOne) {
  struct Case {
    Bytes in, out;
  };
  const Case cases[] = {
      {{0xFF, 0x00, 0xE0}, {0xFF, 0xE0}},
      {{0xFF, 0x00, 0x00}, {0xFF, 0x00}},
      {{0xFF, 0x00, 0xFF, 0x00}, {0xFF, 0xFF}},
      {{0x00, 0xFF}, {0x00, 0xFF}},
      {{0xFE, 0x00, 0xFF, 0x01}, {0xFE, 0x00, 0xFF, 0x01}},
  };
  for (const Case& c : cases) {
    Bytes buffer = c.in;
    ID3Core core{};
    core.tagData = buffer.data();
    core.tagSize = static_cast<uint32_t>(buffer.size());
    UnsyncRemove(&core);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + core.tagSize), c.out);
  }
}

TEST_F(Id3v2TagTest, V23ExtendedHeaderAndDeclaredPadding) {
  Id3Tag tag(3);
  tag.Text("TIT2", "Song").Padding(1000).ExtendedHeader();
  LoadedTag t(host.memoryOps(), tag.Build());
  ASSERT_EQ(t.accepted, 1u);
  EXPECT_EQ(t.Core().firstFrameOffset, 10u);
  EXPECT_EQ(t.Core().tagSize, tag.Body().size() - 1000);
}

TEST_F(Id3v2TagTest, V23ExtendedHeaderBounds) {
  struct Case {
    const char* name;
    Bytes extended;
    Bytes frames;
    bool accepted;
    uint32_t firstFrame;
  };
  const Case cases[] = {
      // A size field below 6 has no padding field: no padding is taken.
      {"size field 0", Concat({Be32(0)}), Latin1("TIT2"), true, 4},
      {"size field 6, padding 0", Concat({Be32(6), {0, 0}, Be32(0)}), {}, true, 10},
      {"size past the body", Concat({Be32(100)}), Bytes(10, 'x'), false, 0},
      {"size wraps when 4 is added", Concat({Be32(0xFFFFFFFF)}), Bytes(10, 'x'), false, 0},
      {"padding larger than the rest", Concat({Be32(6), {0, 0}, Be32(5)}), Bytes(4, 0), false, 0},
      {"padding exactly the rest", Concat({Be32(6), {0, 0}, Be32(4)}), Bytes(4, 0), true, 10},
      {"body under 4 bytes", Bytes{0, 0, 0}, {}, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadedTag t(host.memoryOps(), Id3Tag(3).ExtendedHeaderRaw(c.extended).Raw(c.frames).Build());
    EXPECT_EQ(t.accepted, c.accepted ? 1u : 0u);
    EXPECT_EQ(t.Core().firstFrameOffset, c.firstFrame);
  }
}

TEST_F(Id3v2TagTest, V23UnsynchronisationComesBeforeTheExtendedHeader) {
  // The padding size 0x0000FF00 stuffs a zero into the extended header,
  // which would move the frames by one if it stayed.
  Id3Tag tag(3);
  tag.Text("TIT2", "Song").Padding(0xFF00).ExtendedHeader().Unsynchronise();
  LoadedTag t(host.memoryOps(), tag.Build());
  ASSERT_EQ(t.accepted, 1u);
  EXPECT_EQ(t.Core().firstFrameOffset, 10u);
  EXPECT_EQ(t.Core().tagSize, 10u + 15u);
  const Bytes body = t.data();
  EXPECT_EQ(Bytes(body.begin() + 10, body.begin() + 14), Latin1("TIT2"));
}

TEST_F(Id3v2TagTest, V24ExtendedHeaderBounds) {
  struct Case {
    const char* name;
    Bytes extended;
    bool accepted;
    uint32_t firstFrame;
  };
  const Case cases[] = {
      {"size 6", Concat({Synchsafe(6), {1, 0}}), true, 6},
      {"size 5", Concat({Synchsafe(5), {1}}), false, 0},
      {"size with bit 7", Bytes{0, 0, 0x80, 6, 1, 0}, false, 0},
      {"size past the body", Concat({Synchsafe(64), {1, 0}}), false, 0},
      {"body under 4 bytes", Bytes{0, 0, 6}, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadedTag t(host.memoryOps(), Id3Tag(4).ExtendedHeaderRaw(c.extended).Build());
    EXPECT_EQ(t.accepted, c.accepted ? 1u : 0u);
    EXPECT_EQ(t.Core().firstFrameOffset, c.firstFrame);
  }
}

TEST_F(Id3v2TagTest, V24FrameCleanUpRemovesIndicatorAndUnsynchronisation) {
  const Bytes data = {'a', 0xFF, 0x00, 'b', 0xFF, 0xE0, 0xFF};
  Id3Frame picture;
  picture.id = "APIC";
  picture.data = data;
  picture.unsync = true;
  picture.dataLength = true;
  picture.status = 0x40;
  Id3Tag tag(4);
  tag.Frame(picture).Text("TIT2", "Song").Padding(8);
  LoadedTag t(host.memoryOps(), tag.Build());
  ASSERT_EQ(t.accepted, 1u);
  const Bytes body = t.data();
  // APIC: the data size without the indicator and the removed zeros, the
  // format flags cleared, the status byte kept.
  EXPECT_EQ(Synchsafe32(body.data() + 4), data.size());
  EXPECT_EQ(body[8], 0x40);
  EXPECT_EQ(body[9], 0x00);
  EXPECT_EQ(FrameDataAt(body, 0, 7), data);
  // TIT2 follows directly, and the tail is zeroed up to the stored size.
  const size_t next = 10 + data.size();
  EXPECT_EQ(Bytes(body.begin() + next, body.begin() + next + 4), Latin1("TIT2"));
  EXPECT_EQ(FrameDataAt(body, next, 5), TextData(0, Latin1("Song")));
  EXPECT_EQ(t.Core().tagSize, tag.Body().size() - 4 - 3);
}

TEST_F(Id3v2TagTest, V24UnsynchronisationOnlyInFlaggedFramesAndInsideThem) {
  // The first frame is not flagged, so its FF 00 stays. The second ends in
  // FF with padding behind it: a removal past its end would eat a zero.
  Id3Frame plain{.id = "TXXX", .data = {0xFF, 0x00, 'a'}};
  Id3Frame flagged{.id = "TIT2", .data = {0, 'a', 0xFF}, .format = 0x02};
  Id3Tag tag(4);
  tag.Frame(plain).Frame(flagged).Padding(4);
  LoadedTag t(host.memoryOps(), tag.Build());
  ASSERT_EQ(t.accepted, 1u);
  const Bytes body = t.data();
  EXPECT_EQ(t.Core().tagSize, tag.Body().size());
  EXPECT_EQ(FrameDataAt(body, 0, 3), plain.data);
  EXPECT_EQ(FrameDataAt(body, 13, 3), flagged.data);
  EXPECT_EQ(body[13 + 9], 0x00);
}

TEST_F(Id3v2TagTest, V24PlainSizesAreReadOnRetryAndRewrittenSynchsafe) {
  Id3Tag tag(4);
  tag.PlainSizes().Text("TIT2", std::string(199, 'a')).Text("TPE1", "Band");
  const Bytes built = tag.Build();
  ASSERT_EQ(Be32(0xC8), Bytes(built.begin() + 14, built.begin() + 18));
  LoadedTag t(host.memoryOps(), built);
  ASSERT_EQ(t.accepted, 1u);
  const Bytes body = t.data();
  EXPECT_EQ(Bytes(body.begin() + 4, body.begin() + 8), (Bytes{0, 0, 0x01, 0x48}));
  EXPECT_EQ(Synchsafe32(body.data() + 210 + 4), 5u);
  EXPECT_EQ(Bytes(body.begin() + 210, body.begin() + 214), Latin1("TPE1"));
}

// The synchsafe pass cleans the small first frame, moving the bytes behind
// it, before it fails on the second; the plain pass must start again from
// the body as stored.
TEST_F(Id3v2TagTest, V24PlainRetryStartsFromTheStoredBody) {
  Id3Tag tag(4);
  tag.PlainSizes()
      .Frame(Id3Frame{.id = "APIC", .data = {1, 0xFF, 0xE0}, .unsync = true, .dataLength = true})
      .Text("TIT2", std::string(199, 'a'));
  LoadedTag t(host.memoryOps(), tag.Build());
  ASSERT_EQ(t.accepted, 1u);
  const Bytes body = t.data();
  EXPECT_EQ(Synchsafe32(body.data() + 4), 3u);
  EXPECT_EQ(body[9], 0x00);
  EXPECT_EQ(FrameDataAt(body, 0, 3), (Bytes{1, 0xFF, 0xE0}));
  EXPECT_EQ(Bytes(body.begin() + 13, body.begin() + 17), Latin1("TIT2"));
  EXPECT_EQ(Synchsafe32(body.data() + 13 + 4), 200u);
  EXPECT_EQ(FrameDataAt(body, 13, 200), TextData(0, Latin1(std::string(199, 'a'))));
  EXPECT_EQ(t.Core().tagSize, 13u + 210u);
}

TEST_F(Id3v2TagTest, V24FramesThatFitInNeitherSizeModeRefuseTheTag) {
  struct Case {
    const char* name;
    Id3Frame frame;
  };
  const Case cases[] = {
      {"size past the body", {.id = "TIT2", .data = {0, 'S'}, .sizeField = 50}},
      {"indicator in a short frame", {.id = "TIT2", .data = {0, 'S', 'o'}, .format = 0x01}},
      {"size with bit 7 and bit 31", {.id = "TIT2", .data = {0, 'S'}, .sizeField = 0x80000080}},
      // 7F 7F 7F 7F: the largest synchsafe size, and 0x7F7F7F7F read plain.
      {"largest size in both modes", {.id = "TIT2", .data = {0, 'S'}, .sizeField = 0x0FFFFFFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadedTag t(host.memoryOps(), Id3Tag(4).Text("TPE1", "Band").Frame(c.frame).Build());
    EXPECT_EQ(t.accepted, 0u);
    EXPECT_EQ(t.Core().tagData, nullptr);
    EXPECT_EQ(t.Core().tagSize, 0u);
  }
}

// Header flag 0x80 on ID3v2.4: every frame is unsynchronised on its own, and
// its size counts the stored bytes.
TEST_F(Id3v2TagTest, V24TagUnsynchronisationIsUndoneFrameByFrame) {
  const Bytes image = {0xFF, 0x00, 0xFF, 0xE0, 0xFF};
  for (bool markFrames : {false, true}) {
    SCOPED_TRACE(markFrames ? "frames flagged 0x02" : "frames not flagged");
    Id3Tag tag(4);
    tag.Frame("APIC", image).Text("TIT2", "Song").Unsynchronise(markFrames);
    LoadedTag t(host.memoryOps(), tag.Build());
    ASSERT_EQ(t.accepted, 1u);
    const Bytes body = t.data();
    // Undone once, not twice, and the shrunk frame's size is rewritten so
    // that the next frame starts where the walk looks for it.
    EXPECT_EQ(Synchsafe32(body.data() + 4), image.size());
    EXPECT_EQ(body[9], 0x00);
    EXPECT_EQ(FrameDataAt(body, 0, 5), image);
    EXPECT_EQ(Bytes(body.begin() + 15, body.begin() + 19), Latin1("TIT2"));
  }
}

TEST_F(Id3v2TagTest, UnsyncRemoveV24ZeroesTheFreedTail) {
  Bytes body = Id3Tag(4)
                   .Frame(Id3Frame{.id = "APIC", .data = {1, 0xFF, 0x00, 0xE0}, .format = 0x02})
                   .Padding(3)
                   .Body();
  ASSERT_EQ(body.size(), 10u + 4u + 3u);
  body.back() = 0x77;  // a padding byte that must move down, then be cleared
  ID3Core core{};
  core.tagData = body.data();
  core.tagSize = static_cast<uint32_t>(body.size());
  ASSERT_EQ(UnsyncRemoveV2_4(&core, 0), 1u);
  EXPECT_EQ(core.tagSize, body.size() - 1);
  EXPECT_EQ(body[core.tagSize - 1], 0x77);
  EXPECT_EQ(body.back(), 0x00);
}

// A memory record on the C heap whose malloc answers null for zero bytes, as
// a C library may.
void* CallocOnHeap(uint32_t count, uint32_t size) { return std::calloc(count, size); }
void* MallocNullForZero(uint32_t size) { return size == 0 ? nullptr : std::malloc(size); }
void FreeOnHeap(void* block) { std::free(block); }

TEST_F(Id3v2TagTest, EmptyTagIsAcceptedWhenMallocOfZeroGivesNull) {
  const MemoryOps memory = {CallocOnHeap, MallocNullForZero, FreeOnHeap, nullptr};
  for (uint8_t major = 2; major <= 4; ++major) {
    SCOPED_TRACE(int{major});
    LoadedTag t(&memory, Id3Tag(major).Build());
    EXPECT_EQ(t.accepted, 1u);
    EXPECT_EQ(t.Core().version, uint32_t{ID3V2_2} + major - 2);
    EXPECT_EQ(t.Core().tagSize, 0u);
  }
}

TEST_F(Id3v2TagTest, UnsyncRemoveV24WithFirstFrameBeyondTheBodyChangesNothing) {
  Bytes body = Id3Tag(4).Frame("APIC", {1, 0xFF, 0x00, 0xE0}, 0x02).Body();
  const Bytes stored = body;
  ID3Core core{};
  core.tagData = body.data();
  core.tagSize = static_cast<uint32_t>(body.size());
  core.firstFrameOffset = core.tagSize + 5;
  for (uint32_t plainSizes : {0u, 1u}) {
    EXPECT_EQ(UnsyncRemoveV2_4(&core, plainSizes), 1u);
    EXPECT_EQ(core.tagSize, stored.size());
    EXPECT_EQ(body, stored);
  }
}

TEST_F(Id3v2TagTest, AllocationFailureRefusesTheTag) {
  const Bytes tags[] = {Id3Tag(3).Text("TIT2", "Song").Build(),
                        Id3Tag(4).Text("TIT2", "Song").Build()};
  for (const Bytes& tag : tags) {
    for (uint64_t failAt : {1, 2}) {
      SCOPED_TRACE(testing::Message() << "version " << int{tag[3]} << ", allocation " << failAt);
      host.allocations = 0;
      host.failAllocAt = failAt;
      LoadedTag t(host.memoryOps(), tag);
      // ID3v2.3 makes one allocation, ID3v2.4 a second for its scratch copy.
      const bool fails = failAt == 1 || tag[3] == 4;
      EXPECT_EQ(t.accepted, fails ? 0u : 1u);
      EXPECT_EQ(t.Core().tagData == nullptr, fails);
    }
  }
}

}  // namespace
}  // namespace aacp::test
