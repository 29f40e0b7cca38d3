// The frame pump's benchmarks: the full scan, delivery and the opening of an
// 8 MiB file, each against a baseline that any parser behind the plug-in's
// interface pays on the same bytes, measured in the same run:
//   walk    the bare header walk: sync word, frame_length, the next sync
//           word, a memchr hop to the next 0xFF where that fails, with the
//           file prefetched ahead of it the way a sequential reader streams
//           it: the floor for the scan's frame search;
//   copy2x  the file read in 4096-byte pieces into a window and each piece
//           copied on from the window into a second buffer: the two copies
//           that delivery makes (the host's read, then the output buffer).
// For the record, the read copy alone ("read"), and the copies when each
// read's size depends on the bytes the previous one brought, as in the
// pump ("read+cr", "copy2x+cr").
// The plug-ins are loaded as a host loads them, through the host kit's
// loader (dlopen, the function table), one or two of them (--lib NAME=PATH),
// so that two builds can be compared in one process run. On a shared machine every figure comes
// from interleaved rounds: in each round every workload runs once per plug-in and once as its
// baseline, back to back and in a rotating order, timed by the CPU time of
// the thread. The ratios are formed per round and reported as their median
// with the spread (least and greatest) over the rounds.
#include <time.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench_host.h"
#include "fixtures.h"
#include "plugin_loader.h"

namespace aacp::bench {
namespace {

constexpr uint64_t kScanLimitFile = AAC_FULL_SCAN_MAX_BYTES;  // the largest file scanned at opening
constexpr uint32_t kPiece = AAC_READ_WINDOW_BYTES;
constexpr uint32_t kLine = 64;

// ---- Time ---------------------------------------------------------------

// CPU time of the calling thread: time the thread spends descheduled on a
// busy machine does not count.
double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// ---- Baselines ------------------------------------------------------------

template <typename T>
void Keep(const T& value) {
  asm volatile("" : : "g"(&value) : "memory");
}

uint32_t frameLength(const uint8_t* p) {
  return ((p[3] & 3u) << 11) | (uint32_t{p[4]} << 3) | (p[5] >> 5);
}

bool IsSync(const uint8_t* p) { return p[0] == 0xFF && p[1] >= 0xF0; }

// The bare walk over the whole file, prefetching kAhead bytes in front of
// it: a frame whose next sync word follows is counted and jumped over,
// anything else is left by a hop to the next 0xFF.
uint64_t WalkPass(const Bytes& file) {
  constexpr uint64_t kAhead = 2 * kPiece;
  const uint8_t* data = file.data();
  const uint64_t size = file.size();
  uint64_t at = 0;
  uint64_t fetched = 0;
  uint64_t frames = 0;
  while (at + 9 <= size) {
    for (const uint64_t until = std::min(at + kAhead, size); fetched < until; fetched += kLine)
      __builtin_prefetch(data + fetched);
    const uint8_t* p = data + at;
    if (IsSync(p)) {
      const uint32_t length = frameLength(p);
      if (length >= 7 && at + length + 2 <= size && IsSync(p + length)) {
        ++frames;
        at += length;
        continue;
      }
    }
    const void* hit = std::memchr(p + 1, 0xFF, size - at - 1);
    if (hit == nullptr) break;
    at = static_cast<uint64_t>(static_cast<const uint8_t*>(hit) - data);
  }
  Keep(frames);
  return frames;
}

// The C library's memcpy, as the host's read and the plug-in call it: a
// copy the compiler sees as at most 4096 bytes it would otherwise inline as
// a string instruction, which performs differently.
void* (*volatile copyBytes)(void*, const void*, size_t) = std::memcpy;

// The two copies of delivery: 4096-byte pieces read into a window, each
// copied on into an output buffer.
uint64_t Copy2xPass(const Bytes& file) {
  alignas(64) static uint8_t window[kPiece];
  alignas(64) static uint8_t output[kPiece];
  for (size_t at = 0; at < file.size(); at += kPiece) {
    const size_t n = std::min<size_t>(kPiece, file.size() - at);
    copyBytes(window, file.data() + at, n);
    Keep(window);
    copyBytes(output, window, n);
    Keep(output);
  }
  return file.size();
}

// ---- The plug-ins' workloads ----------------------------------------------

struct Lib {
  std::string name;
  std::string path;
  hostkit::PluginApi plugin;

  Lib() = default;
  Lib(const Lib&) = delete;
  Lib& operator=(const Lib&) = delete;
  ~Lib() { hostkit::UnloadPlugin(plugin); }
};

// Fails the run: a workload that does not do its whole work measures nothing.
[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "aacp_pump_bench: %s\n", what.c_str());
  std::exit(1);
}

// Delivery to the end: creation (three sampled blocks for a large file),
// every sample, deletion, as a player opens and plays a file.
uint64_t Deliver(const Lib& lib, const Bytes& file) {
  BenchHost host(file);
  AacParser* parser = host.Create(lib.plugin.createParser);
  if (parser == nullptr) Fail(lib.name + ": creation failed");
  (void)lib.plugin.enableTrack(parser, 0, 1);
  uint64_t bytes = 0;
  uint32_t track, size, flags;
  uint8_t* buffer;
  void* privateValue;
  uint64_t timestamp, duration;
  while (lib.plugin.getFileNextSample(parser, &track, &buffer, &privateValue, &size, &timestamp,
                                      &duration, &flags) == ST_OK)
    bytes += size;
  (void)lib.plugin.deleteParser(parser);
  return bytes;
}

// The deferred full scan of a large file: AACGetTrackDuration alone is
// timed, by the caller's clock around `scan`.
struct ScanRun {
  double seconds;
  uint64_t duration;
};

ScanRun Scan(const Lib& lib, const Bytes& file) {
  BenchHost host(file);
  AacParser* parser = host.Create(lib.plugin.createParser);
  if (parser == nullptr) Fail(lib.name + ": creation failed");
  uint64_t duration = 0;
  const double start = ThreadSeconds();
  (void)lib.plugin.getTrackDuration(parser, 0, &duration);
  const double seconds = ThreadSeconds() - start;
  (void)lib.plugin.deleteParser(parser);
  return {seconds, duration};
}

// Creation and deletion: the full scan of a file of at most 8 MiB. Null
// (no frame found) counts too: the work was done.
bool OpenFile(const Lib& lib, const Bytes& file) {
  BenchHost host(file);
  AacParser* parser = host.Create(lib.plugin.createParser);
  if (parser != nullptr) (void)lib.plugin.deleteParser(parser);
  return parser != nullptr;
}

// ---- Workloads ------------------------------------------------------------

struct Baseline {
  const char* name;
  uint64_t (*pass)(const Bytes&);
};

// The one read copy alone, for the record: what a parser pays before it
// looks at a byte.
uint64_t ReadPass(const Bytes& file) {
  alignas(64) static uint8_t window[kPiece];
  for (size_t at = 0; at < file.size(); at += kPiece) {
    copyBytes(window, file.data() + at, std::min<size_t>(kPiece, file.size() - at));
    Keep(window);
  }
  return file.size();
}

// The copies of delivery (or of the scan, without the second one) when, as
// in the pump, the size of each read depends on the bytes the one before
// brought: a carry-over of 0 to 699 bytes, taken from the last two bytes of
// the window as the frame search at the window's end finds where the last
// frame begins. A read then cannot start before the bytes of the previous
// one have arrived. What any parser behind the read callback pays; for the
// record.
template <bool kCopyOut>
uint64_t CarryPass(const Bytes& file) {
  alignas(64) static uint8_t window[kPiece];
  alignas(64) static uint8_t output[kPiece];
  uint32_t carry = 0;
  for (size_t at = 0; at < file.size();) {
    const size_t n = std::min<size_t>(kPiece - carry, file.size() - at);
    copyBytes(window + carry, file.data() + at, n);
    at += n;
    const auto fill = static_cast<uint32_t>(carry + n);
    const uint32_t tail = (uint32_t{window[fill - 1]} << 8 | window[fill - 2]) % 700;
    const uint32_t keepBytes = std::min(tail, fill);
    if (kCopyOut) {
      copyBytes(output, window, fill - keepBytes);
      Keep(output);
    }
    std::memmove(window, window + fill - keepBytes, keepBytes);
    carry = keepBytes;
  }
  Keep(window);
  return file.size();
}

constexpr Baseline kWalk{"walk", WalkPass};
constexpr Baseline kCopy2x{"copy2x", Copy2xPass};
constexpr Baseline kRead{"read", ReadPass};
constexpr Baseline kReadCarry{"read+cr", CarryPass<false>};
constexpr Baseline kCopy2xCarry{"copy2x+cr", CarryPass<true>};

struct Workload {
  std::string name;
  const Bytes* file;
  uint64_t frames;   // frames in the file: the unit of the per-frame times
  uint32_t repeats;  // passes per measurement, so that one takes some ms
  // The first baseline is the one of the target.
  std::vector<Baseline> baselines;
  double target;  // ratio to the first baseline not to exceed; 0 for none
  // One pass of the plug-in; returns the seconds it took (of this thread).
  std::function<double(const Lib&)> run;
};

double Timed(const std::function<void()>& fn, uint32_t repeats) {
  const double start = ThreadSeconds();
  for (uint32_t i = 0; i < repeats; ++i) fn();
  return ThreadSeconds() - start;
}

struct Options {
  uint32_t rounds = 11;
  uint64_t megabytes = 256;
  std::vector<std::string> filters;
  std::vector<std::pair<std::string, std::string>> libs;
};

// ---- Statistics -----------------------------------------------------------

struct Spread {
  double median, least, greatest;
};

Spread SpreadOf(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  const double median = n % 2 != 0 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  return {median, v.front(), v.back()};
}

std::string FormatRatio(const Spread& s) {
  char text[64];
  std::snprintf(text, sizeof text, "%5.2fx [%4.2f - %4.2f]", s.median, s.least, s.greatest);
  return text;
}

std::string FormatTime(const Spread& s, double unit) {
  char text[64];
  std::snprintf(text, sizeof text, "%7.1f [%6.1f - %6.1f]", s.median * unit, s.least * unit,
                s.greatest * unit);
  return text;
}

// ---- The run --------------------------------------------------------------

[[noreturn]] void Usage() {
  std::fprintf(stderr,
               "usage: aacp_pump_bench [--lib NAME=PATH]... [--rounds N] [--megabytes N]\n"
               "                       [--filter TEXT]...\n"
               "  --lib        a plug-in to measure (default: this build's, as \"new\");\n"
               "               with two, each round runs both and their ratio is shown\n"
               "  --rounds     interleaved rounds (default 11)\n"
               "  --megabytes  size of the large clean stream (default 256)\n"
               "  --filter     run only the workloads whose name contains TEXT\n");
  std::exit(2);
}

Options Parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) Usage();
    const std::string v = argv[++i];
    if (a == "--lib") {
      const size_t eq = v.find('=');
      if (eq == std::string::npos || eq == 0) Usage();
      o.libs.emplace_back(v.substr(0, eq), v.substr(eq + 1));
    } else if (a == "--rounds") {
      o.rounds = static_cast<uint32_t>(std::strtoul(v.c_str(), nullptr, 10));
    } else if (a == "--megabytes") {
      o.megabytes = std::strtoull(v.c_str(), nullptr, 10);
    } else if (a == "--filter") {
      o.filters.push_back(v);
    } else {
      Usage();
    }
  }
  if (o.rounds == 0 || o.megabytes == 0) Usage();
  if (o.libs.empty()) o.libs.emplace_back("new", AACP_PLUGIN_PATH);
  return o;
}

bool Selected(const Options& o, const std::string& name) {
  if (o.filters.empty()) return true;
  return std::any_of(o.filters.begin(), o.filters.end(),
                     [&](const std::string& f) { return name.find(f) != std::string::npos; });
}

// 48 kHz stereo frames of 600 to 800 bytes (about 250 kbit/s).
constexpr AdtsStreamLayout kStream48{3, 2, 600, 800, 0};

int Run(int argc, char** argv) {
  const Options options = Parse(argc, argv);
  std::vector<std::unique_ptr<Lib>> libs;
  for (const auto& [name, path] : options.libs) {
    auto lib = std::make_unique<Lib>();
    lib->name = name;
    // A path, not a name for the loader's search.
    lib->path = path.find('/') == std::string::npos ? "./" + path : path;
    hostkit::LoadFailure failure;
    if (!hostkit::LoadPlugin(lib->path, lib->plugin, failure))
      Fail(hostkit::DescribeLoadFailure(failure, lib->path));
    std::printf("%-6s %s\n", name.c_str(), lib->path.c_str());
    libs.push_back(std::move(lib));
  }

  // The files, made in memory. The large ones come from memory, as a file
  // from the page cache does; the 8 MiB ones stay in the L3 cache.
  AdtsStreamLayout layout = kStream48;
  layout.bytes = options.megabytes << 20;
  const AdtsStream clean = MakeAdtsStream(layout, 1);
  // A stretch of 200 to 1200 random bytes behind one frame in four: about
  // a quarter more bytes, and a quarter of the frames not acceptable.
  const AdtsStream junk = AddJunk(clean, 4, 200, 1200, 2);
  AdtsStream small = MakeAdtsStream({3, 2, 600, 800, kScanLimitFile}, 3);
  small.bytes.resize(kScanLimitFile);
  --small.frames;
  // A frame every 7 bytes that claims 4089 bytes: each window of the scan
  // holds about 585 candidates, none of them acceptable.
  const Bytes headers = MakeHeaderRun(kScanLimitFile, 4089);

  std::vector<Workload> workloads;
  auto deliverRun = [](const Bytes* file) {
    return [file](const Lib& lib) {
      uint64_t bytes = 0;
      const double s = Timed([&] { bytes = Deliver(lib, *file); }, 1);
      if (bytes > file->size() || bytes == 0) Fail(lib.name + ": delivery lost data");
      return s;
    };
  };
  auto scanRun = [](const Bytes* file) {
    return [file](const Lib& lib) {
      const ScanRun r = Scan(lib, *file);
      if (r.duration == 0) Fail(lib.name + ": the scan found nothing");
      return r.seconds;
    };
  };
  auto openRun = [](const Bytes* file, uint32_t repeats, bool mustOpen) {
    return [file, repeats, mustOpen](const Lib& lib) {
      bool opened = true;
      const double s = Timed([&] { opened &= OpenFile(lib, *file); }, repeats);
      if (mustOpen && !opened) Fail(lib.name + ": creation failed");
      return s;
    };
  };
  workloads.push_back({"scan/clean",
                       &clean.bytes,
                       clean.frames,
                       1,
                       {kWalk, kRead, kReadCarry},
                       1.5,
                       scanRun(&clean.bytes)});
  workloads.push_back({"scan/junk",
                       &junk.bytes,
                       junk.frames,
                       1,
                       {kWalk, kRead, kReadCarry},
                       1.5,
                       scanRun(&junk.bytes)});
  workloads.push_back({"deliver/clean",
                       &clean.bytes,
                       clean.frames,
                       1,
                       {kCopy2x, kCopy2xCarry},
                       1.15,
                       deliverRun(&clean.bytes)});
  workloads.push_back({"deliver/junk",
                       &junk.bytes,
                       junk.frames,
                       1,
                       {kCopy2x, kCopy2xCarry},
                       1.5,
                       deliverRun(&junk.bytes)});
  workloads.push_back({"open/8MiB",
                       &small.bytes,
                       small.frames,
                       20,
                       {kWalk, kRead, kReadCarry},
                       1.5,
                       openRun(&small.bytes, 20, true)});
  // No frame at all: the opening fails after its scan. Per "frame" here
  // means per 7-byte header.
  workloads.push_back({"open/headers-8MiB",
                       &headers,
                       headers.size() / 7,
                       1,
                       {kWalk},
                       0,
                       openRun(&headers, 1, false)});
  std::erase_if(workloads, [&](const Workload& w) { return !Selected(options, w.name); });
  for (const Workload& w : workloads)
    std::printf("%-18s %10zu bytes %8" PRIu64 " frames\n", w.name.c_str(), w.file->size(),
                w.frames);

  // One pass of everything first: page faults and lazy binding out of the
  // way.
  for (const Workload& w : workloads) {
    for (const auto& lib : libs) (void)w.run(*lib);
    for (const Baseline& b : w.baselines) Keep(b.pass(*w.file));
  }

  // seconds[w][k]: per round, k = 0 .. libs - 1 for the plug-ins, then the
  // baselines.
  std::vector<std::vector<std::vector<double>>> seconds(workloads.size());
  for (size_t w = 0; w < workloads.size(); ++w)
    seconds[w].resize(libs.size() + workloads[w].baselines.size());
  for (uint32_t round = 0; round < options.rounds; ++round) {
    for (size_t w = 0; w < workloads.size(); ++w) {
      const Workload& work = workloads[w];
      const size_t sides = seconds[w].size();
      for (size_t i = 0; i < sides; ++i) {
        // The order rotates from round to round, so that no side always
        // runs first, right after another workload.
        const size_t k = (i + round) % sides;
        double s = 0;
        if (k < libs.size()) {
          s = work.run(*libs[k]);
        } else {
          const Baseline& b = work.baselines[k - libs.size()];
          s = Timed([&] { Keep(b.pass(*work.file)); }, work.repeats);
        }
        seconds[w][k].push_back(s / work.repeats);
      }
    }
    std::fprintf(stderr, "\rround %u of %u", round + 1, options.rounds);
  }
  std::fprintf(stderr, "\n");

  std::printf(
      "\n%u rounds; CPU time of the thread per frame (ns), median [least - greatest]\n"
      "over the rounds; ratios formed in each round, then the same.\n\n",
      options.rounds);
  std::printf("%-18s %-8s %-24s %-9s %-24s %-22s %s\n", "workload", "plug-in", "ns/frame", "base",
              "base ns/frame", "ratio to base", "target");
  for (size_t w = 0; w < workloads.size(); ++w) {
    const Workload& work = workloads[w];
    const double perFrame = 1e9 / static_cast<double>(work.frames);
    for (size_t k = 0; k < libs.size(); ++k) {
      for (size_t b = 0; b < work.baselines.size(); ++b) {
        const auto& base = seconds[w][libs.size() + b];
        std::vector<double> ratios;
        for (uint32_t r = 0; r < options.rounds; ++r) ratios.push_back(seconds[w][k][r] / base[r]);
        const Spread ratio = SpreadOf(ratios);
        char target[32] = "";
        if (b == 0 && work.target > 0)
          std::snprintf(target, sizeof target, "<= %.2fx %s", work.target,
                        ratio.median <= work.target ? "met" : "MISSED");
        std::printf("%-18s %-8s %-24s %-9s %-24s %-22s %s\n", work.name.c_str(),
                    libs[k]->name.c_str(), FormatTime(SpreadOf(seconds[w][k]), perFrame).c_str(),
                    work.baselines[b].name, FormatTime(SpreadOf(base), perFrame).c_str(),
                    FormatRatio(ratio).c_str(), target);
      }
    }
  }
  if (libs.size() > 1) {
    std::printf("\nBetween the plug-ins, per round (below 1: %s is faster than %s):\n\n",
                libs[1]->name.c_str(), libs[0]->name.c_str());
    for (size_t w = 0; w < workloads.size(); ++w) {
      for (size_t k = 1; k < libs.size(); ++k) {
        std::vector<double> ratios;
        for (uint32_t r = 0; r < options.rounds; ++r)
          ratios.push_back(seconds[w][k][r] / seconds[w][0][r]);
        std::printf("%-18s %s/%s %s\n", workloads[w].name.c_str(), libs[k]->name.c_str(),
                    libs[0]->name.c_str(), FormatRatio(SpreadOf(ratios)).c_str());
      }
    }
  }
  return 0;
}

}  // namespace
}  // namespace aacp::bench

int main(int argc, char** argv) { return aacp::bench::Run(argc, argv); }
