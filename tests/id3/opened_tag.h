// An ID3 parser created over an in-memory file, with readers for the values
// its store answers, and the check that deletion leaves nothing behind.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "id3/id3_parser.h"
#include "id3/metadata_store.h"
#include "support/adts_builder.h"
#include "support/test_host.h"

namespace aacp::test {

class OpenedTag {
 public:
  // failAllocAt: the allocation of the creation (counted from 1) that fails.
  explicit OpenedTag(Bytes file, uint32_t convertLatin1 = 1, uint64_t failAllocAt = 0)
      : host(std::move(file)) {
    host.failAllocAt = failAllocAt;
    EXPECT_EQ(ID3ParserCreate(host.streamOps(), host.memoryOps(), host.context(), host.context(),
                              &parser, convertLatin1),
              ST_OK);
  }
  ~OpenedTag() {
    if (parser != nullptr) {
      EXPECT_EQ(ID3ParserDelete(parser), ST_OK);
    }
    EXPECT_EQ(host.liveBlocks(), 0u) << "blocks left after deletion";
    EXPECT_FALSE(host.badFree);
  }
  OpenedTag(const OpenedTag&) = delete;
  OpenedTag& operator=(const OpenedTag&) = delete;

  struct Value {
    uint32_t type = 0;
    const void* value = nullptr;
    uint32_t size = 0;
  };
  Value get(uint32_t id) const {
    Value v;
    EXPECT_EQ(ID3ParserGetMetaData(parser, id, &v.type, &v.value, &v.size), ST_OK);
    return v;
  }

  // A text value, checked to be MDT_TEXT, NUL-terminated and `size` long.
  std::optional<std::string> Text(uint32_t id) const {
    Value v = get(id);
    if (v.value == nullptr) return std::nullopt;
    EXPECT_EQ(v.type, uint32_t{MDT_TEXT});
    const char* s = static_cast<const char*>(v.value);
    EXPECT_EQ(std::strlen(s), v.size);
    return std::string(s, v.size);
  }

  // An MDT_INT32 value.
  std::optional<uint32_t> Number(uint32_t id) const {
    Value v = get(id);
    if (v.value == nullptr) return std::nullopt;
    EXPECT_EQ(v.type, uint32_t{MDT_INT32});
    EXPECT_EQ(v.size, 4u);
    uint32_t n = 0;
    std::memcpy(&n, v.value, sizeof n);
    return n;
  }

  TestHost host;
  ID3Parser* parser = nullptr;
};

}  // namespace aacp::test
