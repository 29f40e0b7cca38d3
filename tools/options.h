// aacprobe's command line: the help text, the options and their parsing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace aacprobe {

// The text of --help; the man page aacprobe.1 follows it.
extern const char kUsage[];

// A bad command line: exit status 2.
struct UsageError {
  std::string message;
};

// --help and --version end the run with status 0, once the whole command
// line has been found sound; `plugin` is the --plugin given with --version.
struct EarlyExit {
  bool version = false;
  std::string plugin;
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

// A time for --seek: seconds with up to six decimals and an optional "s",
// whole milliseconds ("ms") or microseconds ("us"), MM:SS or H:MM:SS[.fff].
bool ParseTime(std::string_view text, uint64_t& micros);

// Parses argv; throws UsageError for a bad command line, whatever else it
// holds, and otherwise EarlyExit for --help or --version (the first given).
Options ParseOptions(int argc, char** argv);

}  // namespace aacprobe
