/*
 * Turns argv into an Options value in one left-to-right pass and supplies the help text. A word
 * that is no option becomes the single input file; an option with a value takes it from behind its
 * equals sign or from the next word, and a time goes through integer parsers that give
 * microseconds. A fault throws UsageError where it is met, while a help or version request is held
 * until the loop has ended and then leaves as EarlyExit. Only after that does a missing file name
 * count as an error.
 */
#include "options.h"

#include <optional>

#include "aacparser.h"

namespace aacprobe {

// The plug-in's soname is spliced in by joining adjacent literals, so AAC_PLUGIN_SONAME has to
// remain a string literal macro. The extern declaration in options.h gives this const array
// external linkage; without it the array would be local to this source.
const char kUsage[] =
    "Usage: aacprobe [OPTIONS] FILE\n"
    "\n"
    "Loads the aacparser plug-in, opens FILE (an ADTS or ADIF stream, with or\n"
    "without ID3 tags) and prints what the plug-in reports: stream form, profile,\n"
    "sample rate, channel layout, bit rate, frame count, duration, seekability\n"
    "and every metadata value. FILE - reads standard input; standard input, a\n"
    "named pipe or any other file that is not a regular file is read whole into\n"
    "memory first. A file that is not playable AAC LC is named for what it is\n"
    "(an MP3, an MP4, AAC Main frames, an empty file, a damaged tag, damaged\n"
    "audio data, ...) and gives exit status 1.\n"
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
    "                       LIBDIR/" AAC_PLUGIN_SONAME
    " under this program's prefix,\n"
    "                       else " AAC_PLUGIN_SONAME
    " from the loader's search path)\n"
    "                         aacprobe --plugin ./" AAC_PLUGIN_SONAME
    " song.aac\n"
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
    "bad command line, also one with --help or --version.\n";

namespace {

// ---- Command line ---------------------------------------------------------

bool ParseDigits(std::string_view digits, uint64_t& value) {
  // At most twelve digits, so value reaches 999999999999 at the highest and the loop needs no
  // overflow test. An empty part, as in ":30", is refused here too.
  if (digits.empty() || digits.size() > 12) return false;
  value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return true;
}

// Declared ahead because ParseClock hands its fraction to ParseSeconds, which is defined further
// down in the same unnamed namespace.
bool ParseSeconds(std::string_view text, uint64_t& micros);

// MM:SS[.fff] or H:MM:SS[.fff]; the minutes and seconds below a higher part
// are below 60.
bool ParseClock(std::string_view text, uint64_t& micros) {
  // The text must hold at least one colon, which ParseTime has checked. One colon makes both
  // positions equal and means MM:SS; different positions mean that an hours part comes first.
  size_t first = text.find(':');
  size_t last = text.rfind(':');
  uint64_t hours = 0, minutes = 0, seconds = 0;
  std::string_view secText = text.substr(last + 1);
  if (first == last) {
    // Without hours the minutes have no upper limit of 59: 90:00 is accepted as 5400 seconds.
    if (!ParseDigits(text.substr(0, first), minutes)) return false;
  } else {
    // The part between the outer colons must be exactly two characters without a further colon, so
    // 1:5:00 and 1:2:3:4 are both refused.
    std::string_view mid = text.substr(first + 1, last - first - 1);
    if (mid.find(':') != std::string_view::npos || mid.size() != 2) return false;
    if (!ParseDigits(text.substr(0, first), hours) || !ParseDigits(mid, minutes)) return false;
    if (minutes >= 60) return false;
  }
  size_t dot = secText.find('.');
  // Without a dot, substr(0, npos) is the whole text. Two digits are required, so 1:5 is refused
  // instead of being read as 1:05 or 1:50.
  if (secText.substr(0, dot).size() != 2) return false;
  if (!ParseDigits(secText.substr(0, dot), seconds) || seconds >= 60) return false;
  uint64_t fraction = 0;
  // The dot stays in the text passed on, so ParseSeconds sees an empty whole part: ".5" gives
  // 500000. A dot with nothing after it, as in 1:30., is refused there.
  if (dot != std::string_view::npos && !ParseSeconds(secText.substr(dot), fraction)) {
    return false;
  }
  // For 1:30.5 this is (0 * 60 + 1) * 60 + 30 = 90 seconds, times 1000000, plus 500000: 90500000.
  micros = ((hours * 60 + minutes) * 60 + seconds) * 1000000 + fraction;
  return true;
}

}  // namespace

// A colon anywhere selects the clock form. Both parsers assign micros as their last step, so a
// refused text leaves the caller's value as it was.
bool ParseTime(std::string_view text, uint64_t& micros) {
  if (text.find(':') != std::string_view::npos) return ParseClock(text, micros);
  return ParseSeconds(text, micros);
}

namespace {

// Seconds with up to six decimals and an optional "s", or a whole number of
// milliseconds ("ms") or microseconds ("us"). Exact: no floating point.
bool ParseSeconds(std::string_view text, uint64_t& micros) {
  uint64_t scale = 1000000;
  bool wholeOnly = false;
  // The two-letter units are tested before the plain "s" because they end in the same letter;
  // otherwise 90500ms would keep its "m" and fail as a number. The size tests keep at least one
  // character, so a unit on its own is left to fail in the digit loop.
  if (text.size() > 2 && text.substr(text.size() - 2) == "us") {
    scale = 1;
    wholeOnly = true;
    text.remove_suffix(2);
  } else if (text.size() > 2 && text.substr(text.size() - 2) == "ms") {
    scale = 1000;
    wholeOnly = true;
    text.remove_suffix(2);
  } else if (text.size() > 1 && text.back() == 's') {
    text.remove_suffix(1);
  }
  size_t dot = text.find('.');
  std::string_view whole = text.substr(0, dot);
  std::string_view fraction = dot == std::string_view::npos ? "" : text.substr(dot + 1);
  // One side of the dot may be missing, so "5." and ".5" are both times, but a lone dot is not.
  if (whole.empty() && fraction.empty()) return false;
  if (wholeOnly && dot != std::string_view::npos) return false;
  uint64_t value = 0;
  for (char c : whole) {
    if (c < '0' || c > '9') return false;
    uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tests before multiplying whether value * 10 + digit would pass UINT64_MAX:
    // 18446744073709551615 is still read, and a last digit of 6 is refused.
    if (value > (UINT64_MAX - digit) / 10) return false;
    value = value * 10 + digit;
  }
  if (value > UINT64_MAX / scale) return false;
  value *= scale;
  // place is divided before each use, so the first decimal of a seconds value counts 100000: 90.5
  // gives 90000000 + 5 * 100000. After six decimals it is 0; further characters must still be
  // digits but add nothing.
  uint64_t place = scale;
  for (char c : fraction) {
    if (c < '0' || c > '9') return false;
    place /= 10;  // digits beyond the microsecond are dropped
    value += static_cast<uint64_t>(c - '0') * place;
  }
  micros = value;
  return true;
}

}  // namespace

Options ParseOptions(int argc, char** argv) {
  Options options;
  bool onlyFiles = false;
  // --help and --version act only after the rest is read, so that a bad
  // option after them still fails the command line.
  std::optional<EarlyExit> early;
  for (int i = 1; i < argc; ++i) {
    // A copy, because the name is cut at its equals sign below and then serves in the error
    // messages.
    std::string arg = argv[i];
    // A lone "-" counts as a file name. So does an empty word, but it leaves options.file empty
    // and, with no other name, ends in the "no FILE given" error.
    if (onlyFiles || arg.empty() || arg[0] != '-' || arg == "-") {
      if (!options.file.empty()) throw UsageError{"more than one FILE given"};
      options.file = arg;
      continue;
    }
    // Only the first "--" is swallowed; a second one is taken as a file name by the branch above.
    if (arg == "--") {
      onlyFiles = true;
      continue;
    }
    std::string value;
    bool hasValue = false;
    size_t eq = arg.find('=');
    // Only long options are split, and at the first equals sign: --dump=a=b has the value "a=b",
    // while -q=1 stays whole and ends as an unknown option.
    if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg.resize(eq);
      // Kept apart from value because "--json=" has an empty value that must still be refused.
      hasValue = true;
    }
    // Advances the loop's own index, so the word used as a value is not read again as an option.
    // That word is taken whatever it looks like, which "--dump -" needs; "--dump --json" therefore
    // names an output called --json.
    auto takeValue = [&]() -> std::string {
      if (hasValue) return value;
      if (i + 1 >= argc) throw UsageError{arg + " needs a value"};
      return argv[++i];
    };
    auto noValue = [&]() {
      if (hasValue) throw UsageError{arg + " takes no value"};
    };
    if (arg == "--help" || arg == "-h") {
      noValue();
      // The first of the two requests wins. The plug-in path stays empty until the loop ends,
      // since --plugin may come later on the line.
      if (!early) early = EarlyExit{false, {}};
    } else if (arg == "--version") {
      noValue();
      if (!early) early = EarlyExit{true, {}};
    } else if (arg == "--json") {
      noValue();
      options.json = true;
    } else if (arg == "--frames") {
      noValue();
      options.frames = true;
    } else if (arg == "--tags") {
      noValue();
      options.tags = true;
    } else if (arg == "--samples") {
      noValue();
      options.samples = true;
    } else if (arg == "--quiet" || arg == "-q") {
      noValue();
      options.quiet = true;
    } else if (arg == "--scan") {
      noValue();
      options.scan = true;
    } else if (arg == "--seek") {
      std::string time = takeValue();
      if (!ParseTime(time, options.seekTime)) {
        throw UsageError{"--seek: not a time: '" + time +
                         "' (examples: 90, 90.5s, 90500ms, 1:30.5, 0:01:30.500)"};
      }
      // A separate flag, because 0 is a valid time to seek to.
      options.seek = true;
    } else if (arg == "--artwork") {
      options.artwork = takeValue();
    } else if (arg == "--dump") {
      options.dump = takeValue();
    } else if (arg == "--export-index") {
      options.exportIndex = takeValue();
    } else if (arg == "--import-index") {
      options.importIndex = takeValue();
    } else if (arg == "--plugin") {
      options.plugin = takeValue();
    } else {
      throw UsageError{"unknown option " + arg};
    }
  }
  // Comes before the file test, so --help and --version work without a FILE.
  if (early) {
    early->plugin = options.plugin;
    throw *early;
  }
  if (options.file.empty()) throw UsageError{"no FILE given"};
  return options;
}

}  // namespace aacprobe
