#include "id3/text_decoding.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/id3_builder.h"
#include "support/test_host.h"

namespace aacp::test {
namespace {

using Text = std::optional<std::string>;

// A result as bytes, so that expectations can spell out every byte.
std::string Str(std::initializer_list<uint8_t> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Hands the text to the test and releases it through the host.
Text Take(const TestHost& host, char* text) {
  if (text == nullptr) return std::nullopt;
  std::string out(text);
  host.memoryOps()->free(text);
  return out;
}

// Loads `tag`, walks to the first `id` frame and decodes it with `selector`.
Text Fetch(const Bytes& tag, const char* id, uint32_t convertLatin1, uint32_t selector = 0) {
  TestHost host;
  Text result;
  {
    LoadedTag loaded(host.memoryOps(), tag, convertLatin1);
    EXPECT_EQ(loaded.accepted, 1u);
    FrameIterator it;
    IteratorInit(&it, &loaded.parser, id);
    EXPECT_FALSE(Miss(&it));
    char* text = nullptr;
    FetchFrameVal(&it, &text, selector);
    result = Take(host, text);
    IteratorExit(&it);
  }
  EXPECT_EQ(host.liveBlocks(), 0u);
  EXPECT_FALSE(host.badFree);
  return result;
}

Text FetchTitle(const Bytes& data, uint32_t convertLatin1) {
  return Fetch(Id3Tag(3).Frame("TIT2", data).Build(), "TIT2", convertLatin1);
}

TEST(Utf16ToUtf8, ConvertsCharactersAndDropsUnpairedSurrogates) {
  struct Case {
    const char* name;
    std::vector<uint16_t> units;
    std::string utf8;
  };
  const Case cases[] = {
      {"ascii", {0x0041}, "A"},
      {"two and three bytes", {0x0041, 0x00E9, 0x20AC}, Str({0x41, 0xC3, 0xA9, 0xE2, 0x82, 0xAC})},
      {"largest two-byte and three-byte", {0x07FF, 0xFFFF}, Str({0xDF, 0xBF, 0xEF, 0xBF, 0xBF})},
      {"surrogate pair", {0xD83D, 0xDE00}, Str({0xF0, 0x9F, 0x98, 0x80})},
      {"high surrogate before a letter", {0xD83D, 0x0041}, "A"},
      {"lone low surrogate", {0x0041, 0xDC00, 0x0042}, "AB"},
      {"high surrogate at the end", {0x0041, 0xDBFF}, "A"},
      {"reversed pair", {0xDE00, 0xD83D}, ""},
      {"zero unit", {0x0041, 0x0000}, std::string("A\0", 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t count = static_cast<int32_t>(c.units.size());
    int32_t length = UTF16ToUTF8Len(c.units.data(), count);
    ASSERT_EQ(length, static_cast<int32_t>(c.utf8.size()));
    // One guard byte beyond the terminator shows any write past the counted length.
    std::vector<char> out(length + 2, '\x5A');
    UTF16ToUTF8(c.units.data(), count, out.data());
    EXPECT_EQ(std::string(out.data(), length), c.utf8);
    EXPECT_EQ(out[length], '\0');
    EXPECT_EQ(out[length + 1], '\x5A');
  }
}

TEST(Utf16ToUtf8, DegenerateCounts) {
  const uint16_t units[] = {0x0041};
  EXPECT_EQ(UTF16ToUTF8Len(nullptr, 1), -1);
  EXPECT_EQ(UTF16ToUTF8Len(units, 0), -1);
  EXPECT_EQ(UTF16ToUTF8Len(units, -3), 0);

  char out[2] = {'x', 'y'};
  UTF16ToUTF8(units, 0, out);
  UTF16ToUTF8(nullptr, 1, out);
  EXPECT_EQ(out[0], 'x');
  UTF16ToUTF8(units, -3, out);
  EXPECT_EQ(out[0], '\0');
  EXPECT_EQ(out[1], 'y');
}

TEST(Utf16ToUtf8Alloc, ReplacesTheHeldTextAndFailsCleanly) {
  TestHost host;
  ID3Parser parser{};
  ID3CoreInit(&parser.core, host.memoryOps(), 1);
  const uint16_t units[] = {0x0043, 0x20AC};

  char* text = nullptr;
  CopyString(&parser.core, &text, "old");
  UTF16ToUTF8Alloc(&parser, &text, units, 2);
  EXPECT_EQ(Take(host, text), Str({0x43, 0xE2, 0x82, 0xAC}));

  // A count of 0 has no UTF-8 form: the held text goes and nothing comes.
  text = nullptr;
  CopyString(&parser.core, &text, "old");
  UTF16ToUTF8Alloc(&parser, &text, units, 0);
  EXPECT_EQ(text, nullptr);

  host.failAllocAt = host.allocations + 1;
  UTF16ToUTF8Alloc(&parser, &text, units, 2);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(host.liveBlocks(), 0u);
  EXPECT_FALSE(host.badFree);
}

TEST(Latin1ToUtf8, ConvertsUpToTheFirstZero) {
  struct Case {
    const char* name;
    Bytes latin1;
    Text utf8;
  };
  const Case cases[] = {
      {"ascii is copied", Latin1("Song"), "Song"},
      {"e acute", {0x43, 0x61, 0x66, 0xE9}, Str({0x43, 0x61, 0x66, 0xC3, 0xA9})},
      {"range edges",
       {0x7F, 0x80, 0xBF, 0xC0, 0xFF},
       Str({0x7F, 0xC2, 0x80, 0xC2, 0xBF, 0xC3, 0x80, 0xC3, 0xBF})},
      {"ends at a zero", {'A', 0, 'B'}, "A"},
      {"leading zero", {0, 'A'}, std::nullopt},
      {"empty", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestHost host;
    ID3Parser parser{};
    ID3CoreInit(&parser.core, host.memoryOps(), 1);
    FrameIterator it{};
    it.parser = &parser;
    it.memory = parser.core.memory;
    char* text = nullptr;
    Latin1ToUTF8(&it, c.latin1.data(), static_cast<uint32_t>(c.latin1.size()), &text);
    EXPECT_EQ(Take(host, text), c.utf8);
    EXPECT_EQ(host.liveBlocks(), 0u);
  }
}

TEST(FetchFrameVal, DecodesEveryTextEncoding) {
  const Bytes cafeLe = Utf16(u"Caf\u00e9");
  const Bytes cafeBe = Utf16(u"Caf\u00e9", Utf16Form::kBeBom);
  const std::string cafeUtf8 = Str({0x43, 0x61, 0x66, 0xC3, 0xA9});
  const std::string cafeLatin1 = Str({0x43, 0x61, 0x66, 0xE9});
  const std::string euroUtf8 = Str({0x43, 0x61, 0x66, 0xE2, 0x82, 0xAC});
  struct Case {
    const char* name;
    Bytes data;      // encoding byte and text
    Text converted;  // convertLatin1 set, as the parser instance asks
    Text latin1;     // convertLatin1 clear
  };
  const Case cases[] = {
      {"latin-1", TextData(kLatin1, {0x43, 0x61, 0x66, 0xE9}), cafeUtf8, cafeLatin1},
      // UTF-16 within ISO-8859-1 reaches a converting core as UTF-8; only a
      // core asking for ISO-8859-1 bytes gets them narrowed.
      {"utf-16 little-endian mark", TextData(kUtf16, cafeLe), cafeUtf8, cafeLatin1},
      {"utf-16 big-endian mark", TextData(kUtf16, cafeBe), cafeUtf8, cafeLatin1},
      {"utf-16 without mark is little-endian", TextData(kUtf16, Utf16(u"Ca", Utf16Form::BE)),
       Str({0xE4, 0x8C, 0x80, 0xE6, 0x84, 0x80}), Str({0xE4, 0x8C, 0x80, 0xE6, 0x84, 0x80})},
      {"utf-16 beyond latin-1", TextData(kUtf16, Utf16(u"Caf\u20ac")), euroUtf8, euroUtf8},
      {"utf-16 surrogate pair", TextData(kUtf16, Utf16(u"\U0001F600")),
       Str({0xF0, 0x9F, 0x98, 0x80}), Str({0xF0, 0x9F, 0x98, 0x80})},
      {"utf-16 odd last byte ignored", TextData(kUtf16, Concat({Utf16(u"A"), {0x42}})), "A", "A"},
      {"utf-16 mark alone", TextData(kUtf16, {0xFF, 0xFE}), "", ""},
      {"utf-16 single byte", TextData(kUtf16, {0x41}), "", ""},
      {"undefined encoding 7 reads as utf-16", TextData(7, cafeLe), cafeUtf8, cafeLatin1},
      {"utf-16be", TextData(kUtf16Be, {0x00, 0x43, 0x00, 0x61}), "Ca", "Ca"},
      {"utf-16be keeps a leading FEFF", TextData(kUtf16Be, {0xFE, 0xFF, 0x00, 0x43}),
       Str({0xEF, 0xBB, 0xBF, 0x43}), Str({0xEF, 0xBB, 0xBF, 0x43})},
      {"utf-16be single byte", TextData(kUtf16Be, {0x43}), std::nullopt, std::nullopt},
      {"utf-8 copied unchecked", TextData(kUtf8, {0x43, 0xC3, 0xA9, 0xFF}),
       Str({0x43, 0xC3, 0xA9, 0xFF}), Str({0x43, 0xC3, 0xA9, 0xFF})},
      {"encoding byte only, latin-1", {kLatin1}, std::nullopt, ""},
      {"encoding byte only, utf-16", {kUtf16}, "", ""},
      {"encoding byte only, utf-16be", {kUtf16Be}, std::nullopt, std::nullopt},
      {"encoding byte only, utf-8", {kUtf8}, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FetchTitle(c.data, 1), c.converted);
    EXPECT_EQ(FetchTitle(c.data, 0), c.latin1);
  }
}

TEST(FetchFrameVal, FrameWithoutDataYieldsNothing) {
  // ID3v2.2 allows empty frames; the walk stands on it.
  EXPECT_EQ(Fetch(Id3Tag(2).Frame("TT2", {}).Build(), "TT2", 1), std::nullopt);
}

TEST(FetchFrameVal, ReadsBothTextsOfAComment) {
  const Bytes smpb = Latin1(" 00000000 00000840");
  const Bytes tag =
      Id3Tag(3).Frame("COMM", CommentData(kLatin1, "eng", Latin1("iTunSMPB"), smpb)).Build();
  EXPECT_EQ(Fetch(tag, "COMM", 1, 0), "engiTunSMPB");
  EXPECT_EQ(Fetch(tag, "COMM", 1, 1), " 00000000 00000840");

  // The text search starts on the second description byte, so an empty
  // description puts it inside the text; a text without a zero yields nothing.
  const Bytes emptyDescription =
      Id3Tag(3).Frame("COMM", CommentData(kLatin1, "eng", {}, Latin1("plain"))).Build();
  EXPECT_EQ(Fetch(emptyDescription, "COMM", 1, 1), std::nullopt);
  // Five bytes after the encoding byte leave no room for a text.
  EXPECT_EQ(Fetch(Id3Tag(3).Frame("COMM", {0, 'e', 'n', 'g', 'a', 0}).Build(), "COMM", 1, 1),
            std::nullopt);
  EXPECT_EQ(Fetch(Id3Tag(3).Frame("COMM", {0, 'e', 'n', 'g', 'a', 0, 'T'}).Build(), "COMM", 1, 1),
            "T");
  // Selector 1 looks for one zero byte whatever the encoding: in a UTF-16
  // comment it stops inside the description, after the "i" of FF FE 69 00,
  // and reads "T" 00 as ISO-8859-1. Only the gapless pass reads a comment by
  // its own encoding.
  const Bytes utf16Comment =
      Id3Tag(3)
          .Frame("COMM", CommentData(kUtf16, "eng", Utf16(u"iTunSMPB"), Utf16(u" 0 840 1ca")))
          .Build();
  EXPECT_EQ(Fetch(utf16Comment, "COMM", 1, 1), "T");
}

TEST(FetchFrameVal, CommentTextLeavesFrameDataOnTheTerminatorAndTheFrameIntact) {
  TestHost host;
  {
    // The comment is the last frame, so a read that trusted the moved
    // frameData with the frame's length would run past the tag.
    LoadedTag loaded(
        host.memoryOps(),
        Id3Tag(3)
            .Frame("COMM", CommentData(kLatin1, "eng", Latin1("iTunSMPB"), Latin1("0123456789")))
            .Build());
    FrameIterator it;
    IteratorInit(&it, &loaded.parser, "COMM");
    uint8_t* start = it.frameData;
    char* text = nullptr;
    FetchFrameVal(&it, &text, 1);
    EXPECT_EQ(Take(host, text), "0123456789");
    EXPECT_EQ(it.frameData, start + 4 + 8);
    EXPECT_EQ(*it.frameData, 0);
    FetchFrameVal(&it, &text, 0);
    EXPECT_EQ(Take(host, text), "engiTunSMPB");
    IteratorExit(&it);
  }
  EXPECT_EQ(host.liveBlocks(), 0u);
}

TEST(FetchFrameVal, AllocationFailuresYieldNothingAndLeakNothing) {
  const Bytes texts[] = {
      TextData(kUtf16, Utf16(u"Caf\u20ac", Utf16Form::kBeBom)),
      TextData(kUtf16Be, Utf16(u"Ca", Utf16Form::BE)),
      TextData(kLatin1, {0x43, 0xE9}),
  };
  for (const Bytes& data : texts) {
    for (uint32_t convert : {0u, 1u}) {
      TestHost host;
      LoadedTag loaded(host.memoryOps(), Id3Tag(3).Frame("TIT2", data).Build(), convert);
      FrameIterator it;
      IteratorInit(&it, &loaded.parser, "TIT2");
      ASSERT_FALSE(Miss(&it));
      // Fail each allocation of the decode in turn, until one runs through.
      for (uint64_t nth = 1;; ++nth) {
        SCOPED_TRACE(nth);
        size_t before = host.liveBlocks();
        host.failAllocAt = host.allocations + nth;
        char* text = nullptr;
        FetchFrameVal(&it, &text, 0);
        bool failed = host.allocations >= host.failAllocAt;
        host.failAllocAt = 0;
        if (!failed) {
          EXPECT_NE(text, nullptr);
          Take(host, text);
          break;
        }
        EXPECT_EQ(text, nullptr);
        EXPECT_EQ(host.liveBlocks(), before);
      }
      IteratorExit(&it);
    }
  }
}

}  // namespace
}  // namespace aacp::test
