#include "index/audio_index_table.h"

// Placeholder until the index table lands.
int32_t AudioIndexTableCreate(AudioIndexTable**, const MemoryOps*) { return ST_NO_MEMORY; }
int32_t AudioIndexTableDestroy(AudioIndexTable*) { return ST_BAD_PARAMETER; }
int32_t AudioIndexTableAddItem(AudioIndexTable*, uint64_t) { return ST_BAD_PARAMETER; }
int32_t AudioIndexTableGetItem(const AudioIndexTable*, uint32_t, uint64_t*) {
  return ST_BAD_PARAMETER;
}
int32_t AudioIndexTableExport(const AudioIndexTable*, uint8_t*, uint32_t*) {
  return ST_BAD_PARAMETER;
}
int32_t AudioIndexTableImport(AudioIndexTable*, const uint8_t*, uint32_t) {
  return ST_BAD_PARAMETER;
}
