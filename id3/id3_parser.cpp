#include "id3/id3_parser.h"

// Placeholder until the ID3 parser lands: no parser is ever created.
int32_t ID3ParserCreate(const StreamOps*, const MemoryOps*, void*, void*, ID3Parser**, uint32_t) {
  return ST_NO_MEMORY;
}
int32_t ID3ParserCreate2(const StreamOps*, const MemoryOps*, void*, void*, ID3Parser**, uint32_t,
                         uint64_t) {
  return ST_NO_MEMORY;
}
int32_t ID3ParserGetID3V2Size(const ID3Parser*, uint32_t*) { return ST_BAD_PARAMETER; }
int32_t ID3ParserDelete(ID3Parser*) { return ST_BAD_PARAMETER; }
void ID3CoreInit(ID3Core* core, const MemoryOps* memoryOps, uint32_t convertLatin1) {
  *core = ID3Core{};
  core->memory = *memoryOps;
  core->convertLatin1 = convertLatin1;
}
void ID3CoreExit(ID3Core*) {}
