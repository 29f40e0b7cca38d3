/*
 * Escapes text for JSON and for a terminal, one UTF-8 sequence at a time. JsonQuote and Printable
 * run the same loop: Utf8SequenceLength measures the sequence at the front, a branch writes it or
 * its escape, and that many bytes are removed. A measured length of 0 is treated as one bad byte,
 * so every pass moves forward.
 */
#include "text_escape.h"

namespace aacprobe {

namespace {

const char kHex[] = "0123456789abcdef";

void AppendHexByte(std::string& out, const char* prefix, uint8_t byte) {
  out += prefix;
  out += kHex[byte >> 4];
  out += kHex[byte & 0xF];
}

bool Continuation(uint8_t b) { return (b & 0xC0) == 0x80; }

}  // namespace

size_t Utf8SequenceLength(std::string_view text) {
  if (text.empty()) return 0;
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  const size_t n = text.size();
  const uint8_t b0 = p[0];
  if (b0 < 0x80) return 1;
  // The second byte's range depends on the lead byte: that rules out
  // overlong forms (E0, F0), surrogates (ED) and values above U+10FFFF (F4).
  uint8_t low = 0x80, high = 0xBF;
  size_t length;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    if (b0 == 0xE0) low = 0xA0;
    if (b0 == 0xED) high = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    if (b0 == 0xF0) low = 0x90;
    if (b0 == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // The size is tested first, so p[1] is read only when it exists. ED A0 80, a surrogate, fails
  // because A0 is above the 9F set for ED.
  if (n < length || p[1] < low || p[1] > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (!Continuation(p[i])) return 0;
  }
  return length;
}

std::string JsonQuote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  while (!text.empty()) {
    const auto b = static_cast<uint8_t>(text[0]);
    size_t length = Utf8SequenceLength(text);
    if (length == 0) {
      AppendHexByte(out, "\\udc", b);
      length = 1;
    } else if (b == '"') {
      out += "\\\"";
    } else if (b == '\\') {
      out += "\\\\";
    } else if (b == '\n') {
      out += "\\n";
    } else if (b == '\r') {
      out += "\\r";
    } else if (b == '\t') {
      out += "\\t";
    } else if (b < 0x20 || b == 0x7F) {
      AppendHexByte(out, "\\u00", b);
    } else {
      out.append(text.substr(0, length));
    }
    text.remove_prefix(length);
  }
  out += '"';
  return out;
}

std::string Printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const auto b = static_cast<uint8_t>(text[0]);
    size_t length = Utf8SequenceLength(text);
    if (length == 0 || b < 0x20 || b == 0x7F) {
      AppendHexByte(out, "\\x", b);
      length = 1;
    } else if (b == '\\') {
      // Doubling keeps a backslash in the text apart from the start of an \xXX escape.
      out += "\\\\";
    } else {
      out.append(text.substr(0, length));
    }
    text.remove_prefix(length);
  }
  return out;
}

}  // namespace aacprobe
