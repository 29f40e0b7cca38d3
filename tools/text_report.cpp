// The report as text for people: labelled lines, and tables of frames and
// samples.
#include "channel_layout.h"
#include "report.h"
#include "text_escape.h"
#include "time_format.h"

namespace aacprobe {

namespace {

// Prints each part as its callback arrives and keeps no rows back. Text needs no opening or
// closing marks, which is why several of the callbacks are empty. The one thing carried between
// calls is the plug-in's path and version, so PluginLoaded has to run before StreamSummary.
class TextReport : public Report {
 public:
  TextReport(const Options& options, std::FILE* out) : options_(options), out_(out) {}

  void Begin() override {}

  // Text names the plug-in with the summary, so that a file refused before
  // it leaves only the one line on standard error.
  void PluginLoaded(const Plugin& plugin) override {
    pluginPath_ = plugin.path;
    pluginVersion_ = plugin.versionInfo();
  }

  void StreamSummary(const Summary& s, const FrameStats& f) override {
    const FrameFigures figures = FiguresOf(s, f);
    Line("file", options_.file);
    Line("plug-in", pluginPath_);
    Line("version", pluginVersion_);
    // A format other than these two is printed under its own name.
    Line("format", s.format == "ADTS"   ? "ADTS (AAC frames with headers)"
                   : s.format == "ADIF" ? "ADIF (one header, then raw AAC data)"
                                        : s.format);
    // f.first holds a frame header only when haveFirst is set, so each use of it is guarded by
    // that flag.
    if (s.adts && f.haveFirst) {
      Line("profile", std::string(hostkit::ProfileName(f.first.profile)) + " (object type " +
                          std::to_string(f.first.ObjectType()) + ", " +
                          (f.first.id == 0 ? "MPEG-4" : "MPEG-2") + ")");
    }
    Line("sample rate", std::to_string(s.sampleRate) + " Hz");
    // For ADTS the layout comes from the first frame's channel configuration, and without such a
    // frame there is none. Other formats go by the channel count. A null layout leaves just the
    // number on the line.
    const char* layout = s.adts && f.haveFirst ? ChannelLayoutName(f.first.channelConfig)
                         : s.adts              ? nullptr
                                               : ChannelCountLayoutName(s.channels);
    Line("channels",
         std::to_string(s.channels) + (layout != nullptr ? std::string(" (") + layout + ")" : ""));
    // Equal smallest and largest frame sizes mean a constant rate; 371 and 372 would already print
    // "variable". If the frames were not counted, the sizes prove nothing and the word is left
    // out.
    const bool counted = figures.counted;
    Line("bit rate", std::to_string(s.bitRate) + " bit/s" +
                         (counted ? f.minSize == f.maxSize ? " (constant)" : " (variable)" : ""));
    if (s.adts && f.haveFirst) {
      // "on some frames" needs complete statistics in which some frames have a CRC and others do
      // not. Otherwise the first frame's header decides the answer.
      Line("crc", f.complete && f.crcEverywhere != f.crcAnywhere ? "on some frames"
                  : f.first.crc                                  ? "yes"
                                                                 : "no");
    }
    if (!s.durationKnown) {
      Line("duration", "unknown (no bit rate in the ADIF header)");
    } else {
      // 3041689 microseconds print as "3.041689 s (0:00:03.042, exact)": the clock form rounds to
      // the nearest millisecond, the seconds do not.
      Line("duration", FormatTime(s.duration) + " (" + FormatClock(s.duration) + ", " +
                           (s.durationExact ? "exact" : "estimated") + ")");
    }
    if (s.adts) Frames(f, figures);
    Line("seekable", s.seekable ? "yes" : "no");
    Metadata(s);
  }

  void Tags(const TagListing& t) override {
    if (t.v2Version.empty()) {
      std::fprintf(out_, "%s\n",
                   t.v2Refused ? "ID3v2 tag present but refused by the plug-in" : "no ID3v2 tag");
    } else {
      std::fprintf(out_, "%s tag, %zu frames\n", t.v2Version.c_str(), t.v2Frames.size());
      for (const TagFrame& f : t.v2Frames) {
        // The identifier comes from the file, so it is escaped like the texts.
        std::string head = "  " + Printable(f.id) + "  " + std::to_string(f.size) + " bytes";
        if (f.hasFlags) {
          // The prefix takes 8 characters, the digits 4 and the terminator 1, which fits in 16.
          // ListV2 builds the flags from two bytes, so they never need more than four digits.
          char flags[16];
          std::snprintf(flags, sizeof flags, "  flags %04X", f.flags);
          head += flags;
        }
        std::fprintf(out_, "%s\n", head.c_str());
        for (const TagField& field : f.fields) {
          // Number fields need no case of their own, as they hold their decimal form in `text`.
          // The names are fixed strings of the program and go out unescaped.
          std::fprintf(out_, "      %-18s %s\n", field.name.c_str(), Printable(field.text).c_str());
        }
      }
    }
    if (t.v1Version.empty()) {
      std::fprintf(out_, "no ID3v1 tag\n");
    } else {
      std::fprintf(out_, "%s tag\n", t.v1Version.c_str());
      for (const TagField& field : t.v1Fields) {
        std::fprintf(out_, "  %-18s %s\n", field.name.c_str(), Printable(field.text).c_str());
      }
    }
  }

  void BeginFrames() override {
    std::fprintf(out_, "%-8s %12s %6s %14s %14s %6s %4s\n", "frame", "offset", "size", "time (s)",
                 "duration (s)", "blocks", "crc");
  }

  void Frame(const FrameRecord& r, uint32_t rate) override {
    // The time is worked out from the sample position, not by adding up printed durations, so
    // rounding errors do not pile up from row to row. Sample 1024 at 44100 Hz gives 23220
    // microseconds, printed as 0.023220.
    const std::string time = FormatSeconds(SamplesToMicros(r.firstSample, rate));
    const std::string duration = FormatSeconds(SamplesToMicros(r.samples, rate));
    // The offset is optional, and "?" keeps the column filled when there is none.
    const std::string offset = r.offset ? std::to_string(*r.offset) : "?";
    // uint64_t may be a different type from unsigned long long on some platforms, so the casts
    // make the arguments match %llu.
    std::fprintf(out_, "%-8llu %12s %6u %14s %14s %6u %4s\n",
                 static_cast<unsigned long long>(r.index), offset.c_str(), r.size, time.c_str(),
                 duration.c_str(), r.rawBlocks, r.crc ? "yes" : "no");
  }

  void EndFrames() override {}

  void Seek(uint64_t requested, uint64_t reached) override {
    Line("seek", "requested " + FormatTime(requested) + ", delivery resumes at " +
                     FormatTime(reached) + " (" + std::to_string(reached) + " us, " +
                     FormatClock(reached) + ")");
  }

  void BeginSamples() override {
    std::fprintf(out_, "%-8s %16s %14s %6s %6s\n", "sample", "timestamp (us)", "duration (us)",
                 "size", "flags");
  }

  void Sample(uint64_t number, uint64_t timestamp, uint64_t duration, uint32_t size,
              uint32_t flags) override {
    // The marker value would otherwise be printed as if it were a real time.
    std::string time = timestamp == AAC_NO_TIMESTAMP ? "none" : std::to_string(timestamp);
    std::fprintf(out_, "%-8llu %16s %14llu %6u %6u\n", static_cast<unsigned long long>(number),
                 time.c_str(), static_cast<unsigned long long>(duration), size, flags);
  }

  void EndSamples() override {}

  void Delivered(uint64_t samples, uint64_t bytes) override {
    Line("delivered", std::to_string(samples) + " samples, " + std::to_string(bytes) + " bytes");
  }

  void FileRead(uint64_t bytes, uint64_t size) override {
    Line("bytes read", std::to_string(bytes) + " (file size " + std::to_string(size) + ")");
  }

  // Text leaves the failure to the one line on standard error.
  void Error(const Failure& /*failure*/) override {}

  void Finish() override {}

 private:
  // The frame count and the playable length, or why the frames were not
  // counted.
  void Frames(const FrameStats& f, const FrameFigures& figures) {
    // The totals and the smallest and largest sizes are printed only when the count was made.
    if (figures.counted) {
      Line("frames", std::to_string(f.frames) + " (" + std::to_string(f.samples) + " samples, " +
                         FormatTime(figures.micros) + ", " + FormatClock(figures.micros) + "; " +
                         std::to_string(f.minSize) + " to " + std::to_string(f.maxSize) +
                         " bytes)");
    } else {
      Line("frames", "not counted (files over 8 MiB are counted with --scan)");
    }
    // Tested apart from the count, since the playable length is an optional value of its own and
    // may be read only when it is set. With 44100 samples at 44100 Hz the line shows 1.000000 s
    // (0:00:01.000).
    if (figures.playable) {
      uint64_t micros = SamplesToMicros(*figures.playable, figures.rate);
      Line("playable", std::to_string(*figures.playable) + " samples, " + FormatTime(micros) +
                           " (" + FormatClock(micros) + ") without encoder delay and padding");
    }
  }

  void Metadata(const Summary& s) {
    // Does not return: values that are in the summary despite the failed status are still printed
    // below.
    if (s.metadataStatus != ST_OK) {
      Line("metadata", "unavailable (" + Describe(s.metadataStatus) + ")");
    }
    for (const MetadataValue& v : s.metadata) {
      // Pictures are caught first, so that their bytes are never printed as text; the line gives
      // just the MIME type and size. What is neither a picture nor an integer is printed as
      // escaped text.
      if (IsPicture(v.type)) {
        Line(v.key->label,
             std::string(PictureMime(v.type)) + ", " + std::to_string(v.size) + " bytes");
      } else if (v.type == MDT_INT32) {
        Line(v.key->label, std::to_string(IntegerOf(v)) + " samples");
      } else {
        Line(v.key->label, Printable(TextOf(v)));
      }
    }
  }

  // Pads the label to 16 columns so that the values line up. The value is written as it is given,
  // so text from a tag has to go through Printable before it gets here.
  void Line(const char* label, const std::string& value) {
    std::fprintf(out_, "%-16s %s\n", label, value.c_str());
  }

  // Only a reference is kept, so the options must outlive the report. The output stream is
  // likewise borrowed and is not closed here.
  const Options& options_;
  std::FILE* out_;
  std::string pluginPath_;
  std::string pluginVersion_;
};

}  // namespace

std::unique_ptr<Report> MakeTextReport(const Options& options, std::FILE* out) {
  return std::make_unique<TextReport>(options, out);
}

}  // namespace aacprobe
