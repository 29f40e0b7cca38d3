// The seek index. Byte 0 of the input picks the target, the rest is the
// data:
//   even: an arbitrary body into AudioIndexTableImport on a fresh table,
//         then look-ups, export and a round trip into a second table;
//   odd:  an arbitrary blob into AACImportIndex on a parser for a large
//         ADTS file (which has no index yet), then seeks and export.
// Byte 1 fails the Nth allocation when non-zero.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/bytes.h"
#include "fuzz/large_host.h"
#include "index/audio_index_table.h"
#include "parser/aac_parser.h"
#include "support/adts_builder.h"
#include "support/test_host.h"

namespace {

using aacp::test::TestHost;

[[noreturn]] void Finding(const char* what) {
  std::fprintf(stderr, "index_fuzzer: %s\n", what);
  std::abort();
}

uint64_t LastSecond(const AudioIndexTable* table) {
  return uint64_t{table->lastHour} * 3600 + uint64_t{table->lastMinute} * 60 + table->lastSecond;
}

void FuzzTable(const uint8_t* body, uint32_t size, uint8_t failAt) {
  TestHost host;
  host.keepLog = false;
  host.failAllocAt = failAt;
  const bool faults = failAt != 0;
  AudioIndexTable* table = nullptr;
  int32_t s = AudioIndexTableCreate(&table, host.memoryOps());
  if (s != ST_OK) {
    if (!faults || s != ST_NO_MEMORY || table != nullptr) Finding("create status");
    return;
  }
  s = AudioIndexTableImport(table, body, size);
  if (s != ST_OK && s != ST_BAD_PARAMETER && !(faults && s == ST_NO_MEMORY))
    Finding("import status");
  // A header whose minute or second is above 59 may be accepted as long as
  // nothing reads outside the blocks; only look-ups are tried on it.
  const bool regular = s == ST_OK && table->lastMinute < 60 && table->lastSecond < 60;
  if (s == ST_OK && !regular) {
    uint64_t offset = 0;
    for (uint32_t k : {0u, 59u, 60u, 3599u, 3600u, UINT32_MAX}) {
      int32_t g = AudioIndexTableGetItem(table, k, &offset);
      if (g != ST_OK && g != ST_BAD_PARAMETER) Finding("look-up status");
    }
    uint32_t exported = 0;
    if (AudioIndexTableExport(table, nullptr, &exported) == ST_OK) {
      std::vector<uint8_t> out(exported);
      (void)AudioIndexTableExport(table, out.data(), &exported);
    }
  } else if (s == ST_OK) {
    // The blocks follow in time order, so second k sits at byte 36 + 8k.
    const uint64_t last = LastSecond(table);
    if (36 + 8 * (last + 1) > size) Finding("accepted body shorter than its entries");
    for (uint64_t k = 0; k <= last && k < 4000; ++k) {
      uint64_t offset = 0;
      if (AudioIndexTableGetItem(table, static_cast<uint32_t>(k), &offset) != ST_OK ||
          offset != aacp::ReadLe64(body + 36 + 8 * k))
        Finding("look-up differs from the body");
    }
    uint64_t offset = 0;
    if (AudioIndexTableGetItem(table, static_cast<uint32_t>(last + 1), &offset) != ST_OK ||
        offset != INDEX_NO_ENTRY)
      Finding("look-up past the end");
    if (AudioIndexTableGetItem(table, UINT32_MAX, &offset) != ST_OK || offset != INDEX_NO_ENTRY)
      Finding("look-up of the largest second");

    // Export gives the body back, with its reserved bytes zeroed.
    uint32_t exported = 0;
    if (AudioIndexTableExport(table, nullptr, &exported) != ST_OK || exported != size)
      Finding("export size");
    std::vector<uint8_t> out(exported);
    if (AudioIndexTableExport(table, out.data(), &exported) != ST_OK) Finding("export");
    std::vector<uint8_t> expected(body, body + size);
    std::memset(expected.data() + 12, 0, 24);
    if (out != expected) Finding("export differs from the imported body");

    // A second import into the filled table is refused.
    if (AudioIndexTableImport(table, body, size) != ST_BAD_PARAMETER)
      Finding("import into a filled table");
    // The table goes on with the next second.
    s = AudioIndexTableAddItem(table, 1234);
    if (s != ST_OK && s != ST_BAD_PARAMETER && !(faults && s == ST_NO_MEMORY))
      Finding("add after import");
  } else {
    uint64_t offset = 0;
    uint32_t exported = 0;
    if (AudioIndexTableGetItem(table, 0, &offset) != ST_BAD_PARAMETER ||
        AudioIndexTableExport(table, nullptr, &exported) != ST_BAD_PARAMETER)
      Finding("a refused import left entries");
  }
  if (AudioIndexTableDestroy(table) != ST_OK) Finding("destroy status");
  if (host.liveBlocks() != 0) Finding("blocks left after destroy");
  if (host.badFree) Finding("bad free");
}

void FuzzBlob(const uint8_t* blob, uint32_t size, uint8_t failAt) {
  // Twenty frames repeated up to just above the full-scan limit.
  aacp::robust::LargeHost host(aacp::test::AdtsStream(20, {}), kFullScanLimit + 1);
  AacParser* parser = nullptr;
  if (AACCreateParser(0, host.streamOps(), host.memoryOps(), host.bufferOps(), host.context(),
                      &parser) != ST_OK)
    Finding("create");
  host.failAllocAt = failAt == 0 ? 0 : host.allocations + failAt;
  int32_t s = AACImportIndex(parser, blob, size);
  if (s != ST_OK && s != ST_BAD_PARAMETER && !(failAt != 0 && s == ST_NO_MEMORY))
    Finding("import status");
  uint64_t duration = 0;
  if (AACGetMovieDuration(parser, &duration) != ST_OK) Finding("movie duration");
  if (s == ST_OK) {
    uint64_t stored = aacp::ReadLe64(blob + 16);
    if (stored != 0 && duration != stored) Finding("imported duration");
    uint32_t blobSize = 0;
    if (AACExportIndex(parser, nullptr, &blobSize) != ST_OK || blobSize != size)
      Finding("export size after import");
  }
  // Seeks through whatever the blob held must stay within the file.
  const uint64_t times[] = {0, 999999, 1000000, 59000000, 3600000000, UINT64_MAX};
  for (uint64_t t : times) {
    uint64_t time = t;
    int32_t seek = AACSeek(parser, 0, &time);
    if (seek != ST_OK && seek != ST_BAD_PARAMETER) Finding("seek status");
    if (seek == ST_OK && host.position > host.VirtualSize()) Finding("seek beyond the file");
  }
  if (AACDeleteParser(parser) != ST_OK) Finding("delete");
  if (host.liveBlocks() != 0) Finding("blocks left after deletion");
  if (host.badFree) Finding("bad free");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size - 2 > UINT32_MAX) return 0;
  // A heap copy of exactly the data, so that any over-read is caught.
  std::vector<uint8_t> rest(data + 2, data + size);
  const auto length = static_cast<uint32_t>(rest.size());
  if (data[0] & 1) {
    FuzzBlob(rest.data(), length, data[1]);
  } else {
    FuzzTable(rest.data(), length, data[1]);
  }
  return 0;
}
