// What hosts ask the plug-in about its seek index: whether the duration it
// reports is exact, and the index as a blob to keep.
#pragma once

#include <cstdint>
#include <vector>

#include "aacparser.h"
#include "plugin_loader.h"

namespace hostkit {

// Whether the duration `parser` reports is exact: the plug-in holds the
// complete seek index of an ADTS stream, which it has after a full scan (at
// opening for a file of at most AAC_FULL_SCAN_MAX_BYTES, else when the track
// duration is asked for) or an import. An ADIF stream's duration, from its
// header's bit rate, never is.
bool DurationIsExact(const PluginApi& api, AacParser* parser);

// The plug-in's index blob, in two calls: its size, then the blob into a
// zeroed buffer of that size (the export leaves the blob's reserved bytes as
// it finds them). Returns the status of the call that failed, or ST_OK.
int32_t ExportIndex(const PluginApi& api, AacParser* parser, std::vector<uint8_t>& blob);

}  // namespace hostkit
