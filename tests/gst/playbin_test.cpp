// aacparserdemux autoplugged by playbin with the opt-in rank: gapless
// playback of two tracks, and the fallback for a file it refuses.
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <string>

#include "gst_support.h"

using gsttest::Pipeline;

namespace {

struct Playback {
  std::string next;  // the uri for about-to-finish, once
  int demuxers = 0;  // aacparserdemux instances playbin made
  int activeDemuxers = 0;
};

void OnAboutToFinish(GstElement* playbin, gpointer data) {
  auto* p = static_cast<Playback*>(data);
  if (p->next.empty()) return;
  g_object_set(playbin, "uri", p->next.c_str(), nullptr);
  p->next.clear();
}

void OnElement(GstBin*, GstBin*, GstElement* element, gpointer data) {
  GstElementFactory* f = gst_element_get_factory(element);
  if (f != nullptr && g_strcmp0(GST_OBJECT_NAME(f), "aacparserdemux") == 0) {
    ++static_cast<Playback*>(data)->demuxers;
  }
}

std::string Uri(const std::string& path) {
  gchar* uri = gst_filename_to_uri(path.c_str(), nullptr);
  std::string s = uri;
  g_free(uri);
  return s;
}

// The opt-in, as GST_PLUGIN_FEATURE_RANK=aacparserdemux:MAX does it.
void OptIn() {
  GstElementFactory* f = gst_element_factory_find("aacparserdemux");
  ASSERT_NE(f, nullptr);
  gst_plugin_feature_set_rank(GST_PLUGIN_FEATURE(f), G_MAXINT);
  gst_object_unref(f);
}

// Plays `first` (and `second` gaplessly after it) and gives the stereo
// frames decoded, or -1 on an error.
long Play(const std::string& first, const std::string& second, Playback* p) {
  GstElement* playbin = gst_element_factory_make("playbin", nullptr);
  GstElement* sink = gst_parse_bin_from_description(
      "audioconvert ! audio/x-raw,format=F32LE,layout=interleaved,channels=2 ! "
      "appsink name=sink sync=false",
      TRUE, nullptr);
  g_object_set(playbin, "uri", Uri(first).c_str(), "audio-sink", sink, "video-sink",
               gst_element_factory_make("fakesink", nullptr), "flags", 0x2, nullptr);
  p->next = second.empty() ? std::string() : Uri(second);
  g_signal_connect(playbin, "about-to-finish", G_CALLBACK(OnAboutToFinish), p);
  g_signal_connect(playbin, "deep-element-added", G_CALLBACK(OnElement), p);
  GstElement* appsink = gst_bin_get_by_name(GST_BIN(sink), "sink");
  gst_element_set_state(playbin, GST_STATE_PLAYING);
  GstBus* bus = gst_element_get_bus(playbin);
  long bytes = 0;
  bool failed = false;
  while (true) {
    GstSample* s = gst_app_sink_try_pull_sample(GST_APP_SINK(appsink), 20 * GST_MSECOND);
    if (s != nullptr) {
      bytes += static_cast<long>(gst_buffer_get_size(gst_sample_get_buffer(s)));
      gst_sample_unref(s);
      continue;
    }
    if (gst_app_sink_is_eos(GST_APP_SINK(appsink))) break;
    if (GstMessage* m = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
      gst_message_unref(m);
      failed = true;
      break;
    }
  }
  gst_object_unref(bus);
  gst_object_unref(appsink);
  gst_element_set_state(playbin, GST_STATE_NULL);
  gst_object_unref(playbin);
  return failed ? -1 : bytes / 8;
}

TEST(Playbin, TwoTracksGaplessGiveExactlyTheSumOfTheirLengths) {
  OptIn();
  Playback p;
  long frames = Play(gsttest::Sample(), gsttest::Fixture("gapless_44k_stereo.aac"), &p);
  EXPECT_EQ(p.demuxers, 2);
  EXPECT_EQ(frames, 132300 + 55125);
}

TEST(Playbin, AFileTheElementRefusesFallsBackToStockElements) {
  OptIn();
  const std::string mp3 = gsttest::Fixture("tagged.mp3");
  {
    // Only a plug-in that refuses MP3 at opening lets decodebin go on.
    Pipeline probe("filesrc location=\"" + mp3 + "\" ! aacparserdemux ! fakesink");
    if (probe.SetState(GST_STATE_PAUSED) != GST_STATE_CHANGE_FAILURE) {
      GTEST_SKIP() << "this plug-in opens MP3 files instead of refusing them";
    }
  }
  Playback p;
  long frames = Play(mp3, "", &p);
  EXPECT_GE(p.demuxers, 1);  // tried first, refused, then left
  EXPECT_GT(frames, 22050);  // 0.5 s of 44100 Hz through the stock elements
}

}  // namespace
