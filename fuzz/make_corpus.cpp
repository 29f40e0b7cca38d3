// Writes the seed corpora of the fuzz targets into DIR/<target>/:
//   make_corpus DIR
// Every seed comes from the test fixture builders, so the corpora follow the
// fixtures when those change.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/findings.h"
#include "fuzz/fixtures.h"
#include "fuzz/plugin_input.h"
#include "parser/aac_parser.h"
#include "index/audio_index_table.h"
#include "support/test_host.h"

namespace {

namespace fs = std::filesystem;
using aacp::robust::Bytes;
using aacp::test::concat;

fs::path root;

void write(const std::string& target, const std::string& name, const Bytes& bytes) {
  fs::create_directories(root / target);
  std::ofstream out(root / target / name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A tag over 3 MiB whose frames a file that repeats the returned pattern
// holds: a title, a frame that is left out, an album, padding. The frame
// left out is sized so that the album behind it lands where the pattern
// holds its album again, at `landing` or just after it; `after` follows
// the padding in the pattern. Laid out for the hosts that repeat a short
// input up to a large virtual file.
Bytes oversized_tag_pattern(uint64_t landing, const Bytes& after) {
  using aacp::test::Id3Tag;
  const Bytes title = Id3Tag(3).text("TIT2", "Title").body();
  const Bytes album = Id3Tag(3).text("TALB", "Album").body();
  const uint64_t albumAt = 10 + title.size() + 10;  // behind the tag, title and cover headers
  const uint64_t length = albumAt + album.size() + 10 + after.size();
  // The first offset from `landing` on where the pattern holds the album.
  const uint64_t landed = landing + (albumAt + length - landing % length) % length;
  const auto cover = static_cast<uint32_t>(landed - albumAt);
  const auto body = static_cast<uint32_t>(landed + album.size() + 10 - 10);
  Bytes out = {'I', 'D', '3', 3, 0, 0};
  const Bytes size = aacp::test::synchsafe(body);
  out.insert(out.end(), size.begin(), size.end());
  return concat({out, title, aacp::test::latin1("PRIV"), aacp::test::be32(cover), {0, 0}, album,
                 Bytes(10, 0), after});
}

// The body of an index table holding `entries` seconds.
Bytes index_body(uint32_t entries) {
  aacp::test::TestHost host;
  AudioIndexTable* table = nullptr;
  Bytes body;
  if (AudioIndexTableCreate(&table, host.memoryOps()) != ST_OK) return body;
  for (uint32_t i = 0; i < entries; ++i) (void)AudioIndexTableAddItem(table, 4096 + 371ull * i);
  uint32_t size = 0;
  if (AudioIndexTableExport(table, nullptr, &size) == ST_OK) {
    body.resize(size);
    (void)AudioIndexTableExport(table, body.data(), &size);
  }
  (void)AudioIndexTableDestroy(table);
  return body;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_corpus DIR\n");
    return 2;
  }
  root = argv[1];
  using namespace aacp::robust;

  // The plug-in: a 6-byte control prefix (mode, N, extra, three seek
  // fractions), then the file. Every seed stays within a few kilobytes:
  // the fuzzer mutates many short files faster than a few long ones, and
  // a dozen frames reach every path that sixty do.
  using aacp::test::junk;
  const Bytes plain = {0, 0, 0, 50, 100, 150};
  const Bytes frames = adts_frames(12, 120);
  write("plugin", "adts", concat({plain, frames}));
  write("plugin", "adts_junk_id3v1", concat({plain, junk(5), frames, id3v1_block()}));
  write("plugin", "adif", concat({plain, adif_file(600)}));
  write("plugin", "id3v22", concat({plain, id3v22_tag(), adts_frames(6, 100)}));
  write("plugin", "id3v23", concat({plain, id3v23_tag(), adts_frames(6, 100)}));
  write("plugin", "id3v24", concat({plain, id3v24_tag(), adts_frames(6, 100), id3v1_block()}));
  const Bytes shortAdts = concat({junk(3), adts_frames(20, 90)});
  write("plugin", "adts_alloc_fault", concat({{1, 2, 0, 10, 90, 210}, shortAdts}));
  write("plugin", "adts_read_fault", concat({{2, 3, 0, 10, 90, 210}, shortAdts}));
  write("plugin", "adts_buffer_fault", concat({{3, 1, 0, 10, 90, 210}, shortAdts}));
  write("plugin", "adts_grant_4095", concat({{0x10, 0, 0, 10, 90, 210}, shortAdts}));
  write("plugin", "adts_short_reads", concat({{8, 0, 100, 10, 90, 210}, shortAdts}));
  write("plugin", "adts_random_short_reads", concat({{0x20, 0, 0, 10, 90, 210}, shortAdts}));
  write("plugin", "id3v23_random_short_reads",
        concat({{0x20, 0, 0, 10, 90, 210}, id3v23_tag(), adts_frames(6, 100)}));
  write("plugin", "adts_read_fails_at_offset", concat({{0x40, 3, 0x20, 10, 90, 210}, shortAdts}));
  write("plugin", "adts_tags_around", concat({plain, adts_tags_around(6, 100)}));
  // Stretches just over a window: junk, frames too long for it, zero padding.
  write("plugin", "adts_junk_stretch", concat({plain, frames, junk(4200), frames}));
  write("plugin", "adts_long_frames", concat({plain, frames, adts_frames(2, 4095), frames}));
  write("plugin", "adts_zero_padding", concat({plain, frames, Bytes(4200, 0), id3v1_block()}));
  // Headers every 7 bytes for a window and a half, and with random short
  // reads: the full windows played through on a view.
  const Bytes headerRun = concat({frames, header_run(6200, 4089), frames});
  write("plugin", "adts_header_run", concat({plain, headerRun}));
  write("plugin", "adts_header_run_short_reads", concat({{0x20, 0, 0, 10, 90, 210}, headerRun}));
  write("plugin", "adts_long_read", concat({{0x82, 3, 0, 10, 90, 210}, shortAdts}));
  write("plugin", "adts_large", concat({{4, 0, 0, 30, 120, 199}, adts_frames(12, 300)}));
  write("plugin", "id3v23_large",
        concat({{4, 0, 7, 30, 120, 199}, id3v23_tag(), adts_frames(8, 300)}));
  // A large file whose tag is over 3 MiB: a frame of it is skipped into the
  // middle island, where the tag goes on and the audio follows it.
  write("plugin", "oversized_tag_large",
        concat({{4, 0, 0, 30, 120, 199},
                oversized_tag_pattern((AAC_FULL_SCAN_LIMIT + 1) / 2 - kIslandBytes + 64,
                                      adts_frames(8, 300))}));

  for (const FuzzInput& input : plugin_findings()) write("plugin", input.name, input.bytes);

  // The ID3 parser: mode (bit 0 converts ISO-8859-1), N, then the file.
  const Bytes audio = adts_frames(2, 60);
  write("id3", "v22", concat({{1, 0}, id3v22_tag(), audio}));
  write("id3", "v23", concat({{1, 0}, id3v23_tag(), audio}));
  write("id3", "v24", concat({{0, 0}, id3v24_tag(), audio}));
  write("id3", "v1", concat({{1, 0}, audio, id3v1_block()}));
  write("id3", "v24_plain_sizes",
        concat({{1, 0},
                aacp::test::Id3Tag(4).text("TIT2", "Plain").text("TALB", "Sizes").plain_sizes()
                    .build(),
                audio}));
  write("id3", "v23_alloc_fault", concat({{3, 3}, id3v23_tag(), audio}));
  write("id3", "v23_oversized", concat({{9, 0}, oversized_tag_pattern(3200000, audio)}));
  write("id3", "v23_long_read", concat({{0x31, 2}, id3v23_tag(), audio}));

  // The index: byte 0 even for a table body, odd for a whole blob; byte 1
  // fails that allocation.
  for (uint32_t entries : {1u, 60u, 61u, 150u}) {
    const Bytes body = index_body(entries);
    write("index", "body_" + std::to_string(entries), concat({{0, 0}, body}));
    Bytes blob(40, 0);
    blob[16] = static_cast<uint8_t>(entries);  // exact duration, little-endian
    blob[19] = 0x3B;
    write("index", "blob_" + std::to_string(entries), concat({{1, 0}, blob, body}));
  }
  write("index", "body_alloc_fault", concat({{0, 2}, index_body(61)}));

  // The bitstream functions take the bytes as they are.
  write("bitstream", "adts", adts_frames(3, 120));
  write("bitstream", "adts_junk", concat({aacp::test::junk(11), adts_frames(3, 50)}));
  write("bitstream", "adif", adif_file(8));
  {
    aacp::test::AdifHeaderSpec layout;
    layout.copyright_id_present = true;
    layout.bitstream_type = 0;
    layout.programs[0].side = {aacp::test::cpe(3)};
    layout.programs[0].back = {aacp::test::sce(4)};
    layout.programs[0].assoc_data = {1};
    layout.programs[0].cc = {aacp::test::cpe(5)};
    layout.programs[0].mono_mixdown_present = true;
    layout.programs[0].matrix_mixdown_present = true;
    write("bitstream", "adif_full", concat({aacp::test::adif_header(layout), aacp::test::junk(8)}));
  }
  return 0;
}
