/*
 * Checks the ADIF header parser, the element-list reader it shares its bit reader with, and the
 * setup of a raw decoder configuration. Headers are laid out field by field by the test builder,
 * turned into bytes, extended or cut, and parsed into structures filled beforehand with a known
 * pattern. That filling lets a test tell a field that was set to zero from one that was left
 * alone. Accepted headers are compared by size, rate and channel sum, while refused ones must
 * leave the file header as it was.
 */
#include "bitstream/adif.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/adif_builder.h"
#include "support/adts_builder.h"

namespace {

using aacp::test::AdifElement;
using aacp::test::AdifHeaderBytes;
using aacp::test::AdifHeaderLayout;
using aacp::test::Bytes;
using aacp::test::Concat;
using aacp::test::Cpe;
using aacp::test::ProgramConfigLayout;
using aacp::test::Sce;

// Preset in the three file header fields before a parse. A refusal must leave it there, and no
// accepted case here expects this value, so the two outcomes cannot be confused.
constexpr uint32_t kUntouched = 0x5A5A5A5Au;

// Both outputs of one parse: what the parser clears and fills in, and the header fields that it
// leaves alone on a refusal.
struct AdifResult {
  AacStreamInfo info;
  AdifHeader header;
};

AdifResult ParseAdif(const Bytes& b) {
  AdifResult r;
  std::memset(&r.info, 0xA5, sizeof(r.info));  // the parser must clear it
  // Unlike info, these fields are not cleared by a refused parse, so they need a known value to
  // compare with.
  r.header = {kUntouched, kUntouched, kUntouched};
  ParserADIF(&r.info, &r.header, b.data(), static_cast<uint32_t>(b.size()));
  return r;
}

// The reader needs 25 bits behind a field to serve it, so the header is read
// completely only with 4 more bytes of the file after it.
Bytes WithRawData(const Bytes& header) { return Concat({header, {0x21, 0x1A, 0x50, 0x01}}); }

// One configuration with the given front elements; the other fields keep the builder's defaults.
// Index 4 is 44100 Hz, which is why most cases expect that rate.
ProgramConfigLayout Program(std::vector<AdifElement> front, uint32_t samplingIndex = 4) {
  ProgramConfigLayout p;
  p.front = std::move(front);
  p.samplingIndex = samplingIndex;
  return p;
}

// What a refusal looks like to a caller: notFound is 1, headerEnd is the length of the whole
// buffer rather than the place of the bad field, and the file header is untouched, even when an
// earlier configuration was good.
void ExpectRefused(const AdifResult& r, size_t length) {
  EXPECT_EQ(1u, r.info.notFound);
  EXPECT_EQ(length, r.info.headerEnd);
  EXPECT_EQ(0u, r.info.sampleRate);
  EXPECT_EQ(kUntouched, r.header.programCount);
  EXPECT_EQ(kUntouched, r.header.bitstreamType);
  EXPECT_EQ(kUntouched, r.header.bitRate);
}

TEST(AdifBuilder, LaysOutTheFieldsInOrder) {
  // "ADIF", no copyright_id, variable rate, bitrate 128000, one configuration:
  // AAC LC at index 4 with one front channel pair, aligned, empty comment.
  const Bytes expected = {0x41, 0x44, 0x49, 0x46, 0x10, 0x3E, 0x80,
                          0x00, 0x0A, 0x08, 0x00, 0x00, 0x40, 0x00};
  // Traced by bits: the 23 bits of bitrate start in the low half of byte 4 and end in the top
  // three bits of byte 7. The configuration starts at bit 63, its is_cpe is bit 97 (the 0x40 of
  // byte 12), and after alignment byte 13 is the comment length.
  EXPECT_EQ(expected, AdifHeaderBytes({.programs = {Program({Cpe()})}}));
}

// Each layout moves or enlarges a different group of fields, so a field read at the wrong width
// shows up as a wrong rate, channel sum or header end.
TEST(ParserADIF, AcceptsConfigurationsWithinTheLimits) {
  AdifHeaderLayout copyright{.copyrightIdPresent = true, .programs = {Program({Cpe()})}};
  // All ones, so that skipping too few of the 72 bits would put ones into the fields behind.
  copyright.copyrightId.fill(0xFF);
  ProgramConfigLayout commented = Program({Cpe()});
  commented.comment = Bytes(11, 0xFF);
  // Channels are summed over the elements: 1 + 2 in front, 2 at the back and 1 LFE make 6. Index 3
  // is 48000 Hz.
  ProgramConfigLayout surround = Program({Sce(), Cpe(1)}, 3);
  surround.back = {Cpe(2)};
  surround.lfe = {3};
  // At every element limit at once: three front pairs, two back pairs and one LFE give 3 x 2 + 2 x
  // 2 + 1 = 11 channels.
  ProgramConfigLayout largest = Program({Cpe(0), Cpe(1), Cpe(2)});
  largest.back = {Cpe(3), Cpe(4)};
  largest.lfe = {15};
  ProgramConfigLayout dataOnly = Program({Cpe()});
  dataOnly.assocData = {1, 2, 3, 4, 5, 6, 7};
  ProgramConfigLayout mixdowns = Program({Cpe(15)});
  mixdowns.elementInstanceTag = 15;
  mixdowns.monoMixdownPresent = mixdowns.stereoMixdownPresent = true;
  mixdowns.monoMixdownElement = mixdowns.stereoMixdownElement = 15;
  mixdowns.matrixMixdownPresent = mixdowns.pseudoSurroundEnable = true;
  mixdowns.matrixMixdownIdx = 3;
  // The three comment bytes put the second configuration behind a part of variable length, so it
  // is found only if the comment is skipped by its stated size.
  ProgramConfigLayout first = Program({Cpe()});
  first.comment = {'x', 'y', 'z'};
  // Index 11 is 8000 Hz, yet the cases with both configurations expect 44100: the rate comes from
  // the first one, while the channels of both are added, 2 + 1 = 3.
  ProgramConfigLayout second = Program({Sce()}, 11);
  second.adifBufferFullness = first.adifBufferFullness = 0xFFFFF;

  struct Case {
    const char* name;
    AdifHeaderLayout layout;
    uint32_t sampleRate;
    uint32_t channels;
    size_t size;  // of the header, when it is worth stating
  };
  const Case cases[] = {
      {"stereo", {.programs = {Program({Cpe()})}}, 44100, 2, 14},
      {"11-byte comment", {.programs = {commented}}, 44100, 2, 14 + 11},
      {"copyright_id", copyright, 44100, 2, 14 + 9},
      {"5.1 at 48000", {.programs = {surround}}, 48000, 6, 0},
      {"largest configuration", {.programs = {largest}}, 44100, 11, 0},
      {"associated data is no channel", {.programs = {dataOnly}}, 44100, 2, 0},
      {"no elements", {.programs = {Program({})}}, 44100, 0, 0},
      {"mixdowns and all-ones tags", {.programs = {mixdowns}}, 44100, 2, 0},
      {"two configurations", {.programs = {first, second}}, 44100, 3, 0},
      {"constant rate: buffer fullness before each configuration",
       {.bitstreamType = 0, .bitrate = 0x7FFFFF, .programs = {first, second}},
       44100,
       3,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes header = AdifHeaderBytes(c.layout);
    if (c.size != 0) {
      EXPECT_EQ(c.size, header.size());
    }
    const AdifResult r = ParseAdif(WithRawData(header));
    EXPECT_EQ(0u, r.info.notFound);
    // The four bytes added as raw data must not be counted into the header.
    EXPECT_EQ(header.size(), r.info.headerEnd);
    EXPECT_EQ(c.sampleRate, r.info.sampleRate);
    EXPECT_EQ(c.channels, r.info.channels);
    EXPECT_EQ(0u, r.info.bodyLength);
    // The bitrate of the file goes to the file header alone; the stream info keeps 0 here.
    EXPECT_EQ(0u, r.info.bitRate);
    EXPECT_EQ(0u, r.info.samplesPerFrame);
    EXPECT_EQ(c.layout.programs.size(), r.header.programCount);
    EXPECT_EQ(c.layout.bitstreamType, r.header.bitstreamType);
    EXPECT_EQ(c.layout.bitrate, r.header.bitRate);
  }
}

// Sixteen is the most that the 4-bit count can state, since it holds the count less one.
TEST(ParserADIF, ReadsSixteenConfigurations) {
  AdifHeaderLayout layout{.bitstreamType = 0};
  // Whatever the layout holds by default goes, so that the list is exactly the sixteen pushed
  // below.
  layout.programs.clear();
  uint32_t channels = 0;
  for (uint32_t i = 0; i < 16; ++i) {
    // Starts at index 3, which gives the 48000 expected below, and wraps at 12 to stay within the
    // supported indices.
    ProgramConfigLayout p = Program({Cpe(i), Sce(i)}, (i + 3) % 12);
    p.elementInstanceTag = i;
    p.adifBufferFullness = 0xFFFFF - i;
    p.lfe.assign(i % 2, i);
    p.comment = Bytes(i, static_cast<uint8_t>(0xF0 + i));
    // A pair and a single element make 3 channels, and odd configurations add an LFE: 16 x 3 + 8 =
    // 56 in all.
    channels += 3 + i % 2;
    layout.programs.push_back(p);
  }
  const Bytes header = AdifHeaderBytes(layout);
  const AdifResult r = ParseAdif(WithRawData(header));
  EXPECT_EQ(0u, r.info.notFound);
  EXPECT_EQ(header.size(), r.info.headerEnd);
  EXPECT_EQ(16u, r.header.programCount);
  EXPECT_EQ(48000u, r.info.sampleRate);  // from the first configuration
  EXPECT_EQ(channels, r.info.channels);
}

TEST(ParserADIF, RefusesConfigurationsOutsideTheLimits) {
  struct Case {
    const char* name;
    // Changes one property of a configuration that is otherwise accepted, so the refusal can have
    // no other cause.
    void (*change)(ProgramConfigLayout&);
  };
  const Case cases[] = {
      {"object type 0 (Main)", [](ProgramConfigLayout& p) { p.objectType = 0; }},
      {"object type 2 (SSR)", [](ProgramConfigLayout& p) { p.objectType = 2; }},
      {"object type 3 (LTP)", [](ProgramConfigLayout& p) { p.objectType = 3; }},
      {"sampling index 12", [](ProgramConfigLayout& p) { p.samplingIndex = 12; }},
      {"sampling index 15", [](ProgramConfigLayout& p) { p.samplingIndex = 15; }},
      {"four front elements", [](ProgramConfigLayout& p) { p.front.assign(4, Sce()); }},
      {"a side element", [](ProgramConfigLayout& p) { p.side = {Sce()}; }},
      {"three back elements", [](ProgramConfigLayout& p) { p.back.assign(3, Sce()); }},
      {"two LFE elements",
       [](ProgramConfigLayout& p) {
         p.lfe = {0, 1};
       }},
      {"a coupling channel element", [](ProgramConfigLayout& p) { p.cc = {Sce()}; }},
  };
  for (const Case& c : cases) {
    // In second place the bad configuration follows one already read in full, whose rate and
    // channels must not remain in the result.
    for (bool second : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.name << (second ? " in the second configuration" : ""));
      ProgramConfigLayout bad = Program({Cpe()});
      c.change(bad);
      AdifHeaderLayout layout{.programs = {bad}};
      if (second) layout.programs = {Program({Cpe()}), bad};
      const Bytes b = WithRawData(AdifHeaderBytes(layout));
      ExpectRefused(ParseAdif(b), b.size());
    }
  }
}

TEST(ParserADIF, RefusesDataThatIsNotAnAdifHeader) {
  Bytes wrongId = WithRawData(AdifHeaderBytes({}));
  wrongId[3] = 'X';
  // The six-byte buffer begins with the right letters, but adif_id ends at bit 32 and needs 25
  // bits behind it. That makes 57 bits, or 8 bytes, before it can be read.
  const Bytes shortBuffers[] = {{}, {'A', 'D', 'I', 'F', 0x10, 0x3E}};
  ExpectRefused(ParseAdif(wrongId), wrongId.size());
  for (const Bytes& b : shortBuffers) {
    SCOPED_TRACE(b.size());
    ExpectRefused(ParseAdif(b), b.size());
  }
}

// num_program_config_elements says 16 where the header holds one: the second
// configuration is read from whatever follows and refused, in raw data of
// zeros (object_type 0) as at the end of the buffer (object_type unreadable).
TEST(ParserADIF, RefusesMoreConfigurationsThanTheHeaderHolds) {
  Bytes header = AdifHeaderBytes({.programs = {Program({Cpe()})}});
  // The field holds the count less one, so 0 stands for one configuration and setting all four
  // bits gives sixteen. The mask leaves out the end of bitrate above it and the first tag bit
  // below it.
  ASSERT_EQ(0, header[7] & 0x1E);
  header[7] |= 15 << 1;  // num_program_config_elements, bits 59 to 62
  for (const Bytes& b : {header, Concat({header, Bytes(4096, 0)})}) {
    SCOPED_TRACE(b.size());
    ExpectRefused(ParseAdif(b), b.size());
  }
}

// Fields that the reader cannot serve read as all ones, a failed read
// consumes nothing, and the parse goes on with what it could read.
TEST(ParserADIF, AcceptsATruncatedHeaderWithWhatItCouldRead) {
  const Bytes header = AdifHeaderBytes({.programs = {Program({Cpe()})}});
  // The cut lengths below are chosen for a header of exactly this size.
  ASSERT_EQ(14u, header.size());
  struct Case {
    const char* name;
    size_t length;
    // One more than the field read, so an unreadable count, all ones, wraps to 0 and no
    // configuration is parsed.
    uint32_t programCount;
    uint32_t bitRate;
    // The bits actually consumed, rounded up to whole bytes: 36 bits give 5, 71 give 9 and 79 give
    // 10.
    uint32_t headerEnd;
    uint32_t sampleRate;
    uint32_t channels;
  };
  const Case cases[] = {
      // 36 bits read, then bitrate and num_program_config_elements fail.
      {"no configuration", 8, 0, 0xFFFFFFFF, 5, 0, 0},
      // sampling_frequency_index fails; the 2-bit LFE count then reads its
      // first bits as 1; the LFE tag fails but the element counts.
      {"sampling index unreadable", 12, 1, 128000, 9, 0, 1},
      // The side and back counts fail and are not judged; the front pair's
      // is_cpe fails, so it counts as one channel.
      {"side and back counts unreadable", 13, 1, 128000, 10, 44100, 1},
      // comment_field_bytes fails.
      {"three bytes after the header", 17, 1, 128000, 13, 44100, 2},
      {"four bytes after the header", 18, 1, 128000, 14, 44100, 2},
  };
  const Bytes file = Concat({header, Bytes(4, 0)});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AdifResult r =
        ParseAdif(Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(c.length)));
    EXPECT_EQ(0u, r.info.notFound);
    EXPECT_EQ(c.programCount, r.header.programCount);
    EXPECT_EQ(1u, r.header.bitstreamType);
    EXPECT_EQ(c.bitRate, r.header.bitRate);
    EXPECT_EQ(c.headerEnd, r.info.headerEnd);
    EXPECT_EQ(c.sampleRate, r.info.sampleRate);
    EXPECT_EQ(c.channels, r.info.channels);
  }
}

TEST(ParserADIF, NeverReadsPastAHeaderCutAtAnyLength) {
  ProgramConfigLayout first = Program({Sce(1), Cpe(2)}, 3);
  first.back = {Cpe(3)};
  first.lfe = {4};
  first.monoMixdownPresent = first.matrixMixdownPresent = true;
  first.comment = Bytes(5, 0xFF);
  ProgramConfigLayout second = Program({Cpe(5)}, 11);
  second.assocData = {6, 7};
  second.comment = {'c'};
  AdifHeaderLayout layout{
      .copyrightIdPresent = true, .bitstreamType = 0, .programs = {first, second}};
  layout.copyrightId.fill(0xFF);
  const Bytes full = WithRawData(AdifHeaderBytes(layout));
  const AdifResult whole = ParseAdif(full);
  // The uncut header has to be accepted, or the refusals in the loop would say nothing about
  // cutting.
  ASSERT_EQ(0u, whole.info.notFound);

  for (size_t length = 0; length < full.size(); ++length) {
    SCOPED_TRACE(length);
    // An exact-size heap copy, so that AddressSanitizer sees any read past it.
    const Bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(length));
    const AdifResult r = ParseAdif(cut);
    EXPECT_LE(r.info.headerEnd, length);
    // Below 8 bytes adif_id itself cannot be read. From there on a cut may be accepted or refused,
    // depending on which fields fail, so both outcomes are allowed but each must be consistent.
    if (length < 8) {
      ExpectRefused(r, length);
    } else if (r.info.notFound) {
      ExpectRefused(r, length);
    } else {
      EXPECT_LE(r.header.programCount, 16u);
      // 11 is the most one configuration can hold, and with no configuration the sum must be 0.
      EXPECT_LE(r.info.channels, 11 * r.header.programCount);
    }
  }
}

TEST(ParserElementList, ReadsTheStatedElements) {
  // Elements 1/0x5, 0/0xA, 1/0xF, then a 1 bit: 0xAA 0xBF.
  const Bytes bits = {0xAA, 0xBF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00};
  struct Case {
    int32_t count;
    int32_t withFlag;
    uint32_t bitsRead;
    std::vector<int32_t> flags;
    std::vector<int32_t> tags;
  };
  // The same bits read in two ways: 5 bits an element with the flag, 4 without it, where 1010 1010
  // 1011 gives tags A, A and B and the flags are stored as 0. A count of -1, which is how an
  // unreadable count looks as a signed number, reads nothing.
  const Case cases[] = {
      {-1, 1, 0, {}, {}},
      {0, 1, 0, {}, {}},
      {3, 1, 15, {1, 0, 1}, {0x5, 0xA, 0xF}},
      {3, 0, 12, {0, 0, 0}, {0xA, 0xA, 0xB}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "count " << c.count << " withFlag " << c.withFlag);
    BitReader reader;
    BitReaderInit(&reader, bits.data(), static_cast<uint32_t>(bits.size()));
    ElementList list;
    std::memset(&list, 0x77, sizeof(list));
    // Set after the fill, which covers the count too.
    list.count = c.count;
    ParserElementList(&list, c.withFlag, &reader);
    EXPECT_EQ(c.bitsRead, reader.bitCount);
    for (size_t i = 0; i < 16; ++i) {
      // Slots from the count onwards must keep the fill pattern.
      EXPECT_EQ(i < c.flags.size() ? c.flags[i] : 0x77777777, list.flag[i]) << i;
      EXPECT_EQ(i < c.tags.size() ? c.tags[i] : 0x77777777, list.tag[i]) << i;
    }
  }
}

TEST(ParserElementList, KeepsNoMoreThanSixteenElements) {
  // A caller may state more elements than the arrays hold; all are read,
  // sixteen are kept, and nothing after the list is written.
  struct Guarded {
    ElementList list;
    // Lies directly behind the list, so a seventeenth entry written past the arrays would change
    // it or the count checked below.
    int32_t canary[4];
  } g;
  std::memset(&g, 0x33, sizeof(g));
  g.list.count = 20;
  const Bytes bits(32, 0xFF);
  BitReader reader;
  BitReaderInit(&reader, bits.data(), static_cast<uint32_t>(bits.size()));
  ParserElementList(&g.list, 1, &reader);
  // The four elements that are not kept are still consumed, which leaves the reader at the field
  // behind the list.
  EXPECT_EQ(20u * 5, reader.bitCount);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(1, g.list.flag[i]);
    EXPECT_EQ(15, g.list.tag[i]);
  }
  for (int32_t c : g.canary) EXPECT_EQ(0x33333333, c);
  // The count stays as stated and is not lowered to 16, so code that walks the arrays by it needs
  // its own bound.
  EXPECT_EQ(20, g.list.count);
}

TEST(AacDecInitRaw, StoresTheIndexOfASupportedRate) {
  // In the order of the sampling index, so the position in this array is the index that must be
  // stored.
  const int32_t rates[] = {96000, 88200, 64000, 48000, 44100, 32000,
                           24000, 22050, 16000, 12000, 11025, 8000};
  for (uint32_t index = 0; index < 12; ++index) {
    SCOPED_TRACE(rates[index]);
    AacRawConfig config;
    std::memset(&config, 0xEE, sizeof(config));
    EXPECT_EQ(0u, AacDec_InitRaw(&config, 0x1234, rates[index]));
    // Field 1 is left as the caller had it, field 2 takes the second argument and field 3 the
    // index; the rest get fixed values.
    const uint32_t expected[9] = {0, 0xEEEEEEEE, 0x1234, index, 0, 0, 0, 1, 0};
    for (int f = 0; f < 9; ++f) EXPECT_EQ(expected[f], config.field[f]) << "field " << f;
  }
  // Rates must match exactly: a near miss such as 44000 is not rounded to 44100, and values just
  // outside either end are refused. A refusal returns 1 and writes no field.
  for (int32_t rate : {44000, 0, -44100, 96001, 7999}) {
    SCOPED_TRACE(rate);
    AacRawConfig config;
    std::memset(&config, 0xEE, sizeof(config));
    EXPECT_EQ(1u, AacDec_InitRaw(&config, 1, rate));
    for (uint32_t field : config.field) EXPECT_EQ(0xEEEEEEEEu, field);
  }
}

}  // namespace
