/*
 * Tells ADTS from ADIF by a stream's first buffer and describes the first ADTS frame that another
 * syncword confirms. Type detection falls back on that frame search only when the leading bytes do
 * not settle the matter. File-header parsing builds on the detected type and reads header fields
 * only for ADIF.
 */
#include "bitstream/adts.h"

#include <cstring>

#include "bitstream/adif.h"
#include "bitstream/bit_reader.h"

void ParserADTS(AacStreamInfo* info, const uint8_t* buffer, uint32_t length) {
  *info = AacStreamInfo{};
  info->headerEnd = length;
  info->notFound = 1;

  uint32_t j = 0;
  aacp::AdtsHeader header;
  const auto nextFrameFollows = [&](uint32_t at, const aacp::AdtsHeader& candidate) {
    // The walk offers only offsets with at least 9 bytes left, so length - at cannot wrap.
    return aacp::AdtsNextFrameFollows(buffer + at, length - at, candidate);
  };
  // A 200-byte frame at offset 10 gives headerEnd 17 and bodyLength 193.
  if (aacp::WalkAdtsCandidates(buffer, length, nextFrameFollows, &j, &header))
    aacp::DescribeAdtsFrame(header, j, info);
}

uint32_t Aac_FindFileType(const uint8_t* buffer, uint32_t length) {
  if (length >= 4 && std::memcmp(buffer, "ADIF", 4) == 0) return AAC_FILE_ADIF;
  // Two bytes suffice here; neither the header fields nor a following frame is checked.
  if (length >= 2 && aacp::IsAdtsSyncword(buffer)) return AAC_FILE_ADTS;
  AacStreamInfo info;
  ParserADTS(&info, buffer, length);
  return info.notFound ? AAC_FILE_UNKNOWN : AAC_FILE_ADTS;
}

uint32_t AacParserFrame(AacFrameInfo* frameInfo, const uint8_t* buffer, uint32_t length) {
  *frameInfo = AacFrameInfo{};
  ParserADTS(&frameInfo->stream, buffer, length);
  // The return value is 0 either way, so found carries the outcome.
  if (frameInfo->stream.notFound) return 0;
  frameInfo->found = 1;
  frameInfo->headerEnd = frameInfo->stream.headerEnd;
  frameInfo->bodyLength = frameInfo->stream.bodyLength;
  frameInfo->bitRate = frameInfo->stream.bitRate;
  frameInfo->samplesPerFrame = frameInfo->stream.samplesPerFrame;
  frameInfo->sampleRate = frameInfo->stream.sampleRate;
  return 0;
}

uint32_t AacParserFileHeader(AacFileHeader* fileHeader, const uint8_t* buffer, uint32_t length) {
  fileHeader->adifBitRate = 0;
  switch (Aac_FindFileType(buffer, length)) {
    case AAC_FILE_ADTS:
      fileHeader->headerLength = kAdtsHeaderLength;
      fileHeader->isAdts = 1;
      return 0;
    case AAC_FILE_ADIF: {
      BitReader reader;
      BitReaderInit(&reader, buffer, length);
      aacp::AdifFixedFields fixed;
      // adif_id is unreadable only in a buffer under 8 bytes.
      if (!aacp::ReadAdifFixedFields(&reader, &fixed)) return 0;
      fileHeader->adifBitRate = fixed.bitRate;
      fileHeader->isAdts = 0;
      return 0;
    }
    default:
      // Only adifBitRate has been written by now.
      return 1;
  }
}
