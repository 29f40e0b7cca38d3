#include "bitstream/adts.h"

// Placeholder until the ADTS parser lands.
uint32_t Aac_FindFileType(const uint8_t*, uint32_t) { return AAC_FILE_UNKNOWN; }
uint32_t AacParserFileHeader(AacFileHeader*, const uint8_t*, uint32_t) { return 1; }
uint32_t AacParserFrame(AacFrameInfo*, const uint8_t*, uint32_t) { return 0; }
void ParserADTS(AacStreamInfo* info, const uint8_t*, uint32_t length) {
  *info = AacStreamInfo{};
  info->headerEnd = length;
  info->notFound = 1;
}
