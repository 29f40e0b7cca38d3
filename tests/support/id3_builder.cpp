#include "support/id3_builder.h"

#include <algorithm>
#include <cstring>

namespace aacp::test {
namespace {

// Growing first keeps GCC 12 at -O3 from a false array-bounds warning on the
// insert into a vector that was just built from a short initializer list.
void append(Bytes& out, const Bytes& more) {
  out.reserve(out.size() + more.size());
  out.insert(out.end(), more.begin(), more.end());
}

void append_text(Bytes& out, std::string_view text) {
  out.reserve(out.size() + text.size());
  out.insert(out.end(), text.begin(), text.end());
}

// Copies text into a fixed field, cut or zero-padded to `width` bytes.
void put_field(Bytes& out, size_t offset, std::string_view text, size_t width) {
  std::memcpy(out.data() + offset, text.data(), std::min(text.size(), width));
}

Bytes terminator(uint8_t encoding) {
  return (encoding == ENC_UTF16 || encoding == ENC_UTF16BE) ? Bytes{0, 0} : Bytes{0};
}

}  // namespace

Id3Tag& Id3Tag::flags(uint8_t bits) {
  flags_ |= bits;
  return *this;
}

Id3Tag& Id3Tag::extended_header(std::optional<uint32_t> declared_padding) {
  extended_ = true;
  declared_padding_ = declared_padding;
  return *this;
}

Id3Tag& Id3Tag::extended_header_raw(Bytes bytes) {
  extended_ = true;
  extended_raw_ = std::move(bytes);
  return *this;
}

Id3Tag& Id3Tag::frame(Id3Frame f) {
  items_.push_back({std::move(f), {}});
  return *this;
}

Id3Tag& Id3Tag::frame(std::string id, Bytes data, uint8_t format) {
  Id3Frame f;
  f.id = std::move(id);
  f.data = std::move(data);
  f.format = format;
  return frame(std::move(f));
}

Id3Tag& Id3Tag::text(std::string id, std::string_view text, uint8_t encoding) {
  return frame(std::move(id), text_data(encoding, latin1(text)));
}

Id3Tag& Id3Tag::raw(Bytes bytes) {
  items_.push_back({std::nullopt, std::move(bytes)});
  return *this;
}

Id3Tag& Id3Tag::padding(uint32_t count) {
  padding_ += count;
  return *this;
}

Id3Tag& Id3Tag::unsynchronise(bool mark_frames) {
  unsync_ = true;
  mark_frames_ = mark_frames;
  return *this;
}

Id3Tag& Id3Tag::plain_sizes() {
  plain_sizes_ = true;
  return *this;
}

Id3Tag& Id3Tag::size_field(uint32_t value) {
  size_field_ = value;
  return *this;
}

Bytes Id3Tag::frame_bytes(const Id3Frame& f) const {
  Bytes stored = f.data;
  uint8_t format = f.format;
  if (major_ == 4) {
    if (f.unsync || unsync_) stored = unsynchronised(stored);
    if (f.unsync || (unsync_ && mark_frames_)) format |= 0x02;
    if (f.data_length) {
      stored.insert(stored.begin(), 4, 0);
      Bytes length = synchsafe(static_cast<uint32_t>(f.data.size()));
      std::copy(length.begin(), length.end(), stored.begin());
      format |= 0x01;
    }
  }
  uint32_t size = f.size_field.value_or(static_cast<uint32_t>(stored.size()));

  Bytes out;
  append_text(out, f.id);
  if (major_ == 2) {
    out.push_back(static_cast<uint8_t>(size >> 16));
    out.push_back(static_cast<uint8_t>(size >> 8));
    out.push_back(static_cast<uint8_t>(size));
  } else {
    append(out, (major_ == 4 && !plain_sizes_) ? synchsafe(size) : be32(size));
    out.push_back(f.status);
    out.push_back(format);
  }
  append(out, stored);
  return out;
}

Bytes Id3Tag::body() const {
  Bytes out;
  if (extended_raw_) {
    append(out, *extended_raw_);
  } else if (extended_ && major_ == 4) {
    append(out, synchsafe(6));
    append(out, {1, 0});
  } else if (extended_) {
    append(out, be32(6));
    append(out, {0, 0});
    append(out, be32(declared_padding_.value_or(padding_)));
  }
  for (const Item& item : items_) append(out, item.frame ? frame_bytes(*item.frame) : item.raw);
  out.insert(out.end(), padding_, 0);
  // ID3v2.2/2.3 unsynchronise the whole body, ID3v2.4 each frame.
  if (unsync_ && major_ != 4) out = unsynchronised(out);
  return out;
}

Bytes Id3Tag::build() const {
  Bytes b = body();
  Bytes out = {'I', 'D', '3', major_, revision_,
               static_cast<uint8_t>(flags_ | (unsync_ ? 0x80 : 0) | (extended_ ? 0x40 : 0))};
  append(out, synchsafe(size_field_.value_or(static_cast<uint32_t>(b.size()))));
  append(out, b);
  return out;
}

Bytes unsynchronised(const Bytes& data) {
  Bytes out;
  for (size_t i = 0; i < data.size(); ++i) {
    out.push_back(data[i]);
    if (data[i] == 0xFF && (i + 1 == data.size() || data[i + 1] >= 0xE0 || data[i + 1] == 0))
      out.push_back(0);
  }
  return out;
}

Bytes be32(uint32_t v) {
  return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}

Bytes synchsafe(uint32_t v) {
  return {static_cast<uint8_t>((v >> 21) & 0x7F), static_cast<uint8_t>((v >> 14) & 0x7F),
          static_cast<uint8_t>((v >> 7) & 0x7F), static_cast<uint8_t>(v & 0x7F)};
}

Bytes latin1(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes utf16(std::u16string_view text, Utf16Form form) {
  bool le = form == Utf16Form::LE_BOM;
  Bytes out;
  if (form == Utf16Form::LE_BOM) append(out, {0xFF, 0xFE});
  if (form == Utf16Form::BE_BOM) append(out, {0xFE, 0xFF});
  for (char16_t unit : text) {
    uint8_t hi = static_cast<uint8_t>(unit >> 8);
    uint8_t lo = static_cast<uint8_t>(unit);
    out.push_back(le ? lo : hi);
    out.push_back(le ? hi : lo);
  }
  return out;
}

Bytes text_data(uint8_t encoding, const Bytes& text) {
  Bytes out = {encoding};
  append(out, text);
  return out;
}

Bytes comment_data(uint8_t encoding, std::string_view language, const Bytes& description,
                   const Bytes& text) {
  Bytes out = {encoding, 0, 0, 0};
  std::memcpy(out.data() + 1, language.data(), std::min<size_t>(language.size(), 3));
  append(out, description);
  append(out, terminator(encoding));
  append(out, text);
  return out;
}

Bytes apic_data(std::string_view mime, uint8_t picture_type, const Bytes& description,
                const Bytes& image, uint8_t encoding) {
  Bytes out = {encoding};
  append_text(out, mime);
  out.push_back(0);
  out.push_back(picture_type);
  append(out, description);
  append(out, terminator(encoding));
  append(out, image);
  return out;
}

Bytes pic_data(std::string_view format, uint8_t picture_type, const Bytes& description,
               const Bytes& image, uint8_t encoding) {
  Bytes out = {encoding, 0, 0, 0};
  std::memcpy(out.data() + 1, format.data(), std::min<size_t>(format.size(), 3));
  out.push_back(picture_type);
  append(out, description);
  append(out, terminator(encoding));
  append(out, image);
  return out;
}

Bytes id3v1_tag(const Id3v1Fields& f) {
  Bytes out(128, 0);
  put_field(out, 0, "TAG", 3);
  put_field(out, 3, f.title, 30);
  put_field(out, 33, f.artist, 30);
  put_field(out, 63, f.album, 30);
  put_field(out, 93, f.year, 4);
  put_field(out, 97, f.comment, f.track ? 28 : 30);
  if (f.track) {
    out[125] = 0;
    out[126] = *f.track;
  }
  out[127] = f.genre;
  return out;
}

}  // namespace aacp::test
