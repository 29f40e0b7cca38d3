/*
 * Maps a channel configuration number to display text; the number is not a channel count, as 7
 * gives "7.1".
 */
#include "channel_layout.h"

namespace aacprobe {

const char* ChannelLayoutName(uint32_t config) {
  switch (config) {
    case 0:
      return "set by a program configuration in the stream";
    case 1:
      return "mono";
    case 2:
      return "stereo";
    case 3:
      return "3.0";
    case 4:
      return "4.0";
    case 5:
      return "5.0";
    case 6:
      return "5.1";
    case 7:
      return "7.1";
    default:
      return "unknown";
  }
}

// Only one channel settles the layout; other counts give null, which callers must handle.
const char* ChannelCountLayoutName(uint32_t channels) {
  return channels == 1 ? ChannelLayoutName(1) : nullptr;
}

}  // namespace aacprobe
