// The GStreamer element's cost per buffer: a 64 MiB ADTS file played into
// fakesink through aacparserdemux, next to aacparse on the same file in the
// same run. aacparserdemux should be no slower (the plug-in has found the
// frames; the element only splits its samples by the headers), and it must
// copy no audio byte itself: every buffer it sends is a sub-buffer of the
// block the plug-in filled, which the "copied" counter checks.
#include <benchmark/benchmark.h>
#include <glib/gstdio.h>
#include <gst/gst.h>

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

// The shipped sample's frames, without its tag, repeated to 64 MiB.
void MakeFile(const std::string& dir) {
  std::ifstream in(AACP_SOURCE_DIR "/samples/sample.aac", std::ios::binary);
  std::vector<char> file((std::istreambuf_iterator<char>(in)), {});
  const size_t start =
      10 + size_t{aacp::synchsafe32(reinterpret_cast<const uint8_t*>(file.data()) + 6)};
  std::string path = dir + "/large.aac";
  std::ofstream out(path, std::ios::binary);
  size_t written = 0;
  while (written < kFileBytes) {
    out.write(file.data() + start, static_cast<std::streamsize>(file.size() - start));
    written += file.size() - start;
  }
  FilePath() = path;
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
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_unlink(FilePath().c_str());
  g_unlink((std::string(dir) + "/registry.bin").c_str());
  g_rmdir(dir);
  g_free(dir);
  return 0;
}
