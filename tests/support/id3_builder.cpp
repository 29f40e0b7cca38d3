/*
 * Assembles ID3v2 tags from settings and items that the chained Id3Tag calls merely record;
 * encoding waits until Build, which calls Body, which calls FrameBytes for each frame. Frames and
 * raw bytes share one list, so they come out in the order they were added, while the other
 * settings may be given in any order. The free functions below produce frame data to hand to
 * Frame, and Id3v1Tag fills a separate fixed 128-byte block.
 */
#include "support/id3_builder.h"

#include <algorithm>
#include <cstring>

namespace aacp::test {
namespace {

// Growing first keeps GCC 12 at -O3 from a false array-bounds warning on the
// insert into a vector that was just built from a short initializer list.
void Append(Bytes& out, const Bytes& more) {
  out.reserve(out.size() + more.size());
  out.insert(out.end(), more.begin(), more.end());
}

void AppendText(Bytes& out, std::string_view text) {
  out.reserve(out.size() + text.size());
  out.insert(out.end(), text.begin(), text.end());
}

// Copies text into a fixed field, cut or zero-padded to `width` bytes.
void PutField(Bytes& out, size_t offset, std::string_view text, size_t width) {
  // The zero padding is whatever the caller's buffer already holds, so that buffer must be zeroed
  // and reach past offset + width.
  std::memcpy(out.data() + offset, text.data(), std::min(text.size(), width));
}

Bytes Terminator(uint8_t encoding) {
  // Any encoding value other than the two UTF-16 ones, known or not, gets a single zero byte.
  return (encoding == kUtf16 || encoding == kUtf16Be) ? Bytes{0, 0} : Bytes{0};
}

}  // namespace

Id3Tag& Id3Tag::Flags(uint8_t bits) {
  flags_ |= bits;
  return *this;
}

Id3Tag& Id3Tag::ExtendedHeader(std::optional<uint32_t> declaredPadding) {
  extended_ = true;
  declaredPadding_ = declaredPadding;
  return *this;
}

Id3Tag& Id3Tag::ExtendedHeaderRaw(Bytes bytes) {
  extended_ = true;
  // Body looks at these bytes first, so they replace the generated extended header and a declared
  // padding has no effect.
  extendedRaw_ = std::move(bytes);
  return *this;
}

Id3Tag& Id3Tag::Frame(Id3Frame f) {
  items_.push_back({std::move(f), {}});
  return *this;
}

Id3Tag& Id3Tag::Frame(std::string id, Bytes data, uint8_t format) {
  Id3Frame f;
  f.id = std::move(id);
  f.data = std::move(data);
  f.format = format;
  return Frame(std::move(f));
}

Id3Tag& Id3Tag::Text(std::string id, std::string_view text, uint8_t encoding) {
  // Latin1 copies the bytes without converting them, so the encoding byte is only a label for what
  // the caller wrote.
  return Frame(std::move(id), TextData(encoding, Latin1(text)));
}

Id3Tag& Id3Tag::Raw(Bytes bytes) {
  items_.push_back({std::nullopt, std::move(bytes)});
  return *this;
}

Id3Tag& Id3Tag::Padding(uint32_t count) {
  // Repeated calls add up.
  padding_ += count;
  return *this;
}

Id3Tag& Id3Tag::Unsynchronise(bool markFrames) {
  unsync_ = true;
  markFrames_ = markFrames;
  return *this;
}

Id3Tag& Id3Tag::PlainSizes() {
  plainSizes_ = true;
  return *this;
}

Id3Tag& Id3Tag::sizeField(uint32_t value) {
  sizeField_ = value;
  return *this;
}

// Encodes one frame in the form of the tag's major version. The unsync and dataLength options of
// the frame act for version 4 alone; in the others the data is stored as given.
Bytes Id3Tag::FrameBytes(const Id3Frame& f) const {
  Bytes stored = f.data;
  uint8_t format = f.format;
  if (major_ == 4) {
    if (f.unsync || unsync_) stored = Unsynchronised(stored);
    if (f.unsync || (unsync_ && markFrames_)) format |= 0x02;
    // Comes after unsynchronisation, so the length tells the original size and is not itself
    // stuffed. Data FF E0 is stored as 00 00 00 02 FF 00 E0, and the frame size becomes 7.
    if (f.dataLength) {
      stored.insert(stored.begin(), 4, 0);
      Bytes length = Synchsafe(static_cast<uint32_t>(f.data.size()));
      std::copy(length.begin(), length.end(), stored.begin());
      format |= 0x01;
    }
  }
  uint32_t size = f.sizeField.value_or(static_cast<uint32_t>(stored.size()));

  Bytes out;
  AppendText(out, f.id);
  // Version 2 has a 3-byte size and no flag bytes, so status and format are not written.
  if (major_ == 2) {
    out.push_back(static_cast<uint8_t>(size >> 16));
    out.push_back(static_cast<uint8_t>(size >> 8));
    out.push_back(static_cast<uint8_t>(size));
  } else {
    // The two forms differ from 128 on: 200 is 00 00 01 48 as synchsafe and 00 00 00 C8 as plain.
    Append(out, (major_ == 4 && !plainSizes_) ? Synchsafe(size) : Be32(size));
    out.push_back(f.status);
    out.push_back(format);
  }
  Append(out, stored);
  return out;
}

Bytes Id3Tag::Body() const {
  Bytes out;
  if (extendedRaw_) {
    Append(out, *extendedRaw_);
  } else if (extended_ && major_ == 4) {
    // This size counts itself: 4 size bytes, the flag count and the flag byte make 6.
    Append(out, Synchsafe(6));
    Append(out, {1, 0});
  } else if (extended_) {
    // Here the size leaves itself out: 2 flag bytes and the 4-byte padding size make 6.
    Append(out, Be32(6));
    Append(out, {0, 0});
    Append(out, Be32(declaredPadding_.value_or(padding_)));
  }
  for (const Item& item : items_) Append(out, item.frame ? FrameBytes(*item.frame) : item.raw);
  out.insert(out.end(), padding_, 0);
  // ID3v2.2/2.3 unsynchronise the whole body, ID3v2.4 each frame.
  if (unsync_ && major_ != 4) out = Unsynchronised(out);
  return out;
}

Bytes Id3Tag::Build() const {
  Bytes b = Body();
  Bytes out = {
      'I',       'D',
      '3',       major_,
      revision_, static_cast<uint8_t>(flags_ | (unsync_ ? 0x80 : 0) | (extended_ ? 0x40 : 0))};
  // The real size is that of the finished body, including stuffing and padding but not the 10
  // header bytes.
  Append(out, Synchsafe(sizeField_.value_or(static_cast<uint32_t>(b.size()))));
  Append(out, b);
  return out;
}

Bytes Unsynchronised(const Bytes& data) {
  Bytes out;
  for (size_t i = 0; i < data.size(); ++i) {
    out.push_back(data[i]);
    // Looks at the source bytes, not at the zeros just inserted: FF FB becomes FF 00 FB, FF 00
    // becomes FF 00 00, and FF 41 stays as it is.
    if (data[i] == 0xFF && (i + 1 == data.size() || data[i + 1] >= 0xE0 || data[i + 1] == 0))
      out.push_back(0);
  }
  return out;
}

Bytes Be32(uint32_t v) {
  return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}

// Holds 28 bits, 7 in each byte with the top bit clear; higher bits are dropped. 257 becomes 00 00
// 02 01.
Bytes Synchsafe(uint32_t v) {
  return {static_cast<uint8_t>((v >> 21) & 0x7F), static_cast<uint8_t>((v >> 14) & 0x7F),
          static_cast<uint8_t>((v >> 7) & 0x7F), static_cast<uint8_t>(v & 0x7F)};
}

Bytes Latin1(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes Utf16(std::u16string_view text, Utf16Form form) {
  // Both kBeBom and BE write the high byte first; BE just leaves out the mark. "A" is FF FE 41 00
  // in the default form.
  bool le = form == Utf16Form::kLeBom;
  Bytes out;
  if (form == Utf16Form::kLeBom) Append(out, {0xFF, 0xFE});
  if (form == Utf16Form::kBeBom) Append(out, {0xFE, 0xFF});
  for (char16_t unit : text) {
    uint8_t hi = static_cast<uint8_t>(unit >> 8);
    uint8_t lo = static_cast<uint8_t>(unit);
    out.push_back(le ? lo : hi);
    out.push_back(le ? hi : lo);
  }
  return out;
}

Bytes TextData(uint8_t encoding, const Bytes& text) {
  Bytes out = {encoding};
  Append(out, text);
  return out;
}

Bytes CommentData(uint8_t encoding, std::string_view language, const Bytes& description,
                  const Bytes& text) {
  Bytes out = {encoding, 0, 0, 0};
  // A language shorter than three characters leaves zeros behind it, which keeps the description
  // at offset 4.
  std::memcpy(out.data() + 1, language.data(), std::min<size_t>(language.size(), 3));
  Append(out, description);
  Append(out, Terminator(encoding));
  Append(out, text);
  return out;
}

Bytes ApicData(std::string_view mime, uint8_t pictureType, const Bytes& description,
               const Bytes& image, uint8_t encoding) {
  Bytes out = {encoding};
  AppendText(out, mime);
  // The MIME text ends in one zero whatever the encoding is, unlike the description.
  out.push_back(0);
  out.push_back(pictureType);
  Append(out, description);
  Append(out, Terminator(encoding));
  Append(out, image);
  return out;
}

Bytes PicData(std::string_view format, uint8_t pictureType, const Bytes& description,
              const Bytes& image, uint8_t encoding) {
  Bytes out = {encoding, 0, 0, 0};
  std::memcpy(out.data() + 1, format.data(), std::min<size_t>(format.size(), 3));
  out.push_back(pictureType);
  Append(out, description);
  Append(out, Terminator(encoding));
  Append(out, image);
  return out;
}

Bytes Id3v1Tag(const Id3v1Fields& f) {
  Bytes out(128, 0);
  PutField(out, 0, "TAG", 3);
  PutField(out, 3, f.title, 30);
  PutField(out, 33, f.artist, 30);
  PutField(out, 63, f.album, 30);
  PutField(out, 93, f.year, 4);
  // The field starts at 97, so 28 bytes end at 124 and leave 125 and 126 free for the zero and the
  // track.
  PutField(out, 97, f.comment, f.track ? 28 : 30);
  if (f.track) {
    out[125] = 0;
    out[126] = *f.track;
  }
  out[127] = f.genre;
  return out;
}

}  // namespace aacp::test
