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
struct ProgramConfigSpec {
  uint32_t adif_buffer_fullness = 0;  // written only when bitstream_type is 0
  uint32_t element_instance_tag = 0;
  uint32_t object_type = 1;     // AAC LC
  uint32_t sampling_index = 4;  // 44100 Hz
  std::vector<AdifElement> front;
  std::vector<AdifElement> side;
  std::vector<AdifElement> back;
  std::vector<uint32_t> lfe;         // lfe_element_tag_select
  std::vector<uint32_t> assoc_data;  // assoc_data_element_tag_select
  std::vector<AdifElement> cc;       // coupling channel elements
  bool mono_mixdown_present = false;
  uint32_t mono_mixdown_element = 0;
  bool stereo_mixdown_present = false;
  uint32_t stereo_mixdown_element = 0;
  bool matrix_mixdown_present = false;
  uint32_t matrix_mixdown_idx = 0;
  bool pseudo_surround_enable = false;
  Bytes comment;  // comment_field_data; comment_field_bytes is its size (< 256)
};

struct AdifHeaderSpec {
  bool copyright_id_present = false;
  std::array<uint8_t, 9> copyright_id{};
  bool original_copy = false;
  bool home = false;
  uint32_t bitstream_type = 1;  // 0 constant rate, 1 variable rate
  uint32_t bitrate = 128000;    // 23 bits
  // num_program_config_elements is programs.size() - 1 (1 to 16 programs).
  std::vector<ProgramConfigSpec> programs = {ProgramConfigSpec{}};
};

// A channel pair element (is_cpe 1) and a single channel element.
inline AdifElement cpe(uint32_t tag = 0) { return {true, tag}; }
inline AdifElement sce(uint32_t tag = 0) { return {false, tag}; }

// The whole adif_header, "ADIF" first, ending byte-aligned after the last
// comment. Raw data that follows is the caller's to append.
Bytes adif_header(const AdifHeaderSpec& layout);

}  // namespace aacp::test
