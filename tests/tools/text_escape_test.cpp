#include "text_escape.h"

#include <gtest/gtest.h>

#include <string>

namespace aacprobe {
namespace {

// Each case: input bytes, the JSON string, the terminal text.
struct EscapeCase {
  std::string input;
  std::string json;
  std::string terminal;
};

TEST(TextEscape, KeepsUtf8AndEscapesEveryOtherByte) {
  const EscapeCase cases[] = {
      {"Song", "\"Song\"", "Song"},
      {"Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "\"Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\"",
       "Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      // ISO-8859-1 é on its own is no UTF-8.
      {"Caf\xE9", "\"Caf\\udce9\"", "Caf\\xe9"},
      {"a\"b\\c", "\"a\\\"b\\\\c\"", "a\"b\\\\c"},
      {std::string("x\0y\n\x1F", 5), "\"x\\u0000y\\n\\u001f\"", "x\\x00y\\x0a\\x1f"},
      // Overlong "/", a UTF-16 surrogate, a code point above U+10FFFF and a
      // truncated sequence: each byte is kept, escaped.
      {"\xC0\xAF", "\"\\udcc0\\udcaf\"", "\\xc0\\xaf"},
      {"\xED\xA0\x80", "\"\\udced\\udca0\\udc80\"", "\\xed\\xa0\\x80"},
      {"\xF4\x90\x80\x80", "\"\\udcf4\\udc90\\udc80\\udc80\"", "\\xf4\\x90\\x80\\x80"},
      {"ab\xE2\x82", "\"ab\\udce2\\udc82\"", "ab\\xe2\\x82"},
      // The largest code point and the first three-byte one are fine.
      {"\xF4\x8F\xBF\xBF\xE0\xA0\x80", "\"\xF4\x8F\xBF\xBF\xE0\xA0\x80\"",
       "\xF4\x8F\xBF\xBF\xE0\xA0\x80"},
  };
  for (const EscapeCase& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(JsonQuote(c.input), c.json);
    EXPECT_EQ(Printable(c.input), c.terminal);
  }
}

}  // namespace
}  // namespace aacprobe
