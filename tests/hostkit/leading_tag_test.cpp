#include "leading_tag.h"

#include <gtest/gtest.h>

#include "support/adts_builder.h"
#include "support/id3_builder.h"

namespace hostkit {
namespace {

using aacp::test::AdtsFrameLayout;
using aacp::test::Bytes;

TEST(Id3v2TagSize, IsTheHeaderAndTheSynchsafeSize) {
  const Bytes tag = aacp::test::Id3Tag(4).Text("TIT2", "Song").Padding(300).Build();
  EXPECT_EQ(Id3v2TagSize(tag), tag.size());
  EXPECT_TRUE(Id3v2SizeIsSynchsafe(tag));
  // 0x7F in each byte of the size field: 2^28 - 1, plus the header.
  const Bytes largest = {'I', 'D', '3', 4, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F};
  EXPECT_EQ(Id3v2TagSize(largest), 10 + 0x0FFFFFFFu);
  EXPECT_EQ(Id3v2TagSize(std::span<const uint8_t>(largest).first(9)), 0u);
  EXPECT_EQ(Id3v2TagSize(aacp::test::AdtsFrame(AdtsFrameLayout{})), 0u);
  // Bit 7 of a size byte is ignored for the size, as the plug-in ignores it,
  // and makes the size field one the plug-in refuses.
  const Bytes unsafe = {'I', 'D', '3', 3, 0, 0, 0, 0, 0x81, 0x00};
  EXPECT_EQ(Id3v2TagSize(unsafe), 10u + 128);
  EXPECT_FALSE(Id3v2SizeIsSynchsafe(unsafe));
}

}  // namespace
}  // namespace hostkit
