// The ADTS frames of a stream as the plug-in delivers them: aacprobe walks
// the frame headers inside the delivered samples and finds each frame's
// place in the file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "adts_header.h"
#include "file_host.h"
#include "plugin.h"

namespace aacprobe {

struct FrameRecord {
  uint64_t index = 0;
  std::optional<uint64_t> offset;  // where the frame lies in the file
  uint32_t size = 0;
  uint64_t firstSample = 0;  // samples before this frame
  uint32_t samples = 0;      // 1024 per raw data block
  uint32_t rawBlocks = 1;
  bool crc = false;
};

// What the ADTS frame headers of the whole stream say.
struct FrameStats {
  bool complete = false;  // every frame was walked, not only the first sample's
  bool haveFirst = false;
  hostkit::AdtsHeader first;
  uint64_t frames = 0;
  uint64_t samples = 0;  // 1024 per raw data block
  uint32_t minSize = 0;
  uint32_t maxSize = 0;
  bool crcEverywhere = true;
  bool crcAnywhere = false;
};

// Size of a leading ID3v2 tag from its header, 0 without one.
uint64_t LeadingTagSize(InputReader& reader);

// Delivers the stream through an instance of its own and walks the ADTS
// headers of the frames in each sample. With `complete` false only the first
// sample is walked (enough for the first header); with `locate` each frame's
// file offset is found; with `progress` a bar shows on a terminal. `onFrame`
// sees each frame. A read error of the plug-in throws Failure.
FrameStats WalkFrames(const Plugin& plugin, std::shared_ptr<const Input> input, bool complete,
                      bool locate, bool progress,
                      const std::function<void(const FrameRecord&)>& onFrame);

}  // namespace aacprobe
