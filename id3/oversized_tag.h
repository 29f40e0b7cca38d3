// An ID3v2 tag whose body is larger than the 3 MiB that are ever buffered,
// as a large cover picture makes it, loaded frame by frame: the frames that
// fit into 3 MiB are kept and the others left out, so that the texts, the
// comments and the smaller pictures of such a tag survive.
#pragma once

#include <cstdint>

#include "id3/id3_parser.h"
#include "id3/id3v2_tag.h"

namespace aacp {

// Whether a tag with this header can be loaded frame by frame. A tag that
// is unsynchronised as a whole cannot: its frame sizes count bytes that are
// only known once the whole body has been undone.
[[nodiscard]] bool OversizedTagLoadable(const uint8_t* header);

// Loads the tag whose 10-byte header, read from `start`, is `header`, and
// whose body lies within the file, into the parser's core. Each frame that
// would push the loaded body past 3 MiB is skipped by its size without its
// data being read; the frames behind it that still fit are kept. The loaded
// body is then parsed as a tag of that size would be. Where a read fails,
// loading stops with the frames read before it. The kept frames are
// gathered in one block that grows with them, from the probe's size to at
// most the 3 MiB cap; kNoMemory when it cannot grow.
[[nodiscard]] TagLoad LoadOversizedTag(ID3Parser* parser, uint64_t start, const uint8_t* header);

}  // namespace aacp
