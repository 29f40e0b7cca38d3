#include "frame_splitter.h"

namespace aacgst {

namespace {
// sampling_frequency_index 0 to 11 (ISO/IEC 14496-3, 1.6.3.4).
constexpr uint32_t kSamplingFrequencies[12] = {96000, 88200, 64000, 48000, 44100, 32000,
                                               24000, 22050, 16000, 12000, 11025, 8000};
}  // namespace

bool ParseAdtsHeader(const uint8_t* data, size_t size, AdtsHeader* header) {
  if (size < kAdtsHeaderSize) return false;
  // syncword (12 bits) and layer (2 bits, always 00)
  if (data[0] != 0xFF || (data[1] & 0xF6) != 0xF0) return false;
  AdtsHeader h;
  h.mpegVersion = (data[1] & 0x08) != 0 ? 2 : 4;  // ID
  h.objectType = ((data[2] >> 6) & 0x03) + 1;     // profile_ObjectType
  h.samplingIndex = (data[2] >> 2) & 0x0F;        // sampling_frequency_index
  h.sampleRate = h.samplingIndex < 12 ? kSamplingFrequencies[h.samplingIndex] : 0;
  h.channelConfig = ((data[2] & 0x01) << 2) | (data[3] >> 6);
  h.frameLength = ((data[3] & 0x03u) << 11) | (uint32_t{data[4]} << 3) | (data[5] >> 5);
  h.rawDataBlocks = (data[6] & 0x03) + 1;
  if (h.frameLength < kAdtsHeaderSize) return false;
  *header = h;
  return true;
}

size_t SplitAdtsFrames(const uint8_t* data, size_t size, FrameSpan* frames, size_t maxFrames,
                       size_t* rest) {
  size_t count = 0;
  size_t pos = 0;
  AdtsHeader header;
  while (count < maxFrames && ParseAdtsHeader(data + pos, size - pos, &header) &&
         header.frameLength <= size - pos) {
    frames[count++] = FrameSpan{pos, header.frameLength, header.rawDataBlocks * 1024, header};
    pos += header.frameLength;
  }
  *rest = pos;
  return count;
}

}  // namespace aacgst
