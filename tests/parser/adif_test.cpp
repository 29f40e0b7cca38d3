#include <gtest/gtest.h>

#include "parser_fixture.h"
#include "support/adif_builder.h"

namespace aacp::test {
namespace {

Bytes adif_file(uint32_t bitrate, uint32_t raw_bytes = 10000) {
  AdifHeaderSpec layout;
  layout.bitrate = bitrate;
  layout.programs[0].front = {cpe()};
  return concat({adif_header(layout), junk(raw_bytes, 0x21)});
}

TEST(AdifTest, PropertiesComeFromTheHeader) {
  const Bytes file = adif_file(128000);
  Session s(file);
  ASSERT_EQ(s.create(), ST_OK);
  uint32_t v = 9, media = 0, codec = 0, subtype = 0;
  EXPECT_EQ(AACIsSeekable(s.parser, &v), ST_OK);
  EXPECT_EQ(v, 0u);
  EXPECT_EQ(AACGetTrackType(s.parser, 0, &media, &codec, &subtype), ST_OK);
  EXPECT_EQ(subtype, 4u);
  EXPECT_EQ(AACGetAudioSampleRate(s.parser, 0, &v), ST_OK);
  EXPECT_EQ(v, 44100u);
  EXPECT_EQ(AACGetAudioNumChannels(s.parser, 0, &v), ST_OK);
  EXPECT_EQ(v, 2u);
  EXPECT_EQ(AACGetBitRate(s.parser, 0, &v), ST_OK);
  EXPECT_EQ(v, 128000u);
  const uint64_t duration = file.size() * 8000000ull / 128000;
  EXPECT_EQ(s.movie_duration(), duration);
  EXPECT_EQ(s.track_duration(), duration);
  EXPECT_EQ(s.parser->index, nullptr);
}

TEST(AdifTest, DataIsDeliveredInRawChunksWithOneTimestamp) {
  const Bytes file = adif_file(128000, 10000);
  Session s(file);
  ASSERT_EQ(s.create(), ST_OK);
  s.enable();
  int32_t last = 0;
  const auto chunks = s.drain(&last);
  EXPECT_EQ(last, ST_END_OF_STREAM);
  ASSERT_EQ(chunks.size(), (file.size() + 4095) / 4096);
  EXPECT_EQ(chunks[0].timestamp, 0u);
  EXPECT_EQ(chunks[0].data.size(), 4096u);
  EXPECT_EQ(chunks[0].duration, 256000u);
  EXPECT_EQ(chunks[0].flags, 1u);
  EXPECT_EQ(chunks[1].timestamp, AAC_NO_TIMESTAMP);
  EXPECT_EQ(chunks.back().data.size(), file.size() % 4096);
  EXPECT_EQ(joined(chunks), file);
  EXPECT_EQ(s.host.buffer_releases, 1u) << "the buffer of the call that read nothing";
}

TEST(AdifTest, SeeksOnlyBackToTheStart) {
  Session s(adif_file(128000));
  ASSERT_EQ(s.create(), ST_OK);
  s.enable();
  ASSERT_EQ(s.next().status, ST_OK);
  ASSERT_EQ(s.next().status, ST_OK);
  uint64_t time = 1;
  EXPECT_EQ(AACSeek(s.parser, 0, &time), ST_NOT_SEEKABLE);
  EXPECT_EQ(time, 1u);
  EXPECT_EQ(s.next().timestamp, AAC_NO_TIMESTAMP);
  time = 0;
  EXPECT_EQ(AACSeek(s.parser, 0, &time), ST_OK);
  EXPECT_EQ(s.next().timestamp, 0u);

  uint32_t size = 0;
  uint8_t blob[64] = {};
  EXPECT_EQ(AACExportIndex(s.parser, nullptr, &size), ST_NOT_SEEKABLE);
  EXPECT_EQ(AACImportIndex(s.parser, blob, sizeof blob), ST_NOT_SEEKABLE);
}

TEST(AdifTest, ZeroBitRateLeavesTheDurationsUnknown) {
  Session s(adif_file(0));
  ASSERT_EQ(s.create(), ST_OK);
  EXPECT_EQ(s.movie_duration(), 100000000u);
  EXPECT_EQ(s.track_duration(), 0u);
  s.enable();
  uint32_t u = 0;
  uint8_t* b = nullptr;
  void* pv = nullptr;
  uint64_t t = 0, d = 12345;
  ASSERT_EQ(AACGetFileNextSample(s.parser, &u, &b, &pv, &u, &t, &d, &u), ST_OK);
  EXPECT_EQ(d, 12345u) << "no duration without a bit rate";
}

TEST(AdifTest, RefusedBufferLeavesTheStreamWhereItWas) {
  const Bytes file = adif_file(128000);
  Session s(file);
  ASSERT_EQ(s.create(), ST_OK);
  s.enable();
  s.host.grant = 2048;
  EXPECT_EQ(s.next().status, ST_NO_MEMORY);
  EXPECT_EQ(s.host.last_released_private, s.host.last_private);
  s.host.grant = 4096;
  Sample x = s.next();
  ASSERT_EQ(x.status, ST_OK);
  EXPECT_EQ(x.timestamp, 0u);
  EXPECT_EQ(x.data, Bytes(file.begin(), file.begin() + 4096));
}

TEST(AdifTest, MalformedHeaderFailsTheCreation) {
  AdifHeaderSpec layout;
  layout.programs[0].object_type = 2;
  Session s(concat({adif_header(layout), junk(5000)}));
  EXPECT_EQ(s.create(), ST_ERROR);
  EXPECT_EQ(s.host.close_count, 1);
}

TEST(AdifTest, TagInFrontIsNotCountedAsAudio) {
  const Bytes audio = adif_file(64000);
  Session s(concat({id3v2_padding_tag(2000), audio}));
  ASSERT_EQ(s.create(), ST_OK);
  EXPECT_EQ(s.parser->dataStart, 2000u);
  EXPECT_EQ(s.movie_duration(), audio.size() * 8000000ull / 64000);
  s.enable();
  EXPECT_EQ(joined(s.drain()), audio);
}

}  // namespace
}  // namespace aacp::test
