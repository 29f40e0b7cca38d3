// aacparserdemux autoplugged with the opt-in rank: by playbin, playbin3,
// decodebin, decodebin3 and parsebin, which all put aacparse behind it; gapless
// playback of two tracks, seeking, and the fallback for a file it refuses.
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
  bool ended = false;
  while (true) {
    GstSample* s = gst_app_sink_try_pull_sample(GST_APP_SINK(appsink), 20 * GST_MSECOND);
    if (s != nullptr) {
      bytes += static_cast<long>(gst_buffer_get_size(gst_sample_get_buffer(s)));
      gst_sample_unref(s);
      continue;
    }
    // The pipeline's EOS, not appsink's word: appsink calls itself at the
    // end until playbin has linked and started it.
    if (ended) break;
    if (GstMessage* m = gst_bus_pop_filtered(
            bus, static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_EOS))) {
      failed = GST_MESSAGE_TYPE(m) == GST_MESSAGE_ERROR;
      ended = true;
      gst_message_unref(m);
      if (failed) break;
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

// Counts the aacparserdemux instances a pipeline made.
int* CountDemuxers(Pipeline& p) {
  auto* count = new int(0);
  g_signal_connect_data(
      p.pipeline, "deep-element-added",
      G_CALLBACK(+[](GstBin*, GstBin*, GstElement* element, gpointer data) {
        GstElementFactory* f = gst_element_get_factory(element);
        if (f != nullptr && g_strcmp0(GST_OBJECT_NAME(f), "aacparserdemux") == 0) {
          ++*static_cast<int*>(data);
        }
      }),
      count, [](gpointer data, GClosure*) { delete static_cast<int*>(data); },
      static_cast<GConnectFlags>(0));
  return count;
}

const char kRawSink[] =
    "audioconvert ! audio/x-raw,format=F32LE,layout=interleaved ! appsink name=sink";

// playbin or playbin3 playing `path`, decoded into appsink "sink" untouched
// (with native-audio playbin would pick faad for it).
std::string PlayPipeline(const char* player, const std::string& path) {
  return std::string(player) + " uri=" + Uri(path) + " flags=audio video-sink=fakesink";
}

TEST(Playbin, EveryAutopluggerDecodesWhatTheElementAloneDoes) {
  OptIn();
  const std::string chains[] = {
      "playbin", "playbin3", "filesrc location=@ ! decodebin ! " + std::string(kRawSink),
      "filesrc location=@ ! decodebin3 ! " + std::string(kRawSink),
      "filesrc location=@ ! parsebin ! avdec_aac ! " + std::string(kRawSink)};
  for (const std::string& file : gsttest::AdtsFixtures()) {
    SCOPED_TRACE(file);
    gsttest::Result alone = gsttest::RunToEnd("filesrc location=\"" + file +
                                              "\" ! aacparserdemux ! avdec_aac ! " + kRawSink);
    ASSERT_TRUE(alone.eos) << alone.error;
    for (std::string chain : chains) {
      SCOPED_TRACE(chain);
      const bool player = chain.rfind("playbin", 0) == 0;
      if (player) {
        chain = PlayPipeline(chain.c_str(), file);
      } else {
        chain.replace(chain.find('@'), 1, "\"" + file + "\"");
      }
      Pipeline p(chain, player ? kRawSink : "");
      int* demuxers = CountDemuxers(p);
      gsttest::Result run = p.Collect();
      ASSERT_TRUE(run.eos) << run.error;
      EXPECT_EQ(*demuxers, 1);
      EXPECT_EQ(run.Pts(), alone.Pts());
      EXPECT_EQ(run.StreamTimes(), alone.StreamTimes());
      EXPECT_TRUE(run.Bytes() == alone.Bytes());
    }
  }
}

TEST(Playbin, AnAccurateSeekGetsItsFirstDecodedBufferAtTheTarget) {
  OptIn();
  const std::string file = gsttest::Fixture("seek_44k_stereo.aac");
  gsttest::Result whole = gsttest::RunToEnd("filesrc location=\"" + file +
                                            "\" ! aacparserdemux ! avdec_aac ! " + kRawSink);
  std::vector<float> all = whole.Floats();
  for (GstClockTime target :
       {GstClockTime{3333300000}, GstClockTime{1 * GST_SECOND}, GstClockTime{15 * GST_MSECOND}}) {
    SCOPED_TRACE(target);
    Pipeline p(PlayPipeline("playbin", file), kRawSink);
    ASSERT_NE(p.SetState(GST_STATE_PAUSED), GST_STATE_CHANGE_FAILURE);
    ASSERT_NE(p.Seek(GST_SEEK_FLAG_ACCURATE, target), 0u);
    gsttest::Result run = p.Collect();
    ASSERT_TRUE(run.eos) << run.error;
    ASSERT_FALSE(run.out.empty());
    std::vector<GstClockTime> times = run.StreamTimes();
    const GstClockTime sample = gst_util_uint64_scale_ceil(1, GST_SECOND, 44100);
    EXPECT_LE(std::max(times[0], target) - std::min(times[0], target), sample);
    for (size_t i = 1; i < times.size(); ++i) ASSERT_GT(times[i], times[i - 1]) << i;
    // And what plays is a continuous decode from the target's sample on.
    const size_t from = gst_util_uint64_scale(target, 44100, GST_SECOND) * 2;
    EXPECT_TRUE(run.Floats() ==
                std::vector<float>(all.begin() + static_cast<long>(from), all.end()));
  }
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
