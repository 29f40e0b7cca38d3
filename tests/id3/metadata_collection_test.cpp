/*
 * Builds small ID3 tags byte by byte, puts an audio stream behind each one, opens the result and
 * checks which metadata the host can then read. Expected values come back by identifier as texts,
 * numbers or raw values, and a few checks look directly into the parser record to see where a
 * value lives. The table-driven tests open a fresh tag for each case, so nothing carries over
 * between rows. The last test repeats the opening while one allocation after another fails.
 */
#include "id3/metadata_collection.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "id3/opened_tag.h"
#include "support/id3_builder.h"

namespace aacp::test {
namespace {

// The audio stream after the tag makes the bytes a whole file, with the tag in front of the audio.
Bytes FileWith(const Id3Tag& tag) { return Concat({tag.Build(), AdtsStream(4, {})}); }

// The text keys the host can ask for, by identifier.
constexpr uint32_t kTextIds[] = {
    MDID_ALBUM, MDID_ARTIST, MDID_COPYRIGHT,    MDID_COMPOSER,    MDID_GENRE,
    MDID_TITLE, MDID_YEAR,   MDID_TRACK_NUMBER, MDID_DISC_NUMBER, MDID_ALBUM_ARTIST};

using Texts = std::map<uint32_t, std::string>;

// An identifier without a text is left out of the map instead of being entered as an empty string.
// Comparing whole maps therefore also catches a text that should not have been stored.
Texts AllTexts(const OpenedTag& tag) {
  Texts out;
  for (uint32_t id : kTextIds) {
    if (auto t = tag.Text(id)) out[id] = *t;
  }
  return out;
}

// The "band" slot has no host identifier; it is read from the store itself.
std::optional<std::string> Band(const OpenedTag& tag) {
  // The index is the slot's position in the parser's store, so reordering the slots would make
  // this read another key without any compile error.
  const MetaDataSlot& band = tag.parser->slots[3];
  // An empty slot holds a null pointer, which must not reach the string constructor below.
  if (band.value == nullptr) return std::nullopt;
  // Taking the stored size instead of stopping at a terminator lets a wrong size show up in the
  // comparison.
  return std::string(static_cast<const char*>(band.value), band.size);
}

// TIT2 appears twice and the later "Second" must not win. The store itself replaces a value on a
// second put, so keeping the first frame is up to the code that collects the frames. Values such
// as "(17)" and "3/12" must come through without being interpreted.
TEST(TextKeys, FirstFrameOfEachKeyIsStoredAsWritten) {
  OpenedTag tag(FileWith(Id3Tag(3)
                             .Text("TIT2", "First")
                             .Text("TPE1", "A")
                             .Text("TPE2", "B")
                             .Text("TALB", "Album")
                             .Text("TCOM", "Composer")
                             .Text("TCON", "(17)")
                             .Text("TYER", "1999")
                             .Text("TRCK", "3/12")
                             .Text("TPOS", "1/2")
                             .Text("TCOP", "2024 Label")
                             .Text("TIT2", "Second")));
  EXPECT_EQ(AllTexts(tag), (Texts{{MDID_TITLE, "First"},
                                  {MDID_ARTIST, "A"},
                                  {MDID_ALBUM_ARTIST, "B"},
                                  {MDID_ALBUM, "Album"},
                                  {MDID_COMPOSER, "Composer"},
                                  {MDID_GENRE, "(17)"},
                                  {MDID_YEAR, "1999"},
                                  {MDID_TRACK_NUMBER, "3/12"},
                                  {MDID_DISC_NUMBER, "1/2"},
                                  {MDID_COPYRIGHT, "2024 Label"}}));
  // "band" and "albumartist" read the same frame into two copies.
  EXPECT_EQ(Band(tag), "B");
  // The store releases the value of each text slot, so two slots sharing one block would free it
  // twice.
  EXPECT_NE(tag.parser->slots[3].value, tag.get(MDID_ALBUM_ARTIST).value);
}

TEST(TextKeys, EachVersionUsesItsOwnIdentifiers) {
  struct Case {
    const char* name;
    Id3Tag tag;
    Texts texts;
  };
  const Case cases[] = {
      {"ID3v2.2 has no copyright lookup",
       Id3Tag(2)
           .Text("TT2", "Title")
           .Text("TP1", "Artist")
           .Text("TP2", "Band")
           .Text("TAL", "Album")
           .Text("TCM", "Composer")
           .Text("TCO", "Rock")
           .Text("TYE", "2001")
           .Text("TRK", "4")
           .Text("TPA", "2")
           .Text("TCR", "Label")
           .Text("TCOP", "Label"),
       {{MDID_TITLE, "Title"},
        {MDID_ARTIST, "Artist"},
        {MDID_ALBUM_ARTIST, "Band"},
        {MDID_ALBUM, "Album"},
        {MDID_COMPOSER, "Composer"},
        {MDID_GENRE, "Rock"},
        {MDID_YEAR, "2001"},
        {MDID_TRACK_NUMBER, "4"},
        {MDID_DISC_NUMBER, "2"}}},
      {"ID3v2.3 ignores three-character identifiers", Id3Tag(3).Text("TT2", "Title"), {}},
      {"no text frames", Id3Tag(3).Frame("PRIV", Latin1("owner")), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenedTag tag(FileWith(c.tag));
    EXPECT_EQ(AllTexts(tag), c.texts);
  }
}

// TYER (TYE) first; otherwise the first four characters of the recording
// time TDRC, when they are digits, whatever the tag's version or encoding.
TEST(TextKeys, YearFromTheRecordingTimeWhenNoTyer) {
  // A year of nullopt means that no year may be stored at all, which is different from an empty
  // text.
  struct Case {
    const char* name;
    Id3Tag tag;
    std::optional<std::string> year;
  };
  // From "2023-04-01T10:00" only "2023" is kept. "202" is too short, "20x3" has a letter, and "
  // 2023" fails because its first four characters are " 202". When the first TDRC is unusable, as
  // with "circa", a later valid one is not tried. The row with an empty TYER holds only the
  // encoding byte, so that frame does not block the fallback.
  const Case cases[] = {
      {"ID3v2.4 year alone, as mid3v2 -y writes it", Id3Tag(4).Text("TDRC", "2023"), "2023"},
      {"ID3v2.4 date and time", Id3Tag(4).Text("TDRC", "2023-04-01T10:00"), "2023"},
      {"ID3v2.3 with TDRC", Id3Tag(3).Text("TDRC", "1987-06"), "1987"},
      {"TYER wins, whatever the order", Id3Tag(3).Text("TDRC", "2023").Text("TYER", "1999"),
       "1999"},
      {"an empty TYER gives way", Id3Tag(4).Frame("TYER", {kUtf8}).Text("TDRC", "2023"), "2023"},
      {"UTF-16 with mark", Id3Tag(4).Frame("TDRC", TextData(kUtf16, Utf16(u"2023-04"))), "2023"},
      {"UTF-16 big-endian",
       Id3Tag(4).Frame("TDRC", TextData(kUtf16Be, Utf16(u"2023", Utf16Form::BE))), "2023"},
      {"UTF-8", Id3Tag(4).Text("TDRC", "2023", kUtf8), "2023"},
      {"three digits", Id3Tag(4).Text("TDRC", "202"), std::nullopt},
      {"a letter among the four", Id3Tag(4).Text("TDRC", "20x3-01-01"), std::nullopt},
      {"leading space", Id3Tag(4).Text("TDRC", " 2023"), std::nullopt},
      {"only the first TDRC counts", Id3Tag(4).Text("TDRC", "circa").Text("TDRC", "2023"),
       std::nullopt},
      {"no date at all", Id3Tag(4).Text("TIT2", "Song"), std::nullopt},
      {"ID3v2.2 TYE", Id3Tag(2).Text("TYE", "1975"), "1975"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenedTag tag(FileWith(c.tag));
    EXPECT_EQ(tag.Text(MDID_YEAR), c.year);
  }
}

// The same kind of character arrives in four encodings and must leave in one. For example, U+00E9
// is the single byte E9 in the composer frame and becomes the two bytes C3 A9.
TEST(TextKeys, TextsReachTheHostAsUtf8) {
  // ID3v2.3 taggers write UTF-16; characters of ISO-8859-1 must still come
  // out as UTF-8 for the host.
  OpenedTag tag(FileWith(Id3Tag(3)
                             .Frame("TIT2", TextData(kUtf16, Utf16(u"Caf\u00e9")))
                             .Frame("TPE1", TextData(kUtf16, Utf16(u"\u00c5se", Utf16Form::kBeBom)))
                             .Frame("TALB", TextData(kUtf16Be, Utf16(u"\u00fcber", Utf16Form::BE)))
                             .Frame("TCOM", TextData(kLatin1, {0x4E, 0xE9}))),
                /*convertLatin1=*/1);
  EXPECT_EQ(tag.Text(MDID_TITLE), "Caf\xC3\xA9");
  EXPECT_EQ(tag.Text(MDID_ARTIST), "\xC3\x85se");
  // The literal is split because a hex escape takes in every hex digit that follows, so the "be"
  // of "ber" would otherwise become part of the escape.
  EXPECT_EQ(tag.Text(MDID_ALBUM),
            "\xC3\xBC"
            "ber");
  EXPECT_EQ(tag.Text(MDID_COMPOSER), "N\xC3\xA9");
}

TEST(TextKeys, AnId3v24TextWithSeveralValuesGivesTheFirst) {
  // ID3v2.4 separates the values of one text frame by a zero character, each
  // UTF-16 value with its own byte order mark.
  const Bytes zero16 = {0, 0};
  // The explicit length 12 counts "First", the zero and "Second"; without it the view would end at
  // the first zero. In the UTF-16 frames the separator has to be looked for in whole 16-bit units:
  // big-endian "Rock" begins with the bytes 00 52, so a search for a single zero byte would give
  // an empty text.
  OpenedTag tag(
      FileWith(Id3Tag(4)
                   .Frame("TIT2", TextData(kUtf8, Latin1(std::string_view("First\0Second", 12))))
                   .Frame("TPE1", TextData(kLatin1, {'A', 0, 'B'}))
                   .Frame("TALB", TextData(kUtf16, Concat({Utf16(u"X"), zero16, Utf16(u"Y")})))
                   .Frame("TCON", TextData(kUtf16Be, Concat({Utf16(u"Rock", Utf16Form::BE), zero16,
                                                             Utf16(u"Pop", Utf16Form::BE)})))));
  EXPECT_EQ(
      AllTexts(tag),
      (Texts{{MDID_TITLE, "First"}, {MDID_ARTIST, "A"}, {MDID_ALBUM, "X"}, {MDID_GENRE, "Rock"}}));
}

// Three ways to be empty: a mark with no characters, an encoding byte with nothing after it, and a
// first value that ends at once. In the last one the "X" behind the zero must not be taken
// instead. The composer shows that the frames after the empty ones are still collected.
TEST(TextKeys, EmptyTextsAreNotStored) {
  OpenedTag tag(FileWith(Id3Tag(3)
                             .Frame("TIT2", {kUtf16, 0xFF, 0xFE})  // a byte order mark alone
                             .Frame("TPE1", {kUtf8})
                             .Frame("TALB", {kLatin1, 0, 'X'})
                             .Text("TCOM", "kept")));
  EXPECT_EQ(AllTexts(tag), (Texts{{MDID_COMPOSER, "kept"}}));
}

// The iTunSMPB text of an encoder delay of 2112 and a padding of 458.
constexpr char16_t kSmpb16[] = u" 00000000 00000840 000001CA 00000000003F1A06";
// The fields are hexadecimal: the second, 840, is 8*256 + 4*16 = 2112, and the third, 1CA, is 256
// + 12*16 + 10 = 458. Both spellings of the text must stay the same, because the cases expect one
// pair of numbers from either.
constexpr char kSmpb[] = " 00000000 00000840 000001CA 00000000003F1A06";

// Covers the Latin-1 cases only; cases in other encodings call CommentData themselves.
Bytes Comment(std::string_view description, std::string_view text,
              std::string_view language = "eng") {
  return CommentData(kLatin1, language, Latin1(description), Latin1(text));
}

TEST(Gapless, DelayAndPaddingFromTheITunSMPBComment) {
  using Gapless = std::optional<std::pair<uint32_t, uint32_t>>;
  const Gapless expected = std::pair{2112u, 458u};
  struct Case {
    const char* name;
    Id3Tag tag;
    Gapless gapless;
  };
  // "0 840 1ca" shows that leading zeros, the leading space and upper-case digits are not
  // required. The description must match in full and in case. In the row whose description runs to
  // the end, the bytes after the mark are one character, 'i' 0, and a single leftover zero, which
  // is too short for a 16-bit terminator.
  const Case cases[] = {
      {"latin-1", Id3Tag(3).Frame("COMM", Comment("iTunSMPB", kSmpb)), expected},
      {"after another comment",
       Id3Tag(3).Frame("COMM", Comment("", "hello")).Frame("COMM", Comment("iTunSMPB", kSmpb)),
       expected},
      // The form mutagen and eyeD3 write into ID3v2.3 tags.
      {"utf-16 with mark",
       Id3Tag(3).Frame("COMM", CommentData(kUtf16, "eng", Utf16(u"iTunSMPB"), Utf16(kSmpb16))),
       expected},
      {"utf-16 big-endian mark",
       Id3Tag(3).Frame("COMM", CommentData(kUtf16, "eng", Utf16(u"iTunSMPB", Utf16Form::kBeBom),
                                           Utf16(kSmpb16, Utf16Form::kBeBom))),
       expected},
      {"utf-16be",
       Id3Tag(4).Frame("COMM", CommentData(kUtf16Be, "eng", Utf16(u"iTunSMPB", Utf16Form::BE),
                                           Utf16(kSmpb16, Utf16Form::BE))),
       expected},
      {"utf-8",
       Id3Tag(4).Frame("COMM", CommentData(kUtf8, "eng", Latin1("iTunSMPB"), Latin1(kSmpb))),
       expected},
      {"any language code",
       Id3Tag(3).Frame("COMM", Comment("iTunSMPB", kSmpb, std::string_view("\0\0\0", 3))),
       expected},
      {"ID3v2.2 COM", Id3Tag(2).Frame("COM", Comment("iTunSMPB", kSmpb)), expected},
      {"fourth number missing", Id3Tag(3).Frame("COMM", Comment("iTunSMPB", "0 840 1ca")),
       expected},
      {"description with one more character", Id3Tag(3).Frame("COMM", Comment("iTunSMPBx", kSmpb)),
       std::nullopt},
      {"description case differs", Id3Tag(3).Frame("COMM", Comment("itunsmpb", kSmpb)),
       std::nullopt},
      // The first gapless comment with a text ends the search, readable or not.
      {"unreadable text ends the search",
       Id3Tag(3)
           .Frame("COMM", Comment("iTunSMPB", "none"))
           .Frame("COMM", Comment("iTunSMPB", kSmpb)),
       std::nullopt},
      {"comment without a text is passed over",
       Id3Tag(3).Frame("COMM", Comment("iTunSMPB", "")).Frame("COMM", Comment("iTunSMPB", kSmpb)),
       expected},
      {"description running to the end of the frame is passed over",
       Id3Tag(3)
           .Frame("COMM", {kUtf16, 'e', 'n', 'g', 0xFF, 0xFE, 'i', 0, 0})
           .Frame("COMM", Comment("iTunSMPB", kSmpb)),
       expected},
      {"no comment", Id3Tag(3).Text("TIT2", "Song"), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenedTag tag(FileWith(c.tag));
    std::optional<uint32_t> delay = tag.Number(MDID_ENCODER_DELAY);
    std::optional<uint32_t> padding = tag.Number(MDID_ENCODER_PADDING);
    // Delay and padding are stored together or not at all; one without the other is a failure even
    // where no value is expected.
    EXPECT_EQ(delay.has_value(), padding.has_value());
    Gapless got;
    if (delay && padding) got = std::pair{*delay, *padding};
    EXPECT_EQ(got, c.gapless);
    if (got) {
      // The host gets pointers to the fields of the parser record, not copies, so these values
      // last no longer than the record.
      EXPECT_EQ(tag.get(MDID_ENCODER_DELAY).value, &tag.parser->encoderDelay);
      EXPECT_EQ(tag.get(MDID_ENCODER_PADDING).value, &tag.parser->encoderPadding);
    }
  }
}

TEST(Picture, StoredInPlaceUnderItsMimeType) {
  const Bytes image = Junk(1000, 0x31);
  struct Case {
    const char* name;
    Id3Tag tag;
    std::optional<uint32_t> type;
  };
  auto apic = [&](std::string_view mime) {
    return Id3Tag(3).Frame("APIC", ApicData(mime, 3, {}, image));
  };
  // MIME texts are compared exactly, so a different case or an added parameter leaves the artwork
  // empty. Both "image/jpeg" and "image/jpg" give the JPEG type.
  const Case cases[] = {
      {"jpeg", apic("image/jpeg"), MDT_JPEG},
      {"jpg, as taggers write it", apic("image/jpg"), MDT_JPEG},
      {"png", apic("image/png"), MDT_PNG},
      {"bmp", apic("image/bmp"), MDT_BMP},
      {"gif", apic("image/gif"), MDT_GIF},
      {"upper case", apic("image/JPEG"), std::nullopt},
      {"jpeg with parameters", apic("image/jpeg;q=1"), std::nullopt},
      {"empty MIME text", apic(""), std::nullopt},
      {"ID3v2.2 JPG", Id3Tag(2).Frame("PIC", PicData("JPG", 3, {}, image)), MDT_JPEG},
      {"ID3v2.2 link", Id3Tag(2).Frame("PIC", PicData("-->", 3, {}, image)), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenedTag tag(FileWith(c.tag));
    OpenedTag::Value art = tag.get(MDID_ARTWORK);
    if (!c.type) {
      EXPECT_EQ(art.value, nullptr);
      continue;
    }
    ASSERT_NE(art.value, nullptr);
    EXPECT_EQ(art.type, *c.type);
    const uint8_t* bytes = static_cast<const uint8_t*>(art.value);
    EXPECT_EQ(Bytes(bytes, bytes + art.size), image);
    const ID3Core& core = tag.parser->core;
    // The picture must lie wholly inside the tag buffer, from its first byte to its last. This
    // proves that it was not copied, and it ties the pointer's lifetime to that buffer.
    EXPECT_TRUE(bytes >= core.tagData && bytes + art.size <= core.tagData + core.tagSize);
  }
}

// A failed allocation may cost a value, but whatever is still reported must be correct.
TEST(Collection, AllocationFailuresLoseValuesButNeverCorruptOrLeak) {
  const Bytes file =
      FileWith(Id3Tag(3)
                   .Frame("TIT2", TextData(kUtf16, Utf16(u"Caf\u00e9")))
                   .Text("TPE2", "Band")
                   .Frame("COMM", CommentData(kUtf16, "eng", Utf16(u"iTunSMPB"), Utf16(kSmpb16)))
                   .Frame("APIC", ApicData("image/png", 3, {}, Junk(50))));
  const Texts all = {{MDID_TITLE, "Caf\xC3\xA9"}, {MDID_ALBUM_ARTIST, "Band"}};
  {
    // Without a failure everything must be present. The loop below accepts missing values, so it
    // would prove nothing if they were missing from the start.
    OpenedTag tag(file);
    ASSERT_EQ(AllTexts(tag), all);
    ASSERT_EQ(tag.Number(MDID_ENCODER_DELAY), 2112u);
    ASSERT_EQ(tag.get(MDID_ARTWORK).type, uint32_t{MDT_PNG});
  }
  // Fail each allocation of the creation in turn; the record itself is the first.
  for (uint64_t nth = 2;; ++nth) {
    SCOPED_TRACE(nth);
    OpenedTag failing(file, 1, nth);
    // Fewer allocations than nth means that the failure point was never reached. If opening needs
    // 6 allocations, the run with nth = 7 ends the loop, however that number changes later.
    if (failing.host.allocations < nth) break;  // ran through without a failure
    // A lost text is simply not in the map. An identifier that was not expected makes at() throw,
    // which fails the test as well.
    for (const auto& [id, text] : AllTexts(failing)) EXPECT_EQ(text, all.at(id));
    // The fallback equals the expected number, so an absent value passes and only a wrong one
    // fails.
    EXPECT_EQ(failing.Number(MDID_ENCODER_DELAY).value_or(2112), 2112u);
    EXPECT_EQ(failing.Number(MDID_ENCODER_PADDING).value_or(458), 458u);
    OpenedTag::Value art = failing.get(MDID_ARTWORK);
    // Pointer and size must agree: either no picture with size 0, or all 50 bytes.
    EXPECT_EQ(art.size, art.value == nullptr ? 0u : 50u);
  }
}

}  // namespace
}  // namespace aacp::test
