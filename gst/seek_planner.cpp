#include "seek_planner.h"

#include <algorithm>

namespace aacgst {

namespace {
constexpr uint64_t kMicrosPerSecond = 1000000;
}  // namespace

uint64_t FrameMicros(uint32_t rate) { return rate == 0 ? 0 : 1024000000u / rate; }

uint64_t IndexFrame(uint64_t second, uint32_t rate) {
  const uint64_t frameUs = FrameMicros(rate);
  return frameUs == 0 ? 0 : (second * kMicrosPerSecond + frameUs - 1) / frameUs;
}

SeekPlan PlanSeek(const SeekStream& s, uint64_t target, SeekMode mode) {
  SeekPlan p;
  const uint64_t wanted = uint64_t{s.delay} + target;
  const uint64_t end = s.playable != 0 ? uint64_t{s.delay} + s.playable : UINT64_MAX;
  if (!s.exactIndex || s.rate == 0) {
    // The plug-in goes to a proportional position and resumes with the
    // first frame it finds there, stamped with the time it was asked for.
    p.landing = p.pushFrom = p.keepFrom = wanted;
    p.played = target;
    p.pluginMicros = s.rate == 0 ? 0 : wanted * kMicrosPerSecond / s.rate;
    p.pastEnd = wanted >= end;
    return p;
  }

  const uint64_t frame = wanted / hostkit::kSamplesPerRawBlock;  // the frame holding the target
  const uint64_t offset = wanted - frame * hostkit::kSamplesPerRawBlock;
  uint64_t first = frame;  // the first frame pushed
  switch (mode) {
    case SeekMode::kAccurate:
      first = frame > kLeadInFrames ? frame - kLeadInFrames : 0;
      p.keepFrom = wanted;
      break;
    case SeekMode::kSnapBefore:
      break;
    case SeekMode::kSnapAfter:
      first = offset == 0 ? frame : frame + 1;
      break;
    case SeekMode::kSnapNearest:
      first = offset <= hostkit::kSamplesPerRawBlock - offset ? frame : frame + 1;
      break;
  }
  if (mode != SeekMode::kAccurate) {
    // The frame holding the first played sample may begin inside the delay.
    p.keepFrom = std::max<uint64_t>(first * hostkit::kSamplesPerRawBlock, s.delay);
  }
  p.pushFrom = first * hostkit::kSamplesPerRawBlock;
  p.played = p.keepFrom - s.delay;
  p.pastEnd = p.keepFrom >= end;
  // The last whole second whose index frame is not after the first frame
  // pushed: the frames from there up to it are read and dropped.
  const uint64_t second = first * FrameMicros(s.rate) / kMicrosPerSecond;
  p.pluginMicros = second * kMicrosPerSecond;
  p.landing = IndexFrame(second, s.rate) * hostkit::kSamplesPerRawBlock;
  return p;
}

}  // namespace aacgst
