#include "id3/id3v2_tag.h"

// Placeholder until the ID3v2 tag parser lands.
uint32_t ID3V2Parse(ID3Core*, const uint8_t*) { return 0; }
void UnsyncRemove(ID3Core*) {}
uint32_t UnsyncRemoveV2_4(ID3Core*, uint32_t) { return 0; }
