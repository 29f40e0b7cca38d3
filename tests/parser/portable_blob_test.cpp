// The index blob is a file format: every target must write the same bytes
// for the same file, whatever its word size or byte order. The reference
// below was taken on x86-64; the cross runs compare against it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>

#include "common/bytes.h"
#include "parser_fixture.h"

namespace aacp::test {
namespace {

// FNV-1a, 64 bits: enough to tell any change in the bytes.
uint64_t Fnv1a(const Bytes& bytes) {
  uint64_t h = 0xCBF29CE484222325u;
  for (uint8_t b : bytes) h = (h ^ b) * 0x100000001B3u;
  return h;
}

TEST(PortableBlobTest, ExportedBlobIsTheSameOnEveryTarget) {
  // A tag in front and frames of varying length, so that the offsets are
  // odd multi-byte values; 75 seconds reach into a second minute block.
  const Bytes file =
      Concat({Id3v2PaddingTag(1003),
              AdtsStream(3230, AdtsFrameLayout{},
                         [](uint32_t i, AdtsFrameLayout& f) { f.frameLength = 300 + i % 97; })});
  Session s(file);
  ASSERT_EQ(s.Create(), ST_OK);
  uint32_t size = 0;
  ASSERT_EQ(AACExportIndex(s.parser, nullptr, &size), ST_OK);
  // The reserved bytes are left as the buffer held them: zero here.
  Bytes blob(size, 0);
  ASSERT_EQ(AACExportIndex(s.parser, blob.data(), &size), ST_OK);

  EXPECT_EQ(blob.size(), 40u + 36 + 2 * 480);
  EXPECT_EQ(ReadLe64(blob.data() + 16), s.MovieDuration());
  std::string hex;
  for (uint8_t b : blob) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", b);
    hex += two;
  }
  EXPECT_EQ(Fnv1a(blob), 0x7134B15DF2A81D0Bu) << "blob: " << hex;
}

}  // namespace
}  // namespace aacp::test
