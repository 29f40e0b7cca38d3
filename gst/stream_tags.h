// The tag list of a stream, from the metadata the plug-in collected out of
// its ID3 tags when it opened it.
#pragma once

#include <gst/gst.h>

#include "plugin_loader.h"

namespace aacgst {

// The texts, the year, "n/m" track and disc numbers and the cover as a
// front-cover image, with the container, the codec (named from `caps`) and
// the bit rate. Stream-scoped: they belong to this one stream, which is
// what playbin and decodebin3 show as its own. The caller owns the list.
GstTagList* MakeStreamTags(const hostkit::PluginApi& api, AacParser* parser, bool adts,
                           uint32_t bitRate, GstCaps* caps);

}  // namespace aacgst
