// The files that the fault-injection sweeps run and that seed the plug-in
// fuzzer: ADTS with and without tags, ADIF, and the three ID3v2 versions
// with pictures, built by the test fixture builders.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/adif_builder.h"
#include "support/adts_builder.h"
#include "support/id3_builder.h"
#include "support/trailer_builder.h"

namespace aacp::robust {

using test::Bytes;

inline constexpr uint32_t kAdtsHeaderBytes = 7;

struct Fixture {
  std::string name;
  Bytes file;
};

// A few bytes standing for a picture: the PNG signature and some data.
inline Bytes PictureBytes(uint32_t count) {
  Bytes b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  for (uint32_t i = 0; b.size() < count; ++i) b.push_back(static_cast<uint8_t>(i * 7));
  return b;
}

inline Bytes GaplessComment() {
  return test::CommentData(test::kLatin1, "eng", test::Latin1("iTunSMPB"),
                           test::Latin1(" 00000000 00000840 000001CA 00000000003F1A06"));
}

// ADTS frames at 44100 Hz, every fourth with a CRC and a varying length.
inline Bytes AdtsFrames(uint32_t count, uint32_t length = 371) {
  test::AdtsFrameLayout layout;
  layout.frameLength = length;
  return test::AdtsStream(count, layout, [length](uint32_t i, test::AdtsFrameLayout& s) {
    s.crc = i % 4 == 3;
    s.frameLength = length - i % 5;
    s.fill = static_cast<uint8_t>(i % 200);
  });
}

inline Bytes Id3v22Tag() {
  return test::Id3Tag(2)
      .Text("TT2", "Title two")
      .Text("TP1", "Artist")
      .Frame("PIC", test::PicData("PNG", 3, test::Latin1("cover"), PictureBytes(600)))
      .Frame("COM", GaplessComment())
      .Padding(16)
      .Build();
}

inline Bytes Id3v23Tag() {
  return test::Id3Tag(3)
      .Text("TIT2", "Title three")
      .Frame("TPE1", test::TextData(test::kUtf16, test::Utf16(u"Artist \u00e9\u4e2d")))
      .Text("TALB", "Album")
      .Text("TRCK", "3/12")
      .Frame("COMM", GaplessComment())
      .Frame("APIC", test::ApicData("image/jpeg", 3, {}, PictureBytes(900)))
      .Padding(32)
      .Unsynchronise()
      .Build();
}

inline Bytes Id3v24Tag() {
  test::Id3Frame picture;
  picture.id = "APIC";
  picture.data = test::ApicData("image/png", 3, test::Latin1("front"), PictureBytes(700));
  picture.unsync = true;
  picture.dataLength = true;
  return test::Id3Tag(4)
      .ExtendedHeader()
      .Text("TIT2", "Title four \xc3\xa9", test::kUtf8)
      .Text("TPE2", "Album artist")
      .Text("TPOS", "1/2")
      .Frame(picture)
      .Frame("COMM", GaplessComment())
      .Padding(20)
      .Build();
}

inline Bytes AdifFile(uint32_t rawBytes) {
  test::AdifHeaderLayout layout;
  layout.programs[0].front = {test::Cpe(0), test::Sce(1)};
  layout.programs[0].lfe = {2};
  layout.programs[0].comment = test::Latin1("adif");
  test::ProgramConfigLayout second;
  second.samplingIndex = 3;
  second.front = {test::Sce(0)};
  layout.programs.push_back(second);
  return test::Concat({test::AdifHeaderBytes(layout), test::Junk(rawBytes, 0x21)});
}

inline Bytes Id3v1Block() {
  test::Id3v1Fields fields;
  fields.title = "Version one";
  fields.artist = "Artist";
  fields.year = "1999";
  fields.track = 7;
  fields.genre = 13;
  return test::Id3v1Tag(fields);
}

// Frames around tags: an ID3v2 tag between two runs (timed metadata), and
// an APEv2 tag and an ID3v1 block behind them.
inline Bytes AdtsTagsAround(uint32_t frames, uint32_t length) {
  return test::Concat({AdtsFrames(frames, length), test::Id3Tag(3).Text("TIT2", "Next").Build(),
                       AdtsFrames(frames, length), test::Apev2Tag(true), Id3v1Block()});
}

// Frames, a stretch of junk and frames too long for the read window, more
// frames, and zero padding longer than the window behind the final one.
inline Bytes AdtsDamaged() {
  return test::Concat(
      {AdtsFrames(20), test::Junk(5000), AdtsFrames(3, 4095), AdtsFrames(20), Bytes(5000, 0)});
}

// `bytes` bytes of 7-byte headers, each claiming a frame of `claimed` bytes
// that nothing follows: a candidate every 7 bytes, none acceptable.
inline Bytes HeaderRun(uint32_t bytes, uint32_t claimed) {
  test::AdtsFrameLayout layout;
  layout.frameLength = claimed;
  const Bytes frame = test::AdtsFrame(layout);
  Bytes run;
  while (run.size() + kAdtsHeaderBytes <= bytes)
    run.insert(run.end(), frame.begin(), frame.begin() + kAdtsHeaderBytes);
  return run;
}

// The small fixtures, each under a few tens of kilobytes.
inline std::vector<Fixture> SmallFixtures() {
  using test::Concat;
  return {
      {"adts", AdtsFrames(60)},
      {"adts_junk_id3v1", Concat({test::Junk(5), AdtsFrames(40), Id3v1Block()})},
      {"adif", AdifFile(9000)},
      {"id3v22", Concat({Id3v22Tag(), AdtsFrames(30)})},
      {"id3v23", Concat({Id3v23Tag(), AdtsFrames(30)})},
      {"id3v24", Concat({Id3v24Tag(), AdtsFrames(30), Id3v1Block()})},
      {"adts_tags_around", AdtsTagsAround(20, 371)},
      {"adts_damaged", AdtsDamaged()},
      // Full windows of headers a few bytes apart, played through on a view
      // of the bytes behind the window.
      {"adts_header_run", test::Concat({AdtsFrames(20), HeaderRun(9000, 4089), AdtsFrames(20)})},
  };
}

// A tag over 3 MiB, as a large cover makes it, in front of the frames: its
// texts, comment and small picture are loaded frame by frame, the cover is
// left out. Kept out of the seeds for its size.
inline Fixture OversizedTagFixture() {
  Bytes tag = test::Id3Tag(3)
                  .Text("TIT2", "Title three")
                  .Text("TPE1", "Artist")
                  .Frame("APIC", test::ApicData("image/png", 3, {}, PictureBytes(3300000)))
                  .Frame("COMM", GaplessComment())
                  .Frame("APIC", test::ApicData("image/jpeg", 4, {}, PictureBytes(500)))
                  .Padding(40)
                  .Build();
  return {"oversized_tag", test::Concat({tag, AdtsFrames(30)})};
}

// An ADTS file above the full-scan limit, so that creation samples it and
// the scan waits for the track duration. Big frames keep the count low.
inline Fixture LargeFixture() {
  Bytes file = test::Concat({Id3v23Tag(), AdtsFrames(2100, 4000)});
  return {"adts_large", std::move(file)};
}

}  // namespace aacp::robust
