// Files tagged by a real tagger (mid3v2 of python3-mutagen, made by
// tests/data/make_tagged.sh), opened through the plug-in's entry point: every
// value the host can ask for reads back as the tagger wrote it, in UTF-8.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>

#include "aacparser.h"
#include "parser/api.h"
#include "support/adts_builder.h"
#include "support/test_host.h"

namespace aacp::test {
namespace {

Bytes ReadDataFile(const std::string& name) {
  std::ifstream in(std::string(AACP_SOURCE_DIR) + "/tests/data/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

template <typename Fn>
Fn Lookup(int32_t number) {
  KivParserFunction f = nullptr;
  EXPECT_EQ(KivParserQueryInterface(number, &f), ST_OK);
  EXPECT_NE(f, nullptr) << number;
  return reinterpret_cast<Fn>(f);
}

struct Value {
  uint32_t type = 0;
  const void* value = nullptr;
  uint32_t size = 0;
};

// The texts as mid3v2 was given them (UTF-8 in this source file). "Café"
// lies within ISO-8859-1, the others need wider characters, and the
// copyright ends in a character beyond the Basic Multilingual Plane.
const std::map<uint32_t, std::string> kTexts = {
    {MDID_TITLE, "Café"},
    {MDID_ARTIST, "Zoë & the Ωmegas"},
    {MDID_ALBUM, "Ünïcode — Live"},
    {MDID_YEAR, "2024"},
    {MDID_TRACK_NUMBER, "3/12"},
    {MDID_DISC_NUMBER, "1/2"},
    {MDID_GENRE, "Jazz"},
    {MDID_COMPOSER, "Björk Guðmundsdóttir"},
    {MDID_COPYRIGHT, "℗ 2024 Café Records 🎵"},
    {MDID_ALBUM_ARTIST, "Various Ärtists"},
};

TEST(TaggedFile, EveryValueReadsBackAsTheTaggerWroteIt) {
  struct Case {
    const char* file;
    // ID3v2.3: UTF-16 texts, TYER, a UTF-16 iTunSMPB comment, a PNG cover.
    // ID3v2.4: UTF-8 texts, the date in TDRC only (the year is read from
    // it), a UTF-8 comment, and a JPEG cover under the MIME text "image/jpg".
    const char* cover;
    uint32_t coverType;
  };
  const Case cases[] = {
      {"tagged_v23.aac", "tagged_cover.png", MDT_PNG},
      {"tagged_v24.aac", "tagged_cover.jpg", MDT_JPEG},
  };
  auto create = Lookup<AACCreateParserFn>(AAC_FN_CREATE_PARSER);
  auto get = Lookup<AACGetMetaDataFn>(AAC_FN_GET_META_DATA);
  auto rate = Lookup<AACGetAudioSampleRateFn>(AAC_FN_GET_AUDIO_SAMPLE_RATE);
  auto destroy = Lookup<AACDeleteParserFn>(AAC_FN_DELETE_PARSER);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TestHost host(ReadDataFile(c.file));
    ASSERT_GT(host.file.size(), 1000u);
    AacParser* parser = nullptr;
    ASSERT_EQ(
        create(0, host.streamOps(), host.memoryOps(), host.bufferOps(), host.context(), &parser),
        ST_OK);
    auto query = [&](uint32_t id) {
      Value v;
      EXPECT_EQ(get(parser, id, &v.type, &v.value, &v.size), ST_OK);
      return v;
    };

    // The audio behind the tag was found: one second of 44100 Hz ADTS.
    uint32_t sampleRate = 0;
    EXPECT_EQ(rate(parser, 0, &sampleRate), ST_OK);
    EXPECT_EQ(sampleRate, 44100u);

    for (const auto& [id, expected] : kTexts) {
      SCOPED_TRACE(expected);
      Value v = query(id);
      ASSERT_NE(v.value, nullptr);
      EXPECT_EQ(v.type, uint32_t{MDT_TEXT});
      EXPECT_EQ(std::string(static_cast<const char*>(v.value)), expected);
      EXPECT_EQ(v.size, expected.size());
    }

    // iTunSMPB: delay 0x400 and padding 0x3BC.
    for (auto [id, expected] :
         {std::pair{MDID_ENCODER_DELAY, 1024u}, std::pair{MDID_ENCODER_PADDING, 956u}}) {
      Value v = query(id);
      ASSERT_NE(v.value, nullptr) << id;
      EXPECT_EQ(v.type, uint32_t{MDT_INT32});
      EXPECT_EQ(v.size, 4u);
      uint32_t n = 0;
      std::memcpy(&n, v.value, sizeof n);
      EXPECT_EQ(n, expected);
    }

    const Bytes cover = ReadDataFile(c.cover);
    Value art = query(MDID_ARTWORK);
    ASSERT_NE(art.value, nullptr);
    EXPECT_EQ(art.type, c.coverType);
    const uint8_t* bytes = static_cast<const uint8_t*>(art.value);
    EXPECT_EQ(Bytes(bytes, bytes + art.size), cover);

    EXPECT_EQ(destroy(parser), ST_OK);
    EXPECT_EQ(host.liveBlocks(), 0u);
    EXPECT_FALSE(host.badFree);
  }
}

}  // namespace
}  // namespace aacp::test
