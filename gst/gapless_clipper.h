// Decides, frame by frame, which samples of the decoded stream are played:
// the encoder's delay at the start, its padding at the end, and for an
// accurate seek everything before the target. Works on sample counts only;
// the element turns the decisions into timestamps and GstAudioClippingMeta.
//
// The end trim needs the total length, which is known only when the plug-in
// reports the end, so the last frames are held back until then: as many as
// the padding can reach into.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace aacgst {

struct ClipDecision {
  uint64_t pts;        // first kept sample, on the played timeline (raw - delay)
  uint64_t duration;   // samples kept; 0 for a frame trimmed whole
  uint32_t clipStart;  // samples dropped at the front of the frame
  uint32_t clipEnd;    // samples dropped at its end
  bool pastStop;       // the frame begins at or after the stop: not wanted at all
};

class GaplessClipper {
 public:
  // Padding beyond this many frames is not believed: holding more back would
  // make a bad tag cost memory without bound.
  static constexpr size_t kMaxHeldFrames = 64;

  // Whether `padding` samples reach into no more than kMaxHeldFrames frames,
  // so that Start can trim them.
  static bool PaddingFits(uint32_t padding);

  // Starts a run at raw sample `next` (the first frame's first sample).
  // Samples before `keepFrom` are dropped; `keepFrom` is at least `delay`
  // when the delay is trimmed. `padding` samples are dropped at the end.
  // Raw samples from `keepUntil` on are dropped too (a seek's stop).
  // Returns false, and trims no padding, when the padding would need more
  // than kMaxHeldFrames frames held back.
  bool Start(uint32_t delay, uint32_t padding, uint64_t keepFrom, uint64_t next,
             uint64_t keepUntil = UINT64_MAX);

  // Whether enough frames past the stop were seen that the padding can no
  // longer reach a wanted sample: the run can then be finished.
  bool StopReached() const;

  // Registers the next frame, of `samples` samples (1024 per raw block).
  void Add(uint32_t samples);

  // Whether the oldest held frame can be decided now.
  bool Ready() const;

  // Decides the oldest held frame and lets it go. Only when Ready().
  ClipDecision Pop();

  // The end of the stream: every held frame becomes ready. Returns false when
  // the delay and padding together exceed the stream, in which case the
  // padding is not trimmed.
  bool Finish();

  size_t Held() const { return count_; }
  uint64_t NextSample() const { return next_; }

 private:
  struct Frame {
    uint64_t start;
    uint32_t samples;
  };
  uint32_t delay_ = 0;
  uint32_t padding_ = 0;
  uint64_t keepFrom_ = 0;
  uint64_t keepUntil_ = UINT64_MAX;
  uint64_t next_ = 0;
  size_t holdBack_ = 0;
  bool finished_ = false;
  bool trimEnd_ = false;
  Frame ring_[kMaxHeldFrames + 1] = {};
  size_t head_ = 0;
  size_t count_ = 0;
};

}  // namespace aacgst
