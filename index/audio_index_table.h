// The seek index: one file offset per whole second of play time, up to 1024
// hours, with a serialized body that the host can store and give back.
#pragma once

#include <cstdint>

#include "aacparser.h"

inline constexpr uint64_t INDEX_NO_ENTRY = 0xFFFFFFFFFFFFFFFFull;
inline constexpr uint32_t kIndexMaxHours = 1024;
inline constexpr uint32_t kIndexMinuteBlockSize = 480;  // 60 u64 offsets
inline constexpr uint32_t kIndexBodyHeaderSize = 36;

extern "C" {

typedef struct AudioIndexTable {
  MemoryOps memory;
  uint32_t lastHour;
  uint32_t lastMinute;
  uint32_t lastSecond;
  uint64_t** hourBlocks[1024];  // hour -> 60 minute blocks -> 60 offsets
  uint32_t hasEntries;
} AudioIndexTable;

AACP_EXPORT int32_t AudioIndexTableCreate(AudioIndexTable** tableOut, const MemoryOps* memoryOps);
AACP_EXPORT int32_t AudioIndexTableDestroy(AudioIndexTable* table);
AACP_EXPORT int32_t AudioIndexTableAddItem(AudioIndexTable* table, uint64_t offset);
AACP_EXPORT int32_t AudioIndexTableGetItem(const AudioIndexTable* table, uint32_t second,
                                           uint64_t* offsetOut);
AACP_EXPORT int32_t AudioIndexTableExport(const AudioIndexTable* table, uint8_t* buffer,
                                          uint32_t* sizeOut);
AACP_EXPORT int32_t AudioIndexTableImport(AudioIndexTable* table, const uint8_t* body,
                                          uint32_t bodySize);

}  // extern "C"

namespace aacp {

// How far a table was filled: what AudioIndexTableRollBack returns it to.
struct IndexMark {
  uint32_t hasEntries;
  uint32_t lastHour;
  uint32_t lastMinute;
  uint32_t lastSecond;
};

[[nodiscard]] IndexMark AudioIndexTableMark(const AudioIndexTable* table);

// Drops every entry added since `mark` was taken, releasing the blocks they
// brought, so that a scan that failed part-way leaves the table as it found
// it. Only entries may have been added in between (no import).
void AudioIndexTableRollBack(AudioIndexTable* table, const IndexMark& mark);

// The second, counted from 0, of the last entry a serialized body's header
// names (lastHour, lastMinute, lastSecond); `body` holds at least
// kIndexBodyHeaderSize bytes. Computed in 64 bits, whatever the fields say.
[[nodiscard]] uint64_t AudioIndexBodyLastSecond(const uint8_t* body);

}  // namespace aacp
