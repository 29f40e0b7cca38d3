// The GStreamer plugin "aacparser": registers aacparserdemux at rank NONE, so
// that it never takes files from aacparse or id3demux unless the user opts
// in (GST_PLUGIN_FEATURE_RANK=aacparserdemux:MAX).
#include <gst/gst.h>

#include "aacparserdemux.h"

#ifndef PACKAGE
#define PACKAGE "aacparser"
#endif
#ifndef AACP_VERSION
#define AACP_VERSION "0"
#endif

static gboolean PluginInit(GstPlugin* plugin) {
  return gst_element_register(plugin, "aacparserdemux", GST_RANK_NONE, GST_TYPE_AAC_PARSER_DEMUX);
}

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, aacparser,
                  "Raw AAC files through the aacparser plug-in", PluginInit, AACP_VERSION,
                  "MIT/X11", "aacparser", "https://aacparser.local/")
