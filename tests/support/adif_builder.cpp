#include "support/adif_builder.h"

#include <utility>

namespace aacp::test {
namespace {

// MSB-first bit writer; positions count from the start of the header.
class BitWriter {
 public:
  void put(uint32_t value, uint32_t bits) {
    for (uint32_t i = bits; i-- > 0;) {
      if (used_ % 8 == 0) out_.push_back(0);
      if ((value >> i) & 1u) out_.back() |= static_cast<uint8_t>(0x80u >> (used_ % 8));
      ++used_;
    }
  }
  void align() {
    while (used_ % 8 != 0) put(0, 1);
  }
  Bytes take() { return std::move(out_); }

 private:
  Bytes out_;
  uint64_t used_ = 0;
};

void put_elements(BitWriter& w, const std::vector<AdifElement>& list) {
  for (const AdifElement& e : list) {
    w.put(e.flag ? 1 : 0, 1);
    w.put(e.tag, 4);
  }
}

void put_tags(BitWriter& w, const std::vector<uint32_t>& tags) {
  for (uint32_t tag : tags) w.put(tag, 4);
}

void put_program_config(BitWriter& w, const ProgramConfigSpec& p) {
  w.put(p.element_instance_tag, 4);
  w.put(p.object_type, 2);
  w.put(p.sampling_index, 4);
  w.put(static_cast<uint32_t>(p.front.size()), 4);
  w.put(static_cast<uint32_t>(p.side.size()), 4);
  w.put(static_cast<uint32_t>(p.back.size()), 4);
  w.put(static_cast<uint32_t>(p.lfe.size()), 2);
  w.put(static_cast<uint32_t>(p.assoc_data.size()), 3);
  w.put(static_cast<uint32_t>(p.cc.size()), 4);
  w.put(p.mono_mixdown_present, 1);
  if (p.mono_mixdown_present) w.put(p.mono_mixdown_element, 4);
  w.put(p.stereo_mixdown_present, 1);
  if (p.stereo_mixdown_present) w.put(p.stereo_mixdown_element, 4);
  w.put(p.matrix_mixdown_present, 1);
  if (p.matrix_mixdown_present) {
    w.put(p.matrix_mixdown_idx, 2);
    w.put(p.pseudo_surround_enable, 1);
  }
  put_elements(w, p.front);
  put_elements(w, p.side);
  put_elements(w, p.back);
  put_tags(w, p.lfe);
  put_tags(w, p.assoc_data);
  put_elements(w, p.cc);
  w.align();
  w.put(static_cast<uint32_t>(p.comment.size()), 8);
  for (uint8_t b : p.comment) w.put(b, 8);
}

}  // namespace

Bytes adif_header(const AdifHeaderSpec& layout) {
  BitWriter w;
  for (char c : {'A', 'D', 'I', 'F'}) w.put(static_cast<uint8_t>(c), 8);
  w.put(layout.copyright_id_present, 1);
  if (layout.copyright_id_present) {
    for (uint8_t b : layout.copyright_id) w.put(b, 8);
  }
  w.put(layout.original_copy, 1);
  w.put(layout.home, 1);
  w.put(layout.bitstream_type, 1);
  w.put(layout.bitrate, 23);
  w.put(static_cast<uint32_t>(layout.programs.size()) - 1, 4);
  for (const ProgramConfigSpec& p : layout.programs) {
    if ((layout.bitstream_type & 1) == 0) w.put(p.adif_buffer_fullness, 20);
    put_program_config(w, p);
  }
  w.align();
  return w.take();
}

}  // namespace aacp::test
