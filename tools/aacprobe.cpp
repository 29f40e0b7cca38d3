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
#include <string>
#include <string_view>
#include <vector>

#include "aacparser.h"
#include "file_host.h"
#include "json_writer.h"
#include "plugin.h"
#include "text_escape.h"

namespace aacprobe {
namespace {

const char kUsage[] =
    "Usage: aacprobe [OPTIONS] FILE\n"
    "\n"
    "Loads the aacparser plug-in, opens FILE (an ADTS or ADIF stream, with or\n"
    "without ID3 tags) and prints what the plug-in reports: stream form, sample\n"
    "rate, channels, bit rate, duration, seekability and every metadata value.\n"
    "\n"
    "  aacprobe song.aac\n"
    "\n"
    "Options:\n"
    "  --json               print one JSON document instead of text\n"
    "                         aacprobe --json song.aac\n"
    "  --samples            list every delivered sample: timestamp, duration,\n"
    "                       size and flags\n"
    "                         aacprobe --samples song.aac\n"
    "  --seek TIME          seek before delivering and report the time the seek\n"
    "                       returned; TIME in seconds (90, 90.5, 90.5s), milli-\n"
    "                       seconds (90500ms) or microseconds (90500000us)\n"
    "                         aacprobe --seek 60.5 --samples song.aac\n"
    "  --scan               read the whole stream for the exact duration (files\n"
    "                       over 8 MiB are otherwise estimated)\n"
    "                         aacprobe --scan long.aac\n"
    "  --artwork OUT        write the cover picture to OUT\n"
    "                         aacprobe --artwork cover.jpg song.aac\n"
    "  --dump OUT           write every delivered byte to OUT (a playable ADTS\n"
    "                       or ADIF stream without the tags)\n"
    "                         aacprobe --dump audio.aac song.aac\n"
    "  --export-index OUT   scan the stream and write its seek index to OUT\n"
    "                         aacprobe --export-index long.idx long.aac\n"
    "  --import-index IN    load a seek index written by --export-index for the\n"
    "                       same file, so that seeking needs no scan\n"
    "                         aacprobe --import-index long.idx --seek 3600 long.aac\n"
    "  --plugin PATH        the plug-in to load (default: lib/libaacparser.so\n"
    "                       under this program's prefix, then the build tree's)\n"
    "                         aacprobe --plugin ./libaacparser.so song.aac\n"
    "  --quiet              no progress bar and no notes on standard error\n"
    "                         aacprobe --quiet --dump audio.aac song.aac\n"
    "  --help               show this help\n"
    "\n"
    "Exit status: 0 on success, 1 when the plug-in or a file operation fails\n"
    "(one line on standard error names the status), 2 for a bad command line.\n";

// A failure that ends the run: printed as one line, exit status 1.
struct Failure {
  std::string message;
};

// A bad command line: exit status 2.
struct UsageError {
  std::string message;
};

struct Options {
  std::string file;
  bool json = false;
  bool samples = false;
  bool quiet = false;
  bool scan = false;
  bool seek = false;
  uint64_t seekTime = 0;
  std::string artwork;
  std::string dump;
  std::string exportIndex;
  std::string importIndex;
  std::string plugin;
};

// ---- Status codes ---------------------------------------------------------

const char* status_name(int32_t status) {
  switch (status) {
    case ST_OK: return "ST_OK";
    case ST_END_OF_STREAM: return "ST_END_OF_STREAM";
    case ST_ERROR: return "ST_ERROR";
    case ST_BAD_PARAMETER: return "ST_BAD_PARAMETER";
    case ST_NO_MEMORY: return "ST_NO_MEMORY";
    case ST_IO_ERROR: return "ST_IO_ERROR";
    case ST_NOT_SEEKABLE: return "ST_NOT_SEEKABLE";
    case ST_TRACK_DISABLED: return "ST_TRACK_DISABLED";
    default: return nullptr;
  }
}

const char* status_meaning(int32_t status) {
  switch (status) {
    case ST_OK: return "success";
    case ST_END_OF_STREAM: return "no further sample";
    case ST_ERROR: return "not an ADTS or ADIF stream";
    case ST_BAD_PARAMETER: return "argument refused";
    case ST_NO_MEMORY: return "out of memory or no output buffer";
    case ST_IO_ERROR: return "cannot open or read the file";
    case ST_NOT_SEEKABLE: return "the stream is not seekable";
    case ST_TRACK_DISABLED: return "the track is not enabled";
    default: return "unknown status";
  }
}

// "ST_ERROR: not an ADTS or ADIF stream", with the system's reason for an
// I/O failure when the host saw one.
std::string describe(int32_t status, int system_error = 0) {
  const char* name = status_name(status);
  std::string text = name != nullptr ? name : "status " + std::to_string(status);
  text += ": ";
  text += status_meaning(status);
  if (status == ST_IO_ERROR && system_error != 0) {
    text += " (";
    text += std::strerror(system_error);
    text += ")";
  }
  return text;
}

void check(int32_t status, const std::string& what, int system_error = 0) {
  if (status != ST_OK) throw Failure{what + ": " + describe(status, system_error)};
}

// ---- Command line ---------------------------------------------------------

// Seconds with up to six decimals and an optional "s", or a whole number of
// milliseconds ("ms") or microseconds ("us"). Exact: no floating point.
bool parse_time(std::string_view text, uint64_t& micros) {
  uint64_t scale = 1000000;
  bool whole_only = false;
  if (text.size() > 2 && text.substr(text.size() - 2) == "us") {
    scale = 1;
    whole_only = true;
    text.remove_suffix(2);
  } else if (text.size() > 2 && text.substr(text.size() - 2) == "ms") {
    scale = 1000;
    whole_only = true;
    text.remove_suffix(2);
  } else if (text.size() > 1 && text.back() == 's') {
    text.remove_suffix(1);
  }
  size_t dot = text.find('.');
  std::string_view whole = text.substr(0, dot);
  std::string_view fraction = dot == std::string_view::npos ? "" : text.substr(dot + 1);
  if (whole.empty() && fraction.empty()) return false;
  if (whole_only && dot != std::string_view::npos) return false;
  uint64_t value = 0;
  for (char c : whole) {
    if (c < '0' || c > '9') return false;
    uint64_t digit = static_cast<uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return false;
    value = value * 10 + digit;
  }
  if (value > UINT64_MAX / scale) return false;
  value *= scale;
  uint64_t place = scale;
  for (char c : fraction) {
    if (c < '0' || c > '9') return false;
    place /= 10;  // digits beyond the microsecond are dropped
    value += static_cast<uint64_t>(c - '0') * place;
  }
  micros = value;
  return true;
}

Options parse_options(int argc, char** argv) {
  Options options;
  bool only_files = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (only_files || arg.empty() || arg[0] != '-' || arg == "-") {
      if (!options.file.empty()) throw UsageError{"more than one FILE given"};
      options.file = arg;
      continue;
    }
    if (arg == "--") {
      only_files = true;
      continue;
    }
    std::string value;
    bool has_value = false;
    size_t eq = arg.find('=');
    if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg.resize(eq);
      has_value = true;
    }
    auto take_value = [&]() -> std::string {
      if (has_value) return value;
      if (i + 1 >= argc) throw UsageError{arg + " needs a value"};
      return argv[++i];
    };
    auto no_value = [&]() {
      if (has_value) throw UsageError{arg + " takes no value"};
    };
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    } else if (arg == "--json") {
      no_value();
      options.json = true;
    } else if (arg == "--samples") {
      no_value();
      options.samples = true;
    } else if (arg == "--quiet" || arg == "-q") {
      no_value();
      options.quiet = true;
    } else if (arg == "--scan") {
      no_value();
      options.scan = true;
    } else if (arg == "--seek") {
      std::string time = take_value();
      if (!parse_time(time, options.seekTime)) {
        throw UsageError{"--seek: not a time: '" + time + "' (examples: 90, 90.5s, 90500ms)"};
      }
      options.seek = true;
    } else if (arg == "--artwork") {
      options.artwork = take_value();
    } else if (arg == "--dump") {
      options.dump = take_value();
    } else if (arg == "--export-index") {
      options.exportIndex = take_value();
    } else if (arg == "--import-index") {
      options.importIndex = take_value();
    } else if (arg == "--plugin") {
      options.plugin = take_value();
    } else {
      throw UsageError{"unknown option " + arg};
    }
  }
  if (options.file.empty()) throw UsageError{"no FILE given"};
  return options;
}

// ---- Files ----------------------------------------------------------------

class OutputFile {
 public:
  explicit OutputFile(const std::string& path) : path_(path) {
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) throw Failure{"cannot write " + path + ": " + std::strerror(errno)};
  }
  ~OutputFile() {
    if (file_ != nullptr) std::fclose(file_);
  }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void write(const void* data, size_t size) {
    if (size != 0 && std::fwrite(data, 1, size, file_) != size) {
      throw Failure{"cannot write " + path_ + ": " + std::strerror(errno)};
    }
  }
  void close() {
    FILE* file = file_;
    file_ = nullptr;
    if (std::fclose(file) != 0)
      throw Failure{"cannot write " + path_ + ": " + std::strerror(errno)};
  }

 private:
  std::string path_;
  FILE* file_ = nullptr;
};

void write_file(const std::string& path, const void* data, size_t size) {
  OutputFile out(path);
  out.write(data, size);
  out.close();
}

std::vector<uint8_t> read_file(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) throw Failure{"cannot read " + path + ": " + std::strerror(errno)};
  std::vector<uint8_t> bytes;
  uint8_t chunk[65536];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) throw Failure{"cannot read " + path};
  return bytes;
}

// ---- Progress -------------------------------------------------------------

// A progress bar on standard error for work that takes more than a moment:
// delivering or dumping a large file, and the full scan of one. It follows
// the plug-in's reads through the host, so it moves during a single long
// plug-in call too. Shown only on a terminal, and cleared when the work ends.
class Progress {
 public:
  Progress(FileHost& host, bool wanted, const char* label)
      : host_(host), label_(label), enabled_(wanted && isatty(STDERR_FILENO) == 1) {
    start_ = now();
    if (enabled_) host_.observeReads(&Progress::onRead, this);
  }
  ~Progress() { finish(); }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void finish() {
    if (enabled_) host_.observeReads(nullptr, nullptr);
    enabled_ = false;
    if (drawn_) std::fputs("\r\033[K", stderr);
    drawn_ = false;
  }

 private:
  static void onRead(void* self, uint64_t position, uint64_t size) {
    static_cast<Progress*>(self)->update(position, size);
  }

  void update(uint64_t done, uint64_t total) {
    if (!enabled_ || total == 0) return;
    double t = now();
    if (t - start_ < 0.5 || t - last_ < 0.1) return;
    last_ = t;
    const int width = 40;
    uint64_t shown = done > total ? total : done;
    int filled = static_cast<int>(shown * width / total);
    std::string bar(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(width - filled), '.');
    std::fprintf(stderr, "\r%s [%s] %3d%%  %.1f / %.1f MB", label_, bar.c_str(),
                 static_cast<int>(shown * 100 / total), static_cast<double>(shown) / 1e6,
                 static_cast<double>(total) / 1e6);
    std::fflush(stderr);
    drawn_ = true;
  }

  static double now() {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6;
  }

  FileHost& host_;
  const char* label_;
  bool enabled_;
  bool drawn_ = false;
  double start_ = 0;
  double last_ = 0;
};

// ---- Reading the stream ---------------------------------------------------

struct MetadataKey {
  uint32_t id;
  const char* key;    // JSON field
  const char* label;  // text output
};

const MetadataKey kMetadataKeys[] = {
    {MDID_TITLE, "title", "title"},
    {MDID_ARTIST, "artist", "artist"},
    {MDID_ALBUM, "album", "album"},
    {MDID_ALBUM_ARTIST, "albumartist", "album artist"},
    {MDID_COMPOSER, "composer", "composer"},
    {MDID_GENRE, "genre", "genre"},
    {MDID_YEAR, "year", "year"},
    {MDID_TRACK_NUMBER, "tracknumber", "track number"},
    {MDID_DISC_NUMBER, "discnumber", "disc number"},
    {MDID_COPYRIGHT, "copyright", "copyright"},
    {MDID_ENCODER_DELAY, "encoder_delay", "encoder delay"},
    {MDID_ENCODER_PADDING, "encoder_padding", "encoder padding"},
    {MDID_ARTWORK, "artwork", "artwork"},
};

struct MetadataValue {
  const MetadataKey* key;
  uint32_t type;
  const void* value;
  uint32_t size;
};

const char* picture_mime(uint32_t type) {
  switch (type) {
    case MDT_JPEG: return "image/jpeg";
    case MDT_PNG: return "image/png";
    case MDT_BMP: return "image/bmp";
    case MDT_GIF: return "image/gif";
    default: return nullptr;
  }
}

bool is_picture(uint32_t type) { return picture_mime(type) != nullptr; }

struct Summary {
  std::string format;
  bool seekable = false;
  uint32_t tracks = 0;
  uint32_t sampleRate = 0;
  uint32_t channels = 0;
  uint32_t bitsPerSample = 0;
  uint32_t bitRate = 0;
  bool durationKnown = false;
  uint64_t duration = 0;
  bool durationExact = false;
  std::vector<MetadataValue> metadata;
  int32_t metadataStatus = ST_OK;  // not ST_OK when the plug-in offers none
};

// Owns an opened parser instance.
class Parser {
 public:
  Parser(const Plugin& plugin, FileHost& host) : plugin_(plugin) {
    int32_t status = plugin.createParser(0, host.streamOps(), host.memoryOps(), host.bufferOps(),
                                         host.context(), &handle_);
    if (status != ST_OK) handle_ = nullptr;
    check(status, "cannot open " + host.path(), host.openError());
  }
  ~Parser() {
    if (handle_ != nullptr) plugin_.deleteParser(handle_);
  }
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  AacParser* get() const { return handle_; }

  // Deletes the instance and reports a failure to do so.
  void close() {
    AacParser* handle = handle_;
    handle_ = nullptr;
    check(plugin_.deleteParser(handle), "cannot close the parser");
  }

 private:
  const Plugin& plugin_;
  AacParser* handle_ = nullptr;
};

// True once the parser holds the complete seek index of the stream, which it
// has after a full scan or an import; its duration is then exact.
bool index_complete(const Plugin& plugin, AacParser* parser) {
  uint32_t size = 0;
  return plugin.exportIndex(parser, nullptr, &size) == ST_OK && size != 0;
}

Summary summarize(const Plugin& plugin, AacParser* parser, const std::string& file) {
  Summary s;
  const std::string of = " of " + file;
  check(plugin.getNumTracks(parser, &s.tracks), "cannot read the track count" + of);
  uint32_t media = 0, codec = 0, subtype = 0;
  check(plugin.getTrackType(parser, 0, &media, &codec, &subtype),
        "cannot read the track type" + of);
  s.format = subtype == AAC_SUBTYPE_ADTS   ? "ADTS"
             : subtype == AAC_SUBTYPE_ADIF ? "ADIF"
                                           : "subtype " + std::to_string(subtype);
  uint32_t seekable = 0;
  check(plugin.isSeekable(parser, &seekable), "cannot read seekability" + of);
  s.seekable = seekable != 0;
  check(plugin.getAudioSampleRate(parser, 0, &s.sampleRate), "cannot read the sample rate" + of);
  check(plugin.getAudioNumChannels(parser, 0, &s.channels), "cannot read the channel count" + of);
  check(plugin.getAudioBitsPerSample(parser, 0, &s.bitsPerSample),
        "cannot read the bits per sample" + of);
  check(plugin.getBitRate(parser, 0, &s.bitRate), "cannot read the bit rate" + of);
  check(plugin.getMovieDuration(parser, &s.duration), "cannot read the duration" + of);
  s.durationKnown = true;
  if (s.seekable) {
    s.durationExact = index_complete(plugin, parser);
  } else {
    // ADIF: the duration follows from the header's bit rate, an estimate;
    // without a bit rate the plug-in reports a placeholder.
    uint64_t from_header = 0;
    check(plugin.getTrackDuration(parser, 0, &from_header), "cannot read the duration" + of);
    s.durationKnown = from_header != 0;
  }
  for (const MetadataKey& key : kMetadataKeys) {
    MetadataValue v{&key, 0, nullptr, 0};
    int32_t status = plugin.getMetaData(parser, key.id, &v.type, &v.value, &v.size);
    // The plug-in opens a stream even when it cannot set up its tag reader;
    // it then refuses every metadata query, and the stream has none to offer.
    if (status == ST_BAD_PARAMETER && s.metadata.empty() && &key == &kMetadataKeys[0]) {
      s.metadataStatus = status;
      break;
    }
    check(status, std::string("cannot read the ") + key.label + of);
    if (v.value != nullptr) s.metadata.push_back(v);
  }
  return s;
}

std::string_view text_of(const MetadataValue& v) {
  return std::string_view(static_cast<const char*>(v.value), v.size);
}

uint32_t integer_of(const MetadataValue& v) {
  uint32_t n = 0;
  std::memcpy(&n, v.value, sizeof n);
  return n;
}

std::string format_time(uint64_t micros) {
  char text[48];
  std::snprintf(text, sizeof text, "%llu.%06llu s",
                static_cast<unsigned long long>(micros / 1000000),
                static_cast<unsigned long long>(micros % 1000000));
  return text;
}

// ---- Output ---------------------------------------------------------------

// What one run reports, written either as text or as JSON.
class Report {
 public:
  Report(const Options& options, const Plugin& plugin)
      : options_(options), plugin_(plugin), json_(stdout) {}

  void summary(const Summary& s) {
    if (options_.json) {
      json_.beginObject();
      json_.textField("file", options_.file);
      json_.key("plugin");
      json_.beginObject(true);
      json_.textField("path", plugin_.path);
      json_.textField("version", plugin_.versionInfo());
      json_.endObject();
      json_.textField("format", s.format);
      json_.boolField("seekable", s.seekable);
      json_.numberField("tracks", s.tracks);
      json_.numberField("sample_rate", s.sampleRate);
      json_.numberField("channels", s.channels);
      json_.numberField("bits_per_sample", s.bitsPerSample);
      json_.numberField("bit_rate", s.bitRate);
      json_.numberOrNull("duration_us", s.durationKnown, s.duration);
      json_.boolField("duration_exact", s.durationExact);
      json_.key("metadata");
      if (s.metadataStatus != ST_OK) {
        json_.null();
        return;
      }
      json_.beginObject();
      for (const MetadataValue& v : s.metadata) {
        json_.key(v.key->key);
        if (is_picture(v.type)) {
          json_.beginObject(true);
          json_.textField("mime", picture_mime(v.type));
          json_.numberField("size", v.size);
          json_.endObject();
        } else if (v.type == MDT_INT32) {
          json_.number(integer_of(v));
        } else {
          json_.string(text_of(v));
        }
      }
      json_.endObject();
      return;
    }
    line("file", options_.file);
    line("plug-in", plugin_.path);
    line("version", plugin_.versionInfo());
    line("format", s.format == "ADTS"   ? "ADTS (AAC frames with headers)"
                   : s.format == "ADIF" ? "ADIF (one header, then raw AAC data)"
                                        : s.format);
    line("sample rate", std::to_string(s.sampleRate) + " Hz");
    line("channels", std::to_string(s.channels));
    line("bit rate", std::to_string(s.bitRate) + " bit/s");
    if (!s.durationKnown) {
      line("duration", "unknown (no bit rate in the ADIF header)");
    } else {
      line("duration", format_time(s.duration) + (s.durationExact ? " (exact)" : " (estimated)"));
    }
    line("seekable", s.seekable ? "yes" : "no");
    if (s.metadataStatus != ST_OK) {
      line("metadata", "unavailable (" + describe(s.metadataStatus) + ")");
    }
    for (const MetadataValue& v : s.metadata) {
      if (is_picture(v.type)) {
        line(v.key->label, std::string(picture_mime(v.type)) + ", " + std::to_string(v.size) +
                               " bytes");
      } else if (v.type == MDT_INT32) {
        line(v.key->label, std::to_string(integer_of(v)) + " samples");
      } else {
        line(v.key->label, printable(text_of(v)));
      }
    }
  }

  void seek(uint64_t requested, uint64_t reached) {
    if (options_.json) {
      json_.key("seek");
      json_.beginObject(true);
      json_.numberField("requested_us", requested);
      json_.numberField("time_us", reached);
      json_.endObject();
      return;
    }
    line("seek", "requested " + format_time(requested) + ", delivery resumes at " +
                     format_time(reached) + " (" + std::to_string(reached) + " us)");
  }

  void beginSamples() {
    if (options_.json) {
      json_.key("samples");
      json_.beginArray();
      return;
    }
    std::printf("%-8s %16s %14s %6s %6s\n", "sample", "timestamp (us)", "duration (us)", "size",
                "flags");
  }

  void sample(uint64_t number, uint64_t timestamp, uint64_t duration, uint32_t size,
              uint32_t flags) {
    if (options_.json) {
      json_.beginObject(true);
      json_.numberOrNull("timestamp_us", timestamp != AAC_NO_TIMESTAMP, timestamp);
      json_.numberField("duration_us", duration);
      json_.numberField("size", size);
      json_.numberField("flags", flags);
      json_.endObject();
      return;
    }
    std::string time = timestamp == AAC_NO_TIMESTAMP ? "none" : std::to_string(timestamp);
    std::printf("%-8llu %16s %14llu %6u %6u\n", static_cast<unsigned long long>(number),
                time.c_str(), static_cast<unsigned long long>(duration), size, flags);
  }

  void endSamples() {
    if (options_.json) json_.endArray();
  }

  void delivered(uint64_t samples, uint64_t bytes) {
    if (options_.json) {
      json_.key("delivered");
      json_.beginObject(true);
      json_.numberField("samples", samples);
      json_.numberField("bytes", bytes);
      json_.endObject();
      return;
    }
    line("delivered", std::to_string(samples) + " samples, " + std::to_string(bytes) + " bytes");
  }

  // How much of the file the plug-in read in this run: all of it for a scan,
  // a few blocks when an imported index spared the scan.
  void fileRead(uint64_t bytes, uint64_t size) {
    if (options_.json) {
      json_.numberField("bytes_read", bytes);
      return;
    }
    line("bytes read", std::to_string(bytes) + " (file size " + std::to_string(size) + ")");
  }

  // A failure after the summary was written still leaves a whole JSON
  // document, with the reason in "error".
  void error(const std::string& message) {
    if (!options_.json || !open_) return;
    json_.textField("error", message);
  }

  void finish() {
    if (options_.json && open_) json_.endObject();
    open_ = false;
    std::fflush(stdout);
  }

  void opened() { open_ = true; }

 private:
  static void line(const char* label, const std::string& value) {
    std::printf("%-16s %s\n", label, value.c_str());
  }

  const Options& options_;
  const Plugin& plugin_;
  JsonWriter json_;
  bool open_ = false;
};

void note(const Options& options, const std::string& text) {
  if (!options.quiet) std::fprintf(stderr, "aacprobe: %s\n", text.c_str());
}

void deliver(const Options& options, const Plugin& plugin, AacParser* parser, FileHost& host,
             Report& report) {
  check(plugin.enableTrack(parser, 0, 1), "cannot enable the track of " + options.file);
  std::unique_ptr<OutputFile> dump;
  if (!options.dump.empty()) dump = std::make_unique<OutputFile>(options.dump);
  if (options.samples) report.beginSamples();
  // Sample lines on a terminal show the progress themselves, and a bar would
  // break them up.
  Progress progress(host, !options.quiet && !(options.samples && isatty(STDOUT_FILENO) == 1),
                    "reading");
  uint64_t count = 0, bytes = 0;
  for (;;) {
    uint32_t track = 0, size = 0, flags = 0;
    uint8_t* buffer = nullptr;
    void* private_value = nullptr;
    uint64_t timestamp = 0, duration = 0;
    int32_t status = plugin.getFileNextSample(parser, &track, &buffer, &private_value, &size,
                                              &timestamp, &duration, &flags);
    if (status == ST_END_OF_STREAM) break;
    if (status != ST_OK) {
      progress.finish();
      if (options.samples) report.endSamples();
      check(status, "cannot read sample " + std::to_string(count) + " of " + options.file,
            host.readError());
    }
    if (options.samples) report.sample(count, timestamp, duration, size, flags);
    if (dump) dump->write(buffer, size);
    ++count;
    bytes += size;
  }
  progress.finish();
  if (options.samples) report.endSamples();
  if (dump) dump->close();
  report.delivered(count, bytes);
}

int run(const Options& options) {
  Plugin plugin;
  std::string error;
  if (!load_plugin(options.plugin, plugin, error)) throw Failure{error};

  FileHost host(options.file);
  Parser parser(plugin, host);

  if (!options.importIndex.empty()) {
    std::vector<uint8_t> blob = read_file(options.importIndex);
    if (index_complete(plugin, parser.get())) {
      // A small file is scanned at opening; importing would only replace
      // its exact duration with the blob's.
      note(options, "the seek index of " + options.file + " is complete already; " +
                        options.importIndex + " not imported");
    } else {
      if (blob.size() > UINT32_MAX) throw Failure{options.importIndex + " is too large"};
      check(plugin.importIndex(parser.get(), blob.data(), static_cast<uint32_t>(blob.size())),
            "cannot import the seek index " + options.importIndex + " into " + options.file);
    }
  }

  if (options.scan || !options.exportIndex.empty()) {
    Progress progress(host, !options.quiet, "scanning");
    uint64_t exact = 0;
    check(plugin.getTrackDuration(parser.get(), 0, &exact), "cannot scan " + options.file);
  }

  Summary summary = summarize(plugin, parser.get(), options.file);

  if (!options.artwork.empty()) {
    const MetadataValue* picture = nullptr;
    for (const MetadataValue& v : summary.metadata) {
      if (is_picture(v.type)) picture = &v;
    }
    if (picture == nullptr)
      throw Failure{"cannot write the cover of " + options.file + ": it has none"};
    write_file(options.artwork, picture->value, picture->size);
  }

  if (!options.exportIndex.empty()) {
    uint32_t size = 0;
    check(plugin.exportIndex(parser.get(), nullptr, &size),
          "cannot export the seek index of " + options.file);
    std::vector<uint8_t> blob(size);
    uint32_t capacity = size;
    check(plugin.exportIndex(parser.get(), blob.data(), &capacity),
          "cannot export the seek index of " + options.file);
    write_file(options.exportIndex, blob.data(), blob.size());
  }

  Report report(options, plugin);
  report.summary(summary);
  report.opened();
  try {
    if (options.seek) {
      uint64_t time = options.seekTime;
      check(plugin.seek(parser.get(), 0, &time),
            "cannot seek " + options.file + " to " + format_time(options.seekTime));
      report.seek(options.seekTime, time);
    }
    if (options.samples || !options.dump.empty())
      deliver(options, plugin, parser.get(), host, report);
    parser.close();
    report.fileRead(host.bytesRead(), host.fileSize());
  } catch (const Failure& failure) {
    report.error(failure.message);
    report.finish();
    throw;
  }
  report.finish();
  return 0;
}

}  // namespace
}  // namespace aacprobe

int main(int argc, char** argv) {
  using namespace aacprobe;
  try {
    return run(parse_options(argc, argv));
  } catch (const UsageError& error) {
    std::fprintf(stderr, "aacprobe: %s\nTry 'aacprobe --help'.\n", error.message.c_str());
    return 2;
  } catch (const Failure& failure) {
    std::fflush(stdout);
    std::fprintf(stderr, "aacprobe: %s\n", failure.message.c_str());
    return 1;
  }
}
