// Builds ID3v2.2 / 2.3 / 2.4 tags and ID3v1 / ID3v1.1 blocks byte by byte
// for the tests, including the malformed variants the parsers must survive.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "id3/id3_parser.h"
#include "id3/id3v2_tag.h"
#include "support/adts_builder.h"

namespace aacp::test {

// Text encoding byte of ID3v2 text, comment and picture frames.
enum : uint8_t { kLatin1 = 0, kUtf16 = 1, kUtf16Be = 2, kUtf8 = 3 };

// One ID3v2 frame. Sizes are written in the tag's form unless overridden.
struct Id3Frame {
  std::string id;      // 3 characters for ID3v2.2, 4 otherwise (written as given)
  Bytes data;          // frame data as the reader should see it
  uint8_t status = 0;  // ID3v2.3/2.4 status flag byte
  uint8_t format = 0;  // ID3v2.3/2.4 format flag byte, written as given
  // ID3v2.4 only: unsynchronise the data and set format bit 0x02.
  bool unsync = false;
  // ID3v2.4 only: prepend a data length indicator (synchsafe length of the
  // data before unsynchronisation) and set format bit 0x01.
  bool dataLength = false;
  // Written in the size field instead of the real stored size.
  std::optional<uint32_t> sizeField = std::nullopt;
};

class Id3Tag {
 public:
  explicit Id3Tag(uint8_t major, uint8_t revision = 0) : major_(major), revision_(revision) {}

  // Extra header flag bits, OR-ed with the ones the builder sets itself
  // (0x80 for unsynchronise(), 0x40 for an extended header).
  Id3Tag& Flags(uint8_t bits);

  // ID3v2.3: size field 6, two zero flag bytes and a padding size that is
  // `declaredPadding`, or the padding() bytes when not given.
  // ID3v2.4: synchsafe size 6, one flag byte count of 1 and a zero flag byte.
  Id3Tag& ExtendedHeader(std::optional<uint32_t> declaredPadding = std::nullopt);
  // Any bytes as the extended header (flag 0x40 is set).
  Id3Tag& ExtendedHeaderRaw(Bytes bytes);

  Id3Tag& Frame(Id3Frame f);
  Id3Tag& Frame(std::string id, Bytes data, uint8_t format = 0);
  // A text frame: the encoding byte, then `text` as bytes (Latin-1 or UTF-8
  // as the caller wrote it); for UTF-16 pass utf16() bytes to frame().
  Id3Tag& Text(std::string id, std::string_view text, uint8_t encoding = kLatin1);
  // Bytes appended to the frames verbatim (broken frame headers and such).
  Id3Tag& Raw(Bytes bytes);
  // Zero bytes after the last frame.
  Id3Tag& Padding(uint32_t count);

  // Header flag 0x80. ID3v2.2/2.3: the whole body is unsynchronised.
  // ID3v2.4: each frame's data is unsynchronised and its size counts the
  // stored bytes; the frames' format bit 0x02 is set only when
  // `markFrames` is true.
  Id3Tag& Unsynchronise(bool markFrames = false);

  // ID3v2.4: frame sizes as plain 32-bit big-endian numbers, as some
  // writers do.
  Id3Tag& PlainSizes();

  // Header size field instead of the real body size.
  Id3Tag& sizeField(uint32_t value);

  Bytes Body() const;   // everything after the 10-byte header
  Bytes Build() const;  // header and body

 private:
  Bytes FrameBytes(const Id3Frame& f) const;

  uint8_t major_;
  uint8_t revision_;
  uint8_t flags_ = 0;
  std::optional<Bytes> extendedRaw_;
  bool extended_ = false;
  std::optional<uint32_t> declaredPadding_;
  // Frames are encoded at build time, when the size form is settled.
  struct Item {
    std::optional<Id3Frame> frame;
    Bytes raw;
  };
  std::vector<Item> items_;
  uint32_t padding_ = 0;
  bool unsync_ = false;
  bool markFrames_ = false;
  bool plainSizes_ = false;
  std::optional<uint32_t> sizeField_;
};

// ID3v2 unsynchronisation: a zero after every 0xFF that is followed by a
// byte of 0xE0 or above or by 0x00, and after a final 0xFF.
Bytes Unsynchronised(const Bytes& data);

Bytes Be32(uint32_t value);
Bytes Synchsafe(uint32_t value);
Bytes Latin1(std::string_view text);

enum class Utf16Form { kLeBom, kBeBom, BE };
// UTF-16 code units with or without a byte order mark.
Bytes Utf16(std::u16string_view text, Utf16Form form = Utf16Form::kLeBom);

// Frame data of a text frame: the encoding byte, then the text bytes.
Bytes TextData(uint8_t encoding, const Bytes& text);
// Frame data of a COMM / COM frame: encoding, 3-byte language, the
// description and its terminator (two zero bytes for UTF-16), the text.
Bytes CommentData(uint8_t encoding, std::string_view language, const Bytes& description,
                  const Bytes& text);
// Frame data of an ID3v2.3/2.4 APIC frame: encoding, MIME text and zero,
// picture type, description and terminator, picture bytes.
Bytes ApicData(std::string_view mime, uint8_t pictureType, const Bytes& description,
               const Bytes& image, uint8_t encoding = kLatin1);
// Frame data of an ID3v2.2 PIC frame: encoding, 3-character image format,
// picture type, description and terminator, picture bytes.
Bytes PicData(std::string_view format, uint8_t pictureType, const Bytes& description,
              const Bytes& image, uint8_t encoding = kLatin1);

// The 128-byte ID3v1 block. With a track number it is ID3v1.1: the comment
// gets 28 bytes, byte 125 is zero and byte 126 holds the track.
struct Id3v1Fields {
  std::string title = {};
  std::string artist = {};
  std::string album = {};
  std::string year = {};
  std::string comment = {};
  std::optional<uint8_t> track = std::nullopt;
  uint8_t genre = 255;
};
Bytes Id3v1Tag(const Id3v1Fields& fields);

// A tag loaded by ID3V2Parse into a zeroed ID3Parser on the caller's stack,
// released when it goes out of scope. The memory's host must outlive it.
// Like the creation's buffer, the bytes are zero-filled up to the size the
// header claims.
struct LoadedTag {
  LoadedTag(const MemoryOps* memory, Bytes tag, uint32_t convertLatin1 = 1) {
    parser.memory = *memory;
    ID3CoreInit(&parser.core, memory, convertLatin1);
    tag.resize(std::max<size_t>(tag.size(), 10));
    tag.resize(std::max<size_t>(tag.size(), 10 + uint64_t{Synchsafe32(tag.data() + 6)}));
    accepted = ID3V2Parse(&parser.core, tag.data());
  }
  ~LoadedTag() { ID3CoreExit(&parser.core); }
  LoadedTag(const LoadedTag&) = delete;
  LoadedTag& operator=(const LoadedTag&) = delete;

  ID3Core& Core() { return parser.core; }
  // The loaded body, tagSize bytes.
  Bytes data() const {
    const ID3Core& c = parser.core;
    return c.tagData == nullptr ? Bytes{} : Bytes(c.tagData, c.tagData + c.tagSize);
  }

  ID3Parser parser{};
  uint32_t accepted = 0;
};

}  // namespace aacp::test
