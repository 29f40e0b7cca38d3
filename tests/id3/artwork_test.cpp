/*
 * Loads built ID3 tags through a counting test host and checks which picture and MIME text
 * GetArtWork hands out. The picture is a pointer into the loaded tag, while the MIME text is a
 * separate allocation that the caller frees, so the tests watch both where the pointer leads and
 * how many blocks stay live. Further tests cover a parser holding ID3v1 data and a failed
 * allocation. The last two take the helpers by themselves: measuring an encoded text up to its
 * terminator, and fetching the data of the frame an iterator stands on.
 */
#include "id3/artwork.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "id3/id3v1.h"
#include "support/id3_builder.h"
#include "support/test_host.h"

namespace aacp::test {
namespace {

struct Found {
  std::optional<Bytes> picture;  // the bytes returned, or none
  // None means that no text was handed out, which differs from an empty text. It can be set
  // without a picture, as when a frame ends right after its description.
  std::optional<std::string> mime;
  bool insideTag = true;  // the pointer leads into the loaded tag
};

// Runs GetArtWork on one tag and copies the results, so that they outlive the tag and the host.
// The inner scope destroys the loaded tag before the live blocks are counted; counted inside it,
// the tag's own memory would look like a leak.
Found Look(const Bytes& tag) {
  TestHost host;
  Found found;
  {
    LoadedTag loaded(host.memoryOps(), tag);
    EXPECT_EQ(loaded.accepted, 1u);
    // Starts at a nonzero value, so the check for 0 below proves that GetArtWork writes the size
    // even when it finds no picture.
    uint32_t size = 12345;
    char* mime = nullptr;
    const uint8_t* picture = GetArtWork(&loaded.parser, &size, &mime);
    const ID3Core& core = loaded.parser.core;
    if (picture != nullptr) {
      found.picture = Bytes(picture, picture + size);
      // The end may equal the end of the tag, since a picture can be the last thing in it.
      found.insideTag = picture >= core.tagData && picture + size <= core.tagData + core.tagSize;
    } else {
      EXPECT_EQ(size, 0u);
    }
    // Tested apart from the picture: a frame with a readable MIME text but no picture still leaves
    // a block to free.
    if (mime != nullptr) {
      found.mime = mime;
      host.memoryOps()->free(mime);
    }
  }
  EXPECT_EQ(host.liveBlocks(), 0u);
  EXPECT_FALSE(host.badFree);
  return found;
}

TEST(GetArtWork, FindsThePictureOfTheFirstPictureFrame) {
  // The two pictures differ in length, 5000 and 300 bytes, so returning the wrong frame's picture
  // cannot pass.
  const Bytes jpeg = Junk(5000, 0x21);
  const Bytes png = Junk(300, 0x42);
  struct Case {
    const char* name;
    Bytes tag;
    std::optional<Bytes> picture;
    std::optional<std::string> mime;
  };
  // The first picture frame decides, whatever its picture type: type 4 before type 3 gives the
  // type 4 picture. A MIME text is reported once its terminator is found, even if the rest of the
  // frame is unusable: {0, 'i', 0} gives "i", but a text cut off by the end of the frame gives
  // none. ID3v2.2 has a three-letter format instead, translated to a MIME type by exact match, so
  // "PNG" works and "png" does not.
  const Case cases[] = {
      {"ID3v2.3 APIC", Id3Tag(3).Frame("APIC", ApicData("image/jpeg", 3, {}, jpeg)).Build(), jpeg,
       "image/jpeg"},
      {"ID3v2.4 APIC", Id3Tag(4).Frame("APIC", ApicData("image/png", 3, {}, png)).Build(), png,
       "image/png"},
      // A byte order mark and two characters, then the 2-byte terminator.
      {"UTF-16 description",
       Id3Tag(3).Frame("APIC", ApicData("image/jpeg", 3, Utf16(u"Hi"), jpeg, kUtf16)).Build(), jpeg,
       "image/jpeg"},
      // A zero high byte right after the mark must not end the description:
      // only a zero unit at an even offset does.
      {"UTF-16 description with odd zero pairs",
       Id3Tag(3)
           .Frame("APIC",
                  ApicData("image/png", 0, {0xFF, 0xFE, 0x41, 0x00, 0x00, 0x01}, png, kUtf16))
           .Build(),
       png, "image/png"},
      {"UTF-8 description",
       Id3Tag(3).Frame("APIC", ApicData("image/png", 3, Latin1("Cover"), png, kUtf8)).Build(), png,
       "image/png"},
      {"back cover before front cover",
       Id3Tag(3)
           .Text("TIT2", "Song")
           .Frame("APIC", ApicData("image/png", 4, {}, png))
           .Frame("APIC", ApicData("image/jpeg", 3, {}, jpeg))
           .Build(),
       png, "image/png"},
      {"empty MIME text", Id3Tag(3).Frame("APIC", ApicData("", 3, {}, png)).Build(), png, ""},
      {"MIME taken unchanged", Id3Tag(3).Frame("APIC", ApicData("IMAGE/JPG", 3, {}, png)).Build(),
       png, "IMAGE/JPG"},
      {"ID3v2.2 PNG", Id3Tag(2).Frame("PIC", PicData("PNG", 3, {}, png)).Build(), png, "image/png"},
      {"ID3v2.2 JPG", Id3Tag(2).Frame("PIC", PicData("JPG", 3, Latin1("x"), jpeg)).Build(), jpeg,
       "image/jpeg"},
      {"ID3v2.2 link", Id3Tag(2).Frame("PIC", PicData("-->", 3, {}, Latin1("http://a/b"))).Build(),
       Latin1("http://a/b"), "text/plain"},
      {"ID3v2.2 lower-case format", Id3Tag(2).Frame("PIC", PicData("png", 3, {}, png)).Build(),
       std::nullopt, std::nullopt},
      {"ID3v2.2 frame too short for a format", Id3Tag(2).Frame("PIC", {0, 'P', 'N'}).Build(),
       std::nullopt, std::nullopt},
      {"ID3v2.3 tag with a PIC frame",
       Id3Tag(3).Frame("PIC ", ApicData("image/png", 3, {}, png)).Build(), std::nullopt,
       std::nullopt},
      {"no picture frame", Id3Tag(3).Text("TIT2", "Song").Build(), std::nullopt, std::nullopt},
      {"ends after its description",
       Id3Tag(3).Frame("APIC", ApicData("image/png", 3, {}, {})).Build(), std::nullopt,
       "image/png"},
      {"ends in its MIME text", Id3Tag(3).Frame("APIC", {0, 'i', 'm', 'a', 'g', 'e'}).Build(),
       std::nullopt, std::nullopt},
      {"ends before the picture type", Id3Tag(3).Frame("APIC", {0, 'i', 0}).Build(), std::nullopt,
       "i"},
      // The description runs to the end of the frame: no picture, and the
      // search does not run on into the next frame's zero bytes.
      {"description without terminator",
       Id3Tag(3).Frame("APIC", {0, 'i', 0, 3, 'a', 'b', 'c'}).Text("TIT2", "Song").Build(),
       std::nullopt, "i"},
      {"UTF-16 description without terminator",
       Id3Tag(3).Frame("APIC", {kUtf16, 'i', 0, 3, 0xFF, 0xFE, 0x41, 0x00, 0x00}).Build(),
       std::nullopt, "i"},
      {"encoding byte only", Id3Tag(3).Frame("APIC", {0}).Build(), std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Found found = Look(c.tag);
    EXPECT_EQ(found.picture, c.picture);
    EXPECT_EQ(found.mime, c.mime);
    EXPECT_TRUE(found.insideTag);
  }
}

TEST(GetArtWork, NoPictureOutsideID3v2) {
  TestHost host;
  ID3Parser parser{};
  ID3CoreInit(&parser.core, host.memoryOps(), 1);
  Bytes block = Id3v1Block("Song");
  // The parser now holds a successfully read ID3v1 tag, so the missing picture below is not just
  // the result of an empty parser.
  ASSERT_EQ(ID3V1Parse(&parser.core, block.data()), 1u);
  uint32_t size = 7;
  char* mime = nullptr;
  EXPECT_EQ(GetArtWork(&parser, &size, &mime), nullptr);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(mime, nullptr);
  // This parser is set up by hand, without a LoadedTag to release it, so its memory must be given
  // back before the count.
  ID3CoreExit(&parser.core);
  EXPECT_EQ(host.liveBlocks(), 0u);
}

TEST(GetArtWork, MimeCopyFailureGivesNoPicture) {
  TestHost host;
  LoadedTag loaded(host.memoryOps(),
                   Id3Tag(3).Frame("APIC", ApicData("image/png", 3, {}, Junk(10))).Build());
  // The loaded tag still holds memory here, so the check at the end compares with this count and
  // not with 0.
  size_t before = host.liveBlocks();
  // The walk copies its identifier first, then the MIME text is copied.
  host.failAllocAt = host.allocations + 2;
  uint32_t size = 7;
  char* mime = nullptr;
  EXPECT_EQ(GetArtWork(&loaded.parser, &size, &mime), nullptr);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(mime, nullptr);
  // The failing request is counted too. Equality shows that the second allocation was reached and
  // that nothing was allocated after it failed.
  EXPECT_EQ(host.allocations, host.failAllocAt);
  // The walk's identifier copy must be released on the failure path as well.
  EXPECT_EQ(host.liveBlocks(), before);
}

// The size includes the terminator, and 0 means that none lies within the length. Encodings 0 and
// 3 end at one zero byte: 'a', 'b', 0 gives 3. The others, even the undefined 9, end at a zero
// pair at an even offset: in 41 00 00 42 00 00 the pair at offset 1 is passed over and the one at
// offset 4 gives 6.
TEST(EncodedStrSize, CountsUpToTheTerminatorWithinTheLength) {
  struct Case {
    const char* name;
    Bytes text;
    uint32_t encoding;
    uint32_t length;
    uint32_t size;
  };
  const Case cases[] = {
      {"latin-1", {'a', 'b', 0, 'c'}, 0, 4, 3},
      {"utf-8 empty", {0, 'c'}, 3, 2, 1},
      {"latin-1 terminator beyond the length", {'a', 'b', 0}, 0, 2, 0},
      {"utf-16 zero unit", {0xFF, 0xFE, 0x41, 0x00, 0x00, 0x00}, 1, 6, 6},
      {"utf-16 skips a zero pair at an odd offset", {0x41, 0x00, 0x00, 0x42, 0x00, 0x00}, 1, 6, 6},
      {"utf-16be", {0x00, 0x41, 0x00, 0x00}, 2, 4, 4},
      {"undefined encoding as utf-16", {0x00, 0x00}, 9, 2, 2},
      {"utf-16 half a unit left", {0x41, 0x00, 0x00}, 1, 3, 0},
      {"utf-16 terminator beyond the length", {0x41, 0x00, 0x00, 0x00}, 1, 3, 0},
      {"nothing to look at", {0x00}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EncodedStrSize(c.text.data(), c.encoding, c.length), c.size);
  }
}

TEST(FetchArtWorkFrame, GivesTheDataOfTheCurrentFrame) {
  TestHost host;
  const Bytes data = ApicData("image/png", 3, {}, Junk(20));
  // The text frame in front makes the iterator search for APIC instead of finding it at the first
  // position.
  LoadedTag loaded(host.memoryOps(), Id3Tag(3).Text("TIT2", "Song").Frame("APIC", data).Build());
  FrameIterator it;
  IteratorInit(&it, &loaded.parser, "APIC");
  uint32_t size = 0;
  const uint8_t* bytes = FetchArtWorkFrame(&it, &size);
  ASSERT_NE(bytes, nullptr);
  // The whole frame data comes back, with the encoding byte, MIME text, picture type and
  // description still in front of the picture.
  EXPECT_EQ(Bytes(bytes, bytes + size), data);
  // There is no second APIC frame, so this step leaves the iterator on a miss, where the fetch
  // must give null and reset the size.
  IteratorNext(&it);
  size = 7;
  EXPECT_EQ(FetchArtWorkFrame(&it, &size), nullptr);
  EXPECT_EQ(size, 0u);
  IteratorExit(&it);
}

}  // namespace
}  // namespace aacp::test
