/*
 * Checks that an encoded index cache yields its blob only when the file size and timestamp match
 * those it was encoded with, and that damaged, cut-off or empty input yields an empty span.
 */
#include "index_cache.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using aacgst::EncodeIndexCache;
using aacgst::IndexCacheBlob;

TEST(IndexCache, GivesTheBlobBackOnlyForTheFileItWasMadeFor) {
  const std::vector<uint8_t> blob = {0, 0, 0, 0, 1, 2, 3, 4, 5};
  const std::vector<uint8_t> file = EncodeIndexCache(9444336, 1735000000123456789, blob);
  std::span<const uint8_t> back = IndexCacheBlob(file, 9444336, 1735000000123456789);
  EXPECT_EQ(std::vector<uint8_t>(back.begin(), back.end()), blob);

  // Each value is off by just one while the other still matches, so both need an exact comparison.
  EXPECT_TRUE(IndexCacheBlob(file, 9444337, 1735000000123456789).empty());  // grew
  EXPECT_TRUE(IndexCacheBlob(file, 9444336, 1735000000123456790).empty());  // touched
  std::vector<uint8_t> foreign = file;
  foreign[0] = 'X';
  EXPECT_TRUE(IndexCacheBlob(foreign, 9444336, 1735000000123456789).empty());
  const std::vector<uint8_t> headerOnly(file.begin(), file.begin() + 24);
  EXPECT_TRUE(IndexCacheBlob(headerOnly, 9444336, 1735000000123456789).empty());
  EXPECT_TRUE(IndexCacheBlob({}, 9444336, 1735000000123456789).empty());
}

}  // namespace
