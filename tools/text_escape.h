// Escaping of metadata texts for output. Texts from a tag are meant to be
// UTF-8, but a file can hold any bytes: none of them is ever dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace aacprobe {

// Length of the well-formed UTF-8 sequence at the start of `text` (1 to 4),
// or 0 when it starts with a byte that begins no well-formed sequence
// (overlong forms, surrogates and code points above U+10FFFF included).
size_t Utf8SequenceLength(std::string_view text);

// A quoted JSON string. A byte that is not part of well-formed UTF-8 is
// written as \udcXX (XX the byte), the "surrogateescape" convention, so that
// a reader can get every original byte back.
std::string JsonQuote(std::string_view text);

// The text for a terminal: well-formed UTF-8 as it is, a backslash doubled,
// control characters and bytes outside well-formed UTF-8 as \xXX.
std::string Printable(std::string_view text);

}  // namespace aacprobe
