#include "id3/artwork.h"

// Placeholder until picture lookup lands.
const uint8_t* GetArtWork(ID3Parser*, uint32_t* sizeOut, char** mimeOut) {
  *sizeOut = 0;
  *mimeOut = nullptr;
  return nullptr;
}
uint32_t EncodedStrSize(const uint8_t*, uint32_t, uint32_t) { return 0; }
const uint8_t* FetchArtWorkFrame(const FrameIterator*, uint32_t* sizeOut) {
  *sizeOut = 0;
  return nullptr;
}
