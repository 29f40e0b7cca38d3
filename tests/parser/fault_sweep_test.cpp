// Fault-injection sweeps: a whole host session (open, every query, delivery
// to the end, seeks, track duration, index export and import, deletion) over
// each fixture, failing the Nth allocation for every N the session reaches,
// and likewise the Nth read. Each run must return only the statuses the
// fault allows, leave no block behind and give every buffer back. A read
// that answers more bytes than it was asked must give exactly the session
// of a read that fails there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "fuzz/fixtures.h"
#include "fuzz/plugin_session.h"
#include "parser/aac_parser.h"
#include "support/test_host.h"

namespace aacp::robust {
namespace {

using test::TestHost;

constexpr uint64_t kSeekTimes[] = {0, 300000, 1700000, UINT64_C(1) << 40, UINT64_MAX};

struct SweepCase {
  Fixture fixture;
  bool leadingTag;  // an ID3v2 tag precedes the audio data
};

std::vector<SweepCase> SweepCases() {
  std::vector<SweepCase> cases;
  for (Fixture& f : SmallFixtures()) {
    const bool tagged =
        f.file.size() >= 3 && f.file[0] == 'I' && f.file[1] == 'D' && f.file[2] == '3';
    cases.push_back({std::move(f), tagged});
  }
  return cases;
}

// The statuses creation may return when the given fault hits it. A failed
// read of the tag header leaves the audio data taken to start at offset 0,
// where a leading tag is neither ADTS nor ADIF. A failed allocation never
// does: the tag is skipped by its header's size whatever cannot be
// allocated.
std::vector<int32_t> AllowedCreate(Fault fault, bool leadingTag) {
  std::vector<int32_t> allowed = {ST_OK};
  if (fault == Fault::kAlloc) allowed.push_back(ST_NO_MEMORY);
  if (fault == Fault::kRead) allowed.push_back(ST_IO_ERROR);
  if (fault == Fault::kRead && leadingTag) allowed.push_back(ST_ERROR);
  return allowed;
}

struct RunOutcome {
  SessionResult result;
  uint64_t allocations = 0;
  uint64_t reads = 0;
};

// One session with allocation or read number `n` failing (0: no fault). With
// a `longExcess`, the read answers that many bytes more than it was asked
// instead of failing.
RunOutcome RunOnce(const SweepCase& c, Fault fault, uint64_t n, uint64_t maxDeliveries,
                   bool partialDelivery, uint32_t longExcess = 0) {
  TestHost host(c.fixture.file);
  host.keepLog = false;
  if (fault == Fault::kAlloc) host.failAllocAt = n;
  if (fault == Fault::kRead && longExcess == 0) host.failReadAt = n;
  if (fault == Fault::kRead && longExcess != 0) {
    host.longReadAt = n;
    host.longReadExcess = longExcess;
  }
  SessionOptions options;
  options.fault = fault;
  options.seekTimes = kSeekTimes;
  options.maxDeliveries = maxDeliveries;
  options.partialDelivery = partialDelivery;
  const std::string where = c.fixture.name +
                            (fault == Fault::kAlloc  ? " allocation "
                             : longExcess != 0       ? " long read "
                             : fault == Fault::kRead ? " read "
                                                     : " no fault ") +
                            std::to_string(n);
  RunOutcome out;
  out.result =
      RunSession(host, options, [&](const char* what) { ADD_FAILURE() << where << ": " << what; });
  const std::vector<int32_t> allowed = AllowedCreate(fault, c.leadingTag);
  EXPECT_NE(std::find(allowed.begin(), allowed.end(), out.result.createStatus), allowed.end())
      << where << ": creation returned " << out.result.createStatus;
  EXPECT_EQ(host.liveBlocks(), 0u) << where << ": blocks left";
  EXPECT_FALSE(host.badFree) << where;
  EXPECT_TRUE(host.delivered.empty()) << where << ": a buffer neither delivered nor released";
  out.allocations = host.allocations;
  out.reads = host.reads;
  return out;
}

struct SweepPoints {
  uint64_t allocations = 0;
  uint64_t reads = 0;
  uint64_t Total() const { return allocations + reads; }
};

// Fails every allocation number, then every read number, that a fault-free
// session makes (a fault can only shorten a session), and returns how many
// fault points were hit.
// Reads from number `longReadsSampledFrom` on get the over-long answer only
// one in 64 times.
SweepPoints Sweep(const SweepCase& c, uint64_t maxDeliveries, bool partialDelivery,
                  uint64_t longReadsSampledFrom = UINT64_MAX) {
  const RunOutcome clean = RunOnce(c, Fault::kNone, 0, maxDeliveries, partialDelivery);
  EXPECT_EQ(clean.result.createStatus, ST_OK) << c.fixture.name;
  EXPECT_GT(clean.result.samples, 0u) << c.fixture.name;
  SweepPoints points;
  for (uint64_t n = 1;; ++n) {
    const RunOutcome run = RunOnce(c, Fault::kAlloc, n, maxDeliveries, partialDelivery);
    if (run.allocations < n) break;
    ++points.allocations;
    if (::testing::Test::HasFailure()) return points;
  }
  // Over-long answers: one more byte, a window more, and INT32_MAX.
  constexpr uint32_t kExcess[] = {1, 4096, UINT32_MAX};
  for (uint64_t n = 1;; ++n) {
    const RunOutcome run = RunOnce(c, Fault::kRead, n, maxDeliveries, partialDelivery);
    if (run.reads < n) break;
    ++points.reads;
    if (n >= longReadsSampledFrom && n % 64 != 0) continue;
    const uint32_t excess = kExcess[n % 3];
    const RunOutcome answered = RunOnce(c, Fault::kRead, n, maxDeliveries, partialDelivery, excess);
    const SessionResult& a = answered.result;
    const SessionResult& b = run.result;
    EXPECT_TRUE(a.createStatus == b.createStatus && a.samples == b.samples &&
                a.deliveredBytes == b.deliveredBytes && a.deliveredHash == b.deliveredHash &&
                a.trackDuration == b.trackDuration && a.blob == b.blob &&
                a.importStatus == b.importStatus)
        << c.fixture.name << ": read " << n << " answering "
        << (excess == UINT32_MAX ? "INT32_MAX" : std::to_string(excess) + " bytes more than asked")
        << " is not the session of a failed read";
    if (::testing::Test::HasFailure()) return points;
  }
  std::printf("fault points %-16s %4llu allocations %5llu reads (of %llu)\n",
              c.fixture.name.c_str(), static_cast<unsigned long long>(points.allocations),
              static_cast<unsigned long long>(points.reads),
              static_cast<unsigned long long>(clean.reads));
  return points;
}

TEST(FaultSweep, SmallFixturesSurviveEveryAllocationAndReadFailure) {
  uint64_t total = 0;
  for (const SweepCase& c : SweepCases()) {
    SCOPED_TRACE(c.fixture.name);
    total += Sweep(c, c.fixture.file.size() + 64, false).Total();
    if (HasFailure()) break;
  }
  std::printf("fault points small total     %llu\n", static_cast<unsigned long long>(total));
  RecordProperty("fault_points", std::to_string(total));
}

TEST(FaultSweep, OversizedTagSurvivesEveryAllocationAndReadFailure) {
  const SweepCase c{OversizedTagFixture(), true};
  ASSERT_GT(c.fixture.file.size(), kId3v2MaxBuffered);
  RecordProperty("fault_points",
                 std::to_string(Sweep(c, c.fixture.file.size() + 64, false).Total()));
}

TEST(FaultSweep, LargeFileSurvivesEveryAllocationAndReadFailure) {
  const SweepCase c{LargeFixture(), true};
  ASSERT_GT(c.fixture.file.size(), kFullScanLimit);
  // Delivery of the first windows is enough; the deferred scan reads the
  // whole file, window after window the same way, so that a sample of its
  // reads answering too many bytes stands for all of them.
  RecordProperty("fault_points", std::to_string(Sweep(c, 24, true, 64).Total()));
}

}  // namespace
}  // namespace aacp::robust
