// aacparserdemux: a GStreamer element that hosts the AAC parser plug-in the
// way a media framework does, and turns its samples into one buffer per ADTS
// frame with sample-exact timestamps, seeking, tags and gapless trimming.
#pragma once

#include <gst/gst.h>

G_BEGIN_DECLS

#define GST_TYPE_AAC_PARSER_DEMUX (gst_aac_parser_demux_get_type())
G_DECLARE_FINAL_TYPE(GstAacParserDemux, gst_aac_parser_demux, GST, AAC_PARSER_DEMUX, GstElement)

G_END_DECLS
