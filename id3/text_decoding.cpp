#include "id3/text_decoding.h"

#include <cstdio>
#include <cstring>

#include "common/bytes.h"
#include "common/host_memory.h"
#include "id3/id3v1.h"

namespace {

// ID3v2 text encoding byte.
constexpr uint32_t kEncodingLatin1 = 0;
constexpr uint32_t kEncodingUtf16Bom = 1;
constexpr uint32_t kEncodingUtf16Be = 2;
constexpr uint32_t kEncodingUtf8 = 3;

constexpr uint32_t kByteOrderMark = 0xFEFF;
// A comment frame: encoding byte, 3-byte language code, then the description.
// The text search begins one byte into the description.
constexpr uint32_t kCommentSearchStart = 5;

constexpr bool IsHighSurrogate(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
constexpr bool IsLowSurrogate(uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
constexpr bool IsSurrogate(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }

// Calls visit(code point) for each character of the units: a high surrogate
// directly followed by a low one forms one supplementary character, and any
// other surrogate is dropped on its own.
template <typename Visit>
void ForEachCodePoint(const uint16_t* units, int32_t count, Visit visit) {
  for (int32_t i = 0; i < count; ++i) {
    uint32_t unit = units[i];
    if (IsHighSurrogate(unit) && i + 1 < count && IsLowSurrogate(units[i + 1])) {
      visit(0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00u));
      ++i;
    } else if (!IsSurrogate(unit)) {
      visit(unit);
    }
  }
}

constexpr uint32_t Utf8Length(uint32_t codePoint) {
  if (codePoint < 0x80) return 1;
  if (codePoint < 0x800) return 2;
  if (codePoint < 0x10000) return 3;
  return 4;
}

char* PutUtf8(char* out, uint32_t codePoint) {
  auto put = [&out](uint32_t byte) { *out++ = static_cast<char>(byte); };
  switch (Utf8Length(codePoint)) {
    case 1:
      put(codePoint);
      break;
    case 2:
      put(0xC0 | (codePoint >> 6));
      put(0x80 | (codePoint & 0x3F));
      break;
    case 3:
      put(0xE0 | (codePoint >> 12));
      put(0x80 | ((codePoint >> 6) & 0x3F));
      put(0x80 | (codePoint & 0x3F));
      break;
    default:
      put(0xF0 | (codePoint >> 18));
      put(0x80 | ((codePoint >> 12) & 0x3F));
      put(0x80 | ((codePoint >> 6) & 0x3F));
      put(0x80 | (codePoint & 0x3F));
      break;
  }
  return out;
}

// A text of `length` bytes plus its terminator from the core's memory; null
// when the host refuses it or the length cannot be allocated.
[[nodiscard]] char* AllocateText(ID3Core* core, uint64_t length) {
  if (length >= UINT32_MAX || core->memory.malloc == nullptr) return nullptr;
  return static_cast<char*>(core->memory.malloc(static_cast<uint32_t>(length + 1)));
}

// A byte-for-byte copy of `bytes` with a terminator added.
void CopyText(ID3Core* core, std::span<const uint8_t> bytes, char** valueOut) {
  char* text = AllocateText(core, bytes.size());
  if (text == nullptr) return;
  if (!bytes.empty()) std::memcpy(text, bytes.data(), bytes.size());
  text[bytes.size()] = '\0';
  *valueOut = text;
}

void EmptyText(ID3Core* core, char** valueOut) { CopyText(core, {}, valueOut); }

// ISO-8859-1 text: converted to UTF-8 when the core asks for it, else copied.
void DecodeLatin1(FrameIterator* iterator, std::span<const uint8_t> text, char** valueOut) {
  if (iterator->parser->core.convertLatin1 != 0) {
    Latin1ToUTF8(iterator, text.data(), static_cast<uint32_t>(text.size()), valueOut);
  } else {
    CopyText(&iterator->parser->core, text, valueOut);
  }
}

// UTF-16 text in the given byte order, converted to UTF-8 through a scratch
// copy in native order.
void DecodeUtf16Units(FrameIterator* iterator, std::span<const uint8_t> bytes, bool bigEndian,
                      char** valueOut) {
  uint32_t count = static_cast<uint32_t>(bytes.size() / 2);
  auto scratch = aacp::HostBlock<uint16_t>::allocate(&iterator->memory, count * 2);
  if (!scratch) return;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* p = bytes.data() + 2 * i;
    scratch.get()[i] = static_cast<uint16_t>(bigEndian ? (p[0] << 8) | p[1] : (p[1] << 8) | p[0]);
  }
  UTF16ToUTF8Alloc(iterator->parser, valueOut, scratch.get(), static_cast<int32_t>(count));
}

// UTF-16 with a byte order mark (encoding 1, and the undefined encodings):
// big-endian after FE FF, little-endian otherwise. Text within ISO-8859-1
// is narrowed to one byte per character only for a core that wants
// ISO-8859-1 bytes; a converting core gets UTF-8 like any other text.
void DecodeUtf16WithMark(FrameIterator* iterator, std::span<const uint8_t> text, char** valueOut) {
  ID3Core* core = &iterator->parser->core;
  std::span<const uint8_t> units = text.first(text.size() & ~size_t{1});
  bool bigEndian = units.size() >= 2 && units[0] == 0xFE && units[1] == 0xFF;
  auto unitAt = [&](size_t i) -> uint32_t {
    const uint8_t* p = units.data() + 2 * i;
    return bigEndian ? aacp::ReadBe16(p) : (uint32_t{p[1]} << 8) | p[0];
  };
  if (!units.empty() && unitAt(0) == kByteOrderMark) units = units.subspan(2);
  if (units.empty()) {
    EmptyText(core, valueOut);
    return;
  }
  size_t count = units.size() / 2;
  bool wide = false;
  for (size_t i = 0; i < count && !wide; ++i) wide = unitAt(i) > 0xFF;
  if (wide || core->convertLatin1 != 0) {
    DecodeUtf16Units(iterator, units, bigEndian, valueOut);
    return;
  }
  char* narrowed = AllocateText(core, count);
  if (narrowed == nullptr) return;
  for (size_t i = 0; i < count; ++i) narrowed[i] = static_cast<char>(unitAt(i));
  narrowed[count] = '\0';
  *valueOut = narrowed;
}

// An ID3v1 field: ISO-8859-1 text, or a number for the track and genre bytes.
void FetchId3v1Field(FrameIterator* iterator, std::span<const uint8_t> field, char** valueOut) {
  if (iterator->position == kId3v1TrackOffset || iterator->position == kId3v1GenreOffset) {
    if (field.empty()) return;
    char number[12];
    std::snprintf(number, sizeof number, "%d", field[0]);
    CopyString(&iterator->parser->core, valueOut, number);
    return;
  }
  DecodeLatin1(iterator, field, valueOut);
}

// The text of a comment frame (COMM / COM) after its description: found by
// the first zero byte from the second description byte on, and read as
// ISO-8859-1. frameData is left on that zero byte.
void FetchCommentText(FrameIterator* iterator, std::span<uint8_t> data, char** valueOut) {
  uint32_t length = static_cast<uint32_t>(data.size() - 1);  // bytes after the encoding byte
  if (length <= kCommentSearchStart) return;
  const void* zero =
      std::memchr(data.data() + kCommentSearchStart, 0, length - kCommentSearchStart);
  if (zero == nullptr) return;
  size_t k = static_cast<size_t>(static_cast<const uint8_t*>(zero) - data.data());
  iterator->frameData = data.data() + k;
  DecodeLatin1(iterator, data.subspan(k + 1, length - k), valueOut);
}

}  // namespace

namespace aacp {

bool CurrentFrameData(const FrameIterator* iterator, std::span<uint8_t>* data) {
  if (iterator == nullptr || iterator->parser == nullptr || iterator->frameData == nullptr)
    return false;
  const ID3Core& core = iterator->parser->core;
  uint32_t head = GetHeadSize(iterator);
  if (core.tagData == nullptr || iterator->frameSize < head ||
      !Fits(iterator->position, iterator->frameSize, core.tagSize))
    return false;
  *data = std::span<uint8_t>(core.tagData + iterator->position + head, iterator->frameSize - head);
  return true;
}

void DecodeText(FrameIterator* iterator, uint32_t encoding, std::span<const uint8_t> text,
                char** valueOut) {
  switch (encoding) {
    case kEncodingLatin1:
      DecodeLatin1(iterator, text, valueOut);
      break;
    case kEncodingUtf8:
      CopyText(&iterator->parser->core, text, valueOut);
      break;
    case kEncodingUtf16Be:
      // No byte order mark is looked for: a leading U+FEFF stays in the text.
      if (text.size() >= 2) DecodeUtf16Units(iterator, text, /*bigEndian=*/true, valueOut);
      break;
    case kEncodingUtf16Bom:
    default:
      DecodeUtf16WithMark(iterator, text, valueOut);
      break;
  }
}

}  // namespace aacp

void FetchFrameVal(FrameIterator* iterator, char** valueOut, uint32_t selector) {
  if (valueOut == nullptr) return;
  *valueOut = nullptr;
  std::span<uint8_t> data;
  if (!aacp::CurrentFrameData(iterator, &data)) return;
  uint32_t version = iterator->parser->core.version;
  if (version == ID3V1_0 || version == ID3V1_1) {
    FetchId3v1Field(iterator, data, valueOut);
    return;
  }
  if (data.empty()) return;  // not even the encoding byte
  if (selector == 1) {
    FetchCommentText(iterator, data, valueOut);
    return;
  }
  aacp::DecodeText(iterator, data[0], data.subspan(1), valueOut);
}

void Latin1ToUTF8(FrameIterator* iterator, const uint8_t* text, uint32_t length, char** valueOut) {
  if (valueOut == nullptr) return;
  *valueOut = nullptr;
  if (iterator == nullptr || iterator->parser == nullptr || text == nullptr || length == 0) return;
  const void* zero = std::memchr(text, 0, length);
  uint32_t count =
      zero == nullptr ? length : static_cast<uint32_t>(static_cast<const uint8_t*>(zero) - text);
  if (count == 0) return;
  uint64_t high = 0;
  for (uint32_t i = 0; i < count; ++i) high += text[i] >= 0x80 ? 1 : 0;
  char* out = AllocateText(&iterator->parser->core, count + high);
  if (out == nullptr) return;
  // Each ISO-8859-1 byte is the code point of its character.
  char* end = out;
  for (uint32_t i = 0; i < count; ++i) end = PutUtf8(end, text[i]);
  *end = '\0';
  *valueOut = out;
}

void UTF16ToUTF8Alloc(ID3Parser* parser, char** valueOut, const uint16_t* units, int32_t count) {
  if (parser == nullptr || valueOut == nullptr) return;
  ID3Core* core = &parser->core;
  if (*valueOut != nullptr) {
    if (core->memory.free != nullptr) core->memory.free(*valueOut);
    *valueOut = nullptr;
  }
  int32_t length = UTF16ToUTF8Len(units, count);
  if (length < 0) return;
  char* out = AllocateText(core, static_cast<uint64_t>(length));
  if (out == nullptr) return;
  UTF16ToUTF8(units, count, out);
  *valueOut = out;
}

int32_t UTF16ToUTF8Len(const uint16_t* units, int32_t count) {
  if (units == nullptr || count == 0) return -1;
  if (count < 0) return 0;
  int64_t length = 0;
  ForEachCodePoint(units, count, [&length](uint32_t c) { length += Utf8Length(c); });
  // A length that a signed 32-bit count cannot carry could not be allocated.
  return length < INT32_MAX ? static_cast<int32_t>(length) : -1;
}

void UTF16ToUTF8(const uint16_t* units, int32_t count, char* out) {
  if (units == nullptr || count == 0 || out == nullptr) return;
  if (count > 0) ForEachCodePoint(units, count, [&out](uint32_t c) { out = PutUtf8(out, c); });
  *out = '\0';
}
