/*
 * Runs DecodeId3v2Header over a table of raw byte strings and compares every field of the result
 * with an expected header. The table covers headers and footers, sizes at their limits and input
 * that must be refused. The decoder only reports what the ten bytes say: an undefined version or a
 * size byte with bit 7 set still gives a decoded header, and it is left to the caller to turn it
 * down.
 */
#include "id3/id3v2_header.h"

#include <gtest/gtest.h>

#include <vector>

namespace aacp {
namespace {

using Bytes = std::vector<uint8_t>;
constexpr auto kHeader = Id3v2Mark::kHeader;

TEST(DecodeId3v2Header, DecodesHeadersAndFooters) {
  // Fields that a row leaves out of `expected` are compared too, at their Id3v2Header defaults. A
  // row with {} therefore demands that refused input leaves nothing behind, not even the version
  // byte that could have been read.
  struct Case {
    const char* name;
    Bytes bytes;
    Id3v2Header expected;
  };
  // Each size byte carries seven bits, so 02 7F is 2 * 128 + 127 = 383, and 81 80 with bit 7
  // dropped is 1 * 128 + 0 = 128. The total adds 10 for the header and another 10 when there is a
  // footer: 20 becomes 30 or 40, and 128 becomes 148.
  const Case cases[] = {
      {"v2.3",
       {'I', 'D', '3', 3, 0, 0x80, 0, 0, 2, 0x7F},
       {.mark = kHeader,
        .version = 3,
        .flags = 0x80,
        .sizeSynchsafe = true,
        .bodySize = 383,
        .totalSize = 393}},
      {"v2.4 without footer",
       {'I', 'D', '3', 4, 0, 0x40, 0, 0, 0, 20},
       {.mark = kHeader,
        .version = 4,
        .flags = 0x40,
        .sizeSynchsafe = true,
        .bodySize = 20,
        .totalSize = 30}},
      {"v2.4 with footer",
       {'I', 'D', '3', 4, 0, 0x10, 0, 0, 0, 20},
       {.mark = kHeader,
        .version = 4,
        .flags = 0x10,
        .sizeSynchsafe = true,
        .bodySize = 20,
        .footer = true,
        .totalSize = 40}},
      // Only ID3v2.4 defines the footer flag.
      {"v2.3 with the footer bit",
       {'I', 'D', '3', 3, 0, 0x10, 0, 0, 0, 20},
       {.mark = kHeader,
        .version = 3,
        .flags = 0x10,
        .sizeSynchsafe = true,
        .bodySize = 20,
        .totalSize = 30}},
      {"largest size",
       {'I', 'D', '3', 4, 1, 0, 0x7F, 0x7F, 0x7F, 0x7F},
       {.mark = kHeader,
        .version = 4,
        .revision = 1,
        .sizeSynchsafe = true,
        .bodySize = 0x0FFFFFFF,
        .totalSize = 10 + 0x0FFFFFFFull}},
      // Bit 7 is reported, and left out of the size.
      {"size with bit 7 set",
       {'I', 'D', '3', 3, 0, 0, 0, 0, 0x81, 0x80},
       {.mark = kHeader, .version = 3, .bodySize = 128, .totalSize = 138}},
      {"footer",
       {'3', 'D', 'I', 4, 0, 0x10, 0, 0, 1, 0},
       {.mark = Id3v2Mark::kFooter,
        .version = 4,
        .flags = 0x10,
        .sizeSynchsafe = true,
        .bodySize = 128,
        .footer = true,
        .totalSize = 148}},
      // Which versions and revisions count is each reader's own rule.
      {"unknown version",
       {'I', 'D', '3', 0xFF, 0xFF, 0xFF, 0, 0, 0, 0},
       {.mark = kHeader,
        .version = 0xFF,
        .revision = 0xFF,
        .flags = 0xFF,
        .sizeSynchsafe = true,
        .totalSize = 10}},
      {"wrong magic", {'I', 'D', '4', 3, 0, 0, 0, 0, 0, 1}, {}},
      {"ID3v1 block", {'T', 'A', 'G', 3, 0, 0, 0, 0, 0, 1}, {}},
      {"short input", {'I', 'D', '3', 3, 0, 0, 0, 0, 0}, {}},
      {"no input", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Id3v2Header h = DecodeId3v2Header(c.bytes);
    const Id3v2Header& e = c.expected;
    // The fields are compared one by one so that a failure names the one that differs.
    EXPECT_EQ(h.mark, e.mark);
    EXPECT_EQ(h.version, e.version);
    EXPECT_EQ(h.revision, e.revision);
    EXPECT_EQ(h.flags, e.flags);
    EXPECT_EQ(h.sizeSynchsafe, e.sizeSynchsafe);
    EXPECT_EQ(h.bodySize, e.bodySize);
    EXPECT_EQ(h.footer, e.footer);
    EXPECT_EQ(h.totalSize, e.totalSize);
  }
}

}  // namespace
}  // namespace aacp
