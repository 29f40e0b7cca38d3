/*
 * Builds ADIF files in memory, opens them through a Session on a test host, and checks what the
 * parser reports and delivers. Properties come from the header alone, while the audio behind it is
 * handed out as raw 4096-byte chunks with no frame parsing. A test therefore calls Create, then
 * Enable, then Next or Drain, and compares the joined chunks with the input. Other tests cover
 * refused seeks, host failures, a leading tag and cut headers, and the last one opens a file from
 * disk.
 */
#include "bitstream/adif.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "parser_fixture.h"
#include "support/adif_builder.h"

namespace aacp::test {
namespace {

// The bytes behind the header are filler, not AAC frames, which is enough because the parser
// passes them through undecoded. The single Cpe element is what makes the stream report two
// channels.
Bytes AdifFile(uint32_t bitrate, uint32_t rawBytes = 10000) {
  AdifHeaderLayout layout;
  layout.bitrate = bitrate;
  layout.programs[0].front = {Cpe()};
  return Concat({AdifHeaderBytes(layout), Junk(rawBytes, 0x21)});
}

TEST(AdifTest, PropertiesComeFromTheHeader) {
  const Bytes file = AdifFile(128000);
  Session s(file);
  ASSERT_EQ(s.Create(), ST_OK);
  // The 9 differs from the expected 0, so the seekable check fails if the call never writes its
  // result.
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
  // Bytes times 8 bits times 1000000 microseconds, divided by the bit rate. The header's own bytes
  // count too; 10000 bytes alone would give 625000.
  const uint64_t duration = file.size() * 8000000ull / 128000;
  EXPECT_EQ(s.MovieDuration(), duration);
  EXPECT_EQ(s.TrackDuration(), duration);
  EXPECT_EQ(s.parser->index, nullptr);
}

TEST(AdifTest, DataIsDeliveredInRawChunksWithOneTimestamp) {
  const Bytes file = AdifFile(128000, 10000);
  Session s(file);
  ASSERT_EQ(s.Create(), ST_OK);
  s.Enable();
  int32_t last = 0;
  const auto chunks = s.Drain(&last);
  EXPECT_EQ(last, ST_END_OF_STREAM);
  // Rounds up, so the short tail counts as a chunk of its own.
  ASSERT_EQ(chunks.size(), (file.size() + 4095) / 4096);
  EXPECT_EQ(chunks[0].timestamp, 0u);
  EXPECT_EQ(chunks[0].data.size(), 4096u);
  // A full chunk lasts 4096 * 8000000 / 128000 = 256000 microseconds.
  EXPECT_EQ(chunks[0].duration, 256000u);
  // Every chunk carries the sync flag, although it begins wherever the one
  // before ended.
  for (const Sample& chunk : chunks) EXPECT_EQ(chunk.flags, uint32_t{AAC_SAMPLE_FLAG_SYNC});
  EXPECT_EQ(chunks[1].timestamp, AAC_NO_TIMESTAMP);
  // Holds only while the file size is not a multiple of 4096; otherwise the last chunk would be
  // full and the remainder 0.
  EXPECT_EQ(chunks.back().data.size(), file.size() % 4096);
  EXPECT_EQ(Joined(chunks), file);
  EXPECT_EQ(s.host.bufferReleases, 1u) << "the buffer of the call that read nothing";
}

TEST(AdifTest, SeeksOnlyBackToTheStart) {
  Session s(AdifFile(128000));
  ASSERT_EQ(s.Create(), ST_OK);
  s.Enable();
  ASSERT_EQ(s.Next().status, ST_OK);
  ASSERT_EQ(s.Next().status, ST_OK);
  uint64_t time = 1;
  EXPECT_EQ(AACSeek(s.parser, 0, &time), ST_NOT_SEEKABLE);
  EXPECT_EQ(time, 1u);
  // The refused seek must not move the stream: this is the third chunk, without a timestamp, where
  // a rewind would have given 0.
  EXPECT_EQ(s.Next().timestamp, AAC_NO_TIMESTAMP);
  time = 0;
  EXPECT_EQ(AACSeek(s.parser, 0, &time), ST_OK);
  EXPECT_EQ(s.Next().timestamp, 0u);

  uint32_t size = 0;
  uint8_t blob[64] = {};
  EXPECT_EQ(AACExportIndex(s.parser, nullptr, &size), ST_NOT_SEEKABLE);
  EXPECT_EQ(AACImportIndex(s.parser, blob, sizeof blob), ST_NOT_SEEKABLE);
}

TEST(AdifTest, ZeroBitRateLeavesTheDurationsUnknown) {
  Session s(AdifFile(0));
  ASSERT_EQ(s.Create(), ST_OK);
  // With no bit rate to divide by, the movie reports a fixed 100 seconds while the track reports
  // 0.
  EXPECT_EQ(s.MovieDuration(), 100000000u);
  EXPECT_EQ(s.TrackDuration(), 0u);
  s.Enable();
  uint32_t u = 0;
  uint8_t* b = nullptr;
  void* pv = nullptr;
  uint64_t t = 0, d = 12345;
  // One variable takes three outputs because their values don't matter here; only the duration,
  // preset to 12345, is checked for staying untouched.
  ASSERT_EQ(AACGetFileNextSample(s.parser, &u, &b, &pv, &u, &t, &d, &u), ST_OK);
  EXPECT_EQ(d, 12345u) << "no duration without a bit rate";
}

TEST(AdifTest, RefusedBufferOrFailedReadLeavesTheStreamWhereItWas) {
  const Bytes file = AdifFile(128000);
  Session s(file);
  ASSERT_EQ(s.Create(), ST_OK);
  s.Enable();
  // A buffer smaller than the 4096-byte chunk is refused, and has to go back to the host with the
  // private pointer it came with.
  s.host.grant = 2048;
  EXPECT_EQ(s.Next().status, ST_NO_MEMORY);
  EXPECT_EQ(s.host.bufferReleases, 1u);
  EXPECT_EQ(s.host.lastReleasedPrivate, s.host.lastPrivate);
  s.host.grant = 4096;
  s.host.refuseBuffers = true;
  EXPECT_EQ(s.Next().status, ST_NO_MEMORY);
  EXPECT_EQ(s.host.bufferReleases, 1u) << "nothing to hand back";
  s.host.refuseBuffers = false;
  // Picks the very next read. The buffer is obtained before reading, so the failed read has one to
  // release.
  s.host.failReadAt = s.host.reads + 1;
  EXPECT_EQ(s.Next().status, ST_IO_ERROR);
  EXPECT_EQ(s.host.bufferReleases, 2u);
  // After three failed calls the first chunk still arrives complete and with timestamp 0, so none
  // of them consumed data or the timestamp.
  Sample x = s.Next();
  ASSERT_EQ(x.status, ST_OK);
  EXPECT_EQ(x.timestamp, 0u);
  EXPECT_EQ(x.data, Bytes(file.begin(), file.begin() + 4096));
}

TEST(AdifTest, MalformedHeaderFailsTheCreation) {
  AdifHeaderLayout layout;
  layout.programs[0].objectType = 2;
  Session s(Concat({AdifHeaderBytes(layout), Junk(5000)}));
  EXPECT_EQ(s.Create(), ST_ERROR);
  EXPECT_EQ(s.host.closeCount, 1);
}

TEST(AdifTest, TagInFrontIsNotCountedAsAudio) {
  const Bytes audio = AdifFile(64000);
  Session s(Concat({Id3v2PaddingTag(2000), audio}));
  ASSERT_EQ(s.Create(), ST_OK);
  EXPECT_EQ(s.parser->dataStart, 2000u);
  // Counting the 2000-byte tag would add 250000 microseconds at this bit rate.
  EXPECT_EQ(s.MovieDuration(), audio.size() * 8000000ull / 64000);
  s.Enable();
  const auto chunks = s.Drain();
  ASSERT_GE(chunks.size(), 2u);
  EXPECT_EQ(chunks[0].timestamp, 0u) << "the chunk read from the start of the audio data";
  EXPECT_EQ(chunks[1].timestamp, AAC_NO_TIMESTAMP);
  EXPECT_EQ(Joined(chunks), audio);

  // Back to the start of the audio data, not of the file.
  uint64_t time = 0;
  ASSERT_EQ(AACSeek(s.parser, 0, &time), ST_OK);
  const Sample first = s.Next();
  EXPECT_EQ(first.timestamp, 0u);
  EXPECT_EQ(first.data, Bytes(audio.begin(), audio.begin() + 4096));
}

// Whatever length a file cut inside its header has, creation either fails
// cleanly or accepts what it could read, and delivers the file unchanged.
TEST(AdifTest, FileCutInsideItsHeaderOpensOrFailsCleanly) {
  ProgramConfigLayout p;
  p.front = {Sce(), Cpe(1)};
  p.back = {Cpe(2)};
  p.lfe = {3};
  p.comment = Bytes(3, 'c');
  AdifHeaderLayout layout{.bitstreamType = 0, .programs = {p, p}};
  const Bytes full = Concat({AdifHeaderBytes(layout), Junk(4, 0x21)});
  // The bound is inclusive, so the last pass opens the uncut file.
  for (size_t length = 0; length <= full.size(); ++length) {
    SCOPED_TRACE(length);
    const Bytes file(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(length));
    Session s(file);
    const int32_t status = s.Create();
    // adif_id needs a reload after its last byte, so fewer than 8 bytes
    // cannot be an accepted header; an object_type that cannot be read is
    // malformed too. The whole header is always accepted.
    if (length < 8) {
      EXPECT_EQ(status, ST_ERROR);
    }
    if (length == full.size()) {
      EXPECT_EQ(status, ST_OK);
    }
    if (status != ST_OK) {
      EXPECT_EQ(status, ST_ERROR);
      EXPECT_EQ(s.parser, nullptr);
      EXPECT_EQ(s.host.closeCount, 1);
      continue;
    }
    uint32_t v = 0;
    EXPECT_EQ(AACGetAudioNumChannels(s.parser, 0, &v), ST_OK);
    // Each program has 1 + 2 + 2 + 1 = 6 channels, so the two together cannot exceed 12; a cut
    // header may yield fewer.
    EXPECT_LE(v, 12u);
    EXPECT_EQ(AACGetAudioSampleRate(s.parser, 0, &v), ST_OK);
    // 0 is accepted for a header cut before its sample rate could be read.
    EXPECT_TRUE(v == 0 || v == 44100) << v;
    s.Enable();
    EXPECT_EQ(Joined(s.Drain()), file);
  }
}

TEST(AdifTest, OpensARealAdifStream) {
  // Made by tests/data/make_adif.sh: 88 frames of ffmpeg's encoder behind a
  // 40-byte header; faad decodes it to the samples of the original frames.
  std::ifstream in(AACP_SOURCE_DIR "/tests/data/adif_short.aac", std::ios::binary);
  ASSERT_TRUE(in.good());
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(file.size(), 16190u);

  AacStreamInfo info{};
  AdifHeader header{};
  // Runs the header parser directly on the first 4096 bytes, so its fields are checked apart from
  // the session below.
  ParserADIF(&info, &header, file.data(), 4096);
  EXPECT_EQ(info.notFound, 0u);
  EXPECT_EQ(info.headerEnd, 40u) << "past the 26-byte comment";
  EXPECT_EQ(header.programCount, 1u);
  EXPECT_EQ(header.bitstreamType, 1u);
  EXPECT_EQ(header.bitRate, 63229u);

  Session s(file);
  ASSERT_EQ(s.Create(), ST_OK);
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
  EXPECT_EQ(v, 63229u);
  // The header's average bit rate puts the duration within a frame of the
  // play time of the 88 frames.
  const uint64_t played = 88ull * 1024 * 1000000 / 44100;
  const uint64_t duration = s.MovieDuration();
  EXPECT_EQ(duration, 16190ull * 8000000 / 63229);
  // The values are unsigned, so the smaller is subtracted from the larger to avoid wrapping. Here
  // 2048427 - 2043356 = 5071 microseconds, against about 23220 for a frame.
  EXPECT_LT(duration > played ? duration - played : played - duration, kFrame44);
  s.Enable();
  const auto chunks = s.Drain();
  ASSERT_EQ(chunks.size(), 4u);
  // Three full chunks take 12288 bytes and leave 3902.
  EXPECT_EQ(chunks[3].data.size(), 16190u - 3 * 4096);
  EXPECT_EQ(Joined(chunks), file);
}

}  // namespace
}  // namespace aacp::test
