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
#include "json_writer.h"
#include "plugin.h"
#include "stream_kind.h"
#include "tag_listing.h"
#include "text_escape.h"

// aacprobe's own version, the project's; set by the build.
#ifndef AACPROBE_VERSION
#define AACPROBE_VERSION "unknown"
#endif

namespace aacprobe {
namespace {

const char kUsage[] =
    "Usage: aacprobe [OPTIONS] FILE\n"
    "\n"
    "Loads the aacparser plug-in, opens FILE (an ADTS or ADIF stream, with or\n"
    "without ID3 tags) and prints what the plug-in reports: stream form, profile,\n"
    "sample rate, channel layout, bit rate, frame count, duration, seekability\n"
    "and every metadata value. FILE - reads standard input; standard input, a\n"
    "named pipe or any other file that is not a regular file is read whole into\n"
    "memory first. A file that is not playable AAC LC is named for what it is\n"
    "(an MP3, an MP4, AAC Main frames, ...) and gives exit status 1.\n"
    "\n"
    "  aacprobe song.aac\n"
    "\n"
    "Options (--option=VALUE and --option VALUE are the same; -- ends the options):\n"
    "  --json               print one JSON document instead of text, also when\n"
    "                       the run fails (then with \"error\")\n"
    "                         aacprobe --json song.aac\n"
    "  --frames             list every ADTS frame: index, file offset, size, time\n"
    "                       and duration, raw data blocks, CRC\n"
    "                         aacprobe --frames song.aac\n"
    "  --tags               list every ID3v2 frame and the ID3v1 fields\n"
    "                         aacprobe --tags song.aac\n"
    "  --samples            list every delivered sample: timestamp, duration,\n"
    "                       size and flags\n"
    "                         aacprobe --samples song.aac\n"
    "  --seek TIME          seek before delivering and report the time the seek\n"
    "                       returned; TIME in seconds (90, 90.5, 90.5s), milli-\n"
    "                       seconds (90500ms), microseconds (90500000us), MM:SS or\n"
    "                       H:MM:SS[.fff] (1:30.5, 0:01:30.500)\n"
    "                         aacprobe --seek 1:30.5 --samples song.aac\n"
    "  --scan               read the whole stream for the exact duration and the\n"
    "                       frame count (files over 8 MiB are otherwise estimated)\n"
    "                         aacprobe --scan long.aac\n"
    "  --artwork OUT        write the cover picture to OUT (- for standard output)\n"
    "                         aacprobe --artwork cover.jpg song.aac\n"
    "  --dump OUT           write every delivered byte to OUT (- for standard\n"
    "                       output): a playable ADTS or ADIF stream without tags\n"
    "                         aacprobe --dump audio.aac song.aac\n"
    "  --export-index OUT   scan the stream and write its seek index to OUT\n"
    "                         aacprobe --export-index long.idx long.aac\n"
    "  --import-index IN    load a seek index written by --export-index for the\n"
    "                       same file, so that seeking needs no scan\n"
    "                         aacprobe --import-index long.idx --seek 3600 long.aac\n"
    "  --plugin PATH        the plug-in to load (default: $AACPROBE_PLUGIN, else\n"
    "                       LIBDIR/libaacparser.so.3 under this program's prefix,\n"
    "                       else libaacparser.so.3 from the loader's search path)\n"
    "                         aacprobe --plugin ./libaacparser.so.3 song.aac\n"
    "  --quiet, -q          no progress bar and no notes on standard error\n"
    "                         aacprobe --quiet --dump audio.aac song.aac\n"
    "  --version            print aacprobe's version and the plug-in's\n"
    "                         aacprobe --version\n"
    "  --help, -h           show this help\n"
    "                         aacprobe --help\n"
    "\n"
    "When --dump or --artwork writes to standard output, the report goes to\n"
    "standard error.\n"
    "\n"
    "Exit status: 0 on success, 1 when the file is not playable or the plug-in\n"
    "or a file operation fails (one line on standard error says why), 2 for a\n"
    "bad command line.\n";

// A failure that ends the run: printed as one line, exit status 1. `status`
// is the plug-in's status behind it, when there is one.
struct Failure {
  explicit Failure(std::string text, std::optional<int32_t> code = std::nullopt)
      : message(std::move(text)), status(code) {}
  std::string message;
  std::optional<int32_t> status;
};

// A bad command line: exit status 2.
struct UsageError {
  std::string message;
};

// --help and --version end the run at once, with status 0.
struct EarlyExit {
  bool version = false;
};

struct Options {
  std::string file;
  bool json = false;
  bool frames = false;
  bool tags = false;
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
  if (status != ST_OK) throw Failure{what + ": " + describe(status, system_error), status};
}

// ---- Command line ---------------------------------------------------------

bool parse_digits(std::string_view digits, uint64_t& value) {
  if (digits.empty() || digits.size() > 12) return false;
  value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return true;
}

bool parse_seconds(std::string_view text, uint64_t& micros);

// MM:SS[.fff] or H:MM:SS[.fff]; the minutes and seconds below a higher part
// are below 60.
bool parse_clock(std::string_view text, uint64_t& micros) {
  size_t first = text.find(':');
  size_t last = text.rfind(':');
  uint64_t hours = 0, minutes = 0, seconds = 0;
  std::string_view sec_text = text.substr(last + 1);
  if (first == last) {
    if (!parse_digits(text.substr(0, first), minutes)) return false;
  } else {
    std::string_view mid = text.substr(first + 1, last - first - 1);
    if (mid.find(':') != std::string_view::npos || mid.size() != 2) return false;
    if (!parse_digits(text.substr(0, first), hours) || !parse_digits(mid, minutes)) return false;
    if (minutes >= 60) return false;
  }
  size_t dot = sec_text.find('.');
  if (sec_text.substr(0, dot).size() != 2) return false;
  if (!parse_digits(sec_text.substr(0, dot), seconds) || seconds >= 60) return false;
  uint64_t fraction = 0;
  if (dot != std::string_view::npos && !parse_seconds(sec_text.substr(dot), fraction)) {
    return false;
  }
  micros = ((hours * 60 + minutes) * 60 + seconds) * 1000000 + fraction;
  return true;
}

bool parse_time(std::string_view text, uint64_t& micros) {
  if (text.find(':') != std::string_view::npos) return parse_clock(text, micros);
  return parse_seconds(text, micros);
}

// Seconds with up to six decimals and an optional "s", or a whole number of
// milliseconds ("ms") or microseconds ("us"). Exact: no floating point.
bool parse_seconds(std::string_view text, uint64_t& micros) {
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
      throw EarlyExit{false};
    } else if (arg == "--version") {
      throw EarlyExit{true};
    } else if (arg == "--json") {
      no_value();
      options.json = true;
    } else if (arg == "--frames") {
      no_value();
      options.frames = true;
    } else if (arg == "--tags") {
      no_value();
      options.tags = true;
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
        throw UsageError{"--seek: not a time: '" + time +
                         "' (examples: 90, 90.5s, 90500ms, 1:30.5, 0:01:30.500)"};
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

  void write(const void* data, size_t size) {
    if (size != 0 && std::fwrite(data, 1, size, file_) != size) {
      throw Failure{"cannot write " + path_ + ": " + std::strerror(errno)};
    }
  }
  void close() {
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
    // MiB, the unit the README gives sizes in.
    std::fprintf(stderr, "\r%s [%s] %3d%%  %.1f / %.1f MiB", label_, bar.c_str(),
                 static_cast<int>(shown * 100 / total), static_cast<double>(shown) / 1048576.0,
                 static_cast<double>(total) / 1048576.0);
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
  bool adts = false;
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
    status_ = plugin.createParser(0, host.streamOps(), host.memoryOps(), host.bufferOps(),
                                  host.context(), &handle_);
    if (status_ != ST_OK) handle_ = nullptr;
  }
  ~Parser() {
    if (handle_ != nullptr) plugin_.deleteParser(handle_);
  }
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  int32_t status() const { return status_; }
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
  int32_t status_ = ST_OK;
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
  s.adts = subtype == AAC_SUBTYPE_ADTS;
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

const MetadataValue* find_metadata(const Summary& s, uint32_t id) {
  for (const MetadataValue& v : s.metadata) {
    if (v.key->id == id && v.type == MDT_INT32 && v.size == 4) return &v;
  }
  return nullptr;
}

std::string format_time(uint64_t micros) {
  char text[48];
  std::snprintf(text, sizeof text, "%llu.%06llu s",
                static_cast<unsigned long long>(micros / 1000000),
                static_cast<unsigned long long>(micros % 1000000));
  return text;
}

// Seconds with six decimals, no unit: "3.041689".
std::string format_seconds(uint64_t micros) {
  char text[48];
  std::snprintf(text, sizeof text, "%llu.%06llu",
                static_cast<unsigned long long>(micros / 1000000),
                static_cast<unsigned long long>(micros % 1000000));
  return text;
}

// H:MM:SS.mmm, the millisecond rounded to nearest.
std::string format_clock(uint64_t micros) {
  uint64_t ms = (micros + 500) / 1000;
  char text[48];
  std::snprintf(text, sizeof text, "%llu:%02llu:%02llu.%03llu",
                static_cast<unsigned long long>(ms / 3600000),
                static_cast<unsigned long long>(ms / 60000 % 60),
                static_cast<unsigned long long>(ms / 1000 % 60),
                static_cast<unsigned long long>(ms % 1000));
  return text;
}

// `samples` audio samples at `rate` Hz in microseconds, rounded to nearest:
// exact to the microsecond, not a sum of rounded frame durations.
uint64_t samples_to_micros(uint64_t samples, uint32_t rate) {
  if (rate == 0) return 0;
  return (samples * 1000000 + rate / 2) / rate;
}

// ---- Walking the frames of the delivered samples --------------------------

struct FrameRecord {
  uint64_t index = 0;
  std::optional<uint64_t> offset;  // where the frame lies in the file
  uint32_t size = 0;
  uint64_t firstSample = 0;        // samples before this frame
  uint32_t samples = 0;            // 1024 per raw data block
  uint32_t rawBlocks = 1;
  bool crc = false;
};

// What the ADTS frame headers of the whole stream say.
struct FrameStats {
  bool complete = false;      // every frame was walked, not only the first sample's
  bool haveFirst = false;
  AdtsHeader first;
  uint64_t frames = 0;
  uint64_t samples = 0;       // 1024 per raw data block
  uint32_t minSize = 0;
  uint32_t maxSize = 0;
  bool crcEverywhere = true;
  bool crcAnywhere = false;
};

// Finds the file offset of each delivered frame: frames come in file order,
// each a copy of the file's bytes, so the next one lies at or after the end
// of the one before. Junk between frames, which the plug-in passes over, is
// searched past.
class FrameLocator {
 public:
  explicit FrameLocator(std::shared_ptr<const Input> input) : reader_(std::move(input)) {}

  std::optional<uint64_t> locate(const uint8_t* frame, uint32_t size) {
    if (matches(cursor_, frame, size)) return advance(cursor_, size);
    // Search at most 16 MiB ahead for a frame the plug-in found past junk.
    constexpr uint64_t kReach = 16 << 20;
    uint8_t chunk[65536];
    for (uint64_t base = cursor_; base < cursor_ + kReach;) {
      size_t got = reader_.readAt(base, chunk, sizeof chunk);
      if (got == 0) break;
      for (size_t i = 0; i < got; ++i) {
        if (chunk[i] == frame[0] && matches(base + i, frame, size)) {
          return advance(base + i, size);
        }
      }
      base += got;
    }
    return std::nullopt;
  }

  void startAt(uint64_t offset) { cursor_ = offset; }

 private:
  bool matches(uint64_t at, const uint8_t* frame, uint32_t size) {
    scratch_.resize(size);
    return reader_.readAt(at, scratch_.data(), size) == size &&
           std::memcmp(scratch_.data(), frame, size) == 0;
  }
  uint64_t advance(uint64_t at, uint32_t size) {
    cursor_ = at + size;
    return at;
  }

  InputReader reader_;
  uint64_t cursor_ = 0;
  std::vector<uint8_t> scratch_;
};

// Size of a leading ID3v2 tag from its header, 0 without one.
uint64_t leading_tag_size(InputReader& reader) {
  uint8_t h[10];
  if (reader.readAt(0, h, 10) != 10 || std::memcmp(h, "ID3", 3) != 0) return 0;
  return 10 + ((uint64_t{h[6] & 0x7Fu} << 21) | (uint64_t{h[7] & 0x7Fu} << 14) |
               (uint64_t{h[8] & 0x7Fu} << 7) | (h[9] & 0x7Fu));
}

// Delivers the stream through an instance of its own and walks the ADTS
// headers of the frames in each sample. With `complete` false only the first
// sample is walked (enough for the first header). `onFrame` sees each frame.
template <typename OnFrame>
FrameStats walk_frames(const Plugin& plugin, std::shared_ptr<const Input> input, bool complete,
                       bool locate, OnFrame onFrame) {
  FrameStats stats;
  FileHost host(input);
  Parser parser(plugin, host);
  if (parser.get() == nullptr) return stats;
  check(plugin.enableTrack(parser.get(), 0, 1), "cannot enable the track of " + input->path);
  std::unique_ptr<FrameLocator> locator;
  if (locate) {
    locator = std::make_unique<FrameLocator>(input);
    InputReader reader(input);
    locator->startAt(leading_tag_size(reader));
  }
  for (;;) {
    uint32_t track = 0, size = 0, flags = 0;
    uint8_t* buffer = nullptr;
    void* private_value = nullptr;
    uint64_t timestamp = 0, duration = 0;
    int32_t status = plugin.getFileNextSample(parser.get(), &track, &buffer, &private_value,
                                              &size, &timestamp, &duration, &flags);
    if (status == ST_END_OF_STREAM) break;
    check(status, "cannot read frame " + std::to_string(stats.frames) + " of " + input->path,
          host.readError());
    std::span<const uint8_t> sample(buffer, size);
    for (size_t at = 0; at < sample.size();) {
      std::optional<AdtsHeader> h = decode_adts_header(sample.subspan(at));
      if (!h) break;
      // The plug-in delivers a header whose frame_length is below 7 as the
      // 7 header bytes alone.
      const uint32_t length = std::max<uint32_t>(h->frameLength, 7);
      if (length > sample.size() - at) break;
      if (!stats.haveFirst) {
        stats.haveFirst = true;
        stats.first = *h;
        stats.minSize = stats.maxSize = length;
      }
      FrameRecord r;
      r.index = stats.frames;
      r.size = length;
      r.firstSample = stats.samples;
      r.rawBlocks = h->rawBlocks;
      r.samples = h->rawBlocks * kSamplesPerRawBlock;
      r.crc = h->crc;
      if (locator) r.offset = locator->locate(sample.data() + at, r.size);
      stats.minSize = std::min(stats.minSize, r.size);
      stats.maxSize = std::max(stats.maxSize, r.size);
      stats.crcEverywhere = stats.crcEverywhere && r.crc;
      stats.crcAnywhere = stats.crcAnywhere || r.crc;
      ++stats.frames;
      stats.samples += r.samples;
      onFrame(r);
      at += r.size;
    }
    if (!complete) return stats;
  }
  stats.complete = true;
  return stats;
}

// ---- Output ---------------------------------------------------------------

// What one run reports, written either as text or as JSON to `out`:
// standard output, or standard error when a data option writes there.
class Report {
 public:
  Report(const Options& options, std::FILE* out) : options_(options), out_(out), json_(out) {}

  // The document starts with the file and, once loaded, the plug-in.
  void begin() {
    if (options_.json) {
      json_.beginObject();
      json_.textField("file", options_.file);
    }
    open_ = true;
  }

  void plugin(const Plugin& plugin) {
    if (options_.json) {
      json_.key("plugin");
      json_.beginObject(true);
      json_.textField("path", plugin.path);
      json_.textField("version", plugin.versionInfo());
      json_.endObject();
      return;
    }
    // Text names the plug-in with the summary, so that a file refused
    // before it leaves only the one line on standard error.
    pluginPath_ = plugin.path;
    pluginVersion_ = plugin.versionInfo();
  }

  void summary(const Summary& s, const FrameStats& f) {
    const MetadataValue* delay = find_metadata(s, MDID_ENCODER_DELAY);
    const MetadataValue* padding = find_metadata(s, MDID_ENCODER_PADDING);
    const bool counted = s.adts && f.complete && f.frames != 0;
    const uint32_t rate = f.haveFirst ? sampling_frequency(f.first.samplingIndex) : 0;
    const uint64_t exact = counted ? samples_to_micros(f.samples, rate) : 0;
    std::optional<uint64_t> playable;
    if (counted && delay != nullptr && padding != nullptr) {
      uint64_t trim = uint64_t{integer_of(*delay)} + integer_of(*padding);
      playable = f.samples > trim ? f.samples - trim : 0;
    }
    if (options_.json) {
      json_.textField("format", s.format);
      if (s.adts && f.haveFirst) {
        json_.textField("profile", profile_name(f.first.profile));
        json_.numberField("object_type", f.first.profile + 1);
        json_.textField("mpeg_version", f.first.id == 0 ? "MPEG-4" : "MPEG-2");
        json_.numberField("channel_configuration", f.first.channelConfig);
        json_.textField("channel_layout", channel_layout_name(f.first.channelConfig));
      }
      json_.boolField("seekable", s.seekable);
      json_.numberField("tracks", s.tracks);
      json_.numberField("sample_rate", s.sampleRate);
      json_.numberField("channels", s.channels);
      json_.numberField("bits_per_sample", s.bitsPerSample);
      json_.numberField("bit_rate", s.bitRate);
      json_.numberOrNull("duration_us", s.durationKnown, s.duration);
      json_.boolField("duration_exact", s.durationExact);
      if (s.durationKnown) {
        json_.textField("duration", format_clock(s.duration));
      } else {
        json_.key("duration");
        json_.null();
      }
      if (s.adts) {
        // Whether the frames carry a CRC, by the first one: a stream that
        // mixes both (which text reports) keeps the field a boolean.
        if (f.haveFirst) json_.boolField("crc", f.first.crc);
        json_.numberOrNull("frame_count", counted, f.frames);
        json_.key("bit_rate_mode");
        if (counted) {
          json_.string(f.minSize == f.maxSize ? "constant" : "variable");
        } else {
          json_.null();
        }
        json_.numberOrNull("frame_size_min", counted, f.minSize);
        json_.numberOrNull("frame_size_max", counted, f.maxSize);
        json_.numberOrNull("sample_count", counted, f.samples);
        json_.key("frames_duration_s");
        if (counted) {
          json_.raw(format_seconds(exact));
        } else {
          json_.null();
        }
        json_.numberOrNull("playable_sample_count", playable.has_value(), playable.value_or(0));
        json_.key("playable_duration_s");
        if (playable) {
          json_.raw(format_seconds(samples_to_micros(*playable, rate)));
        } else {
          json_.null();
        }
      }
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
    line("plug-in", pluginPath_);
    line("version", pluginVersion_);
    line("format", s.format == "ADTS"   ? "ADTS (AAC frames with headers)"
                   : s.format == "ADIF" ? "ADIF (one header, then raw AAC data)"
                                        : s.format);
    if (s.adts && f.haveFirst) {
      line("profile", std::string(profile_name(f.first.profile)) + " (object type " +
                          std::to_string(f.first.profile + 1) + ", " +
                          (f.first.id == 0 ? "MPEG-4" : "MPEG-2") + ")");
    }
    line("sample rate", std::to_string(s.sampleRate) + " Hz");
    if (s.adts && f.haveFirst) {
      line("channels", std::to_string(s.channels) + " (" +
                           channel_layout_name(f.first.channelConfig) + ")");
    } else {
      line("channels", std::to_string(s.channels));
    }
    line("bit rate", std::to_string(s.bitRate) + " bit/s" +
                         (counted ? f.minSize == f.maxSize ? " (constant)" : " (variable)" : ""));
    if (s.adts && f.haveFirst) {
      line("crc", f.complete && f.crcEverywhere != f.crcAnywhere ? "on some frames"
                  : f.first.crc                                   ? "yes"
                                                                  : "no");
    }
    if (!s.durationKnown) {
      line("duration", "unknown (no bit rate in the ADIF header)");
    } else {
      line("duration", format_time(s.duration) + " (" + format_clock(s.duration) + ", " +
                           (s.durationExact ? "exact" : "estimated") + ")");
    }
    if (s.adts) {
      if (counted) {
        line("frames", std::to_string(f.frames) + " (" + std::to_string(f.samples) +
                           " samples, " + format_time(exact) + ", " + format_clock(exact) +
                           "; " + std::to_string(f.minSize) + " to " +
                           std::to_string(f.maxSize) + " bytes)");
      } else {
        line("frames", "not counted (files over 8 MiB are counted with --scan)");
      }
      if (playable) {
        uint64_t micros = samples_to_micros(*playable, rate);
        line("playable", std::to_string(*playable) + " samples, " + format_time(micros) + " (" +
                             format_clock(micros) + ") without encoder delay and padding");
      }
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

  void tags(const TagListing& t) {
    if (options_.json) {
      json_.key("tags");
      json_.beginObject();
      json_.key("id3v2");
      if (t.v2Version.empty()) {
        json_.null();
      } else {
        json_.beginObject();
        json_.textField("version", t.v2Version);
        json_.key("frames");
        json_.beginArray();
        for (const TagFrame& f : t.v2Frames) {
          json_.beginObject(true);
          json_.textField("id", f.id);
          json_.numberField("size", f.size);
          if (f.hasFlags) json_.numberField("flags", f.flags);
          fields(f.fields);
          json_.endObject();
        }
        json_.endArray();
        json_.endObject();
      }
      json_.boolField("id3v2_refused", t.v2Refused);
      json_.key("id3v1");
      if (t.v1Version.empty()) {
        json_.null();
      } else {
        json_.beginObject(true);
        json_.textField("version", t.v1Version);
        fields(t.v1Fields);
        json_.endObject();
      }
      json_.endObject();
      return;
    }
    if (t.v2Version.empty()) {
      std::fprintf(out_, "%s\n", t.v2Refused ? "ID3v2 tag present but refused by the plug-in"
                                             : "no ID3v2 tag");
    } else {
      std::fprintf(out_, "%s tag, %zu frames\n", t.v2Version.c_str(), t.v2Frames.size());
      for (const TagFrame& f : t.v2Frames) {
        std::string head = "  " + printable(f.id) + "  " + std::to_string(f.size) + " bytes";
        if (f.hasFlags) {
          char flags[16];
          std::snprintf(flags, sizeof flags, "  flags %04X", f.flags);
          head += flags;
        }
        std::fprintf(out_, "%s\n", head.c_str());
        for (const TagField& field : f.fields) {
          std::fprintf(out_, "      %-18s %s\n", field.name.c_str(), printable(field.text).c_str());
        }
      }
    }
    if (t.v1Version.empty()) {
      std::fprintf(out_, "no ID3v1 tag\n");
    } else {
      std::fprintf(out_, "%s tag\n", t.v1Version.c_str());
      for (const TagField& field : t.v1Fields) {
        std::fprintf(out_, "  %-18s %s\n", field.name.c_str(), printable(field.text).c_str());
      }
    }
  }

  void beginFrames() {
    if (options_.json) {
      json_.key("frames");
      json_.beginArray();
      return;
    }
    std::fprintf(out_, "%-8s %12s %6s %14s %14s %6s %4s\n", "frame", "offset", "size", "time (s)",
                 "duration (s)", "blocks", "crc");
  }

  void frame(const FrameRecord& r, uint32_t rate) {
    const std::string time = format_seconds(samples_to_micros(r.firstSample, rate));
    const std::string duration = format_seconds(samples_to_micros(r.samples, rate));
    if (options_.json) {
      json_.beginObject(true);
      json_.numberField("index", r.index);
      json_.numberOrNull("offset", r.offset.has_value(), r.offset.value_or(0));
      json_.numberField("size", r.size);
      json_.key("time_s");
      json_.raw(time);
      json_.key("duration_s");
      json_.raw(duration);
      json_.numberField("raw_data_blocks", r.rawBlocks);
      json_.boolField("crc", r.crc);
      json_.endObject();
      return;
    }
    std::string offset = r.offset ? std::to_string(*r.offset) : "?";
    std::fprintf(out_, "%-8llu %12s %6u %14s %14s %6u %4s\n",
                 static_cast<unsigned long long>(r.index), offset.c_str(), r.size, time.c_str(),
                 duration.c_str(), r.rawBlocks, r.crc ? "yes" : "no");
  }

  void endFrames() {
    if (options_.json) json_.endArray();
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
                     format_time(reached) + " (" + std::to_string(reached) + " us, " +
                     format_clock(reached) + ")");
  }

  void beginSamples() {
    if (options_.json) {
      json_.key("samples");
      json_.beginArray();
      return;
    }
    std::fprintf(out_, "%-8s %16s %14s %6s %6s\n", "sample", "timestamp (us)", "duration (us)",
                 "size", "flags");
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
    std::fprintf(out_, "%-8llu %16s %14llu %6u %6u\n", static_cast<unsigned long long>(number),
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

  // A failure still leaves a whole JSON document: what was read before it,
  // then "error" with the plug-in's status where there is one.
  void error(const Failure& failure) {
    if (!options_.json || !open_) return;
    json_.key("error");
    json_.beginObject(true);
    json_.key("status");
    const char* name = failure.status ? status_name(*failure.status) : nullptr;
    if (name != nullptr) {
      json_.string(name);
    } else {
      json_.null();
    }
    json_.key("code");
    if (failure.status) {
      json_.signedNumber(*failure.status);
    } else {
      json_.null();
    }
    json_.textField("message", failure.message);
    json_.endObject();
  }

  void finish() {
    if (options_.json && open_) json_.endObject();
    open_ = false;
  }

 private:
  void fields(const std::vector<TagField>& list) {
    for (const TagField& field : list) {
      if (field.isNumber) {
        json_.numberField(field.name, field.number);
      } else {
        json_.textField(field.name, field.text);
      }
    }
  }

  void line(const char* label, const std::string& value) {
    std::fprintf(out_, "%-16s %s\n", label, value.c_str());
  }

  const Options& options_;
  std::FILE* out_;
  JsonWriter json_;
  bool open_ = false;
  std::string pluginPath_;
  std::string pluginVersion_;
};

void note(const Options& options, const std::string& text) {
  if (!options.quiet) std::fprintf(stderr, "aacprobe: %s\n", text.c_str());
}

void deliver(const Options& options, const Plugin& plugin, AacParser* parser, FileHost& host,
             Report& report, bool report_on_terminal) {
  check(plugin.enableTrack(parser, 0, 1), "cannot enable the track of " + options.file);
  std::unique_ptr<OutputFile> dump;
  if (!options.dump.empty()) dump = std::make_unique<OutputFile>(options.dump);
  if (options.samples) report.beginSamples();
  // Sample lines on a terminal show the progress themselves, and a bar would
  // break them up.
  Progress progress(host, !options.quiet && !(options.samples && report_on_terminal), "reading");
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

// The first bytes of the audio data, after any leading ID3v2 tag, for
// describing a file the plug-in cannot play.
std::vector<uint8_t> audio_head(std::shared_ptr<const Input> input) {
  InputReader reader(std::move(input));
  std::vector<uint8_t> head(65536);
  head.resize(reader.readAt(leading_tag_size(reader), head.data(), head.size()));
  return head;
}

Failure unplayable(const Options& options, std::shared_ptr<const Input> input) {
  return Failure{options.file + ": " + describe_unplayable(audio_head(std::move(input))),
                 ST_ERROR};
}

// Files up to this size are scanned by the plug-in at opening anyway; their
// frames are counted for the summary without being asked.
constexpr uint64_t kScannedAtOpening = 8388608;

void run(const Options& options, Report& report, bool report_on_terminal) {
  Plugin plugin;
  std::string error;
  if (!load_plugin(options.plugin, plugin, error)) throw Failure{error, std::nullopt};
  report.plugin(plugin);

  std::shared_ptr<const Input> input = load_input(options.file);
  FileHost host(input);
  Parser parser(plugin, host);
  if (parser.status() == ST_ERROR) throw unplayable(options, input);
  check(parser.status(), "cannot open " + options.file, host.openError());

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

  // The frame headers: all of them for a small file, with --scan or
  // --frames, else the first sample's.
  FrameStats stats;
  if (summary.adts) {
    bool complete = options.scan || options.frames || host.fileSize() <= kScannedAtOpening;
    stats = walk_frames(plugin, input, complete, false, [](const FrameRecord&) {});
    // Until the plug-in refuses them itself, a stream that opens as ADTS
    // (its first 12 bits are all ones) but has no AAC LC frame is refused
    // here: an MP3, AAC Main frames, a sampling index out of range.
    if (!stats.haveFirst || summary.sampleRate == 0) throw unplayable(options, input);
  } else if (summary.sampleRate == 0) {
    throw unplayable(options, input);
  }

  report.summary(summary, stats);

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

  if (options.tags) {
    TagListing listing;
    if (!list_tags(plugin, input, listing, error)) throw Failure{"cannot list the tags: " + error};
    report.tags(listing);
  }
  if (options.frames) {
    // A second walk writes the frames as it finds them, so that the list of
    // a long file is never held in memory.
    uint32_t rate = stats.haveFirst ? sampling_frequency(stats.first.samplingIndex) : 0;
    report.beginFrames();
    if (summary.adts) {
      walk_frames(plugin, input, true, true, [&](const FrameRecord& r) { report.frame(r, rate); });
    }
    report.endFrames();
  }
  if (options.seek) {
    uint64_t time = options.seekTime;
    check(plugin.seek(parser.get(), 0, &time),
          "cannot seek " + options.file + " to " + format_time(options.seekTime));
    report.seek(options.seekTime, time);
  }
  if (options.samples || !options.dump.empty())
    deliver(options, plugin, parser.get(), host, report, report_on_terminal);
  parser.close();
  report.fileRead(host.bytesRead(), host.fileSize());
}

// Flushes standard output and says whether everything written reached it
// (a full disk, a closed pipe).
bool stdout_ok() { return std::fflush(stdout) == 0 && std::ferror(stdout) == 0; }

int print_version(const Options& options) {
  std::printf("aacprobe %s\n", AACPROBE_VERSION);
  Plugin plugin;
  std::string error;
  if (!load_plugin(options.plugin, plugin, error)) {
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
    options = parse_options(argc, argv);
  } catch (const EarlyExit& early) {
    if (early.version) {
      // --plugin before --version still names the plug-in to report.
      Options partial;
      for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--plugin") == 0) partial.plugin = argv[i + 1];
      }
      for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--plugin=", 9) == 0) partial.plugin = argv[i] + 9;
      }
      int status = print_version(partial);
      if (!stdout_ok()) status = 1;
      return status;
    }
    std::fputs(kUsage, stdout);
    if (stdout_ok()) return 0;
    std::fprintf(stderr, "aacprobe: cannot write standard output: %s\n", std::strerror(errno));
    return 1;
  } catch (const UsageError& error) {
    std::fprintf(stderr, "aacprobe: %s\nTry 'aacprobe --help'.\n", error.message.c_str());
    // --json promises a document, also for a command line it cannot run.
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
      if (std::strcmp(argv[i], "--json") != 0) continue;
      JsonWriter json(stdout);
      json.beginObject();
      json.key("error");
      json.beginObject(true);
      json.key("status");
      json.null();
      json.key("code");
      json.null();
      json.textField("message", error.message);
      json.endObject();
      json.endObject();
      break;
    }
    return 2;
  }

  // The data of --dump - and --artwork - owns standard output; the report
  // goes to standard error then.
  const bool data_on_stdout = options.dump == "-" || options.artwork == "-";
  std::FILE* out = data_on_stdout ? stderr : stdout;
  Report report(options, out);
  int status = 0;
  report.begin();
  try {
    run(options, report, isatty(fileno(out)) == 1);
  } catch (const Failure& failure) {
    report.error(failure);
    report.finish();
    std::fflush(out);
    std::fprintf(stderr, "aacprobe: %s\n", failure.message.c_str());
    status = 1;
  }
  report.finish();
  if (!stdout_ok()) {
    std::fprintf(stderr, "aacprobe: cannot write standard output: %s\n",
                 std::strerror(errno != 0 ? errno : EIO));
    return 1;
  }
  return status;
}
