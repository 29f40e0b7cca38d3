// Where the element's frames sit in time. Frames are stamped on the
// stream's own timeline: raw sample 0 is the first sample of the first
// frame, encoder delay included, so that every frame pushed (the priming
// frame, a seek's lead-in) has a timestamp of its own and timestamps only
// grow. Which samples are played is said by the segment: its start is the
// first played sample, and its time field maps that sample to stream time
// (0 at the start of the track, an accurate seek's target after a seek).
#pragma once

#include <stdint.h>

namespace aacgst {

// Sample counts and nanoseconds at `rate` Hz (not 0), rounded down or up,
// without overflow for any stream length.
uint64_t SamplesToNanos(uint64_t samples, uint32_t rate);
uint64_t SamplesToNanosCeil(uint64_t samples, uint32_t rate);
uint64_t NanosToSamples(uint64_t nanos, uint32_t rate);

// Raw sample positions to times at one rate from an anchor. A rate change
// mid-stream moves the anchor to the frame where it happens, so that
// timestamps follow the samples actually delivered.
class Timeline {
 public:
  // Raw sample `sample` is at `nanos`; later samples follow at `rate`.
  void Reset(uint64_t sample, uint64_t nanos, uint32_t rate);

  // A frame at raw sample `sample` (not before the anchor) has `rate`.
  // Returns true when that changes the rate.
  bool Follow(uint64_t sample, uint32_t rate);

  // The time of raw sample `sample`, at or after the anchor.
  uint64_t TimeOf(uint64_t sample) const;
  uint64_t TimeOfCeil(uint64_t sample) const;

  uint32_t Rate() const { return rate_; }
  // Whether the rate changed since the last Reset.
  bool RateChanged() const { return changed_; }

 private:
  uint64_t anchorSample_ = 0;
  uint64_t anchorNanos_ = 0;
  uint32_t rate_ = 0;
  bool changed_ = false;
};

}  // namespace aacgst
