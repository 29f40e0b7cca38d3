// The 128-byte ID3v1 / ID3v1.1 block at the end of a file.
#pragma once

#include <cstdint>

#include "id3/id3_parser.h"

// Offsets of the pseudo frames inside the block.
inline constexpr uint32_t kId3v1TrackOffset = 126;
inline constexpr uint32_t kId3v1GenreOffset = 127;

extern "C" {

// block: the 128 bytes read from the end of the file. 1 when loaded.
AACP_EXPORT uint32_t ID3V1Parse(ID3Core* core, const uint8_t* block);

}  // extern "C"

namespace aacp {
// Pseudo frame identifier and length at a walk position of an ID3v1 tag of
// the given version; false for a position that holds no pseudo frame.
bool Id3v1PseudoFrame(uint32_t version, uint32_t position, const char** id, uint32_t* length);
}  // namespace aacp
