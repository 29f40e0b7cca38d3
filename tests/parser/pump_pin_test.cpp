// The frame pump's calls and results, pinned on streams of the benchmarks'
// kind: whatever is done to make the pump faster, a host that returns full
// counts must see the same stream calls (the number, positions and sizes of
// the reads, the seeks and tells, in order), and every host the same frames,
// timestamps, duration and index. The figures were taken from the pump as it
// stood before its optimisation; a change to them is a change of behaviour.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "parser_fixture.h"

namespace aacp::test {
namespace {

// xorshift64: the same bytes on every platform and standard library.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(0x9E3779B97F4A7C15ull ^ seed) {}
  uint64_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>(Next() >> 32) % n; }
  uint8_t Byte() { return static_cast<uint8_t>(Next() >> 56); }

 private:
  uint64_t state_;
};

void AppendRandom(Bytes& out, uint32_t n, Random& random) {
  for (uint32_t i = 0; i < n; ++i) out.push_back(random.Byte());
}

// One frame with the header of `layout` and random payload bytes: 0xFF and
// now and then a whole sync word inside frames, as in real audio data.
void AppendFrame(Bytes& out, AdtsFrameLayout layout, Random& random) {
  const Bytes frame = AdtsFrame(layout);
  out.insert(out.end(), frame.begin(), frame.begin() + 7);
  AppendRandom(out, layout.frameLength - 7, random);
}

// The benchmarks' streams: 48 kHz frames of 600 to 800 bytes and, with
// junkEvery, 200 to 1200 random bytes behind one frame in junkEvery.
Bytes BenchStream(uint64_t bytes, uint32_t junkEvery, uint64_t seed) {
  Random random(seed);
  AdtsFrameLayout layout;
  layout.samplingIndex = 3;
  Bytes out;
  while (out.size() < bytes) {
    layout.frameLength = 600 + random.Below(201);
    AppendFrame(out, layout, random);
    if (junkEvery != 0 && random.Below(junkEvery) == 0)
      AppendRandom(out, 200 + random.Below(1001), random);
  }
  out.resize(bytes);
  return out;
}

// 7-byte headers back to back, each claiming `claimed` bytes.
Bytes HeaderRun(uint32_t bytes, uint32_t claimed) {
  AdtsFrameLayout layout;
  layout.frameLength = claimed;
  const Bytes frame = AdtsFrame(layout);
  const Bytes header(frame.begin(), frame.begin() + 7);
  Bytes out;
  while (out.size() + 7 <= bytes) out.insert(out.end(), header.begin(), header.end());
  return out;
}

// Damaged data of many kinds in a random order: runs of good frames (some
// with a CRC), random junk, runs of headers claiming frames of about a
// window, headers whose claimed end holds a sync word, zeros, and frames too
// long for the window.
Bytes MixedDamage(uint32_t pieces, uint64_t seed) {
  Random random(seed);
  Bytes out;
  AdtsFrameLayout layout;
  for (uint32_t i = 0; i < pieces; ++i) {
    switch (random.Below(6)) {
      case 0:
      case 1:
        for (uint32_t n = 1 + random.Below(12); n > 0; --n) {
          layout.frameLength = 100 + random.Below(900);
          layout.crc = random.Below(4) == 0;
          AppendFrame(out, layout, random);
        }
        break;
      case 2:
        AppendRandom(out, 1 + random.Below(3000), random);
        break;
      case 3: {
        // One draw per statement: the order in which a call's arguments
        // are evaluated differs between compilers and targets.
        const uint32_t claimed = 4000 + random.Below(96);
        const uint32_t headers = 1 + random.Below(1200);
        const Bytes run = HeaderRun(7 * headers, claimed);
        out.insert(out.end(), run.begin(), run.end());
        break;
      }
      case 4:
        out.insert(out.end(), 1 + random.Below(600), 0);
        break;
      default: {
        // A frame longer than the window, or one that just fits.
        layout.frameLength = 4080 + random.Below(200);
        layout.crc = false;
        AppendFrame(out, layout, random);
        break;
      }
    }
  }
  return out;
}

// Runs of headers a few bytes apart claiming frames of about a window, each
// run with its own spacing (7, or 9 with a CRC), claimed length (some
// landing on a later header's sync word) and interruptions: a real frame,
// zeros, an ID3v2 tag, random bytes, a header claiming 0 bytes.
Bytes HeaderMaze(uint32_t runs, uint64_t seed) {
  Random random(seed);
  Bytes out;
  for (uint32_t r = 0; r < runs; ++r) {
    AdtsFrameLayout layout;
    layout.crc = random.Below(3) == 0;
    const uint32_t spacing = layout.crc ? 9 : 7;
    layout.frameLength = 3980 + random.Below(116);
    const Bytes frame = AdtsFrame(layout);
    const Bytes header(frame.begin(), frame.begin() + spacing);
    for (uint32_t n = 1 + random.Below(1500); n > 0; --n) {
      out.insert(out.end(), header.begin(), header.end());
      if (random.Below(200) != 0) continue;
      switch (random.Below(5)) {
        case 0: {
          AdtsFrameLayout real;
          real.frameLength = 200 + random.Below(600);
          AppendFrame(out, real, random);
          break;
        }
        case 1:
          out.insert(out.end(), 1 + random.Below(40), 0);
          break;
        case 2: {
          const Bytes tag = Id3v2PaddingTag(10 + random.Below(300));
          out.insert(out.end(), tag.begin(), tag.end());
          break;
        }
        case 3:
          AppendRandom(out, 1 + random.Below(50), random);
          break;
        default: {
          AdtsFrameLayout empty;
          empty.frameLength = random.Below(7);
          const Bytes zero = AdtsFrame(empty);
          out.insert(out.end(), zero.begin(), zero.begin() + 7);
          break;
        }
      }
    }
  }
  return out;
}

uint64_t Fnv(uint64_t hash, const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) hash = (hash ^ p[i]) * 0x100000001B3ull;
  return hash;
}

uint64_t Fnv(uint64_t hash, uint64_t value) {
  uint8_t bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
  return Fnv(hash, bytes, 8);
}

constexpr uint64_t kFnvStart = 0xCBF29CE484222325ull;

struct Digest {
  uint64_t reads = 0;
  uint64_t streamCalls = 0;  // hash of every stream callback with its arguments, in order
  uint64_t samples = 0;
  uint64_t delivered = 0;  // hash of the delivered bytes, sample by sample
  uint64_t times = 0;      // hash of the timestamps and durations
  uint64_t duration = 0;   // the track duration
  uint64_t index = 0;      // hash of the exported index blob's body

  bool operator==(const Digest&) const = default;
};

std::string Describe(const Digest& d) {
  char text[256];
  std::snprintf(text, sizeof text,
                "{%" PRIu64 ", 0x%016" PRIX64 "ull, %" PRIu64 ", 0x%016" PRIX64 "ull, 0x%016" PRIX64
                "ull, %" PRIu64 ", 0x%016" PRIX64 "ull}",
                d.reads, d.streamCalls, d.samples, d.delivered, d.times, d.duration, d.index);
  return text;
}

// A whole session: creation, for a large file the deferred scan, delivery
// to the end, two seeks with a sample each, the index export.
Digest SessionDigest(const Bytes& file, uint32_t maxRead = 0) {
  Session s(file);
  s.host.maxRead = maxRead;
  Digest d;
  EXPECT_EQ(s.Create(), ST_OK);
  if (s.parser == nullptr) return d;
  d.duration = s.TrackDuration();
  s.Enable();
  auto add = [&](const Sample& x) {
    ++d.samples;
    d.delivered = Fnv(d.delivered, x.data.data(), x.data.size());
    d.times = Fnv(Fnv(d.times, x.timestamp), x.duration);
  };
  d.delivered = d.times = kFnvStart;
  int32_t last = 0;
  for (const Sample& x : s.Drain(&last)) add(x);
  EXPECT_EQ(last, ST_END_OF_STREAM);
  for (uint64_t time : {d.duration / 3, d.duration / 2 + 123456}) {
    EXPECT_EQ(AACSeek(s.parser, 0, &time), ST_OK);
    const Sample x = s.Next();
    if (x.status == ST_OK) add(x);
  }
  uint32_t size = 0;
  d.index = kFnvStart;
  if (AACExportIndex(s.parser, nullptr, &size) == ST_OK) {
    Bytes blob(size);
    EXPECT_EQ(AACExportIndex(s.parser, blob.data(), &size), ST_OK);
    d.index = Fnv(d.index, blob.data() + 16, blob.size() - 16);  // the reserved bytes aside
  }
  d.reads = s.host.reads;
  d.streamCalls = kFnvStart;
  size_t read = 0;
  for (const std::string& e : s.host.log) {
    const bool isRead = e.rfind("read ", 0) == 0;
    if (!isRead && e.rfind("seek ", 0) != 0 && e != "tell") continue;
    d.streamCalls = Fnv(d.streamCalls, e.data(), e.size());
    if (isRead) d.streamCalls = Fnv(d.streamCalls, s.host.readPositions[read++]);
  }
  return d;
}

void PrintTo(const Digest& d, std::ostream* out) { *out << Describe(d); }

struct PinCase {
  std::string name;
  Bytes file;
  Digest expected;
};

void ExpectPinned(const std::vector<PinCase>& cases, bool calls) {
  for (const PinCase& c : cases) {
    SCOPED_TRACE(c.name);
    Digest d = SessionDigest(c.file);
    if (!calls) d.reads = d.streamCalls = 0;
    EXPECT_EQ(d, c.expected) << "now " << Describe(d);
    // A host that answers short counts gets the same frames.
    Digest shortReads = SessionDigest(c.file, 1000);
    shortReads.reads = shortReads.streamCalls = 0;
    Digest expected = c.expected;
    expected.reads = expected.streamCalls = 0;
    EXPECT_EQ(shortReads, expected) << "with short reads " << Describe(shortReads);
  }
}

TEST(PumpPinTest, BenchmarkStreamsKeepTheirCallsAndFrames) {
  const Bytes clean = BenchStream(2 << 20, 0, 1);
  const Bytes junk = BenchStream(2 << 20, 4, 2);
  // Above the full-scan limit: sampled at opening, scanned on demand.
  const Bytes large = BenchStream(9000000, 4, 3);
  ExpectPinned(
      {
          {"clean",
           clean,
           {1160, 0x056AEED75CB4C79Full, 578, 0x61DB1C007A251D2Dull, 0xD199F05EA3E393D3ull,
            63828336, 0x48B926F58C3A49B3ull}},
          {"junk-laden",
           junk,
           {1278, 0x01DC5ACFDAF48BF8ull, 604, 0xA352CD17B77A00D4ull, 0x103EE219E118A080ull,
            38143404, 0xE2659FD5EA7B5BA5ull}},
          {"large, junk-laden",
           large,
           {5515, 0xB35E5BA53886CD1Full, 2613, 0x51F5FC2804DD77D5ull, 0x41610A0E7E496EB1ull,
            163794774, 0x602202B113C145C8ull}},
          {"clean with an ID3v1 block",
           Concat({clean, Id3v1Block()}),
           {1158, 0x8FC79D5F0014CB93ull, 578, 0x61DB1C007A251D2Dull, 0xD199F05EA3E393D3ull,
            63828336, 0x48B926F58C3A49B3ull}},
          {"clean, zero padded",
           Concat({clean, Bytes(5000, 0)}),
           {1162, 0x8A29D99A79CBBDCCull, 579, 0xFC3AA8923A5FE3F4ull, 0x05C51F54E28ABA70ull,
            63849669, 0x2F54F012C51C3BE2ull}},
      },
      true);
}

// Streams with a stretch of headers every 7 bytes, each claiming a frame of
// about a window: which frames they deliver is pinned, not how they are
// read.
TEST(PumpPinTest, HeaderRunsKeepTheirFrames) {
  const Bytes frames = BenchStream(100000, 0, 4);
  Bytes cut(frames.begin(), frames.begin() + 50000);
  std::vector<PinCase> cases = {
      {"headers between frames",
       Concat({cut, HeaderRun(40000, 4089), frames}),
       {0, 0x0000000000000000ull, 44, 0x10447A0DDCC80B86ull, 0x454D6DD8F25B057Full, 4543929,
        0x411A314166CDF740ull}},
      {"headers at the end",
       Concat({frames, HeaderRun(30000, 4089)}),
       {0, 0x0000000000000000ull, 29, 0x9305CEE1EB995A33ull, 0x59F7565D48FF3947ull, 3029286,
        0x0288EAC5ADA6771Full}},
      // 583 headers on: every header is followed by a sync word.
      {"headers claiming 4081",
       Concat({cut, HeaderRun(40000, 4081), frames}),
       {0, 0x0000000000000000ull, 53, 0x57514601A117C2C9ull, 0x6BB6F748CABEF52Full, 4735926,
        0x03E61F4F79C54F79ull}},
  };
  const Digest mixed[] = {
      {0, 0x0000000000000000ull, 74, 0xFFD56A5C4000B0E2ull, 0x13A60C9ED666F960ull, 7210554,
       0x9B8E879FA61D5CA4ull},
      {0, 0x0000000000000000ull, 78, 0xCB6769BA455860A9ull, 0x11E363FDA0FEF424ull, 7935876,
       0x9C2BF11CA25A3DEBull},
      {0, 0x0000000000000000ull, 78, 0x1C76EBDBAF722109ull, 0x3C8353F4433AFD07ull, 7295886,
       0x12202B78BBB3BC02ull},
      {0, 0x0000000000000000ull, 69, 0x754EB2CA6EEB27C8ull, 0xCBE5739797A1B6B6ull, 6869226,
       0x1D0FBC343940FD00ull},
      {0, 0x0000000000000000ull, 76, 0x79D715B7000F572Cull, 0x791D4188954827E5ull, 7573215,
       0xE80A04F44D931FAAull},
      {0, 0x0000000000000000ull, 79, 0xC5D89B159E7E4078ull, 0x36AC9E482DF590B4ull, 7765212,
       0x0A921BE336420F62ull},
  };
  for (uint64_t seed = 0; seed < std::size(mixed); ++seed) {
    std::string name = "mixed damage ";
    name += std::to_string(seed);
    cases.push_back({name, Concat({cut, MixedDamage(60, seed + 10), frames}), mixed[seed]});
  }
  ExpectPinned(cases, false);
}

TEST(PumpPinTest, HeaderMazesKeepTheirFrames) {
  const Bytes frames = BenchStream(60000, 0, 5);
  const Bytes cut(frames.begin(), frames.begin() + 30000);
  const Digest expected[] = {{0, 0x0000000000000000ull, 31, 0xC7D1203C562114D0ull,
                              0xF5CC514C5C0D7B64ull, 2815956, 0x732DF0FEC337A1B9ull},
                             {0, 0x0000000000000000ull, 33, 0x38A3AB401428B5E5ull,
                              0x534682F8A82BD4E9ull, 2837289, 0x9D96DCE6F2D70CA7ull},
                             {0, 0x0000000000000000ull, 14, 0x265E74B433BBD795ull,
                              0xBC88D65CDC4169D6ull, 981318, 0xABD8BA7C47559766ull},
                             {0, 0x0000000000000000ull, 16, 0x84C30848731F664Dull,
                              0xE93C42069C362127ull, 1045317, 0xE3BBF25412A62C29ull},
                             {0, 0x0000000000000000ull, 30, 0x212AEED374318381ull,
                              0x5CA3F69E15F6AC61ull, 2773290, 0x00F0C7526B06222Full},
                             {0, 0x0000000000000000ull, 29, 0x1051888B2CED6C5Cull,
                              0xC172D4961EC1AA9Cull, 2751957, 0xFCB96D166573AB2Eull},
                             {0, 0x0000000000000000ull, 12, 0x5BE735EACF8B20BBull,
                              0x05BD8D16DCD10F65ull, 959985, 0x6E827A0D38DC0BC5ull},
                             {0, 0x0000000000000000ull, 15, 0xAD4E014F09DFC0E2ull,
                              0xDE82A706DF361429ull, 1002651, 0x5CCA824A7AA42E7Dull},
                             {0, 0x0000000000000000ull, 33, 0x1704F8B019C4AC68ull,
                              0x171D17DA24A41422ull, 2837289, 0xB640E98F4965C534ull},
                             {0, 0x0000000000000000ull, 32, 0x50B19D8484F3C994ull,
                              0x8F65AE865A84FDF5ull, 2837289, 0x92ECE0CA433D778Aull},
                             {0, 0x0000000000000000ull, 12, 0x554E740551739E03ull,
                              0x7B1F492659F5C518ull, 1002651, 0x5CCA824A7AA42E7Dull},
                             {0, 0x0000000000000000ull, 15, 0x23BB6D0189AAACFCull,
                              0xDE82A706DF361429ull, 1002651, 0x5CCA824A7AA42E7Dull},
                             {0, 0x0000000000000000ull, 30, 0x33906A9B73CA626Aull,
                              0x4599316DD45F7D2Cull, 2773290, 0xB2B474CC9D8CC857ull},
                             {0, 0x0000000000000000ull, 31, 0xC86A73C1B0247870ull,
                              0xBDE72C0A794C6B49ull, 2815956, 0x3AB188374301E3D6ull},
                             {0, 0x0000000000000000ull, 14, 0xA32C4FB396F0BB5Cull,
                              0x66AE132896C6C99Eull, 1023984, 0x7F35A79D2E0A8E1Dull},
                             {0, 0x0000000000000000ull, 13, 0x2368869DBC56A52Full,
                              0x9BA96F28199A2176ull, 959985, 0x6E827A0D38DC0BC5ull}};
  std::vector<PinCase> cases;
  for (uint64_t i = 0; i < std::size(expected); ++i) {
    // Some end the audio data, in front of an ID3v1 block or not.
    const Bytes maze = HeaderMaze(3, i + 100);
    const Bytes file = i % 4 == 3   ? Concat({cut, maze})
                       : i % 4 == 2 ? Concat({cut, maze, Id3v1Block()})
                                    : Concat({cut, maze, frames});
    std::string name = "maze ";
    name += std::to_string(i);
    cases.push_back({name, file, expected[i]});
  }
  ExpectPinned(cases, false);
}

}  // namespace
}  // namespace aacp::test
