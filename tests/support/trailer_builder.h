// Tags that taggers append behind the audio data, byte by byte: APEv2,
// Lyrics3 v2 and an ID3v2.4 tag with a footer.
#pragma once

#include <cstdint>
#include <string_view>

#include "support/adts_builder.h"

namespace aacp::test {

// An APEv2 tag with one text item of `value_bytes` bytes, ending in its
// 32-byte footer; with `header`, a 32-byte header starts it. `size_field`
// replaces the footer's size when non-zero.
Bytes apev2_tag(bool header, uint32_t value_bytes = 20, uint32_t size_field = 0);

// A Lyrics3 v2 block: "LYRICSBEGIN", an IND and an LYR field, the 6-digit
// size and "LYRICS200". Taggers write it in front of an ID3v1 block.
Bytes lyrics3v2_block(std::string_view lyrics = "[00:01]La la la");

// `tag` (an ID3v2.4 tag) with the footer-present flag set and its "3DI"
// footer appended.
Bytes with_id3v2_footer(Bytes tag);

}  // namespace aacp::test
