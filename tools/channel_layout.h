// The channel layouts aacprobe names.
#pragma once

#include <cstdint>

namespace aacprobe {

// "mono", "stereo", "5.1", ... for a channel_configuration; configuration 0
// leaves the layout to a program configuration inside the stream.
const char* ChannelLayoutName(uint32_t config);

// The layout that a channel count names by itself, for a stream whose layout
// comes from program configurations (ADIF): one channel is "mono" whatever
// element carries it. Any other count fits several layouts (two channels
// are a pair, two single channels, one channel with an LFE, or two mono
// programs added up), so it gives null.
const char* ChannelCountLayoutName(uint32_t channels);

}  // namespace aacprobe
