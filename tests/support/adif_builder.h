// Builds adif_headers bit by bit for the tests, from the ISO/IEC 14496-3
// adif_header and program_config_element layouts.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "support/adts_builder.h"

namespace aacp::test {

// One element of a front, side, back or coupling channel list: the 1-bit
// flag (is_cpe, or cc_element_is_ind_sw) and the 4-bit tag select.
struct AdifElement {
  bool flag = false;
  uint32_t tag = 0;
};

// One program_config_element. The num_*_elements fields are the sizes of the
// lists, written masked to their field widths (front 4 bits, lfe 2, ...).
struct ProgramConfigLayout {
  uint32_t adifBufferFullness = 0;  // written only when bitstream_type is 0
  uint32_t elementInstanceTag = 0;
  uint32_t objectType = 1;     // AAC LC
  uint32_t samplingIndex = 4;  // 44100 Hz
  std::vector<AdifElement> front;
  std::vector<AdifElement> side;
  std::vector<AdifElement> back;
  std::vector<uint32_t> lfe;        // lfe_element_tag_select
  std::vector<uint32_t> assocData;  // assoc_data_element_tag_select
  std::vector<AdifElement> cc;      // coupling channel elements
  bool monoMixdownPresent = false;
  uint32_t monoMixdownElement = 0;
  bool stereoMixdownPresent = false;
  uint32_t stereoMixdownElement = 0;
  bool matrixMixdownPresent = false;
  uint32_t matrixMixdownIdx = 0;
  bool pseudoSurroundEnable = false;
  Bytes comment;  // comment_field_data; comment_field_bytes is its size (< 256)
};

struct AdifHeaderLayout {
  bool copyrightIdPresent = false;
  std::array<uint8_t, 9> copyrightId{};
  bool originalCopy = false;
  bool home = false;
  uint32_t bitstreamType = 1;  // 0 constant rate, 1 variable rate
  uint32_t bitrate = 128000;   // 23 bits
  // num_program_config_elements is programs.size() - 1 (1 to 16 programs).
  std::vector<ProgramConfigLayout> programs = {ProgramConfigLayout{}};
};

// A channel pair element (is_cpe 1) and a single channel element.
inline AdifElement Cpe(uint32_t tag = 0) { return {true, tag}; }
inline AdifElement Sce(uint32_t tag = 0) { return {false, tag}; }

// The whole adif_header, "ADIF" first, ending byte-aligned after the last
// comment. Raw data that follows is the caller's to append.
Bytes AdifHeaderBytes(const AdifHeaderLayout& layout);

}  // namespace aacp::test
