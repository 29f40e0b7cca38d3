/*
 * Turns an exported seek index into points that rise strictly in both byte and time, then answers
 * lookups in either direction by binary search and linear interpolation between neighbours. Parse
 * has to succeed first: with fewer than two points both lookups return 0. Positions outside the
 * points are clamped to the first or last one.
 */
#include "byte_index.h"

#include <algorithm>

#include "seek_planner.h"
#include "timeline.h"

namespace aacgst {

namespace {

constexpr size_t kBlobHeader = 40;
constexpr size_t kTableHeader = 36;
constexpr size_t kMinuteBlock = 480;
constexpr uint64_t kNoEntry = UINT64_MAX;

uint64_t Le(const uint8_t* at, int bytes) {
  uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | at[i];
  return value;
}

// `from` plus `part` of the way (part / whole) from `from` to `to`.
uint64_t Between(uint64_t from, uint64_t to, uint64_t part, uint64_t whole) {
  if (whole == 0) return from;
  // The 128-bit product cannot overflow, and dividing last keeps the precision. The caller must
  // pass a `to` no smaller than `from`, as the difference is unsigned.
  return from + static_cast<uint64_t>(static_cast<unsigned __int128>(to - from) * part / whole);
}

}  // namespace

bool ByteIndex::Parse(std::span<const uint8_t> blob, uint32_t rate, uint64_t frames, uint64_t end) {
  points_.clear();
  if (rate == 0 || blob.size() < kBlobHeader + kTableHeader) return false;
  if (Le(blob.data(), 4) != 0) return false;  // format word
  const uint8_t* table = blob.data() + kBlobHeader;
  const uint64_t hour = Le(table, 4), minute = Le(table + 4, 4), second = Le(table + 8, 4);
  if (hour >= 1024 || minute > 59 || second > 59) return false;
  const uint64_t blocks = 60 * hour + minute + 1;
  // A last entry at 0:01:05 needs 2 blocks, so exactly 40 + 36 + 960 = 1036 bytes. This equality
  // also keeps the loop below in bounds: its 66 entries fit the 120 slots.
  if (blob.size() != kBlobHeader + kTableHeader + kMinuteBlock * blocks) return false;

  const uint64_t entries = 3600 * hour + 60 * minute + second + 1;
  const uint8_t* offsets = table + kTableHeader;
  for (uint64_t s = 0; s < entries; ++s) {
    const uint64_t byte = Le(offsets + 8 * s, 8);
    if (byte == kNoEntry) continue;
    // An entry is timed by its frame, not by s itself: at 44100 Hz second 1 maps to frame 44,
    // which starts at about 1.022 s.
    const uint64_t nanos = SamplesToNanos(IndexFrame(s, rate) * hostkit::kSamplesPerRawBlock, rate);
    // Entries only grow; one that does not is not believed.
    if (!points_.empty() && (byte <= points_.back().byte || nanos <= points_.back().nanos)) {
      continue;
    }
    points_.push_back(Point{byte, nanos});
  }
  const uint64_t endNanos = SamplesToNanos(frames * hostkit::kSamplesPerRawBlock, rate);
  if (!points_.empty() && end > points_.back().byte && endNanos > points_.back().nanos) {
    points_.push_back(Point{end, endNanos});
  }
  if (Empty()) {
    points_.clear();
    return false;
  }
  return true;
}

uint64_t ByteIndex::BytesAt(uint64_t nanos) const {
  if (Empty()) return 0;
  // Finds the first point strictly later, so a time equal to a point's gives that point's byte
  // exactly.
  auto after = std::upper_bound(points_.begin(), points_.end(), nanos,
                                [](uint64_t t, const Point& p) { return t < p.nanos; });
  if (after == points_.begin()) return points_.front().byte;
  if (after == points_.end()) return points_.back().byte;
  const Point& p = *(after - 1);
  return Between(p.byte, after->byte, nanos - p.nanos, after->nanos - p.nanos);
}

uint64_t ByteIndex::NanosAt(uint64_t byte) const {
  if (Empty()) return 0;
  auto after = std::upper_bound(points_.begin(), points_.end(), byte,
                                [](uint64_t b, const Point& p) { return b < p.byte; });
  if (after == points_.begin()) return points_.front().nanos;
  if (after == points_.end()) return points_.back().nanos;
  const Point& p = *(after - 1);
  return Between(p.nanos, after->nanos, byte - p.byte, after->byte - p.byte);
}

}  // namespace aacgst
