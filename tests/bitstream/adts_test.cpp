#include "bitstream/adts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/adif_builder.h"
#include "support/adts_builder.h"

namespace {

using aacp::test::AdtsFrame;
using aacp::test::AdtsFrameLayout;
using aacp::test::AdtsStream;
using aacp::test::Bytes;
using aacp::test::Concat;
using aacp::test::Junk;

AacStreamInfo ParseAdts(const Bytes& b) {
  AacStreamInfo info;
  std::memset(&info, 0xA5, sizeof(info));  // the parser must clear what it does not set
  ParserADTS(&info, b.data(), static_cast<uint32_t>(b.size()));
  return info;
}

void ExpectNotFound(const AacStreamInfo& info, size_t length) {
  EXPECT_EQ(1u, info.notFound);
  EXPECT_EQ(length, info.headerEnd);
  EXPECT_EQ(0u, info.bodyLength);
  EXPECT_EQ(0u, info.bitRate);
  EXPECT_EQ(0u, info.sampleRate);
  EXPECT_EQ(0u, info.samplesPerFrame);
  EXPECT_EQ(0u, info.channels);
}

// Header fields of an accepted frame, each followed by a second frame so that
// the next-frame check passes.
TEST(ParserADTS, DecodesTheHeaderOfAnAcceptedFrame) {
  struct Case {
    const char* name;
    AdtsFrameLayout layout;
    uint32_t sampleRate;
    uint32_t channels;
    uint32_t bitRate;
  };
  const Case cases[] = {
      {"200 bytes at 44100", {.frameLength = 200}, 44100, 2, 68906},
      {"index 11 is 8000 Hz", {.frameLength = 200, .samplingIndex = 11}, 8000, 2, 12500},
      {"largest bit rate", {.frameLength = 8191, .samplingIndex = 0}, 96000, 2, 6143250},
      {"index 1", {.frameLength = 128, .samplingIndex = 1}, 88200, 2, 88200},
      {"channel config 0 reads 1", {.frameLength = 256, .channelConfig = 0}, 44100, 1, 88200},
      {"channel config 1", {.frameLength = 256, .channelConfig = 1}, 44100, 1, 88200},
      {"channel config 4", {.frameLength = 256, .channelConfig = 4}, 44100, 4, 88200},
      {"channel config 6", {.frameLength = 256, .channelConfig = 6}, 44100, 6, 88200},
      {"channel config 7 reads 8", {.frameLength = 256, .channelConfig = 7}, 44100, 8, 88200},
      {"MPEG-2 ID", {.frameLength = 256, .id = 1}, 44100, 2, 88200},
      {"raw blocks do not change timing", {.frameLength = 256, .rawBlocks = 3}, 44100, 2, 88200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AacStreamInfo info = ParseAdts(AdtsStream(2, c.layout));
    EXPECT_EQ(0u, info.notFound);
    EXPECT_EQ(7u, info.headerEnd);
    EXPECT_EQ(c.layout.frameLength - 7, info.bodyLength);
    EXPECT_EQ(c.sampleRate, info.sampleRate);
    EXPECT_EQ(1024u, info.samplesPerFrame);
    EXPECT_EQ(c.channels, info.channels);
    EXPECT_EQ(c.bitRate, info.bitRate);
  }
}

TEST(ParserADTS, NeverAcceptsOtherLayersProfilesOrRates) {
  std::vector<AdtsFrameLayout> layouts;
  for (uint32_t layer : {1u, 2u, 3u}) layouts.push_back({.frameLength = 200, .layer = layer});
  for (uint32_t profile : {0u, 2u, 3u}) layouts.push_back({.frameLength = 200, .profile = profile});
  for (uint32_t index = 12; index <= 15; ++index) {
    layouts.push_back({.frameLength = 200, .samplingIndex = index});
  }
  for (const AdtsFrameLayout& layout : layouts) {
    SCOPED_TRACE(testing::Message() << "layer " << layout.layer << " profile " << layout.profile
                                    << " index " << layout.samplingIndex);
    const Bytes b = AdtsStream(4, layout);
    ExpectNotFound(ParseAdts(b), b.size());
    // The quick check on the first 12 bits still calls it ADTS.
    EXPECT_EQ(uint32_t{AAC_FILE_ADTS}, Aac_FindFileType(b.data(), static_cast<uint32_t>(b.size())));
  }
}

// A frame counts only when the bytes after its header reach frame_length and
// a syncword starts there.
TEST(ParserADTS, RequiresTheNextFrameSyncword) {
  const Bytes frame = AdtsFrame({.frameLength = 200});
  const Bytes next = AdtsFrame({.frameLength = 200});
  const Bytes crcFrame = AdtsFrame({.frameLength = 200, .crc = true});
  Bytes notSync = next;
  notSync[1] = 0xE1;
  struct Case {
    const char* name;
    Bytes bytes;
    bool found;
  };
  const Case cases[] = {
      {"frame alone", frame, false},
      {"next header complete", Concat({frame, Bytes(next.begin(), next.begin() + 7)}), true},
      {"next header one byte short", Concat({frame, Bytes(next.begin(), next.begin() + 6)}), false},
      {"next bytes not a syncword", Concat({frame, notSync}), false},
      {"CRC frame with 9 bytes after", Concat({crcFrame, Bytes(next.begin(), next.begin() + 9)}),
       true},
      {"CRC frame with 8 bytes after", Concat({crcFrame, Bytes(next.begin(), next.begin() + 8)}),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AacStreamInfo info = ParseAdts(c.bytes);
    if (!c.found) {
      ExpectNotFound(info, c.bytes.size());
      continue;
    }
    EXPECT_EQ(0u, info.notFound);
    EXPECT_EQ(7u, info.headerEnd);  // a CRC counts as part of the body
    EXPECT_EQ(193u, info.bodyLength);
  }
}

TEST(ParserADTS, FrameLengthBelowSevenChecksWithinItsOwnHeader) {
  // frame_length 0 finds its own syncword; the body and bit rate are 0.
  const Bytes zero = Concat({AdtsFrame({.frameLength = 0}), Bytes(2, 0)});
  ASSERT_EQ(9u, zero.size());
  const AacStreamInfo info = ParseAdts(zero);
  EXPECT_EQ(0u, info.notFound);
  EXPECT_EQ(7u, info.headerEnd);
  EXPECT_EQ(0u, info.bodyLength);
  EXPECT_EQ(0u, info.bitRate);

  // Fewer than 9 bytes from the candidate end the scan.
  const Bytes eight(zero.begin(), zero.begin() + 8);
  ExpectNotFound(ParseAdts(eight), 8);
  const Bytes shifted = Concat({Junk(3), zero});
  EXPECT_EQ(10u, ParseAdts(shifted).headerEnd);
  const Bytes cut(shifted.begin(), shifted.end() - 1);
  ExpectNotFound(ParseAdts(cut), cut.size());
}

// After a rejected candidate the scan goes on at the first byte boundary past
// the last field it read, never back to the byte after the 0xFF.
TEST(ParserADTS, ResumesPastTheLastFieldReadOfARejectedCandidate) {
  const Bytes stream = AdtsStream(3, {.frameLength = 200});
  // A header whose frame_length points at payload, where no syncword is.
  Bytes noNext = AdtsFrame({.frameLength = 100});
  noNext.resize(7);
  Bytes noNextCrc = AdtsFrame({.frameLength = 100, .crc = true});
  noNextCrc.resize(7);
  struct Case {
    const char* name;
    Bytes prefix;
    uint32_t headerEnd;  // of the frame found in prefix + stream
  };
  const Case cases[] = {
      {"FF FF F1: layer 3 at 0 hides the frame at 1", {0xFF}, 1 + 200 + 7},
      {"layer rejected: frame at j + 2 found", {0xFF, 0xF3}, 2 + 7},
      {"profile rejected: frame at j + 2 hidden", {0xFF, 0xF1}, 2 + 200 + 7},
      {"profile rejected: frame at j + 3 found", {0xFF, 0xF1, 0x10}, 3 + 7},
      {"index 13 rejected: frame at j + 3 found", {0xFF, 0xF1, 0x74}, 3 + 7},
      {"no next frame: frame at j + 7 found", noNext, 7 + 7},
      {"no next frame: frame inside the header hidden",
       {0xFF, 0xF1, 0x50, 0x80, 0x00},
       5 + 200 + 7},
      {"no next frame with CRC: frame at j + 8 hidden", Concat({noNextCrc, {0}}), 8 + 200 + 7},
      {"no next frame with CRC: frame at j + 9 found", Concat({noNextCrc, {0, 0}}), 9 + 7},
      {"FF without the syncword nibble is passed by one byte", {0x00, 0xFF, 0xEF}, 3 + 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AacStreamInfo info = ParseAdts(Concat({c.prefix, stream}));
    EXPECT_EQ(0u, info.notFound);
    EXPECT_EQ(c.headerEnd, info.headerEnd);
  }
}

TEST(ParserADTS, NeverReadsPastTheBuffer) {
  // Every cut of a stream in exact-size heap copies, so that a read past the
  // end is caught by AddressSanitizer; a found frame must lie inside.
  const Bytes b = Concat({Junk(5), {0xFF, 0xF1}, AdtsStream(3, {.frameLength = 40, .crc = true})});
  for (size_t length = 0; length <= b.size(); ++length) {
    SCOPED_TRACE(length);
    const Bytes cut(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(length));
    const AacStreamInfo info = ParseAdts(cut);
    if (info.notFound) {
      EXPECT_EQ(length, info.headerEnd);
    } else {
      EXPECT_LE(info.headerEnd + info.bodyLength + 9, length);
    }
  }
}

TEST(FindAdtsSyncword, FindsTheFirstSyncwordFromEveryStartToEveryEnd) {
  // Bytes around the syncword's bounds (0xFF then 0xF0 and above), sparse
  // enough that many 16-byte steps hold none, so that near misses (FF EF,
  // FE F0) and hits fall on every offset of the steps and of the last
  // bytes; each end in an exact-size heap copy, byte `end` the last one, so
  // that AddressSanitizer catches a read beyond it.
  constexpr uint8_t kKinds[] = {0xFF, 0xFF, 0xF0, 0xEF, 0xFE, 0, 0, 0, 0, 0, 0, 0};
  Bytes bytes(200);
  uint32_t state = 7;
  for (uint8_t& b : bytes) {
    state = state * 1103515245u + 12345u;
    b = kKinds[(state >> 16) % sizeof kKinds];
  }
  for (uint32_t end = 0; end < bytes.size(); ++end) {
    const Bytes buffer(bytes.begin(), bytes.begin() + end + 1);
    for (uint32_t from = 0; from <= end; ++from) {
      uint32_t expected = from;
      while (expected < end && !aacp::IsAdtsSyncword(&buffer[expected])) ++expected;
      ASSERT_EQ(expected, aacp::FindAdtsSyncword(buffer.data(), from, end))
          << "from " << from << " to " << end;
    }
  }
}

TEST(AacFindFileType, RecognisesAdifAdtsAndUnknownData) {
  const Bytes frames = AdtsStream(3, {.frameLength = 200});
  struct Case {
    const char* name;
    Bytes bytes;
    uint32_t type;
  };
  const Case cases[] = {
      {"ADIF id alone", {'A', 'D', 'I', 'F'}, AAC_FILE_ADIF},
      {"ADIF header", aacp::test::AdifHeaderBytes({}), AAC_FILE_ADIF},
      {"ADI and another byte", Concat({{'A', 'D', 'I', 'X'}, Junk(400)}), AAC_FILE_UNKNOWN},
      {"ADI cut", {'A', 'D', 'I'}, AAC_FILE_UNKNOWN},
      {"empty", {}, AAC_FILE_UNKNOWN},
      {"FF alone", {0xFF}, AAC_FILE_UNKNOWN},
      {"MPEG layer III sync", {0xFF, 0xFB}, AAC_FILE_ADTS},
      {"ADTS frames", frames, AAC_FILE_ADTS},
      {"junk before frames", Concat({Junk(3), frames}), AAC_FILE_ADTS},
      {"junk before a frame with no next one", Concat({Junk(3), AdtsFrame({.frameLength = 200})}),
       AAC_FILE_UNKNOWN},
      {"FF not followed by a syncword nibble", Concat({{0xFF, 0xEF}, Junk(400)}), AAC_FILE_UNKNOWN},
      {"junk", Junk(4096), AAC_FILE_UNKNOWN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.type, Aac_FindFileType(c.bytes.data(), static_cast<uint32_t>(c.bytes.size())));
  }
}

TEST(AacParserFrame, StepsThroughTheFramesOfABuffer) {
  const uint32_t lengths[] = {300, 9, 1200, 371, 402};
  const Bytes b = Concat({Junk(11), AdtsStream(5, {}, [&](uint32_t i, AdtsFrameLayout& s) {
                            s.frameLength = lengths[i];
                            s.channelConfig = i + 1;
                          })});
  uint32_t offset = 0;
  // The last frame has no syncword after it and is never reported.
  for (uint32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    AacFrameInfo frame{};
    const uint32_t length = static_cast<uint32_t>(b.size()) - offset;
    EXPECT_EQ(0u, AacParserFrame(&frame, b.data() + offset, length));
    ASSERT_EQ(1u, frame.found);
    EXPECT_EQ(i == 0 ? 11u + 7 : 7u, frame.headerEnd);
    EXPECT_EQ(lengths[i] - 7, frame.bodyLength);
    EXPECT_EQ(lengths[i] * 44100 / 128, frame.bitRate);
    EXPECT_EQ(1024u, frame.samplesPerFrame);
    EXPECT_EQ(44100u, frame.sampleRate);
    EXPECT_EQ(i + 1, frame.stream.channels);
    AacStreamInfo direct;
    ParserADTS(&direct, b.data() + offset, length);
    EXPECT_EQ(0, std::memcmp(&direct, &frame.stream, sizeof(direct)));
    offset += frame.headerEnd + frame.bodyLength;
  }
  AacFrameInfo last{};
  EXPECT_EQ(0u, AacParserFrame(&last, b.data() + offset, static_cast<uint32_t>(b.size()) - offset));
  EXPECT_EQ(0u, last.found);
  EXPECT_EQ(0u, last.headerEnd);
  EXPECT_EQ(1u, last.stream.notFound);
  EXPECT_EQ(b.size() - offset, last.stream.headerEnd);
}

AacFileHeader FileHeaderOf(const Bytes& b, uint32_t* result) {
  AacFileHeader h{.isAdts = 9, .headerLength = 9, .adifBitRate = 9};
  *result = AacParserFileHeader(&h, b.data(), static_cast<uint32_t>(b.size()));
  return h;
}

TEST(AacParserFileHeader, DescribesAdtsAndRefusesUnknownData) {
  uint32_t result = 7;
  AacFileHeader h = FileHeaderOf(AdtsStream(2, {}), &result);
  EXPECT_EQ(0u, result);
  EXPECT_EQ(1u, h.isAdts);
  EXPECT_EQ(7u, h.headerLength);
  EXPECT_EQ(0u, h.adifBitRate);

  h = FileHeaderOf(Junk(4096), &result);
  EXPECT_EQ(1u, result);
  EXPECT_EQ(9u, h.isAdts);
  EXPECT_EQ(9u, h.headerLength);
  EXPECT_EQ(0u, h.adifBitRate);
}

// The ADIF branch reads the bitrate through the bit reader, which needs 25
// bits cached behind each field: the 23-bit bitrate ending at bit 59 needs
// 11 bytes, or 20 when a copyright_id moves it to bit 131.
TEST(AacParserFileHeader, ReadsTheAdifBitrateWhenTheBufferHoldsIt) {
  aacp::test::AdifHeaderLayout plain{.bitrate = 0x7FFFFE};
  aacp::test::AdifHeaderLayout copyright = plain;
  copyright.copyrightIdPresent = true;
  copyright.copyrightId.fill(0xFF);
  struct Case {
    const char* name;
    const aacp::test::AdifHeaderLayout& layout;
    size_t length;
    uint32_t isAdts;
    uint32_t adifBitRate;
  };
  const Case cases[] = {
      {"adif_id unreadable", plain, 7, 9, 0},
      {"bitrate unreadable", plain, 8, 0, 0xFFFFFFFF},
      {"bitrate unreadable", plain, 10, 0, 0xFFFFFFFF},
      {"bitrate read", plain, 11, 0, 0x7FFFFE},
      {"whole header", plain, 64, 0, 0x7FFFFE},
      {"after copyright_id, unreadable", copyright, 19, 0, 0xFFFFFFFF},
      {"after copyright_id, read", copyright, 20, 0, 0x7FFFFE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " in " << c.length << " bytes");
    Bytes b = Concat({aacp::test::AdifHeaderBytes(c.layout), Bytes(64, 0)});
    b.resize(c.length);
    uint32_t result = 7;
    const AacFileHeader h = FileHeaderOf(b, &result);
    EXPECT_EQ(0u, result);
    EXPECT_EQ(c.isAdts, h.isAdts);
    EXPECT_EQ(9u, h.headerLength);
    EXPECT_EQ(c.adifBitRate, h.adifBitRate);
  }
}

}  // namespace
