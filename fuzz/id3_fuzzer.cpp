// The ID3 parser alone: ID3ParserCreate over the input as the file, every
// query, delete. The input is a 2-byte control prefix and the file:
//   byte 0: bit 0 converts ISO-8859-1 text to UTF-8; bit 1 fails the Nth
//           allocation, bit 2 the Nth read; bit 3 makes the file the input
//           repeated up to 4 MiB and the input's size, so that a tag of
//           more than 3 MiB lies inside it; bit 4 makes the Nth read
//           answer more bytes than it was asked (bits 5-7 + 1 more,
//           INT32_MAX for 7)
//   byte 1: N
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "fuzz/large_host.h"
#include "id3/id3_parser.h"
#include "id3/metadata_store.h"
#include "support/test_host.h"

namespace {

[[noreturn]] void Finding(const char* what) {
  std::fprintf(stderr, "id3_fuzzer: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  std::vector<uint8_t> file(data + 2, data + size);
  const uint64_t fileSize = (data[0] & 8) ? (uint64_t{4} << 20) + file.size() : file.size();
  std::unique_ptr<aacp::test::TestHost> owned;
  if (data[0] & 8) {
    owned = std::make_unique<aacp::robust::LargeHost>(std::move(file), fileSize);
  } else {
    owned = std::make_unique<aacp::test::TestHost>(std::move(file));
  }
  aacp::test::TestHost& host = *owned;
  host.keepLog = false;
  if (data[0] & 2) host.failAllocAt = data[1];
  if (data[0] & 4) host.failReadAt = data[1];
  if (data[0] & 16) {
    host.longReadAt = data[1];
    host.longReadExcess = (data[0] >> 5) == 7 ? UINT32_MAX : (data[0] >> 5) + 1u;
  }
  host.position = 7;  // creation must give the stream back where it found it

  ID3Parser* parser = nullptr;
  int32_t s = ID3ParserCreate(host.streamOps(), host.memoryOps(), host.context(), host.context(),
                              &parser, data[0] & 1);
  if (s == ST_NO_MEMORY) {
    if (parser != nullptr || host.failAllocAt != 1) Finding("record allocation status");
  } else if (s != ST_OK || parser == nullptr) {
    Finding("create status");
  }
  if (parser == nullptr) {
    if (host.liveBlocks() != 0) Finding("blocks left after a failed create");
    return 0;
  }
  if (host.position != 7) Finding("stream position not restored");

  uint32_t tagSize = 0;
  if (ID3ParserGetID3V2Size(parser, &tagSize) != ST_OK) Finding("tag size status");
  // A tag of more than 3 MiB of body counts only when it lies inside the
  // file, whether it is loaded frame by frame or refused.
  if (tagSize != 0 && tagSize < 10) Finding("tag size below its header");
  if (tagSize > kId3v2MaxBuffered && tagSize >= fileSize)
    Finding("oversized tag size beyond the file");

  for (uint32_t id = 0; id <= 42; ++id) {
    uint32_t type = 99, valueSize = 99;
    const void* value = &type;
    if (ID3ParserGetMetaData(parser, id, &type, &value, &valueSize) != ST_OK)
      Finding("metadata status");
    if (value == nullptr) {
      if (type != 0 || valueSize != 0) Finding("empty value with a type or size");
      continue;
    }
    const auto* bytes = static_cast<const uint8_t*>(value);
    if (type == MDT_TEXT) {
      if (bytes[valueSize] != 0) Finding("text not terminated at its size");
    } else if (type == MDT_INT32) {
      if (valueSize != 4) Finding("integer size");
    } else if (type >= MDT_JPEG && type <= MDT_GIF) {
      volatile uint8_t sum = 0;
      for (uint32_t i = 0; i < valueSize; ++i) sum = sum + bytes[i];
    } else {
      Finding("value type");
    }
  }

  if (ID3ParserDelete(parser) != ST_OK) Finding("delete status");
  if (host.liveBlocks() != 0) Finding("blocks left after deletion");
  if (host.badFree) Finding("free of a block the host never gave out");
  return 0;
}
