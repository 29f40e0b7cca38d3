#include "id3/id3v1.h"

// Placeholder until ID3v1 lands.
uint32_t ID3V1Parse(ID3Core*, const uint8_t*) { return 0; }
namespace aacp {
bool Id3v1PseudoFrame(uint32_t, uint32_t, const char**, uint32_t*) { return false; }
}  // namespace aacp
