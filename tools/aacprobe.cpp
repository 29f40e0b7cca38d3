// aacprobe: a command-line host for the aacparser plug-in. It loads the
// plug-in as a media framework does and reports what the plug-in makes of a
// file: stream properties, metadata, samples, seeks and the seek index.
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "aacparser.h"
#include "file_host.h"
#include "frame_walk.h"
#include "json_writer.h"
#include "options.h"
#include "plugin.h"
#include "progress.h"
#include "report.h"
#include "seek_index.h"
#include "status.h"
#include "stream_kind.h"
#include "summary.h"
#include "tag_listing.h"
#include "time_format.h"

// aacprobe's own version, the project's; set by the build.
#ifndef AACPROBE_VERSION
#define AACPROBE_VERSION "unknown"
#endif

namespace aacprobe {
namespace {

// ---- Files ----------------------------------------------------------------

// A file written by an option; "-" is standard output.
class OutputFile {
 public:
  explicit OutputFile(const std::string& path)
      : path_(path == "-" ? "standard output" : path), stdout_(path == "-") {
    file_ = stdout_ ? stdout : std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) throw Failure{"cannot write " + path + ": " + std::strerror(errno)};
  }
  ~OutputFile() {
    if (file_ != nullptr && !stdout_) std::fclose(file_);
  }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void Write(const void* data, size_t size) {
    if (size != 0 && std::fwrite(data, 1, size, file_) != size) {
      throw Failure{"cannot write " + path_ + ": " + std::strerror(errno)};
    }
  }
  void Close() {
    FILE* file = file_;
    file_ = nullptr;
    if (stdout_ ? std::fflush(file) != 0 || std::ferror(file) != 0 : std::fclose(file) != 0)
      throw Failure{"cannot write " + path_ + ": " + std::strerror(errno)};
  }

 private:
  std::string path_;
  bool stdout_;
  FILE* file_ = nullptr;
};

void WriteWholeFile(const std::string& path, const void* data, size_t size) {
  OutputFile out(path);
  out.Write(data, size);
  out.Close();
}

std::vector<uint8_t> ReadWholeFile(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) throw Failure{"cannot read " + path + ": " + std::strerror(errno)};
  std::vector<uint8_t> bytes;
  bool failed = !ReadAll(file, bytes);
  std::fclose(file);
  if (failed) throw Failure{"cannot read " + path};
  return bytes;
}

void Note(const Options& options, const std::string& text) {
  if (!options.quiet) std::fprintf(stderr, "aacprobe: %s\n", text.c_str());
}

void Deliver(const Options& options, const Plugin& plugin, AacParser* parser, FileHost& host,
             Report& report, bool reportOnTerminal) {
  Check(plugin.enableTrack(parser, 0, 1), "cannot enable the track of " + options.file);
  std::unique_ptr<OutputFile> dump;
  if (!options.dump.empty()) dump = std::make_unique<OutputFile>(options.dump);
  if (options.samples) report.BeginSamples();
  // Sample lines on a terminal show the progress themselves, and a bar would
  // break them up.
  Progress progress(host, !options.quiet && !(options.samples && reportOnTerminal), "reading");
  uint64_t count = 0, bytes = 0;
  for (;;) {
    uint32_t track = 0, size = 0, flags = 0;
    uint8_t* buffer = nullptr;
    void* privateValue = nullptr;
    uint64_t timestamp = 0, duration = 0;
    int32_t status = plugin.getFileNextSample(parser, &track, &buffer, &privateValue, &size,
                                              &timestamp, &duration, &flags);
    if (status == ST_END_OF_STREAM) break;
    if (status != ST_OK) {
      progress.Finish();
      if (options.samples) report.EndSamples();
      Check(status, "cannot read sample " + std::to_string(count) + " of " + options.file,
            host.ReadError());
    }
    if (options.samples) report.Sample(count, timestamp, duration, size, flags);
    if (dump) dump->Write(buffer, size);
    ++count;
    bytes += size;
  }
  progress.Finish();
  if (options.samples) report.EndSamples();
  if (dump) dump->Close();
  report.Delivered(count, bytes);
}

// Names a file the plug-in cannot play from its size, its leading ID3v2
// tag and the first bytes of the audio data after it.
Failure Unplayable(const Options& options, std::shared_ptr<const Input> input) {
  InputReader reader(std::move(input));
  const uint64_t tagSize = LeadingTagSize(reader);
  std::vector<uint8_t> head(hostkit::kRefusedHeadBytes);
  head.resize(reader.ReadAt(tagSize, head.data(), head.size()));
  return Failure{options.file + ": " + hostkit::DescribeUnplayable(head, tagSize, reader.Size()),
                 ST_ERROR};
}

// Files up to this size are scanned by the plug-in at opening anyway; their
// frames are counted for the summary without being asked.
constexpr uint64_t kScannedAtOpening = AAC_FULL_SCAN_MAX_BYTES;

// ---- The run, step by step ------------------------------------------------

Plugin& LoadOrFail(const std::string& path, Plugin& plugin) {
  std::string error;
  if (!FindAndLoadPlugin(path, plugin, error)) throw Failure{error, std::nullopt};
  return plugin;
}

// --import-index: a small file is scanned at opening, and importing would
// only replace its exact duration with the blob's.
void ImportIndexIfAsked(const Options& options, const Plugin& plugin, AacParser* parser) {
  if (options.importIndex.empty()) return;
  std::vector<uint8_t> blob = ReadWholeFile(options.importIndex);
  if (hostkit::DurationIsExact(plugin, parser)) {
    Note(options, "the seek index of " + options.file + " is complete already; " +
                      options.importIndex + " not imported");
    return;
  }
  if (blob.size() > UINT32_MAX) throw Failure{options.importIndex + " is too large"};
  Check(plugin.importIndex(parser, blob.data(), static_cast<uint32_t>(blob.size())),
        "cannot import the seek index " + options.importIndex + " into " + options.file);
}

// --scan, and --export-index, which needs the complete index.
void ScanIfAsked(const Options& options, const Plugin& plugin, AacParser* parser, FileHost& host) {
  if (!options.scan && options.exportIndex.empty()) return;
  Progress progress(host, !options.quiet, "scanning");
  uint64_t exact = 0;
  Check(plugin.getTrackDuration(parser, 0, &exact), "cannot scan " + options.file);
}

// The frame headers: all of them for a small file, with --scan or
// --frames, else the first sample's. Until the plug-in refuses them itself,
// a stream that opens as ADTS (its first 12 bits are all ones) but has no
// AAC LC frame is refused here: an MP3, AAC Main frames, a sampling index
// out of range.
FrameStats CountFrames(const Options& options, const Plugin& plugin,
                       std::shared_ptr<const Input> input, const FileHost& host,
                       const Summary& summary) {
  FrameStats stats;
  if (summary.adts) {
    bool complete = options.scan || options.frames || host.FileSize() <= kScannedAtOpening;
    stats = WalkFrames(plugin, input, complete, false, !options.quiet, [](const FrameRecord&) {});
    if (!stats.haveFirst || summary.sampleRate == 0) throw Unplayable(options, input);
  } else if (summary.sampleRate == 0) {
    throw Unplayable(options, input);
  }
  return stats;
}

// --artwork: the cover's bytes.
void WriteArtwork(const Options& options, const Summary& summary) {
  if (options.artwork.empty()) return;
  const MetadataValue* picture = nullptr;
  for (const MetadataValue& v : summary.metadata) {
    if (IsPicture(v.type)) picture = &v;
  }
  if (picture == nullptr) {
    throw Failure{"cannot write the cover of " + options.file + ": it has none"};
  }
  WriteWholeFile(options.artwork, picture->value, picture->size);
}

// --export-index: the blob of the complete index.
void ExportIndexIfAsked(const Options& options, const Plugin& plugin, AacParser* parser) {
  if (options.exportIndex.empty()) return;
  std::vector<uint8_t> blob;
  Check(hostkit::ExportIndex(plugin, parser, blob),
        "cannot export the seek index of " + options.file);
  WriteWholeFile(options.exportIndex, blob.data(), blob.size());
}

// --tags: every frame of the tags, through the plug-in's own ID3 walk.
void ShowTags(const Options& options, const Plugin& plugin, std::shared_ptr<const Input> input,
              Report& report) {
  if (!options.tags) return;
  TagListing listing;
  std::string error;
  if (!ListTags(plugin, input, listing, error)) throw Failure{"cannot list the tags: " + error};
  report.Tags(listing);
}

// --frames: a second walk writes the frames as it finds them, so that the
// list of a long file is never held in memory.
void ShowFrames(const Options& options, const Plugin& plugin, std::shared_ptr<const Input> input,
                const Summary& summary, const FrameStats& stats, Report& report,
                bool reportOnTerminal) {
  if (!options.frames) return;
  uint32_t rate = stats.haveFirst ? stats.first.SampleRate() : 0;
  report.BeginFrames();
  if (summary.adts) {
    // No bar while frame lines go to the terminal.
    bool bar = !options.quiet && !reportOnTerminal;
    WalkFrames(plugin, input, true, true, bar,
               [&](const FrameRecord& r) { report.Frame(r, rate); });
  }
  report.EndFrames();
}

// --seek: where delivery resumes.
void SeekIfAsked(const Options& options, const Plugin& plugin, AacParser* parser, Report& report) {
  if (!options.seek) return;
  uint64_t time = options.seekTime;
  Check(plugin.seek(parser, 0, &time),
        "cannot seek " + options.file + " to " + FormatTime(options.seekTime));
  report.Seek(options.seekTime, time);
}

void Run(const Options& options, Report& report, bool reportOnTerminal) {
  Plugin plugin;
  report.PluginLoaded(LoadOrFail(options.plugin, plugin));

  std::shared_ptr<const Input> input = LoadInput(options.file);
  FileHost host(input);
  Parser parser(plugin, host);
  if (parser.Status() == ST_ERROR) throw Unplayable(options, input);
  Check(parser.Status(), "cannot open " + options.file, host.OpenError());

  ImportIndexIfAsked(options, plugin, parser.Get());
  ScanIfAsked(options, plugin, parser.Get(), host);
  const Summary summary = Summarize(plugin, parser.Get(), options.file);
  const FrameStats stats = CountFrames(options, plugin, input, host, summary);
  report.StreamSummary(summary, stats);
  WriteArtwork(options, summary);
  ExportIndexIfAsked(options, plugin, parser.Get());
  ShowTags(options, plugin, input, report);
  ShowFrames(options, plugin, input, summary, stats, report, reportOnTerminal);
  SeekIfAsked(options, plugin, parser.Get(), report);
  if (options.samples || !options.dump.empty()) {
    Deliver(options, plugin, parser.Get(), host, report, reportOnTerminal);
  }
  parser.Close();
  report.FileRead(host.BytesRead(), host.FileSize());
}

// Flushes standard output and says whether everything written reached it
// (a full disk, a closed pipe).
bool StdoutOk() { return std::fflush(stdout) == 0 && std::ferror(stdout) == 0; }

int PrintVersion(const std::string& pluginPath) {
  std::printf("aacprobe %s\n", AACPROBE_VERSION);
  Plugin plugin;
  std::string error;
  if (!FindAndLoadPlugin(pluginPath, plugin, error)) {
    std::fprintf(stderr, "aacprobe: %s\n", error.c_str());
    return 1;
  }
  std::printf("plug-in %s\n%s\n", plugin.path.c_str(), plugin.versionInfo());
  return 0;
}

}  // namespace
}  // namespace aacprobe

int main(int argc, char** argv) {
  using namespace aacprobe;
  Options options;
  try {
    options = ParseOptions(argc, argv);
  } catch (const EarlyExit& early) {
    if (early.version) {
      int status = PrintVersion(early.plugin);
      if (!StdoutOk()) status = 1;
      return status;
    }
    std::fputs(kUsage, stdout);
    if (StdoutOk()) return 0;
    std::fprintf(stderr, "aacprobe: cannot write standard output: %s\n", std::strerror(errno));
    return 1;
  } catch (const UsageError& error) {
    std::fprintf(stderr, "aacprobe: %s\nTry 'aacprobe --help'.\n", error.message.c_str());
    // --json promises a document, also for a command line it cannot run.
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
      if (std::strcmp(argv[i], "--json") != 0) continue;
      JsonWriter json(stdout);
      json.BeginObject();
      WriteError(json, Failure{error.message});
      json.EndObject();
      break;
    }
    return 2;
  }

  // The data of --dump - and --artwork - owns standard output; the report
  // goes to standard error then.
  const bool dataOnStdout = options.dump == "-" || options.artwork == "-";
  std::FILE* out = dataOnStdout ? stderr : stdout;
  std::unique_ptr<Report> report = MakeReport(options, out);
  int status = 0;
  report->Begin();
  try {
    Run(options, *report, isatty(fileno(out)) == 1);
  } catch (const Failure& failure) {
    report->Error(failure);
    report->Finish();
    std::fflush(out);
    std::fprintf(stderr, "aacprobe: %s\n", failure.message.c_str());
    status = 1;
  }
  report->Finish();
  if (!StdoutOk()) {
    std::fprintf(stderr, "aacprobe: cannot write standard output: %s\n",
                 std::strerror(errno != 0 ? errno : EIO));
    return 1;
  }
  return status;
}
