// Decides, frame by frame, what the element does with the frames the
// plug-in delivers: drop them unseen (before a seek's lead-in), push them,
// or leave them out because they hold nothing before the end of what is
// played (the encoder's padding, a seek's stop). Works on raw sample
// counts only. The samples before the first played one are cut by the
// segment, not here; the end is cut inside its frame by a
// GstAudioClippingMeta, which decoders apply to the sample.
//
// The padding is counted back from the end, which is known only when the
// plug-in reports it, so the last frames are held back until then: as many
// as the padding can reach into.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace aacgst {

struct ClipDecision {
  enum class Action {
    kDrop,     // before the frames pushed: read and dropped
    kPush,     // pushed, `clipEnd` samples cut at its end
    kPastEnd,  // holds nothing that is played: left out
  };
  Action action = Action::kPush;
  uint32_t clipEnd = 0;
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
  // Frames that end at or before `pushFrom` are dropped. `padding` samples
  // are cut at the end, and so is everything from raw sample `keepUntil` on
  // (a seek's stop). `delay` only serves to tell a padding that cannot be
  // right. Returns false, and trims no padding, when the padding would need
  // more than kMaxHeldFrames frames held back.
  bool Start(uint32_t delay, uint32_t padding, uint64_t pushFrom, uint64_t next,
             uint64_t keepUntil = UINT64_MAX);

  // Whether enough frames past the stop were seen that the padding can no
  // longer reach a played sample: the run can then be finished.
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
  uint64_t pushFrom_ = 0;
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
