// Where a seek lands. The plug-in can only be sent to the first frame of a
// whole second of its index (or, without an index, to a position in
// proportion to its duration estimate); the element then reads on from
// there, drops the frames before the ones a decoder needs, pushes those as
// its lead-in, and plays from the sample the seek asked for. Sample counts
// are raw: the encoder delay included, 1024 samples per frame, as the
// plug-in's frame times count them.
#pragma once

#include <stdint.h>

#include "adts_header.h"

namespace aacgst {

// Whole frames a decoder gets before the frame holding an accurate seek's
// target, so that its output from the target on is bit-identical to a
// continuous decode: the frame before overlaps the target's frame, the one
// before that fills the decoder's state.
inline constexpr uint32_t kLeadInFrames = 2;

enum class SeekMode {
  kAccurate,     // play from the target sample itself
  kSnapBefore,   // from the start of the frame holding the target
  kSnapAfter,    // from the first frame starting at or after it
  kSnapNearest,  // from whichever of those two starts nearer
};

struct SeekStream {
  uint32_t rate = 0;        // the plug-in's rate, which its frame times use
  uint32_t delay = 0;       // encoder delay samples trimmed at the start
  uint64_t playable = 0;    // played samples in all; 0 when not known
  bool exactIndex = false;  // the plug-in's index covers the whole stream
};

struct SeekPlan {
  uint64_t pluginMicros = 0;  // the time AACSeek is asked for
  uint64_t landing = 0;       // raw sample where the plug-in resumes delivery
  uint64_t pushFrom = 0;      // frames ending at or before this are dropped unseen
  uint64_t keepFrom = 0;      // raw sample of the first played sample
  uint64_t played = 0;        // keepFrom on the played timeline (delay removed)
  bool pastEnd = false;       // nothing left to play
};

// Plans a seek to played sample `target`. Without an exact index the landing
// is only known as well as the duration estimate allows, so the plan plays
// from wherever delivery resumes, taken to be the target.
SeekPlan PlanSeek(const SeekStream& stream, uint64_t target, SeekMode mode);

// The plug-in's frame time in whole microseconds (it sums these per frame).
uint64_t FrameMicros(uint32_t rate);

// The first frame of the plug-in's index entry for whole second `second`:
// the first frame whose time, summed in whole microseconds, reaches it.
uint64_t IndexFrame(uint64_t second, uint32_t rate);

}  // namespace aacgst
