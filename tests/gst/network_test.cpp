// aacparserdemux behind souphttpsrc, served by a local HTTP server with
// Range requests: through queue2 in download mode and through playbin's
// download flag, pull mode both, with preroll not waiting for the download.
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <string>

#include "gst_support.h"
#include "http_server.h"

namespace {

using gsttest::HttpServer;
using gsttest::Pipeline;
using gsttest::Result;

// Each response stops after this much until released: a fraction of the
// long file, and plenty for the first seconds anywhere in it.
constexpr uint64_t kHeld = 256 * 1024;

std::string Download(const std::string& url) {
  return "souphttpsrc location=" + url + " ! queue2 temp-template=\"" + gsttest::TempDir() +
         "/download-XXXXXX\" ! aacparserdemux name=demux";
}

TEST(Network, PushModeNamesWhatWorksAndItDoes) {
  HttpServer server(gsttest::ReadFile(gsttest::Sample()));
  Pipeline push("souphttpsrc location=" + server.Url("sample.aac") +
                " ! aacparserdemux ! fakesink");
  EXPECT_EQ(push.SetState(GST_STATE_PAUSED), GST_STATE_CHANGE_FAILURE);
  Result failed = push.Collect();
  EXPECT_NE(failed.error.find("queue2 in download mode"), std::string::npos) << failed.error;
  EXPECT_NE(failed.error.find("playbin's download flag"), std::string::npos) << failed.error;

  // What the message advises.
  Result run = gsttest::RunToEnd(Download(server.Url("sample.aac")) + " ! appsink name=sink");
  ASSERT_TRUE(run.eos) << run.error;
  EXPECT_EQ(run.out.size(), 131u);
}

TEST(Network, Queue2InDownloadModePlaysALongFileExactlyWithoutWaitingForIt) {
  size_t frames = 0;
  const std::string path = gsttest::LargeFile(&frames);
  const Result local =
      gsttest::RunToEnd("filesrc location=\"" + path + "\" ! aacparserdemux ! appsink name=sink");
  ASSERT_TRUE(local.eos) << local.error;
  HttpServer server(gsttest::ReadFile(path));
  server.Hold(kHeld);
  Pipeline p(Download(server.Url("long.aac")) + " ! appsink name=sink");
  // Prerolled while every response is held: the full scan is not waited
  // for, the duration is the estimate until the download is complete.
  ASSERT_EQ(p.SetState(GST_STATE_PAUSED), GST_STATE_CHANGE_SUCCESS);
  EXPECT_LT(server.Served(), server.Size() / 4);
  EXPECT_GE(server.RangeRequests(), 1);  // the plug-in samples the middle and the end
  gint64 estimate = -1;
  EXPECT_TRUE(p.QueryDuration(&estimate));
  EXPECT_GT(estimate, 0);

  server.Release();
  bool durationChanged = false;
  Result run = p.Collect([&](GstMessage* m) {
    durationChanged |= GST_MESSAGE_TYPE(m) == GST_MESSAGE_DURATION_CHANGED;
  });
  ASSERT_TRUE(run.eos) << run.error;
  EXPECT_EQ(run.Pts(), local.Pts());
  EXPECT_TRUE(run.Bytes() == local.Bytes());
  EXPECT_GE(server.Served(), server.Size());
  EXPECT_TRUE(durationChanged);
  gint64 duration = -1;
  EXPECT_TRUE(p.QueryDuration(&duration));
  EXPECT_EQ(duration, static_cast<gint64>(gst_util_uint64_scale(frames * 1024, GST_SECOND, 44100)));
}

TEST(Network, DuringTheDownloadASeekGoesByTheEstimate) {
  size_t frames = 0;
  const std::string path = gsttest::LargeFile(&frames);
  const Result local =
      gsttest::RunToEnd("filesrc location=\"" + path + "\" ! aacparserdemux ! appsink name=sink");
  HttpServer server(gsttest::ReadFile(path));
  server.Hold(kHeld);
  Pipeline p(Download(server.Url("long.aac")) + " ! appsink name=sink");
  ASSERT_EQ(p.SetState(GST_STATE_PAUSED), GST_STATE_CHANGE_SUCCESS);
  // No scan for it either: the seek completes while the download is held.
  ASSERT_NE(p.Seek(GST_SEEK_FLAG_KEY_UNIT, 300 * GST_SECOND), 0u);
  EXPECT_LT(server.Served(), server.Size() / 4);
  server.Release();
  Result run = p.Collect();
  ASSERT_TRUE(run.eos) << run.error;
  ASSERT_FALSE(run.out.empty());
  // Wherever the estimate led, delivery goes on from a frame of the file,
  // the segment starting at that frame, stamped with the time sought.
  const GstSegment& segment = run.out[0].segment;
  EXPECT_EQ(segment.start, GST_BUFFER_PTS(run.out[0].buffer));
  EXPECT_EQ(segment.time, 300 * GST_SECOND);
  for (size_t i = 1; i < run.out.size(); ++i) {
    GstBuffer* prev = run.out[i - 1].buffer;
    ASSERT_EQ(GST_BUFFER_PTS(run.out[i].buffer), GST_BUFFER_PTS(prev) + GST_BUFFER_DURATION(prev));
  }
  ASSERT_LT(run.out.size(), local.out.size());
  Result tail;
  for (size_t i = local.out.size() - run.out.size(); i < local.out.size(); ++i) {
    tail.out.push_back(gsttest::Out{gst_buffer_ref(local.out[i].buffer), nullptr, {}});
  }
  EXPECT_TRUE(run.Bytes() == tail.Bytes());
}

// Decoded bytes reaching a fakesink, counted rather than kept: the long
// file decodes to some 370 MB.
GstPadProbeReturn CountBytes(GstPad*, GstPadProbeInfo* info, gpointer data) {
  *static_cast<guint64*>(data) += gst_buffer_get_size(GST_PAD_PROBE_INFO_BUFFER(info));
  return GST_PAD_PROBE_OK;
}

TEST(Network, PlaybinsDownloadFlagPlaysALongFileExactlyWithoutWaitingForIt) {
  GstElementFactory* f = gst_element_factory_find("aacparserdemux");
  ASSERT_NE(f, nullptr);
  gst_plugin_feature_set_rank(GST_PLUGIN_FEATURE(f), G_MAXINT);
  gst_object_unref(f);
  size_t frames = 0;
  HttpServer server(gsttest::ReadFile(gsttest::LargeFile(&frames)));
  server.Hold(kHeld);
  GstElement* playbin = gst_element_factory_make("playbin", nullptr);
  GstElement* sink = gst_parse_bin_from_description(
      "audioconvert ! audio/x-raw,format=F32LE,layout=interleaved,channels=2 ! "
      "fakesink name=sink sync=false",
      TRUE, nullptr);
  g_object_set(playbin, "uri", server.Url("long.aac").c_str(), "audio-sink", sink, "video-sink",
               gst_element_factory_make("fakesink", nullptr), "flags", 0x2 | 0x80, nullptr);
  int demuxers = 0;
  g_signal_connect(playbin, "deep-element-added",
                   G_CALLBACK(+[](GstBin*, GstBin*, GstElement* element, gpointer data) {
                     GstElementFactory* f = gst_element_get_factory(element);
                     if (f != nullptr && g_strcmp0(GST_OBJECT_NAME(f), "aacparserdemux") == 0) {
                       ++*static_cast<int*>(data);
                     }
                   }),
                   &demuxers);
  guint64 bytes = 0;
  GstElement* fakesink = gst_bin_get_by_name(GST_BIN(sink), "sink");
  GstPad* pad = gst_element_get_static_pad(fakesink, "sink");
  gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, CountBytes, &bytes, nullptr);

  gst_element_set_state(playbin, GST_STATE_PAUSED);
  EXPECT_EQ(gst_element_get_state(playbin, nullptr, nullptr, 30 * GST_SECOND),
            GST_STATE_CHANGE_SUCCESS);
  EXPECT_LT(server.Served(), server.Size() / 4);
  EXPECT_EQ(demuxers, 1);
  server.Release();
  gst_element_set_state(playbin, GST_STATE_PLAYING);
  GstBus* bus = gst_element_get_bus(playbin);
  // A guard only: the pipeline's own EOS or error ends the wait.
  GstMessage* m = gst_bus_timed_pop_filtered(
      bus, 120 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(GST_MESSAGE_TYPE(m), GST_MESSAGE_EOS)
      << (GST_MESSAGE_TYPE(m) == GST_MESSAGE_ERROR ? gsttest::MessageText(m) : "");
  gst_message_unref(m);
  gst_object_unref(bus);
  gst_element_set_state(playbin, GST_STATE_NULL);
  // No gapless information: every sample of every frame, exactly.
  EXPECT_EQ(bytes, frames * 1024 * 2 * sizeof(float));
  gst_object_unref(pad);
  gst_object_unref(fakesink);
  gst_object_unref(playbin);
}

}  // namespace
