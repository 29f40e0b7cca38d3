#include "gapless_clipper.h"

#include <algorithm>

#include "adts_header.h"

namespace aacgst {

namespace {

// The frames at the end of the stream that `padding` samples reach into.
size_t FramesReached(uint32_t padding) {
  return (uint64_t{padding} + hostkit::kSamplesPerRawBlock - 1) / hostkit::kSamplesPerRawBlock;
}
}  // namespace

bool GaplessClipper::PaddingFits(uint32_t padding) {
  return FramesReached(padding) <= kMaxHeldFrames;
}

bool GaplessClipper::Start(uint32_t delay, uint32_t padding, uint64_t pushFrom, uint64_t next,
                           uint64_t keepUntil) {
  delay_ = delay;
  pushFrom_ = pushFrom;
  keepUntil_ = keepUntil;
  next_ = next;
  finished_ = false;
  head_ = 0;
  count_ = 0;
  if (!PaddingFits(padding)) {
    holdBack_ = 0;
    padding_ = 0;
    trimEnd_ = false;
    return false;
  }
  // A frame can be let go once the frames behind it hold at least the
  // padding: the padding cannot reach back into it.
  holdBack_ = FramesReached(padding);
  padding_ = padding;
  trimEnd_ = padding > 0;
  return true;
}

void GaplessClipper::Add(uint32_t samples) {
  // The element pops whatever is ready before it adds, so the ring never
  // holds more than holdBack_ + 1 frames.
  ring_[(head_ + count_) % (kMaxHeldFrames + 1)] = Frame{next_, samples};
  ++count_;
  next_ += samples;
}

bool GaplessClipper::Ready() const {
  if (count_ == 0) return false;
  const Frame& oldest = ring_[head_];
  return finished_ || count_ > holdBack_ || oldest.start + oldest.samples <= pushFrom_;
}

ClipDecision GaplessClipper::Pop() {
  const Frame frame = ring_[head_];
  head_ = (head_ + 1) % (kMaxHeldFrames + 1);
  --count_;

  const uint64_t end = frame.start + frame.samples;
  if (end <= pushFrom_) return ClipDecision{ClipDecision::Action::kDrop, 0};
  const uint64_t limit =
      std::min(finished_ && trimEnd_ ? next_ - padding_ : UINT64_MAX, keepUntil_);
  if (frame.start >= limit) return ClipDecision{ClipDecision::Action::kPastEnd, 0};
  return ClipDecision{ClipDecision::Action::kPush,
                      static_cast<uint32_t>(end > limit ? end - limit : 0)};
}

bool GaplessClipper::StopReached() const {
  if (keepUntil_ == UINT64_MAX) return false;
  // The true end lies at least at next_, so the padding ends no earlier
  // than next_ - padding_: once that is past the stop, nothing played is
  // padding.
  return next_ >= keepUntil_ + padding_ + hostkit::kSamplesPerRawBlock;
}

bool GaplessClipper::Finish() {
  finished_ = true;
  if (trimEnd_ && next_ < uint64_t{delay_} + padding_) {
    trimEnd_ = false;
    return false;
  }
  return true;
}

}  // namespace aacgst
