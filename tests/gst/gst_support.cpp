/*
 * Runs GStreamer pipelines for the tests and keeps what reaches their sink. A global test
 * environment prepares the variables and a temporary folder before GStreamer starts. Pipeline then
 * builds a graph from a launch text, finds the element named "sink" and puts probes on its pad,
 * which record buffers and events on the streaming threads under mutex_. Collect plays the graph,
 * empties the appsink, reads the bus and moves the records into a Result, which owns their
 * references and turns them into bytes, floats or times. The remaining helpers supply fixtures and
 * files.
 */
#include "gst_support.h"

#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "common/bytes.h"

namespace gsttest {

namespace {

// A static inside a function is built at first use, so it does not depend on the order in which
// source files are initialised.
std::string& TempDirPath() {
  static std::string path;
  return path;
}

// Goes depth first, because g_rmdir removes only empty folders. g_dir_read_name leaves out "." and
// "..", so the recursion cannot climb upwards.
void RemoveTree(const std::string& path) {
  GDir* dir = g_dir_open(path.c_str(), 0, nullptr);
  if (dir != nullptr) {
    while (const char* name = g_dir_read_name(dir)) {
      std::string child = path + "/" + name;
      if (g_file_test(child.c_str(), G_FILE_TEST_IS_DIR)) {
        RemoveTree(child);
      } else {
        g_unlink(child.c_str());
      }
    }
    g_dir_close(dir);
  }
  g_rmdir(path.c_str());
}

// The tests keep a registry of their own in the build tree, so that the
// user's is never touched; every test process shares it (GStreamer writes it
// whole and renames it into place), since building it anew takes most of a
// short test's time. Each process gets a folder of its own for its files.
class GstEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    gchar* dir = g_dir_make_tmp("aacp-gst-XXXXXX", nullptr);
    ASSERT_NE(dir, nullptr);
    TempDirPath() = dir;
    g_free(dir);
    // These must be set before gst_init, which reads the registry and plug-in paths as it starts.
    // AACP_REAL_PLUGIN is read later, when the failing plug-in is first queried.
    g_setenv("GST_REGISTRY", AACP_GST_REGISTRY, TRUE);
    g_setenv("GST_PLUGIN_PATH", AACP_GST_PLUGIN_DIR, TRUE);
    g_setenv("AACP_REAL_PLUGIN", AACP_PLUGIN_LIBRARY, TRUE);
    gst_init(nullptr, nullptr);
  }
  void TearDown() override { RemoveTree(TempDirPath()); }
};

// The initialiser registers the environment before main runs, so linking this code in is enough.
// GoogleTest owns the object and deletes it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new GstEnvironment);

}  // namespace

std::string Fixture(const std::string& name) {
  return std::string(AACP_SOURCE_DIR) + "/tests/gst/data/" + name;
}
std::string Sample() { return std::string(AACP_SOURCE_DIR) + "/samples/sample.aac"; }
std::string Adif() { return std::string(AACP_SOURCE_DIR) + "/tests/data/adif_short.aac"; }
std::string TempDir() { return TempDirPath(); }
std::string PluginLibrary() { return AACP_PLUGIN_LIBRARY; }
std::string FailingLibrary() { return AACP_FAILING_LIBRARY; }
std::vector<std::string> AdtsFixtures() {
  return {Sample(),
          Fixture("gapless_44k_stereo.aac"),
          Fixture("gapless_48k_mono.aac"),
          Fixture("gapless_22k_6ch.aac"),
          Fixture("seek_44k_stereo.aac"),
          Fixture("plain_44k_stereo.aac")};
}

Result::~Result() {
  for (Out& o : out) {
    gst_buffer_unref(o.buffer);
    if (o.caps != nullptr) gst_caps_unref(o.caps);
  }
  if (tags != nullptr) gst_tag_list_unref(tags);
}

// The raw references change hands, so the source must end up with no buffers and no tags;
// otherwise both destructors would unref them.
Result::Result(Result&& other) noexcept
    : out(std::move(other.out)),
      events(std::move(other.events)),
      error(std::move(other.error)),
      warning(std::move(other.warning)),
      tags(other.tags),
      eos(other.eos) {
  other.out.clear();
  other.tags = nullptr;
}

std::vector<uint8_t> Result::Bytes() const {
  std::vector<uint8_t> bytes;
  for (const Out& o : out) {
    GstMapInfo map;
    gst_buffer_map(o.buffer, &map, GST_MAP_READ);
    bytes.insert(bytes.end(), map.data, map.data + map.size);
    gst_buffer_unmap(o.buffer, &map);
  }
  return bytes;
}

// Assumes that the sink received 32-bit float samples, as DecodeChain arranges. The division drops
// up to three bytes left over at the end.
std::vector<float> Result::Floats() const {
  std::vector<uint8_t> bytes = Bytes();
  std::vector<float> samples(bytes.size() / sizeof(float));
  memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
  return samples;
}

std::vector<GstClockTime> Result::Pts() const {
  std::vector<GstClockTime> pts;
  for (const Out& o : out) pts.push_back(GST_BUFFER_PTS(o.buffer));
  return pts;
}

// Each buffer is converted with the segment that was current when it arrived, so buffers from
// before and after a segment change can stand in one result. A time outside its segment gives
// GST_CLOCK_TIME_NONE.
std::vector<GstClockTime> Result::StreamTimes() const {
  std::vector<GstClockTime> times;
  for (const Out& o : out) {
    times.push_back(
        gst_segment_to_stream_time(&o.segment, GST_FORMAT_TIME, GST_BUFFER_PTS(o.buffer)));
  }
  return times;
}

// Anything that is not an error is parsed as a warning, so callers must pass only these two types.
std::string MessageText(GstMessage* m) {
  GError* error = nullptr;
  gchar* debug = nullptr;
  if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_ERROR) {
    gst_message_parse_error(m, &error, &debug);
  } else {
    gst_message_parse_warning(m, &error, &debug);
  }
  std::string text = std::string(error->message) + " | " + (debug != nullptr ? debug : "");
  g_error_free(error);
  g_free(debug);
  return text;
}

GstPadProbeReturn RecordEvent(GstPad*, GstPadProbeInfo* info, gpointer data) {
  auto* p = static_cast<Pipeline*>(data);
  GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
  // Held through DropRecorded below, which takes no lock itself.
  std::lock_guard<std::mutex> lock(p->mutex_);
  p->events.push_back(GST_EVENT_TYPE(event));
  p->seqnums.emplace_back(GST_EVENT_TYPE(event), gst_event_get_seqnum(event));
  // A flush empties the sink, as appsink drops what it holds.
  if (GST_EVENT_TYPE(event) == GST_EVENT_FLUSH_STOP) p->DropRecorded();
  return GST_PAD_PROBE_OK;
}

bool Pipeline::SawEos() {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::find(events.begin(), events.end(), GST_EVENT_EOS) != events.end();
}

// The caller holds mutex_, or, as in the destructor, has already stopped the threads that record.
void Pipeline::DropRecorded() {
  for (Out& o : outs_) {
    gst_buffer_unref(o.buffer);
    if (o.caps != nullptr) gst_caps_unref(o.caps);
  }
  outs_.clear();
}

GstPadProbeReturn RecordBuffer(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
  auto* p = static_cast<Pipeline*>(data);
  Out o;
  // A reference of its own keeps the buffer alive after the appsink has let go of it.
  o.buffer = gst_buffer_ref(GST_PAD_PROBE_INFO_BUFFER(info));
  o.caps = gst_pad_get_current_caps(pad);
  gst_segment_init(&o.segment, GST_FORMAT_UNDEFINED);
  if (GstEvent* e = gst_pad_get_sticky_event(pad, GST_EVENT_SEGMENT, 0)) {
    const GstSegment* segment = nullptr;
    gst_event_parse_segment(e, &segment);
    // The parsed segment belongs to the event, so it is copied before the event is released.
    // Without a segment event the format stays undefined.
    gst_segment_copy_into(segment, &o.segment);
    gst_event_unref(e);
  }
  std::lock_guard<std::mutex> lock(p->mutex_);
  p->outs_.push_back(o);
  return GST_PAD_PROBE_OK;
}

Pipeline::Pipeline(const std::string& description, const std::string& audioSink) {
  GError* error = nullptr;
  pipeline = gst_parse_launch(description.c_str(), &error);
  EXPECT_EQ(error, nullptr) << description << ": " << (error ? error->message : "");
  g_clear_error(&error);
  if (audioSink.empty()) {
    sink_ = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
  } else {
    // A player's sink, a bin of its own: playbin takes it in only once it
    // links the audio.
    GstElement* bin = gst_parse_bin_from_description(audioSink.c_str(), TRUE, &error);
    EXPECT_EQ(error, nullptr) << audioSink << ": " << (error ? error->message : "");
    g_clear_error(&error);
    sink_ = gst_bin_get_by_name(GST_BIN(bin), "sink");
    g_object_set(pipeline, "audio-sink", bin, nullptr);
  }
  if (sink_ != nullptr) {
    // Without clock sync the buffers are not held until their playing time, so a run goes as fast
    // as the data can be processed.
    g_object_set(sink_, "sync", FALSE, nullptr);
    GstPad* pad = gst_element_get_static_pad(sink_, "sink");
    // Flush events have to be asked for by name, as the downstream mask does not include them.
    // Without them the buffers from before a flushing seek would stay in the record.
    gst_pad_add_probe(pad,
                      static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM |
                                                   GST_PAD_PROBE_TYPE_EVENT_FLUSH),
                      RecordEvent, this, nullptr);
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, RecordBuffer, this, nullptr);
    gst_object_unref(pad);
  }
}

Pipeline::~Pipeline() {
  if (pipeline != nullptr) {
    // Stopping comes first: the probes hold a bare pointer to this object, and DropRecorded below
    // runs without the lock.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    if (sink_ != nullptr) gst_object_unref(sink_);
    gst_object_unref(pipeline);
  }
  DropRecorded();
}

// Returns a new reference that the caller must release, or null if no element has that name.
GstElement* Pipeline::Get(const char* name) { return gst_bin_get_by_name(GST_BIN(pipeline), name); }

// Waits up to ten seconds for an asynchronous change; if it is still under way then, the result
// stays GST_STATE_CHANGE_ASYNC.
GstStateChangeReturn Pipeline::SetState(GstState state) {
  GstStateChangeReturn r = gst_element_set_state(pipeline, state);
  if (r == GST_STATE_CHANGE_ASYNC)
    r = gst_element_get_state(pipeline, nullptr, nullptr, 10 * GST_SECOND);
  return r;
}

guint32 Pipeline::Seek(GstSeekFlags flags, GstClockTime start, GstClockTime stop) {
  GstEvent* seek = gst_event_new_seek(
      1.0, GST_FORMAT_TIME, static_cast<GstSeekFlags>(flags | GST_SEEK_FLAG_FLUSH),
      GST_SEEK_TYPE_SET, static_cast<gint64>(start),
      stop == GST_CLOCK_TIME_NONE ? GST_SEEK_TYPE_NONE : GST_SEEK_TYPE_SET,
      stop == GST_CLOCK_TIME_NONE ? -1 : static_cast<gint64>(stop));
  // Read before sending, because gst_element_send_event takes ownership of the event. A refused
  // seek returns 0, which is no valid sequence number.
  guint32 seqnum = gst_event_get_seqnum(seek);
  bool ok = gst_element_send_event(pipeline, seek);
  gst_element_get_state(pipeline, nullptr, nullptr, 10 * GST_SECOND);
  return ok ? seqnum : 0;
}

bool Pipeline::QueryDuration(gint64* duration) {
  return gst_element_query_duration(pipeline, GST_FORMAT_TIME, duration);
}

bool Pipeline::Send(GstEvent* seek) { return gst_element_send_event(pipeline, seek); }

// The callback runs on the calling thread and only borrows the message, which is released right
// after. Only the first error, warning and tag list are kept. Without a sink the loop is skipped,
// so the result holds just what the bus has at that moment and eos stays false.
Result Pipeline::Collect(const std::function<void(GstMessage*)>& onMessage) {
  Result run;
  GstBus* bus = gst_element_get_bus(pipeline);
  const bool failed =
      gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE;
  // Every message is looked at: popping by type would discard the others.
  auto take = [&run, &onMessage](GstMessage* m) {
    if (onMessage) onMessage(m);
    GstMessageType type = GST_MESSAGE_TYPE(m);
    if (type == GST_MESSAGE_ERROR && run.error.empty()) run.error = MessageText(m);
    if (type == GST_MESSAGE_WARNING && run.warning.empty()) run.warning = MessageText(m);
    if (type == GST_MESSAGE_TAG && run.tags == nullptr) gst_message_parse_tag(m, &run.tags);
    gst_message_unref(m);
  };
  auto drain = [bus, &take]() {
    while (GstMessage* m = gst_bus_pop(bus)) take(m);
  };
  // A guard only, for a run that hangs: runs end with EOS or an error.
  const gint64 deadline = g_get_monotonic_time() + 120 * G_TIME_SPAN_SECOND;
  while (sink_ != nullptr) {
    // What arrives is recorded by the probe; the samples only need taking.
    while (GstSample* s = gst_app_sink_try_pull_sample(GST_APP_SINK(sink_), 0)) {
      gst_sample_unref(s);
    }
    // The EOS seen by the probe, not appsink's word alone: an appsink that
    // has not started yet (a player links it late) calls itself at the end.
    if (SawEos() && gst_app_sink_is_eos(GST_APP_SINK(sink_))) {
      run.eos = true;
      break;
    }
    // Waiting on the bus: appsink's pull returns at once until it starts.
    if (GstMessage* m = gst_bus_timed_pop(bus, 20 * GST_MSECOND)) take(m);
    // The check follows the bus read, so a failed state change still gets one wait for its error
    // message; drain collects the rest.
    if (!run.error.empty() || failed) break;
    if (g_get_monotonic_time() > deadline) {
      run.error = "no EOS after 120 s";
      break;
    }
  }
  drain();
  {
    // After an error the streaming threads may still be recording. The block ends the lock early,
    // since the same thread locks mutex_ again below and a std::mutex cannot be taken twice.
    std::lock_guard<std::mutex> lock(mutex_);
    run.out = std::move(outs_);
    outs_.clear();
  }
  if (failed && run.error.empty()) run.error = "state change failed";
  gst_object_unref(bus);
  std::lock_guard<std::mutex> lock(mutex_);
  run.events = events;
  events.clear();
  return run;
}

// The pipeline is gone when this returns, but the result stays usable, as it holds its own
// references.
Result RunToEnd(const std::string& description) {
  Pipeline p(description);
  return p.Collect();
}

std::string DecodeChain() {
  return "avdec_aac ! audioconvert ! audio/x-raw,format=F32LE,layout=interleaved ! "
         "appsink name=sink";
}

std::vector<float> Decode(const std::string& source, const std::string& demux) {
  Result run = RunToEnd("filesrc location=\"" + source + "\" ! " + demux + " ! " + DecodeChain());
  EXPECT_TRUE(run.eos) << run.error;
  return run.Floats();
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Built once per process and then reused. The fixture is repeated until the file reaches at least
// 9 MiB, without its ID3 tag, so that no tag lands between frames. The count adds 66 frames for
// each copy, so it must change along with the fixture.
std::string LargeFile(size_t* frames) {
  static std::string path;
  static size_t count = 0;
  if (path.empty()) {
    std::vector<uint8_t> unit = AdtsFrames(Fixture("plain_44k_stereo.aac"));
    std::vector<uint8_t> file;
    while (file.size() < 9 * 1024 * 1024) {
      file.insert(file.end(), unit.begin(), unit.end());
      count += 66;
    }
    path = TempDir() + "/large.aac";
    WriteFile(path, file);
  }
  *frames = count;
  return path;
}

std::vector<uint8_t> AdtsFrames(const std::string& path) {
  std::vector<uint8_t> file = ReadFile(path);
  size_t pos = 0;
  if (file.size() > 10 && memcmp(file.data(), "ID3", 3) == 0) {
    // An ID3v2 tag has a 10-byte header whose last four bytes give the size of what follows, seven
    // bits in each. Size bytes 0, 0, 2, 1 mean 2 * 128 + 1 = 257, so the frames start at 267.
    pos = 10 + size_t{aacp::Synchsafe32(file.data() + 6)};
  }
  return std::vector<uint8_t>(file.begin() + static_cast<std::ptrdiff_t>(pos), file.end());
}

}  // namespace gsttest
