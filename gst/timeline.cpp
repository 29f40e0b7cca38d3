/*
 * Converts between sample counts and nanoseconds, and keeps a timeline as one anchor (a sample and
 * its time) plus a rate. Reset sets the anchor, Follow moves it when the rate changes, and TimeOf
 * and TimeOfCeil measure from it.
 */
#include "timeline.h"

namespace aacgst {

namespace {

constexpr uint64_t kNanosPerSecond = 1000000000;

// 128-bit products: samples x 10^9 passes 64 bits after about 116 hours at
// 44.1 kHz.
uint64_t Scale(uint64_t value, uint64_t num, uint64_t denom, bool up) {
  unsigned __int128 product = static_cast<unsigned __int128>(value) * num;
  unsigned __int128 q = product / denom;
  // One sample at 44100 Hz is 22675.7 ns: 22675 rounded down, 22676 rounded up.
  if (up && q * denom != product) ++q;
  return q > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(q);
}

}  // namespace

uint64_t SamplesToNanos(uint64_t samples, uint32_t rate) {
  // Rate 0 would be a division by zero in Scale.
  return rate == 0 ? 0 : Scale(samples, kNanosPerSecond, rate, false);
}

uint64_t SamplesToNanosCeil(uint64_t samples, uint32_t rate) {
  return rate == 0 ? 0 : Scale(samples, kNanosPerSecond, rate, true);
}

uint64_t NanosToSamples(uint64_t nanos, uint32_t rate) {
  return Scale(nanos, rate, kNanosPerSecond, false);
}

void Timeline::Reset(uint64_t sample, uint64_t nanos, uint32_t rate) {
  anchorSample_ = sample;
  anchorNanos_ = nanos;
  rate_ = rate;
  changed_ = false;
}

bool Timeline::Follow(uint64_t sample, uint32_t rate) {
  if (rate == rate_ || rate == 0) return false;
  if (sample < anchorSample_) sample = anchorSample_;
  // Must come before the two assignments below, since TimeOf still needs the old anchor and rate.
  // From 0 at 44100 Hz, a change to 48000 at sample 44100 anchors it at 1 s, and sample 92100 then
  // falls at 2 s.
  anchorNanos_ = TimeOf(sample);
  anchorSample_ = sample;
  rate_ = rate;
  changed_ = true;
  return true;
}

uint64_t Timeline::TimeOf(uint64_t sample) const {
  if (sample <= anchorSample_) return anchorNanos_;
  return anchorNanos_ + SamplesToNanos(sample - anchorSample_, rate_);
}

uint64_t Timeline::TimeOfCeil(uint64_t sample) const {
  if (sample <= anchorSample_) return anchorNanos_;
  return anchorNanos_ + SamplesToNanosCeil(sample - anchorSample_, rate_);
}

}  // namespace aacgst
