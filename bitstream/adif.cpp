#include "bitstream/adif.h"

// Placeholder until the ADIF parser lands.
void ParserADIF(AacStreamInfo* info, AdifHeader*, const uint8_t*, uint32_t length) {
  *info = AacStreamInfo{};
  info->headerEnd = length;
  info->notFound = 1;
}
void ParserElementList(ElementList*, int32_t, BitReader*) {}
uint32_t AacDec_InitRaw(AacRawConfig*, uint32_t, int32_t) { return 1; }
