#include "index/audio_index_table.h"

#include <cstring>

#include "common/bytes.h"
#include "common/host_memory.h"

namespace aacp {
namespace {

constexpr uint32_t kSecondsPerMinute = 60;
constexpr uint32_t kMinutesPerHour = 60;
constexpr uint32_t kSecondsPerHour = kSecondsPerMinute * kMinutesPerHour;
constexpr uint32_t kMaxMinuteBlocks = kIndexMaxHours * kMinutesPerHour;
constexpr uint32_t kHourBlockSize = kMinutesPerHour * sizeof(uint64_t*);

static_assert(kIndexMinuteBlockSize == kSecondsPerMinute * sizeof(uint64_t));
static_assert(sizeof(AudioIndexTable::hourBlocks) / sizeof(uint64_t**) == kIndexMaxHours);

// Body header: lastHour, lastMinute and lastSecond as u32 LE, then reserved.
constexpr uint32_t kHeaderLastHour = 0;
constexpr uint32_t kHeaderLastMinute = 4;
constexpr uint32_t kHeaderLastSecond = 8;

// A host block of `bytes` bytes, every byte set to `fill`; null on failure.
template <typename T>
[[nodiscard]] T* AllocateFilled(const MemoryOps& memory, uint32_t bytes, uint8_t fill) {
  auto block = HostBlock<T>::allocate(&memory, bytes);
  if (block) std::memset(block.get(), fill, bytes);
  return block.release();
}

// Hour blocks start with every minute missing; minute blocks with every
// second at INDEX_NO_ENTRY (all 0xFF bytes).
[[nodiscard]] uint64_t** NewHourBlock(const MemoryOps& memory) {
  return AllocateFilled<uint64_t*>(memory, kHourBlockSize, 0x00);
}

[[nodiscard]] uint64_t* NewMinuteBlock(const MemoryOps& memory) {
  return AllocateFilled<uint64_t>(memory, kIndexMinuteBlockSize, 0xFF);
}

[[nodiscard]] uint32_t LastEntrySecond(const AudioIndexTable& table) {
  return kSecondsPerHour * table.lastHour + kSecondsPerMinute * table.lastMinute + table.lastSecond;
}

[[nodiscard]] uint32_t MinuteBlockCount(const AudioIndexTable& table) {
  return kMinutesPerHour * table.lastHour + table.lastMinute + 1;
}

[[nodiscard]] bool IsFull(const AudioIndexTable& table) {
  return table.hasEntries != 0 && table.lastHour == kIndexMaxHours - 1 &&
         table.lastMinute == kMinutesPerHour - 1 && table.lastSecond == kSecondsPerMinute - 1;
}

}  // namespace

uint64_t AudioIndexBodyLastSecond(const uint8_t* body) {
  const uint64_t lastMinute = uint64_t{kMinutesPerHour} * ReadLe32(body + kHeaderLastHour) +
                              ReadLe32(body + kHeaderLastMinute);
  return uint64_t{kSecondsPerMinute} * lastMinute + ReadLe32(body + kHeaderLastSecond);
}

}  // namespace aacp

using namespace aacp;

int32_t AudioIndexTableCreate(AudioIndexTable** tableOut, const MemoryOps* memoryOps) {
  if (tableOut == nullptr || memoryOps == nullptr || memoryOps->malloc == nullptr ||
      memoryOps->free == nullptr) {
    return ST_BAD_PARAMETER;
  }
  AudioIndexTable* table = AllocateFilled<AudioIndexTable>(*memoryOps, sizeof(AudioIndexTable), 0);
  if (table == nullptr) return ST_NO_MEMORY;
  table->memory = *memoryOps;
  *tableOut = table;
  return ST_OK;
}

int32_t AudioIndexTableDestroy(AudioIndexTable* table) {
  if (table == nullptr) return ST_BAD_PARAMETER;
  // Every slot is walked, not only those up to the last entry: a failed
  // import keeps the blocks it rebuilt while the counters stay at zero.
  const MemoryOps memory = table->memory;
  for (uint64_t** hour : table->hourBlocks) {
    if (hour == nullptr) continue;
    for (uint32_t m = 0; m < kMinutesPerHour; ++m) {
      if (hour[m] != nullptr) memory.free(hour[m]);
    }
    memory.free(hour);
  }
  memory.free(table);
  return ST_OK;
}

int32_t AudioIndexTableAddItem(AudioIndexTable* table, uint64_t offset) {
  if (table == nullptr || IsFull(*table)) return ST_BAD_PARAMETER;

  uint32_t h = table->lastHour;
  uint32_t m = table->lastMinute;
  uint32_t s = table->lastSecond;
  if (table->hasEntries != 0 && ++s == kSecondsPerMinute) {
    s = 0;
    if (++m == kMinutesPerHour) {
      m = 0;
      ++h;
    }
  }

  uint64_t** hour = table->hourBlocks[h];
  const bool newHour = s == 0 && m == 0;
  const bool newMinute = s == 0;
  // A block for a second not yet reached would be overwritten or leaked.
  if ((newHour && hour != nullptr) || (newMinute && hour != nullptr && hour[m] != nullptr)) {
    return ST_BAD_PARAMETER;
  }

  // The second is taken even when its block cannot be had, so that the
  // entries after a failed allocation keep their places. hasEntries marks
  // that the counters name a second that has been handed out.
  table->lastHour = h;
  table->lastMinute = m;
  table->lastSecond = s;
  table->hasEntries = 1;

  if (newHour) {
    hour = NewHourBlock(table->memory);
    if (hour == nullptr) return ST_NO_MEMORY;
    table->hourBlocks[h] = hour;
  }
  // An hour or minute block that failed earlier is not asked for again: the
  // seconds it would hold stay without an entry.
  if (hour == nullptr) return ST_NO_MEMORY;
  if (newMinute) {
    hour[m] = NewMinuteBlock(table->memory);
  }
  uint64_t* minute = hour[m];
  if (minute == nullptr) return ST_NO_MEMORY;
  minute[s] = offset;
  return ST_OK;
}

int32_t AudioIndexTableGetItem(const AudioIndexTable* table, uint32_t second, uint64_t* offsetOut) {
  if (table == nullptr || offsetOut == nullptr || table->hasEntries == 0) {
    return ST_BAD_PARAMETER;
  }
  *offsetOut = INDEX_NO_ENTRY;
  if (second > LastEntrySecond(*table)) return ST_OK;

  const uint32_t h = second / kSecondsPerHour;
  const uint32_t inHour = second % kSecondsPerHour;
  if (h >= kIndexMaxHours) return ST_BAD_PARAMETER;
  const uint64_t* const* hour = table->hourBlocks[h];
  if (hour == nullptr) return ST_BAD_PARAMETER;
  const uint64_t* minute = hour[inHour / kSecondsPerMinute];
  if (minute == nullptr) return ST_BAD_PARAMETER;
  *offsetOut = minute[inHour % kSecondsPerMinute];
  return ST_OK;
}

int32_t AudioIndexTableExport(const AudioIndexTable* table, uint8_t* buffer, uint32_t* sizeOut) {
  if (table == nullptr || sizeOut == nullptr || table->hasEntries == 0) return ST_BAD_PARAMETER;
  const uint32_t blocks = MinuteBlockCount(*table);
  *sizeOut = kIndexBodyHeaderSize + kIndexMinuteBlockSize * blocks;
  if (buffer == nullptr) return ST_OK;

  std::memset(buffer, 0, kIndexBodyHeaderSize);
  WriteLe32(buffer + kHeaderLastHour, table->lastHour);
  WriteLe32(buffer + kHeaderLastMinute, table->lastMinute);
  WriteLe32(buffer + kHeaderLastSecond, table->lastSecond);

  uint8_t* out = buffer + kIndexBodyHeaderSize;
  for (uint32_t b = 0; b < blocks; ++b, out += kIndexMinuteBlockSize) {
    const uint64_t* const* hour = table->hourBlocks[b / kMinutesPerHour];
    const uint64_t* minute = hour != nullptr ? hour[b % kMinutesPerHour] : nullptr;
    if (minute == nullptr) {
      // A block lost to a failed allocation: its seconds have no entry.
      std::memset(out, 0xFF, kIndexMinuteBlockSize);
      continue;
    }
    for (uint32_t s = 0; s < kSecondsPerMinute; ++s) WriteLe64(out + 8 * s, minute[s]);
  }
  return ST_OK;
}

int32_t AudioIndexTableImport(AudioIndexTable* table, const uint8_t* body, uint32_t bodySize) {
  if (table == nullptr || body == nullptr || bodySize < kIndexBodyHeaderSize) {
    return ST_BAD_PARAMETER;
  }
  const uint32_t payload = bodySize - kIndexBodyHeaderSize;
  if (payload % kIndexMinuteBlockSize != 0) return ST_BAD_PARAMETER;
  const uint32_t blocks = payload / kIndexMinuteBlockSize;
  if (blocks > kMaxMinuteBlocks) return ST_BAD_PARAMETER;

  const uint32_t lastHour = ReadLe32(body + kHeaderLastHour);
  const uint32_t lastMinute = ReadLe32(body + kHeaderLastMinute);
  const uint32_t lastSecond = ReadLe32(body + kHeaderLastSecond);
  // Together with the block count bound this keeps lastHour below 1024.
  if (lastMinute >= kMinutesPerHour || lastSecond >= kSecondsPerMinute) return ST_BAD_PARAMETER;
  if (uint64_t{blocks} != uint64_t{kMinutesPerHour} * lastHour + lastMinute + 1) {
    return ST_BAD_PARAMETER;
  }
  if (table->hasEntries != 0 || table->lastHour != 0 || table->lastMinute != 0 ||
      table->lastSecond != 0) {
    return ST_BAD_PARAMETER;
  }

  const uint8_t* in = body + kIndexBodyHeaderSize;
  uint32_t remaining = blocks;
  for (uint32_t h = 0; remaining > 0; ++h) {
    // Blocks left by an earlier, failed import.
    if (table->hourBlocks[h] != nullptr) return ST_BAD_PARAMETER;
    uint64_t** hour = NewHourBlock(table->memory);
    if (hour == nullptr) return ST_NO_MEMORY;
    table->hourBlocks[h] = hour;
    for (uint32_t m = 0; m < kMinutesPerHour && remaining > 0; ++m, --remaining) {
      uint64_t* minute = NewMinuteBlock(table->memory);
      if (minute == nullptr) return ST_NO_MEMORY;
      hour[m] = minute;
      for (uint32_t s = 0; s < kSecondsPerMinute; ++s, in += 8) minute[s] = ReadLe64(in);
    }
  }

  table->lastHour = lastHour;
  table->lastMinute = lastMinute;
  table->lastSecond = lastSecond;
  table->hasEntries = 1;
  return ST_OK;
}

IndexMark aacp::AudioIndexTableMark(const AudioIndexTable* table) {
  return {table->hasEntries, table->lastHour, table->lastMinute, table->lastSecond};
}

void aacp::AudioIndexTableRollBack(AudioIndexTable* table, const IndexMark& mark) {
  if (table->hasEntries == 0) return;  // nothing was added
  // AddItem never takes a block that exists already, so every block past
  // the mark's last minute came with the entries to drop. Without an entry
  // at the mark, the first addition found no block at all.
  const uint64_t keptBlocks =
      mark.hasEntries == 0 ? 0 : uint64_t{kMinutesPerHour} * mark.lastHour + mark.lastMinute + 1;
  const MemoryOps memory = table->memory;
  for (uint32_t h = 0; h < kIndexMaxHours; ++h) {
    uint64_t** hour = table->hourBlocks[h];
    if (hour == nullptr) continue;
    for (uint32_t m = 0; m < kMinutesPerHour; ++m) {
      if (uint64_t{kMinutesPerHour} * h + m < keptBlocks || hour[m] == nullptr) continue;
      memory.free(hour[m]);
      hour[m] = nullptr;
    }
    if (uint64_t{kMinutesPerHour} * h >= keptBlocks) {
      memory.free(hour);
      table->hourBlocks[h] = nullptr;
    }
  }
  if (mark.hasEntries != 0) {
    uint64_t** hour = table->hourBlocks[mark.lastHour];
    uint64_t* minute = hour != nullptr ? hour[mark.lastMinute] : nullptr;
    if (minute != nullptr) {
      for (uint32_t s = mark.lastSecond + 1; s < kSecondsPerMinute; ++s) minute[s] = INDEX_NO_ENTRY;
    }
  }
  table->hasEntries = mark.hasEntries;
  table->lastHour = mark.lastHour;
  table->lastMinute = mark.lastMinute;
  table->lastSecond = mark.lastSecond;
}
