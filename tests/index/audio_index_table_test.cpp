/*
 * Checks a table that maps each second to a 64-bit offset and can be written to and rebuilt from a
 * flat little-endian body. Offsets go in one second at a time through AudioIndexTableAddItem or
 * all at once through AudioIndexTableImport, and come back through AudioIndexTableGetItem and
 * AudioIndexTableExport. MakeBody builds the expected bytes from a position alone, so an export is
 * compared with something the table had no part in. Allocations run through a TestHost, whose
 * counters show how many blocks were taken and whether all were returned. An import needs a table
 * without entries, so tests that import start from a new one.
 */
#include "index/audio_index_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/bytes.h"
#include "support/test_host.h"

namespace aacp::test {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kFullEntries = kIndexMaxHours * 3600;

// The body is a 36-byte header followed by whole minute blocks of 60 entries of 8 bytes, so one
// block gives 36 + 480 = 516 bytes and two give 996.
constexpr uint32_t BodySize(uint32_t blocks) {
  return kIndexBodyHeaderSize + kIndexMinuteBlockSize * blocks;
}

// Distinct per second and using the upper 32 bits, so byte order and
// misplaced entries both show.
constexpr uint64_t OffsetOf(uint32_t second) {
  // The arithmetic is done in 64 bits: second 1 gives 1000 + 417 + 8589934592 = 8589936009, and
  // the last second of a full table still stays below 2 to the 55th.
  return 1000 + 417ull * second + (uint64_t{second} << 33);
}

// A serialized body with the given header, `blocks` minute blocks (by default
// the count the header implies) and OffsetOf entries up to the last second.
Bytes MakeBody(uint32_t hour, uint32_t minute, uint32_t second, uint32_t blocks = 0) {
  // Zero stands for "derive the count", so a body without blocks cannot be asked for here; the
  // header-only case is built by hand. Hour 1, minute 2 gives 60 + 2 + 1 = 63 blocks.
  if (blocks == 0) blocks = 60 * hour + minute + 1;
  // Entries after the last second keep this 0xFF filling, which is what an export holds there too.
  Bytes body(BodySize(blocks), 0xFF);
  std::memset(body.data(), 0, kIndexBodyHeaderSize);
  WriteLe32(body.data(), hour);
  WriteLe32(body.data() + 4, minute);
  WriteLe32(body.data() + 8, second);
  // The sum is 64 bits wide because a test passes 0xFFFFFFFF as the second: with hour 1023 and
  // minute 59, 32 bits would wrap it to 3686339.
  const uint64_t last = 3600ull * hour + 60ull * minute + second;
  // The second bound keeps the writes inside the body when the header claims more than the blocks
  // hold, as in MakeBody(0, 2, 0, 2), where the last second is 120 but there is room for 0 to 119.
  for (uint64_t s = 0; s <= last && s < 60ull * blocks; ++s) {
    WriteLe64(body.data() + kIndexBodyHeaderSize + 8 * s, OffsetOf(static_cast<uint32_t>(s)));
  }
  return body;
}

// Owns the host and the tables made on it. A test that calls AudioIndexTableCreate itself must add
// the table to tables_, or TearDown finds its blocks still live.
class IndexTableTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // The tables go first, since the block count can reach zero only after they have returned
    // their memory.
    for (AudioIndexTable* t : tables_) EXPECT_EQ(AudioIndexTableDestroy(t), ST_OK);
    EXPECT_EQ(host_.liveBlocks(), 0u);
    EXPECT_FALSE(host_.badFree);
  }

  AudioIndexTable* NewTable() {
    AudioIndexTable* table = nullptr;
    EXPECT_EQ(AudioIndexTableCreate(&table, host_.memoryOps()), ST_OK);
    tables_.push_back(table);
    return table;
  }

  // ASSERT_EQ needs a function returning void. A failed add ends Fill alone, not the test that
  // called it.
  static void Fill(AudioIndexTable* table, uint32_t count) {
    for (uint32_t s = 0; s < count; ++s)
      ASSERT_EQ(AudioIndexTableAddItem(table, OffsetOf(s)), ST_OK);
  }

  // Exports in two calls: a null buffer asks for the size, then the body is written.
  static Bytes Export(const AudioIndexTable* table) {
    uint32_t size = 0;
    EXPECT_EQ(AudioIndexTableExport(table, nullptr, &size), ST_OK);
    // The filling differs from the 0x00 and 0xFF bytes a body is padded with, so a byte the export
    // skips shows up in the comparison.
    Bytes body(size, 0xA5);
    uint32_t again = 0;
    EXPECT_EQ(AudioIndexTableExport(table, body.data(), &again), ST_OK);
    EXPECT_EQ(again, size);
    return body;
  }

  // A second past the last entry is a successful lookup that yields INDEX_NO_ENTRY, so ST_OK is
  // the default even where no offset is expected.
  static uint64_t Get(const AudioIndexTable* table, uint32_t second, int32_t expect = ST_OK) {
    uint64_t offset = 0;
    EXPECT_EQ(AudioIndexTableGetItem(table, second, &offset), expect) << "second " << second;
    return offset;
  }

  TestHost host_;
  std::vector<AudioIndexTable*> tables_;
};

TEST_F(IndexTableTest, CreateRefusesMissingArgumentsAndReportsNoMemory) {
  MemoryOps noMalloc = *host_.memoryOps();
  noMalloc.malloc = nullptr;
  MemoryOps noFree = *host_.memoryOps();
  noFree.free = nullptr;
  AudioIndexTable* table = nullptr;
  EXPECT_EQ(AudioIndexTableCreate(nullptr, host_.memoryOps()), ST_BAD_PARAMETER);
  EXPECT_EQ(AudioIndexTableCreate(&table, nullptr), ST_BAD_PARAMETER);
  EXPECT_EQ(AudioIndexTableCreate(&table, &noMalloc), ST_BAD_PARAMETER);
  EXPECT_EQ(AudioIndexTableCreate(&table, &noFree), ST_BAD_PARAMETER);
  // This also makes the allocation failed below the first one the host sees.
  EXPECT_EQ(host_.allocations, 0u);

  // A marker address that is only compared, never followed; it shows that a failed creation leaves
  // the caller's pointer alone.
  auto* untouched = reinterpret_cast<AudioIndexTable*>(0x1234);
  table = untouched;
  host_.failAllocAt = 1;
  EXPECT_EQ(AudioIndexTableCreate(&table, host_.memoryOps()), ST_NO_MEMORY);
  EXPECT_EQ(table, untouched);
}

TEST_F(IndexTableTest, NullArgumentsAreRefused) {
  AudioIndexTable* table = NewTable();
  uint64_t offset = 7;
  uint32_t size = 7;
  Bytes body = MakeBody(0, 0, 0);
  EXPECT_EQ(AudioIndexTableDestroy(nullptr), ST_BAD_PARAMETER);
  EXPECT_EQ(AudioIndexTableAddItem(nullptr, 1), ST_BAD_PARAMETER);
  EXPECT_EQ(AudioIndexTableGetItem(nullptr, 0, &offset), ST_BAD_PARAMETER);
  EXPECT_EQ(AudioIndexTableExport(nullptr, nullptr, &size), ST_BAD_PARAMETER);
  EXPECT_EQ(AudioIndexTableImport(nullptr, body.data(), BodySize(1)), ST_BAD_PARAMETER);
  // This has to come before Fill: a table with an entry refuses every import, which would hide the
  // check of the null body.
  EXPECT_EQ(AudioIndexTableImport(table, nullptr, BodySize(1)), ST_BAD_PARAMETER);
  EXPECT_EQ(offset, 7u);
  EXPECT_EQ(size, 7u);
  // An empty table answers ST_BAD_PARAMETER as well, so an entry is needed for the next two
  // refusals to come from the null output pointers.
  Fill(table, 1);
  EXPECT_EQ(AudioIndexTableGetItem(table, 0, nullptr), ST_BAD_PARAMETER);
  EXPECT_EQ(AudioIndexTableExport(table, nullptr, nullptr), ST_BAD_PARAMETER);
}

TEST_F(IndexTableTest, EmptyTableAnswersNothing) {
  AudioIndexTable* table = NewTable();
  uint64_t offset = 7;
  uint32_t size = 7;
  EXPECT_EQ(AudioIndexTableGetItem(table, 0, &offset), ST_BAD_PARAMETER);
  EXPECT_EQ(AudioIndexTableExport(table, nullptr, &size), ST_BAD_PARAMETER);
  EXPECT_EQ(offset, 7u);
  EXPECT_EQ(size, 7u);
}

TEST_F(IndexTableTest, OneEntrySerializesTo516Bytes) {
  // The table keeps its own copy of the callbacks.
  MemoryOps ops = *host_.memoryOps();
  AudioIndexTable* table = nullptr;
  ASSERT_EQ(AudioIndexTableCreate(&table, &ops), ST_OK);
  tables_.push_back(table);
  // From here on the add, and the destruction in TearDown, work only through the table's own copy.
  std::memset(&ops, 0, sizeof ops);

  ASSERT_EQ(AudioIndexTableAddItem(table, 4096), ST_OK);
  EXPECT_EQ(Get(table, 0), 4096u);
  EXPECT_EQ(Get(table, 1), INDEX_NO_ENTRY);
  // The largest second falls in hour 1193046, far above the limit of 1024 hours, and must still be
  // answered as past the end.
  EXPECT_EQ(Get(table, 0xFFFFFFFFu), INDEX_NO_ENTRY);

  // Position 0:00:00 makes the header all zero, and the 59 unused seconds of the block stay 0xFF.
  Bytes expected(516, 0xFF);
  std::memset(expected.data(), 0, kIndexBodyHeaderSize);
  WriteLe64(expected.data() + kIndexBodyHeaderSize, 4096);
  EXPECT_EQ(Export(table), expected);
}

// Minute and hour boundaries: the position, the blocks allocated (once per
// minute, once per hour) and every entry including the one past the end.
TEST_F(IndexTableTest, AddItemCrossesMinuteAndHourBoundaries) {
  struct Case {
    uint32_t adds, hour, minute, second, allocations;
  };
  // For 7325 adds the last second is 7324, that is 2:02:04; it takes 3 hour blocks and 60 + 60 + 3
  // minute blocks, 126 in all.
  const Case cases[] = {
      {1, 0, 0, 0, 2},       {60, 0, 0, 59, 2},   {61, 0, 1, 0, 3},
      {3600, 0, 59, 59, 61}, {3601, 1, 0, 0, 63}, {7325, 2, 2, 4, 126},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.adds);
    const uint64_t before = host_.allocations;
    AudioIndexTable* table = NewTable();
    Fill(table, c.adds);
    // The extra one is the table itself. The difference is taken because tables of earlier cases
    // live on until TearDown.
    EXPECT_EQ(host_.allocations - before, 1 + c.allocations);
    EXPECT_EQ(table->lastHour, c.hour);
    EXPECT_EQ(table->lastMinute, c.minute);
    EXPECT_EQ(table->lastSecond, c.second);
    for (uint32_t s = 0; s < c.adds; ++s) ASSERT_EQ(Get(table, s), OffsetOf(s)) << s;
    EXPECT_EQ(Get(table, c.adds), INDEX_NO_ENTRY);

    // The body is exactly the one built independently from the position.
    EXPECT_EQ(Export(table), MakeBody(c.hour, c.minute, c.second));
  }
}

TEST_F(IndexTableTest, RoundTripIsByteForByte) {
  AudioIndexTable* source = NewTable();
  // Ends at 1:02:04, so the body has two hours, a partly filled last minute and 63 blocks.
  Fill(source, 3725);
  const Bytes body = Export(source);

  AudioIndexTable* copy = NewTable();
  ASSERT_EQ(AudioIndexTableImport(copy, body.data(), static_cast<uint32_t>(body.size())), ST_OK);
  // The bound is inclusive on purpose: second 3725 is the first without an entry and must read the
  // same in both tables.
  for (uint32_t s = 0; s <= 3725; ++s) ASSERT_EQ(Get(copy, s), Get(source, s)) << s;
  EXPECT_EQ(Export(copy), body);
  EXPECT_EQ(AudioIndexTableImport(copy, body.data(), static_cast<uint32_t>(body.size())),
            ST_BAD_PARAMETER);
}

TEST_F(IndexTableTest, ImportedEntriesAreTakenAsTheyAre) {
  Bytes body = MakeBody(0, 1, 10);
  // The entry for second 5 lies at byte 36 + 40 = 76. Holding the marker value, it reads like a
  // missing entry but with ST_OK, and the seconds after it keep their places.
  WriteLe64(body.data() + kIndexBodyHeaderSize + 8 * 5, INDEX_NO_ENTRY);
  WriteLe64(body.data() + kIndexBodyHeaderSize + 8 * 6, 0);
  std::memset(body.data() + 12, 0x5A, 24);  // reserved bytes are not examined
  AudioIndexTable* table = NewTable();
  ASSERT_EQ(AudioIndexTableImport(table, body.data(), static_cast<uint32_t>(body.size())), ST_OK);
  EXPECT_EQ(Get(table, 4), OffsetOf(4));
  EXPECT_EQ(Get(table, 5), INDEX_NO_ENTRY);
  EXPECT_EQ(Get(table, 6), 0u);
  EXPECT_EQ(Get(table, 70), OffsetOf(70));
  EXPECT_EQ(Get(table, 71), INDEX_NO_ENTRY);
}

TEST_F(IndexTableTest, ImportedTableContinuesIntoTheNextHour) {
  const Bytes body = MakeBody(0, 59, 59);
  AudioIndexTable* table = NewTable();
  const uint64_t before = host_.allocations;
  ASSERT_EQ(AudioIndexTableImport(table, body.data(), static_cast<uint32_t>(body.size())), ST_OK);
  EXPECT_EQ(host_.allocations - before, 61u);  // one hour block, 60 minute blocks

  // The imported position is the last second of hour 0, so this add has to open a new hour block
  // and its first minute block.
  ASSERT_EQ(AudioIndexTableAddItem(table, OffsetOf(3600)), ST_OK);
  ASSERT_EQ(AudioIndexTableAddItem(table, OffsetOf(3601)), ST_OK);
  EXPECT_EQ(Get(table, 3599), OffsetOf(3599));
  EXPECT_EQ(Get(table, 3601), OffsetOf(3601));
  EXPECT_EQ(Export(table), MakeBody(1, 0, 1));
}

TEST_F(IndexTableTest, ImportRefusesInconsistentBodiesWithoutAllocating) {
  struct Case {
    const char* what;
    Bytes body;
    uint32_t size;  // passed as bodySize; 0 means body.size()
  };
  // 60 times 0x40000000 is 15 times 2 to the 32nd, so a 32-bit count would come to one block and
  // match this body's size; the hour has to be refused for its own value.
  Bytes wrapping = MakeBody(0, 0, 0);
  WriteLe32(wrapping.data(), 0x40000000);  // 60 * H wraps to 0 in 32 bits
  // Each body breaks a different rule. "minute 60" has the 61 blocks its header implies and
  // "second 60" its single block, so their sizes agree and only the range of the field can refuse
  // them.
  const Case cases[] = {
      {"35 bytes", Bytes(35, 0), 0},
      {"header only", Bytes(36, 0), 0},
      {"one byte short of a block", MakeBody(0, 0, 0), BodySize(1) - 1},
      {"one byte over a block", Bytes(BodySize(1) + 1, 0), 0},
      {"61441 blocks", MakeBody(1024, 0, 0), 0},
      {"more blocks than the header", MakeBody(0, 0, 0, 2), 0},
      {"fewer blocks than the header", MakeBody(0, 2, 0, 2), 0},
      {"hour count wraps", wrapping, 0},
      {"minute 60", MakeBody(0, 60, 0), 0},
      {"second 60", MakeBody(0, 0, 60), 0},
      {"second above 59 at the limit", MakeBody(1023, 59, 0xFFFFFFFF), 0},
  };
  AudioIndexTable* table = NewTable();
  const uint64_t before = host_.allocations;
  // One table serves all the cases, which works only because a refused body leaves it empty.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t size = c.size != 0 ? c.size : static_cast<uint32_t>(c.body.size());
    EXPECT_EQ(AudioIndexTableImport(table, c.body.data(), size), ST_BAD_PARAMETER);
  }
  EXPECT_EQ(host_.allocations, before);
  EXPECT_FALSE(table->hasEntries);

  // Still empty and still importable.
  const Bytes good = MakeBody(0, 0, 3);
  EXPECT_EQ(AudioIndexTableImport(table, good.data(), static_cast<uint32_t>(good.size())), ST_OK);
  EXPECT_EQ(Get(table, 3), OffsetOf(3));
}

TEST_F(IndexTableTest, ImportIntoTableWithAnEntryIsRefused) {
  AudioIndexTable* table = NewTable();
  Fill(table, 1);
  const Bytes body = MakeBody(0, 0, 5);
  EXPECT_EQ(AudioIndexTableImport(table, body.data(), static_cast<uint32_t>(body.size())),
            ST_BAD_PARAMETER);
  EXPECT_EQ(Get(table, 0), OffsetOf(0));
  EXPECT_EQ(Get(table, 1), INDEX_NO_ENTRY);
}

// 3,686,400 adds: the last place is hour 1023, minute 59, second 59, after
// which the table refuses and stays as it was; the full body round-trips.
TEST_F(IndexTableTest, FullTableStopsAtTheLimitAndRoundTrips) {
  AudioIndexTable* table = NewTable();
  Fill(table, kFullEntries);
  EXPECT_EQ(AudioIndexTableAddItem(table, 1), ST_BAD_PARAMETER);
  EXPECT_EQ(table->lastHour, 1023u);
  EXPECT_EQ(table->lastMinute, 59u);
  EXPECT_EQ(table->lastSecond, 59u);
  EXPECT_EQ(Get(table, kFullEntries - 1), OffsetOf(kFullEntries - 1));
  // Second 3686400 would be hour 1024, one beyond the last, and is answered like any other second
  // past the end.
  EXPECT_EQ(Get(table, kFullEntries), INDEX_NO_ENTRY);

  const Bytes body = Export(table);
  ASSERT_EQ(body.size(), BodySize(61440));
  AudioIndexTable* copy = NewTable();
  ASSERT_EQ(AudioIndexTableImport(copy, body.data(), static_cast<uint32_t>(body.size())), ST_OK);
  // The import has to restore the position as well as the entries, or the copy would accept
  // another add.
  EXPECT_EQ(AudioIndexTableAddItem(copy, 1), ST_BAD_PARAMETER);
  EXPECT_EQ(Export(copy), body);
}

// Failing each allocation of a fill in turn: only the seconds of the missing
// block lose their entry (no retry), every later second keeps its place, the
// export keeps its layout and nothing leaks.
TEST(IndexTableFailureTest, AddItemSurvivesEachFailedAllocation) {
  // 3725 seconds, which need 2 hour blocks and 60 + 3 minute blocks: 65 allocations, each failed
  // in one pass.
  constexpr uint32_t kAdds = 3600 + 2 * 60 + 5;  // hour 1, minute 2, second 4
  struct Block {
    uint32_t first, count;  // seconds the block holds
  };
  std::vector<Block> order;  // blocks in the order they are allocated
  for (uint32_t h = 0; h < 2; ++h) {
    // An hour block is allocated before its first minute block, and losing it loses all 3600
    // seconds. Index 0 is hour 0, 1 to 60 its minutes, 61 hour 1 and 62 to 64 its three minutes.
    order.push_back({3600 * h, 3600});
    for (uint32_t m = 0; m < (h == 0 ? 60u : 3u); ++m) order.push_back({3600 * h + 60 * m, 60});
  }

  for (size_t k = 0; k < order.size(); ++k) {
    SCOPED_TRACE(k);
    TestHost host;
    AudioIndexTable* table = nullptr;
    ASSERT_EQ(AudioIndexTableCreate(&table, host.memoryOps()), ST_OK);
    // Counted from the allocations already made, so k = 0 fails the first one after the creation.
    host.failAllocAt = host.allocations + 1 + k;
    const Block lost = order[k];
    // The first test keeps the unsigned subtraction from wrapping for seconds before the lost
    // block. With k = 2 the seconds 60 to 119 are missing.
    auto missing = [&](uint32_t s) { return s >= lost.first && s - lost.first < lost.count; };

    for (uint32_t s = 0; s < kAdds; ++s) {
      ASSERT_EQ(AudioIndexTableAddItem(table, OffsetOf(s)), missing(s) ? ST_NO_MEMORY : ST_OK) << s;
    }
    for (uint32_t s = 0; s < kAdds; ++s) {
      uint64_t offset = 0;
      const int32_t status = AudioIndexTableGetItem(table, s, &offset);
      // A second inside a lost block gives an error and INDEX_NO_ENTRY, unlike one past the end,
      // which gives ST_OK with the same value.
      ASSERT_EQ(status, missing(s) ? ST_BAD_PARAMETER : ST_OK) << s;
      ASSERT_EQ(offset, missing(s) ? INDEX_NO_ENTRY : OffsetOf(s)) << s;
    }

    Bytes expected = MakeBody(1, 2, 4);
    // The lost block may reach beyond the last add: for k = 64 it covers 3720 to 3779 while the
    // adds stop at 3724, and the rest is filled by MakeBody already.
    for (uint32_t s = lost.first; s < kAdds && missing(s); ++s) {
      WriteLe64(expected.data() + kIndexBodyHeaderSize + 8 * s, INDEX_NO_ENTRY);
    }
    uint32_t size = 0;
    ASSERT_EQ(AudioIndexTableExport(table, nullptr, &size), ST_OK);
    Bytes body(size);
    ASSERT_EQ(AudioIndexTableExport(table, body.data(), &size), ST_OK);
    EXPECT_EQ(body, expected);

    EXPECT_EQ(AudioIndexTableDestroy(table), ST_OK);
    EXPECT_EQ(host.liveBlocks(), 0u);
    EXPECT_FALSE(host.badFree);
  }
}

// Failing each allocation of an import: the table stays empty to GetItem,
// Export, AddItem and a further Import, and Destroy releases what was rebuilt.
TEST(IndexTableFailureTest, ImportSurvivesEachFailedAllocation) {
  const Bytes body = MakeBody(1, 2, 30);
  const uint32_t size = static_cast<uint32_t>(body.size());
  // In order: hour 0, its 60 minutes, hour 1 and its 3 minutes. Each pass expects ST_NO_MEMORY, so
  // the import must make at least these 65 allocations.
  constexpr uint32_t kAllocations = 1 + 60 + 1 + 3;
  for (uint32_t k = 1; k <= kAllocations; ++k) {
    SCOPED_TRACE(k);
    TestHost host;
    AudioIndexTable* table = nullptr;
    ASSERT_EQ(AudioIndexTableCreate(&table, host.memoryOps()), ST_OK);
    host.failAllocAt = host.allocations + k;
    ASSERT_EQ(AudioIndexTableImport(table, body.data(), size), ST_NO_MEMORY);

    uint64_t offset = 0;
    uint32_t exported = 0;
    EXPECT_EQ(AudioIndexTableGetItem(table, 0, &offset), ST_BAD_PARAMETER);
    EXPECT_EQ(AudioIndexTableExport(table, nullptr, &exported), ST_BAD_PARAMETER);
    // Only when the first hour block fails is no block held. The failure applied to that one
    // allocation, so the second import runs through, up to its last second 3600 + 150 = 3750.
    if (k == 1) {
      // Nothing was rebuilt, so the table is as new.
      EXPECT_EQ(AudioIndexTableImport(table, body.data(), size), ST_OK);
      EXPECT_EQ(AudioIndexTableGetItem(table, 3600 + 150, &offset), ST_OK);
      EXPECT_EQ(offset, OffsetOf(3600 + 150));
    } else {
      const uint64_t before = host.allocations;
      EXPECT_EQ(AudioIndexTableImport(table, body.data(), size), ST_BAD_PARAMETER);
      EXPECT_EQ(AudioIndexTableAddItem(table, 1), ST_BAD_PARAMETER);
      // Both calls are refused before they allocate, so no block is added to the partly rebuilt
      // table, which can now only be destroyed.
      EXPECT_EQ(host.allocations, before);
    }
    EXPECT_EQ(AudioIndexTableDestroy(table), ST_OK);
    EXPECT_EQ(host.liveBlocks(), 0u);
    EXPECT_FALSE(host.badFree);
  }
}

}  // namespace
}  // namespace aacp::test
