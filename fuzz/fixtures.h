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
inline Bytes picture_bytes(uint32_t count) {
  Bytes b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  for (uint32_t i = 0; b.size() < count; ++i) b.push_back(static_cast<uint8_t>(i * 7));
  return b;
}

inline Bytes gapless_comment() {
  return test::comment_data(test::ENC_LATIN1, "eng", test::latin1("iTunSMPB"),
                            test::latin1(" 00000000 00000840 000001CA 00000000003F1A06"));
}

// ADTS frames at 44100 Hz, every fourth with a CRC and a varying length.
inline Bytes adts_frames(uint32_t count, uint32_t length = 371) {
  test::AdtsFrameSpec layout;
  layout.frame_length = length;
  return test::adts_stream(count, layout, [length](uint32_t i, test::AdtsFrameSpec& s) {
    s.crc = i % 4 == 3;
    s.frame_length = length - i % 5;
    s.fill = static_cast<uint8_t>(i % 200);
  });
}

inline Bytes id3v22_tag() {
  return test::Id3Tag(2)
      .text("TT2", "Title two")
      .text("TP1", "Artist")
      .frame("PIC", test::pic_data("PNG", 3, test::latin1("cover"), picture_bytes(600)))
      .frame("COM", gapless_comment())
      .padding(16)
      .build();
}

inline Bytes id3v23_tag() {
  return test::Id3Tag(3)
      .text("TIT2", "Title three")
      .frame("TPE1", test::text_data(test::ENC_UTF16, test::utf16(u"Artist \u00e9\u4e2d")))
      .text("TALB", "Album")
      .text("TRCK", "3/12")
      .frame("COMM", gapless_comment())
      .frame("APIC", test::apic_data("image/jpeg", 3, {}, picture_bytes(900)))
      .padding(32)
      .unsynchronise()
      .build();
}

inline Bytes id3v24_tag() {
  test::Id3Frame picture;
  picture.id = "APIC";
  picture.data = test::apic_data("image/png", 3, test::latin1("front"), picture_bytes(700));
  picture.unsync = true;
  picture.data_length = true;
  return test::Id3Tag(4)
      .extended_header()
      .text("TIT2", "Title four \xc3\xa9", test::ENC_UTF8)
      .text("TPE2", "Album artist")
      .text("TPOS", "1/2")
      .frame(picture)
      .frame("COMM", gapless_comment())
      .padding(20)
      .build();
}

inline Bytes adif_file(uint32_t rawBytes) {
  test::AdifHeaderSpec layout;
  layout.programs[0].front = {test::cpe(0), test::sce(1)};
  layout.programs[0].lfe = {2};
  layout.programs[0].comment = test::latin1("adif");
  test::ProgramConfigSpec second;
  second.sampling_index = 3;
  second.front = {test::sce(0)};
  layout.programs.push_back(second);
  return test::concat({test::adif_header(layout), test::junk(rawBytes, 0x21)});
}

inline Bytes id3v1_block() {
  test::Id3v1Fields fields;
  fields.title = "Version one";
  fields.artist = "Artist";
  fields.year = "1999";
  fields.track = 7;
  fields.genre = 13;
  return test::id3v1_tag(fields);
}

// Frames around tags: an ID3v2 tag between two runs (timed metadata), and
// an APEv2 tag and an ID3v1 block behind them.
inline Bytes adts_tags_around(uint32_t frames, uint32_t length) {
  return test::concat({adts_frames(frames, length), test::Id3Tag(3).text("TIT2", "Next").build(),
                       adts_frames(frames, length), test::apev2_tag(true), id3v1_block()});
}

// Frames, a stretch of junk and frames too long for the read window, more
// frames, and zero padding longer than the window behind the final one.
inline Bytes adts_damaged() {
  return test::concat({adts_frames(20), test::junk(5000), adts_frames(3, 4095), adts_frames(20),
                       Bytes(5000, 0)});
}

// `bytes` bytes of 7-byte headers, each claiming a frame of `claimed` bytes
// that nothing follows: a candidate every 7 bytes, none acceptable.
inline Bytes header_run(uint32_t bytes, uint32_t claimed) {
  test::AdtsFrameSpec layout;
  layout.frame_length = claimed;
  const Bytes frame = test::adts_frame(layout);
  Bytes run;
  while (run.size() + kAdtsHeaderBytes <= bytes)
    run.insert(run.end(), frame.begin(), frame.begin() + kAdtsHeaderBytes);
  return run;
}

// The small fixtures, each under a few tens of kilobytes.
inline std::vector<Fixture> small_fixtures() {
  using test::concat;
  return {
      {"adts", adts_frames(60)},
      {"adts_junk_id3v1", concat({test::junk(5), adts_frames(40), id3v1_block()})},
      {"adif", adif_file(9000)},
      {"id3v22", concat({id3v22_tag(), adts_frames(30)})},
      {"id3v23", concat({id3v23_tag(), adts_frames(30)})},
      {"id3v24", concat({id3v24_tag(), adts_frames(30), id3v1_block()})},
      {"adts_tags_around", adts_tags_around(20, 371)},
      {"adts_damaged", adts_damaged()},
      // Full windows of headers a few bytes apart, played through on a view
      // of the bytes behind the window.
      {"adts_header_run", test::concat({adts_frames(20), header_run(9000, 4089), adts_frames(20)})},
  };
}

// A tag over 3 MiB, as a large cover makes it, in front of the frames: its
// texts, comment and small picture are loaded frame by frame, the cover is
// left out. Kept out of the seeds for its size.
inline Fixture oversized_tag_fixture() {
  Bytes tag = test::Id3Tag(3)
                  .text("TIT2", "Title three")
                  .text("TPE1", "Artist")
                  .frame("APIC", test::apic_data("image/png", 3, {}, picture_bytes(3300000)))
                  .frame("COMM", gapless_comment())
                  .frame("APIC", test::apic_data("image/jpeg", 4, {}, picture_bytes(500)))
                  .padding(40)
                  .build();
  return {"oversized_tag", test::concat({tag, adts_frames(30)})};
}

// An ADTS file above the full-scan limit, so that creation samples it and
// the scan waits for the track duration. Big frames keep the count low.
inline Fixture large_fixture() {
  Bytes file = test::concat({id3v23_tag(), adts_frames(2100, 4000)});
  return {"adts_large", std::move(file)};
}

}  // namespace aacp::robust
