// The GStreamer element's cost per buffer: a 64 MiB ADTS file played into
// fakesink through aacparserdemux, next to aacparse on the same file in the
// same run. aacparserdemux should be no slower (the plug-in has found the
// frames; the element only splits its samples by the headers), and it must
// copy no audio byte itself: every buffer it sends is a sub-buffer of the
// block the plug-in filled, which the "copied" counter checks.
//
// And its accurate seeks, next to aacparse's: how many a second (each one
// waited for until avdec_aac's output has prerolled at the target), the
// bytes pulled from filesrc for each, and what 1000 of them add to the
// process's resident memory.
#include <benchmark/benchmark.h>
#include <glib/gstdio.h>
#include <gst/gst.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/bytes.h"

namespace {

constexpr size_t kFileBytes = 64u << 20;

std::string& FilePath() {
  static std::string path;
  return path;
}

// The file's length, from its frame count: aacparse tells none before it
// has read the whole file.
GstClockTime& FileDuration() {
  static GstClockTime duration = 0;
  return duration;
}

// The shipped sample's frames, without its tag, repeated to 64 MiB.
void MakeFile(const std::string& dir) {
  std::ifstream in(AACP_SOURCE_DIR "/samples/sample.aac", std::ios::binary);
  std::vector<char> file((std::istreambuf_iterator<char>(in)), {});
  const size_t start =
      10 + size_t{aacp::Synchsafe32(reinterpret_cast<const uint8_t*>(file.data()) + 6)};
  std::string path = dir + "/large.aac";
  std::ofstream out(path, std::ios::binary);
  size_t written = 0, copies = 0;
  while (written < kFileBytes) {
    out.write(file.data() + start, static_cast<std::streamsize>(file.size() - start));
    written += file.size() - start;
    ++copies;
  }
  FilePath() = path;
  constexpr guint64 kSampleFrames = 131;  // 44100 Hz
  FileDuration() = gst_util_uint64_scale(copies * kSampleFrames * 1024, GST_SECOND, 44100);
}

struct Counts {
  guint64 buffers = 0;
  guint64 bytes = 0;
  guint64 copied = 0;  // bytes in buffers that do not share a block they came from
};

GstPadProbeReturn Count(GstPad*, GstPadProbeInfo* info, gpointer data) {
  auto* c = static_cast<Counts*>(data);
  GstBuffer* b = GST_PAD_PROBE_INFO_BUFFER(info);
  gsize size = gst_buffer_get_size(b);
  ++c->buffers;
  c->bytes += size;
  for (guint i = 0; i < gst_buffer_n_memory(b); ++i) {
    GstMemory* m = gst_buffer_peek_memory(b, i);
    if (m->parent == nullptr) c->copied += m->size;
  }
  return GST_PAD_PROBE_OK;
}

Counts PlayOnce(const char* parser) {
  std::string description =
      "filesrc location=\"" + FilePath() + "\" ! " + parser + " ! fakesink name=sink sync=false";
  GstElement* pipeline = gst_parse_launch(description.c_str(), nullptr);
  GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
  GstPad* pad = gst_element_get_static_pad(sink, "sink");
  Counts counts;
  gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, Count, &counts, nullptr);
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  GstBus* bus = gst_element_get_bus(pipeline);
  GstMessage* m = gst_bus_timed_pop_filtered(
      bus, GST_CLOCK_TIME_NONE, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_ERROR) fprintf(stderr, "%s failed\n", parser);
  gst_message_unref(m);
  gst_object_unref(bus);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pad);
  gst_object_unref(sink);
  gst_object_unref(pipeline);
  return counts;
}

void Play(benchmark::State& state, const char* parser, bool countCopies) {
  Counts counts;
  for (auto _ : state) counts = PlayOnce(parser);
  // The pipeline runs in its own threads: the rates are over wall time.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
  state.counters["buffers"] = static_cast<double>(counts.buffers);
  state.counters["ns_per_buffer"] = benchmark::Counter(
      static_cast<double>(counts.buffers) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  if (countCopies) state.counters["copied_bytes"] = static_cast<double>(counts.copied);
}

// ---- Accurate seeks ------------------------------------------------------

// The process's resident set, in KiB.
long ResidentKib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

GstPadProbeReturn CountPulled(GstPad*, GstPadProbeInfo* info, gpointer data) {
  *static_cast<guint64*>(data) += gst_buffer_get_size(GST_PAD_PROBE_INFO_BUFFER(info));
  return GST_PAD_PROBE_OK;
}

struct SeekRun {
  double seconds = 0;    // for the counted seeks
  guint64 pulled = 0;    // bytes the parser took from filesrc for them
  long residentKib = 0;  // growth of the resident set over them
  int refused = 0;
};

// `warmUp` then `count` flushing accurate seeks through `parser` and
// avdec_aac, to targets spread over the file, each waited for until the
// pipeline has prerolled again.
SeekRun Seeks(const char* parser, int warmUp, int count) {
  std::string description = "filesrc location=\"" + FilePath() + "\" ! " + parser +
                            " name=parser ! avdec_aac ! fakesink sync=false";
  GstElement* pipeline = gst_parse_launch(description.c_str(), nullptr);
  GstElement* element = gst_bin_get_by_name(GST_BIN(pipeline), "parser");
  GstPad* pad = gst_element_get_static_pad(element, "sink");
  guint64 pulled = 0;
  gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, CountPulled, &pulled, nullptr);
  gst_element_set_state(pipeline, GST_STATE_PAUSED);
  gst_element_get_state(pipeline, nullptr, nullptr, GST_CLOCK_TIME_NONE);
  // Nobody reads the bus: its messages would pile up and count as growth.
  GstBus* bus = gst_element_get_bus(pipeline);
  gst_bus_set_flushing(bus, TRUE);
  gst_object_unref(bus);
  const GstClockTime duration = FileDuration();
  SeekRun run;
  const auto flags = static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE);
  auto seek = [&](int i) {
    // Spread, not in order: 7919 is prime to 1000.
    const gint64 target = static_cast<gint64>(
        gst_util_uint64_scale(static_cast<guint64>(i) * 7919 % 1000, duration - GST_SECOND, 1000));
    if (!gst_element_seek_simple(pipeline, GST_FORMAT_TIME, flags, target)) ++run.refused;
    gst_element_get_state(pipeline, nullptr, nullptr, GST_CLOCK_TIME_NONE);
  };
  for (int i = 0; i < warmUp; ++i) seek(i);
  const long resident = ResidentKib();
  const guint64 before = pulled;
  const auto start = std::chrono::steady_clock::now();
  for (int i = warmUp; i < warmUp + count; ++i) seek(i);
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.pulled = pulled - before;
  run.residentKib = ResidentKib() - resident;
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pad);
  gst_object_unref(element);
  gst_object_unref(pipeline);
  return run;
}

void SeekRate(benchmark::State& state, const char* parser) {
  constexpr int kSeeks = 100;
  SeekRun total;
  for (auto _ : state) {
    SeekRun run = Seeks(parser, 5, kSeeks);
    state.SetIterationTime(run.seconds);
    total.pulled += run.pulled;
    total.refused += run.refused;
  }
  const double seeks = static_cast<double>(state.iterations()) * kSeeks;
  state.counters["seeks_per_second"] = benchmark::Counter(seeks, benchmark::Counter::kIsRate);
  state.counters["bytes_per_seek"] = static_cast<double>(total.pulled) / seeks;
  state.counters["refused"] = total.refused;
}

void SeekMemory(benchmark::State& state, const char* parser) {
  SeekRun run;
  for (auto _ : state) {
    run = Seeks(parser, 50, 1000);
    state.SetIterationTime(run.seconds);
  }
  state.counters["resident_growth_kib"] = static_cast<double>(run.residentKib);
  state.counters["refused"] = run.refused;
}

}  // namespace

int main(int argc, char** argv) {
  gchar* dir = g_dir_make_tmp("aacp-gst-bench-XXXXXX", nullptr);
  g_setenv("GST_REGISTRY", (std::string(dir) + "/registry.bin").c_str(), TRUE);
  g_setenv("GST_PLUGIN_PATH", AACP_GST_PLUGIN_DIR, TRUE);
  gst_init(&argc, &argv);
  MakeFile(dir);
  benchmark::RegisterBenchmark("gst/aacparserdemux", Play, "aacparserdemux", true)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  // Without the scan before the first buffer: delivery alone.
  benchmark::RegisterBenchmark("gst/aacparserdemux_noscan", Play, "aacparserdemux full-scan=false",
                               true)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("gst/aacparse", Play, "aacparse", false)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  for (const char* parser : {"aacparserdemux", "aacparse"}) {
    benchmark::RegisterBenchmark((std::string("gst/accurate_seeks/") + parser).c_str(), SeekRate,
                                 parser)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime();
    // 1000 seeks after 50 to warm up: the growth of the resident set.
    benchmark::RegisterBenchmark((std::string("gst/accurate_seeks_memory/") + parser).c_str(),
                                 SeekMemory, parser)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(1);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_unlink(FilePath().c_str());
  g_unlink((std::string(dir) + "/registry.bin").c_str());
  g_rmdir(dir);
  g_free(dir);
  return 0;
}
