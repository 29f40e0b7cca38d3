// The adif_header with its program_config_elements, and the raw-stream
// initialiser AacDec_InitRaw.
#pragma once

#include <cstdint>

#include "aacparser.h"
#include "bitstream/adts.h"
#include "bitstream/bit_reader.h"

extern "C" {

typedef struct ElementList {
  int32_t count;     // elements stated in the header; -1 when the read failed
  int32_t flag[16];  // is_cpe / cc_element_is_ind_sw; 0 for LFE and data elements
  int32_t tag[16];
} ElementList;

typedef struct ProgramConfig {
  int32_t objectType;
  int32_t samplingIndex;
  ElementList front;
  ElementList side;
  ElementList back;
  ElementList lfe;
  ElementList assocData;
  ElementList validCc;
  int32_t monoMixdownPresent;
  int32_t monoMixdownElement;
  int32_t stereoMixdownPresent;
  int32_t stereoMixdownElement;
  int32_t matrixMixdownPresent;
  int32_t matrixMixdownIdx;
  int32_t pseudoSurroundEnable;
  int32_t elementInstanceTag;
} ProgramConfig;

typedef struct AdifHeader {
  uint32_t programCount;  // num_program_config_elements + 1
  uint32_t bitstreamType;
  uint32_t bitRate;
} AdifHeader;

// The record AacDec_InitRaw fills: nine unsigned 32-bit fields.
typedef struct AacRawConfig {
  uint32_t field[9];
} AacRawConfig;

AACP_EXPORT void ParserADIF(AacStreamInfo* info, AdifHeader* header, const uint8_t* buffer,
                            uint32_t length);
AACP_EXPORT void ParserElementList(ElementList* list, int32_t withFlag, BitReader* reader);
AACP_EXPORT uint32_t AacDec_InitRaw(AacRawConfig* config, uint32_t value, int32_t sampleRate);

}  // extern "C"

namespace aacp {

// ParserADIF for a caller that needs only the stream's description
// (channels, sample rate, where the header ends), not the header record.
void ReadAdifStreamInfo(AacStreamInfo* info, const uint8_t* buffer, uint32_t length);

// The fixed leading fields of an adif_header, up to and including bitrate.
struct AdifFixedFields {
  uint32_t bitstreamType;  // 0 constant rate, 1 variable rate
  uint32_t bitRate;        // 0xFFFFFFFF when unreadable
};

// Reads adif_id, copyright_id, original_copy, home, bitstream_type and
// bitrate. False when adif_id is not "ADIF"; nothing after it is read then.
[[nodiscard]] bool ReadAdifFixedFields(BitReader* reader, AdifFixedFields* fields);

}  // namespace aacp
