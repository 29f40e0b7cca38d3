// Tags that taggers append behind the audio data, byte by byte: APEv2,
// Lyrics3 v2 and an ID3v2.4 tag with a footer.
#pragma once

#include <cstdint>
#include <string_view>

#include "support/adts_builder.h"

namespace aacp::test {

// An APEv2 tag with one text item of `valueBytes` bytes, ending in its
// 32-byte footer; with `header`, a 32-byte header starts it. `sizeField`
// replaces the footer's size when non-zero.
Bytes Apev2Tag(bool header, uint32_t valueBytes = 20, uint32_t sizeField = 0);

// A Lyrics3 v2 block: "LYRICSBEGIN", an IND and an LYR field, the 6-digit
// size and "LYRICS200". Taggers write it in front of an ID3v1 block.
Bytes Lyrics3v2Block(std::string_view lyrics = "[00:01]La la la");

// `tag` (an ID3v2.4 tag) with the footer-present flag set and its "3DI"
// footer appended.
Bytes WithId3v2Footer(Bytes tag);

}  // namespace aacp::test
