// Byte positions and times of a stream, from the seek index the plug-in
// exports, for answering CONVERT queries between bytes and time. The blob is
// a 40-byte header (format word 0) and the index table: the last entry's
// hour, minute and second (u32 each), 24 reserved bytes, then one 480-byte
// block per minute of 60 file offsets (u64, little-endian; all ones for no
// entry), entry s holding the first frame of whole second s.
#pragma once

#include <stdint.h>

#include <span>
#include <vector>

namespace aacgst {

class ByteIndex {
 public:
  // Takes the index of a stream at `rate` Hz whose `frames` frames end at
  // byte `end`. False, leaving the index empty, for a blob that is not one.
  bool Parse(std::span<const uint8_t> blob, uint32_t rate, uint64_t frames, uint64_t end);
  void Clear() { points_.clear(); }
  bool Empty() const { return points_.size() < 2; }

  // Where raw time `nanos` lies in the file, and the raw time of byte
  // `byte`: exact at the index's entries, in proportion between them.
  uint64_t BytesAt(uint64_t nanos) const;
  uint64_t NanosAt(uint64_t byte) const;

 private:
  struct Point {
    uint64_t byte;
    uint64_t nanos;
  };
  std::vector<Point> points_;  // the index's entries, then the end
};

}  // namespace aacgst
