// Benchmarks of the parser through its public API over an in-memory host,
// each next to a baseline that any parser must at least pay on the same
// bytes, in the same run:
//   memcpy      the stream copied in 4096-byte pieces into one buffer, as
//               the host's read does;
//   copy2x      each piece copied on from that buffer into a second one, as
//               the host's output buffer is filled from the window: the
//               floor for delivery, which must do both;
//   header walk a jump from header to header by frame_length: the floor for
//               the full scan's search;
//   read+walk   the same walk over the stream as it arrives in 4096-byte
//               pieces copied into one window, as any scan through the
//               host's read callback must see it: the floor for the scan
//               through this interface;
//   memchr      a hop from one 0xFF to the next over random junk: the floor
//               for the frame search where no frame is.
// The closing table gives the ratios, which stay meaningful on a shared,
// noisy machine where absolute times do not.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench_host.h"
#include "fixtures.h"
#include "parser/aac_parser.h"

namespace aacp::bench {
namespace {

constexpr uint64_t kLargeStream = 64ull << 20;
constexpr uint64_t kScanLimitFile = AAC_FULL_SCAN_MAX_BYTES;  // the largest file scanned at opening
constexpr uint32_t kPiece = AAC_READ_WINDOW_BYTES;
constexpr uint32_t kId3TagSize = 1u << 20;

struct Fixture {
  const char* name;
  AdtsStream stream;
};

// 48 kHz stereo frames around 700 bytes and 44.1 kHz ones around 370: the
// large streams, which come from memory, and small "hot" ones that stay in
// the core's L2 cache and so show the parser's own work per frame.
constexpr AdtsStreamLayout kStream48{3, 2, 600, 800, 0};
constexpr AdtsStreamLayout kStream44{4, 2, 320, 420, 0};
constexpr uint64_t kHotStream = 256 << 10;

const Fixture& MakeFixture(const char* name, AdtsStreamLayout layout, uint64_t bytes,
                           uint32_t seed) {
  layout.bytes = bytes;
  // Leaked on purpose: the fixtures live as long as the program.
  return *new Fixture{name, MakeAdtsStream(layout, seed)};
}

const Fixture& Stream48() {
  static const Fixture& f = MakeFixture("48k", kStream48, kLargeStream, 1);
  return f;
}

const Fixture& Stream44() {
  static const Fixture& f = MakeFixture("44k", kStream44, kLargeStream, 2);
  return f;
}

// Exactly 8388608 bytes of 48 kHz frames, the last one cut short: the
// largest file that is scanned at opening.
const Fixture& OpenFile() {
  static const Fixture& f = []() -> const Fixture& {
    auto* s = new Fixture{"8MiB", MakeAdtsStream({3, 2, 600, 800, kScanLimitFile}, 3)};
    s->stream.bytes.resize(kScanLimitFile);
    --s->stream.frames;
    return *s;
  }();
  return f;
}

// A 1 MiB ID3v2.3 tag (2000 text frames and a cover) in front of a few
// frames of audio.
const Bytes& Id3File() {
  static const Bytes f = [] {
    Bytes b = MakeId3Tag(kId3TagSize, 2000);
    const Bytes audio = MakeAdtsStream({3, 2, 600, 800, 16384}, 4).bytes;
    b.insert(b.end(), audio.begin(), audio.end());
    return b;
  }();
  return f;
}

void SetFrameCounters(benchmark::State& state, uint64_t bytes, uint64_t frames) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  // Seconds per frame, shown with its SI prefix (e.g. "150ns").
  state.counters["per_frame"] = benchmark::Counter(
      static_cast<double>(frames),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// ---- Baselines --------------------------------------------------------------

// One pass of each baseline over the whole file.

void MemcpyPass(const Bytes& file) {
  alignas(64) uint8_t window[kPiece];
  for (size_t at = 0; at < file.size(); at += kPiece) {
    std::memcpy(window, file.data() + at, std::min<size_t>(kPiece, file.size() - at));
    benchmark::DoNotOptimize(window);
  }
}

// The two copies that delivery cannot avoid: the host's read into the
// window, then the window into the host's buffer. Both buffers stay in the
// L1 cache, so the second copy is the cheap one; how cheap depends on the
// processor, which is why it is measured rather than assumed.
void CopyTwicePass(const Bytes& file) {
  alignas(64) uint8_t window[kPiece];
  alignas(64) uint8_t output[kPiece];
  for (size_t at = 0; at < file.size(); at += kPiece) {
    const size_t n = std::min<size_t>(kPiece, file.size() - at);
    std::memcpy(window, file.data() + at, n);
    benchmark::DoNotOptimize(window);
    std::memcpy(output, window, n);
    benchmark::DoNotOptimize(output);
  }
}

// The bare walk: sync word check and frame_length, nothing else.
void WalkPass(const Bytes& file) {
  const uint8_t* data = file.data();
  const uint64_t size = file.size();
  uint64_t at = 0;
  uint64_t count = 0;
  while (at + 7 <= size) {
    const uint8_t* p = data + at;
    if (p[0] != 0xFF || p[1] < 0xF0) break;
    const uint32_t length = ((p[3] & 3u) << 11) | (uint32_t{p[4]} << 3) | (p[5] >> 5);
    if (length < 7) break;
    at += length;
    ++count;
  }
  benchmark::DoNotOptimize(count);
}

// The walk over the stream in 4096-byte pieces copied into one window, the
// way the bytes reach a parser through the host's read. A header cut by the
// end of a piece is read where it lies in the file; that costs a bound
// nothing.
void ReadWalkPass(const Bytes& file) {
  alignas(64) uint8_t window[kPiece];
  const uint8_t* data = file.data();
  const uint64_t size = file.size();
  uint64_t next = 0;
  uint64_t count = 0;
  for (uint64_t at = 0; at < size; at += kPiece) {
    const uint64_t n = std::min<uint64_t>(kPiece, size - at);
    std::memcpy(window, data + at, n);
    while (next + 7 <= at + n && next + 7 <= size) {
      const uint8_t* p = next >= at ? window + (next - at) : data + next;
      if (p[0] != 0xFF || p[1] < 0xF0) {
        next = size;
        break;
      }
      const uint32_t length = ((p[3] & 3u) << 11) | (uint32_t{p[4]} << 3) | (p[5] >> 5);
      if (length < 7) {
        next = size;
        break;
      }
      next += length;
      ++count;
    }
    benchmark::DoNotOptimize(window);
  }
  benchmark::DoNotOptimize(count);
}

struct Baseline {
  const char* name;
  void (*pass)(const Bytes&);
};

constexpr Baseline kMemcpy{"memcpy4k", MemcpyPass};
constexpr Baseline kCopyTwice{"copy2x", CopyTwicePass};
constexpr Baseline kWalk{"walk", WalkPass};
constexpr Baseline kReadWalk{"read+walk", ReadWalkPass};

void TimeBaseline(benchmark::State& state, const Baseline& baseline, const Bytes& file,
                  uint64_t frames) {
  for (auto _ : state) baseline.pass(file);
  SetFrameCounters(state, file.size(), frames);
}

// ---- The parser -------------------------------------------------------------

// Pulls every sample; the bytes delivered.
uint64_t Drain(AacParser* parser) {
  uint64_t bytes = 0;
  uint32_t track, size, flags;
  uint8_t* buffer;
  void* privateValue;
  uint64_t timestamp, duration;
  while (AACGetFileNextSample(parser, &track, &buffer, &privateValue, &size, &timestamp, &duration,
                              &flags) == ST_OK)
    bytes += size;
  return bytes;
}

// Every frame, the last one perhaps excepted, must have come through.
bool DeliveredAll(uint64_t bytes, const Bytes& file) {
  return bytes <= file.size() && bytes + kStream48.maxLength >= file.size();
}

// A large file: creation (three sampled blocks), delivery to the end,
// deletion, as a player opens and plays it.
void Deliver(benchmark::State& state, const Fixture& f) {
  const Bytes& file = f.stream.bytes;
  BenchHost host(file);
  for (auto _ : state) {
    AacParser* parser = host.Create(AACCreateParser);
    if (parser == nullptr) {
      state.SkipWithError("creation failed");
      return;
    }
    (void)AACEnableTrack(parser, 0, 1);
    const uint64_t bytes = Drain(parser);
    (void)AACDeleteParser(parser);
    if (!DeliveredAll(bytes, file)) {
      state.SkipWithError("delivery lost data");
      return;
    }
  }
  SetFrameCounters(state, file.size(), f.stream.frames);
}

// A small file, whose creation scans it whole: delivery alone, from a seek
// to the start.
void Redeliver(benchmark::State& state, const Fixture& f) {
  const Bytes& file = f.stream.bytes;
  BenchHost host(file);
  AacParser* parser = host.Create(AACCreateParser);
  if (parser == nullptr) {
    state.SkipWithError("creation failed");
    return;
  }
  (void)AACEnableTrack(parser, 0, 1);
  for (auto _ : state) {
    uint64_t start = 0;
    (void)AACSeek(parser, 0, &start);
    if (!DeliveredAll(Drain(parser), file)) {
      state.SkipWithError("delivery lost data");
      break;
    }
  }
  (void)AACDeleteParser(parser);
  SetFrameCounters(state, file.size(), f.stream.frames);
}

void OpenAndDelete(benchmark::State& state, const Bytes& file, uint64_t frames) {
  BenchHost host(file);
  for (auto _ : state) {
    AacParser* parser = host.Create(AACCreateParser);
    if (parser == nullptr) {
      state.SkipWithError("creation failed");
      return;
    }
    (void)AACDeleteParser(parser);
  }
  if (frames != 0)
    SetFrameCounters(state, file.size(), frames);
  else
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
}

void DeferredScan(benchmark::State& state, const Fixture& f) {
  const Bytes& file = f.stream.bytes;
  BenchHost host(file);
  uint64_t indexBytes = 0;
  uint64_t indexBlocks = 0;
  uint64_t duration = 0;
  for (auto _ : state) {
    state.PauseTiming();
    AacParser* parser = host.Create(AACCreateParser);
    if (parser == nullptr) {
      state.SkipWithError("creation failed");
      return;
    }
    const uint64_t before = host.liveBytes;
    const uint64_t blocksBefore = host.allocations;
    state.ResumeTiming();
    (void)AACGetTrackDuration(parser, 0, &duration);
    state.PauseTiming();
    indexBytes = host.liveBytes - before;
    indexBlocks = host.allocations - blocksBefore;
    (void)AACDeleteParser(parser);
    state.ResumeTiming();
  }
  SetFrameCounters(state, file.size(), f.stream.frames);
  const double minutes = static_cast<double>(duration) / 60e6;
  // What the scan added to the index: 480 bytes per minute plus the hour
  // blocks, one allocation each.
  state.counters["index B/min"] = static_cast<double>(indexBytes) / minutes;
  state.counters["index blocks"] = static_cast<double>(indexBlocks);
}

// Random seeks over the whole duration, with the complete index or (before
// any scan) by proportion.
void seek(benchmark::State& state, bool indexed) {
  const Bytes& file = Stream48().stream.bytes;
  BenchHost host(file);
  AacParser* parser = host.Create(AACCreateParser);
  if (parser == nullptr) {
    state.SkipWithError("creation failed");
    return;
  }
  uint64_t duration = 0;
  if (indexed)
    (void)AACGetTrackDuration(parser, 0, &duration);
  else
    (void)AACGetMovieDuration(parser, &duration);

  std::mt19937_64 random(5);
  std::vector<uint64_t> times(4096);
  for (uint64_t& t : times) t = random() % duration;
  size_t i = 0;
  for (auto _ : state) {
    uint64_t time = times[i++ & (times.size() - 1)];
    if (AACSeek(parser, 0, &time) != ST_OK) {
      state.SkipWithError("seek failed");
      break;
    }
    benchmark::DoNotOptimize(time);
  }
  (void)AACDeleteParser(parser);
}

// ---- Paired runs -------------------------------------------------------------

// On a shared machine the memory bandwidth left to one core changes from
// second to second, so a parser and a baseline timed minutes apart can be
// 2x off in either direction. A paired run times the baselines and the
// parser back to back in every iteration, and reports the median of the
// per-iteration ratios: both sides of each ratio saw the same load.

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The parser's side of a pair: the seconds its measured part took, or a
// negative value when it failed.
double TimedDeliver(BenchHost& host, const Bytes& file) {
  const Clock::time_point start = Clock::now();
  AacParser* parser = host.Create(AACCreateParser);
  if (parser == nullptr) return -1;
  (void)AACEnableTrack(parser, 0, 1);
  const uint64_t bytes = Drain(parser);
  (void)AACDeleteParser(parser);
  const double elapsed = SecondsSince(start);
  return DeliveredAll(bytes, file) ? elapsed : -1;
}

double TimedOpen(BenchHost& host, const Bytes&) {
  const Clock::time_point start = Clock::now();
  AacParser* parser = host.Create(AACCreateParser);
  if (parser == nullptr) return -1;
  (void)AACDeleteParser(parser);
  return SecondsSince(start);
}

double TimedScan(BenchHost& host, const Bytes&) {
  AacParser* parser = host.Create(AACCreateParser);
  if (parser == nullptr) return -1;
  uint64_t duration = 0;
  const Clock::time_point start = Clock::now();
  (void)AACGetTrackDuration(parser, 0, &duration);
  const double elapsed = SecondsSince(start);
  (void)AACDeleteParser(parser);
  return elapsed;
}

void Paired(benchmark::State& state, const Bytes& file, double (*parser)(BenchHost&, const Bytes&),
            std::vector<Baseline> baselines) {
  BenchHost host(file);
  std::vector<std::vector<double>> ratios(baselines.size());
  for (auto _ : state) {
    std::vector<double> base(baselines.size());
    for (size_t i = 0; i < baselines.size(); ++i) {
      const Clock::time_point start = Clock::now();
      baselines[i].pass(file);
      base[i] = SecondsSince(start);
    }
    const double elapsed = parser(host, file);
    if (elapsed < 0) {
      state.SkipWithError("the parser failed");
      return;
    }
    state.SetIterationTime(elapsed);
    for (size_t i = 0; i < baselines.size(); ++i) ratios[i].push_back(elapsed / base[i]);
  }
  for (size_t i = 0; i < baselines.size(); ++i) {
    std::vector<double>& r = ratios[i];
    std::nth_element(r.begin(), r.begin() + r.size() / 2, r.end());
    state.counters[std::string("x") + baselines[i].name] = r[r.size() / 2];
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
}

// ---- The frame search on junk ------------------------------------------------

// Random bytes hold an 0xFF in every 256 and a candidate syncword in every
// 4096 or so, and (almost) never an acceptable frame: the search must pass
// over them at nearly the speed of memchr.
const Bytes& JunkBytes() {
  static const Bytes b = [] {
    Bytes out(1u << 20);
    std::mt19937 random(6);
    for (uint8_t& v : out) v = static_cast<uint8_t>(random());
    return out;
  }();
  return b;
}

// ParserADTS over every 4096-byte window of the junk, as delivery would see
// a damaged stretch of a file.
void SearchJunk(benchmark::State& state) {
  const Bytes& junk = JunkBytes();
  for (auto _ : state) {
    uint32_t found = 0;
    for (size_t at = 0; at < junk.size(); at += kPiece) {
      AacStreamInfo info;
      ParserADTS(&info, junk.data() + at, kPiece);
      found += info.notFound == 0;
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * junk.size()));
}

// The floor: memchr from one 0xFF to the next over the same windows.
void MemchrJunk(benchmark::State& state) {
  const Bytes& junk = JunkBytes();
  for (auto _ : state) {
    uint64_t hits = 0;
    for (size_t at = 0; at < junk.size(); at += kPiece) {
      const uint8_t* p = junk.data() + at;
      const uint8_t* end = p + kPiece;
      while ((p = static_cast<const uint8_t*>(std::memchr(p, 0xFF, end - p))) != nullptr) {
        ++hits;
        ++p;
      }
    }
    benchmark::DoNotOptimize(hits);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * junk.size()));
}

// ---- The closing table ------------------------------------------------------

// Keeps the best time per iteration of every benchmark (the least disturbed
// repetition) and prints the ratios to the baselines at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // Single runs, or the "min" aggregate when only aggregates are shown.
      if (run.error_occurred) continue;
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "min") continue;
      const double seconds =
          run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      auto [it, fresh] = best_.emplace(run.run_name.function_name, seconds);
      if (!fresh) it->second = std::min(it->second, seconds);
      for (const auto& [counter, value] : run.counters) {
        if (counter[0] != 'x') continue;
        const std::string key = run.run_name.function_name + " " + counter;
        auto [r, first] = ratio_.emplace(key, value.value);
        if (!first) r->second = std::min(r->second, value.value);
      }
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf(
        "\nBest of the repetitions; each ratio = parser / that baseline on the same bytes.\n");
    std::printf("%-16s %11s %11s %7s %11s %7s %11s %7s %11s %7s  %s\n", "benchmark", "parser",
                "memcpy4k", "ratio", "copy2x", "ratio", "walk", "ratio", "read+walk", "ratio",
                "target");
    Row("deliver/48k", "48k", "<= 2x memcpy4k");
    Row("deliver/44k", "44k", "<= 2x memcpy4k");
    Row("deliver/hot-48k", "hot-48k", "");
    Row("deliver/hot-44k", "hot-44k", "");
    Row("open/8MiB", "8MiB", "<= 2x walk");
    Row("open/hot-48k", "hot-48k", "");
    Row("open/hot-44k", "hot-44k", "");
    Row("scan/48k", "48k", "<= 2x walk");
    Row("scan/44k", "44k", "<= 2x walk");
    for (const char* s : {"seek/indexed", "seek/proportional"}) {
      if (auto it = best_.find(s); it != best_.end())
        std::printf("%-16s %8.1f ns %79s  %s\n", s, it->second * 1e9, "", "< 50 ns");
    }
    if (auto p = best_.find("search/junk"), b = best_.find("memchr/junk");
        p != best_.end() && b != best_.end())
      std::printf("%-16s %8.0f us %8.0f us (memchr) %6.2fx\n", "search/junk", p->second * 1e6,
                  b->second * 1e6, p->second / b->second);
    if (auto it = best_.find("open/id3-1MiB"); it != best_.end())
      std::printf("%-16s %8.1f us\n", "open/id3-1MiB", it->second * 1e6);
    std::printf(
        "\nPaired: baselines and parser back to back in each iteration; median of\n"
        "the per-iteration ratios (the least of the repetitions).\n");
    std::printf("%-24s %10s %10s %10s %10s  %s\n", "benchmark", "xmemcpy4k", "xcopy2x", "xwalk",
                "xread+walk", "target");
    PairedRow("paired/deliver/48k", "<= 2x memcpy4k");
    PairedRow("paired/deliver/44k", "<= 2x memcpy4k");
    PairedRow("paired/open/8MiB", "<= 2x walk");
    PairedRow("paired/scan/48k", "<= 2x walk");
    PairedRow("paired/scan/44k", "<= 2x walk");
    std::printf("sizeof(AacParser) = %zu bytes\n", sizeof(AacParser));
    std::fflush(stdout);
  }

 private:
  void Row(const std::string& parser, const std::string& data, const char* target) {
    auto p = best_.find(parser);
    if (p == best_.end()) return;
    std::printf("%-16s %8.0f us", parser.c_str(), p->second * 1e6);
    for (const char* baseline : {"memcpy4k/", "copy2x/", "walk/", "read+walk/"}) {
      auto b = best_.find(baseline + data);
      if (b == best_.end()) {
        std::printf(" %11s %7s", "", "");
        continue;
      }
      std::printf(" %8.0f us %6.2fx", b->second * 1e6, p->second / b->second);
    }
    std::printf("  %s\n", target);
  }

  void PairedRow(const std::string& name, const char* target) {
    if (best_.find(name) == best_.end()) return;
    std::printf("%-24s", name.c_str());
    for (const char* baseline : {"xmemcpy4k", "xcopy2x", "xwalk", "xread+walk"}) {
      auto r = ratio_.find(name + " " + baseline);
      if (r == ratio_.end())
        std::printf(" %10s", "");
      else
        std::printf(" %9.2fx", r->second);
    }
    std::printf("  %s\n", target);
  }

  std::map<std::string, double> best_;
  std::map<std::string, double> ratio_;  // "benchmark xbaseline" -> paired ratio
};

double Minimum(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

// Registers one benchmark. Over repetitions the best one is the one least
// disturbed by other work on the machine: the closing table uses it.
template <typename Fn>
void Add(const std::string& name, Fn fn, benchmark::TimeUnit unit = benchmark::kMillisecond) {
  benchmark::RegisterBenchmark(name.c_str(), fn)->Unit(unit)->ComputeStatistics("min", Minimum);
}

// Every baseline on the fixture; copy2x only where delivery runs.
constexpr std::array kAllBaselines{kMemcpy, kCopyTwice, kWalk, kReadWalk};
constexpr std::array kScanBaselines{kMemcpy, kWalk, kReadWalk};

template <size_t N>
void RegisterBaselines(const Fixture& f, const std::array<Baseline, N>& baselines) {
  for (const Baseline& b : baselines) {
    Add(std::string(b.name) + "/" + f.name,
        [&f, &b](benchmark::State& st) { TimeBaseline(st, b, f.stream.bytes, f.stream.frames); });
  }
}

void RegisterAll() {
  for (const Fixture* f : {&Stream48(), &Stream44()}) {
    const std::string s = f->name;
    RegisterBaselines(*f, kAllBaselines);
    Add("deliver/" + s, [f](benchmark::State& st) { Deliver(st, *f); });
    Add("scan/" + s, [f](benchmark::State& st) { DeferredScan(st, *f); });
  }
  const Fixture& small = OpenFile();
  RegisterBaselines(small, kScanBaselines);
  Add("open/8MiB", [&small](benchmark::State& st) {
    OpenAndDelete(st, small.stream.bytes, small.stream.frames);
  });

  for (const Fixture* f : {&MakeFixture("hot-48k", kStream48, kHotStream, 4),
                           &MakeFixture("hot-44k", kStream44, kHotStream, 5)}) {
    const std::string s = f->name;
    RegisterBaselines(*f, kAllBaselines);
    Add(
        "deliver/" + s, [f](benchmark::State& st) { Redeliver(st, *f); }, benchmark::kMicrosecond);
    Add(
        "open/" + s,
        [f](benchmark::State& st) { OpenAndDelete(st, f->stream.bytes, f->stream.frames); },
        benchmark::kMicrosecond);
  }

  Add(
      "seek/indexed", [](benchmark::State& st) { seek(st, true); }, benchmark::kNanosecond);
  Add(
      "seek/proportional", [](benchmark::State& st) { seek(st, false); }, benchmark::kNanosecond);
  Add(
      "open/id3-1MiB", [](benchmark::State& st) { OpenAndDelete(st, Id3File(), 0); },
      benchmark::kMicrosecond);
  for (const Fixture* f : {&Stream48(), &Stream44()}) {
    const std::string s = f->name;
    const Bytes& bytes = f->stream.bytes;
    benchmark::RegisterBenchmark(("paired/deliver/" + s).c_str(),
                                 [&bytes](benchmark::State& st) {
                                   Paired(st, bytes, TimedDeliver, {kMemcpy, kCopyTwice});
                                 })
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->ComputeStatistics("min", Minimum);
    benchmark::RegisterBenchmark(("paired/scan/" + s).c_str(),
                                 [&bytes](benchmark::State& st) {
                                   Paired(st, bytes, TimedScan, {kMemcpy, kWalk, kReadWalk});
                                 })
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->ComputeStatistics("min", Minimum);
  }
  benchmark::RegisterBenchmark(
      "paired/open/8MiB",
      [&small](benchmark::State& st) {
        Paired(st, small.stream.bytes, TimedOpen, {kMemcpy, kWalk, kReadWalk});
      })
      ->Unit(benchmark::kMillisecond)
      ->UseManualTime()
      ->ComputeStatistics("min", Minimum);
  Add("memchr/junk", MemchrJunk, benchmark::kMicrosecond);
  Add("search/junk", SearchJunk, benchmark::kMicrosecond);
}

}  // namespace
}  // namespace aacp::bench

int main(int argc, char** argv) {
  aacp::bench::RegisterAll();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  aacp::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
