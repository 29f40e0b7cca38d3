/*
 * Serialises an AdifHeaderLayout into bytes through one BitWriter, which the Put helpers share by
 * reference, so the order of the calls is the order of the bits. List sizes go out as counts
 * before the lists themselves, and each program ends with an alignment and its comment bytes.
 * Values are masked to their field widths rather than checked.
 */
#include "support/adif_builder.h"

#include <utility>

namespace aacp::test {
namespace {

// MSB-first bit writer; positions count from the start of the header.
class BitWriter {
 public:
  void Put(uint32_t value, uint32_t bits) {
    // Bits of value above the width are dropped: 17 front elements give a 4-bit count of 1,
    // although 17 entries still follow.
    for (uint32_t i = bits; i-- > 0;) {
      if (used_ % 8 == 0) out_.push_back(0);
      if ((value >> i) & 1u) out_.back() |= static_cast<uint8_t>(0x80u >> (used_ % 8));
      ++used_;
    }
  }
  void Align() {
    while (used_ % 8 != 0) Put(0, 1);
  }
  Bytes Take() { return std::move(out_); }

 private:
  Bytes out_;
  uint64_t used_ = 0;
};

void PutElements(BitWriter& w, const std::vector<AdifElement>& list) {
  for (const AdifElement& e : list) {
    w.Put(e.flag ? 1 : 0, 1);
    w.Put(e.tag, 4);
  }
}

void PutTags(BitWriter& w, const std::vector<uint32_t>& tags) {
  for (uint32_t tag : tags) w.Put(tag, 4);
}

void PutProgramConfig(BitWriter& w, const ProgramConfigLayout& p) {
  w.Put(p.elementInstanceTag, 4);
  w.Put(p.objectType, 2);
  w.Put(p.samplingIndex, 4);
  w.Put(static_cast<uint32_t>(p.front.size()), 4);
  w.Put(static_cast<uint32_t>(p.side.size()), 4);
  w.Put(static_cast<uint32_t>(p.back.size()), 4);
  w.Put(static_cast<uint32_t>(p.lfe.size()), 2);
  w.Put(static_cast<uint32_t>(p.assocData.size()), 3);
  w.Put(static_cast<uint32_t>(p.cc.size()), 4);
  w.Put(p.monoMixdownPresent, 1);
  if (p.monoMixdownPresent) w.Put(p.monoMixdownElement, 4);
  w.Put(p.stereoMixdownPresent, 1);
  if (p.stereoMixdownPresent) w.Put(p.stereoMixdownElement, 4);
  w.Put(p.matrixMixdownPresent, 1);
  if (p.matrixMixdownPresent) {
    w.Put(p.matrixMixdownIdx, 2);
    w.Put(p.pseudoSurroundEnable, 1);
  }
  PutElements(w, p.front);
  PutElements(w, p.side);
  PutElements(w, p.back);
  PutTags(w, p.lfe);
  PutTags(w, p.assocData);
  PutElements(w, p.cc);
  // With the default layout 63 bits precede the program and 34 belong to it, so 7 zero bits bring
  // 97 up to 104 and the comment size lands at offset 13.
  w.Align();
  w.Put(static_cast<uint32_t>(p.comment.size()), 8);
  for (uint8_t b : p.comment) w.Put(b, 8);
}

}  // namespace

Bytes AdifHeaderBytes(const AdifHeaderLayout& layout) {
  BitWriter w;
  for (char c : {'A', 'D', 'I', 'F'}) w.Put(static_cast<uint8_t>(c), 8);
  w.Put(layout.copyrightIdPresent, 1);
  if (layout.copyrightIdPresent) {
    for (uint8_t b : layout.copyrightId) w.Put(b, 8);
  }
  w.Put(layout.originalCopy, 1);
  w.Put(layout.home, 1);
  w.Put(layout.bitstreamType, 1);
  w.Put(layout.bitrate, 23);
  w.Put(static_cast<uint32_t>(layout.programs.size()) - 1, 4);
  for (const ProgramConfigLayout& p : layout.programs) {
    // Tests the same low bit that was written above, so the field and the type bit agree.
    if ((layout.bitstreamType & 1) == 0) w.Put(p.adifBufferFullness, 20);
    PutProgramConfig(w, p);
  }
  // Adds nothing after a program, which already ends on a byte boundary.
  w.Align();
  return w.Take();
}

}  // namespace aacp::test
