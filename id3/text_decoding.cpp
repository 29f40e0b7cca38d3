#include "id3/text_decoding.h"

// Placeholder until text decoding lands.
void FetchFrameVal(FrameIterator*, char** valueOut, uint32_t) { *valueOut = nullptr; }
void Latin1ToUTF8(FrameIterator*, const uint8_t*, uint32_t, char** valueOut) {
  *valueOut = nullptr;
}
void UTF16ToUTF8Alloc(ID3Parser*, char**, const uint16_t*, int32_t) {}
int32_t UTF16ToUTF8Len(const uint16_t*, int32_t) { return -1; }
void UTF16ToUTF8(const uint16_t*, int32_t, char*) {}
