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
#include "index/audio_index_table.h"
#include "parser/aac_parser.h"
#include "support/test_host.h"

namespace {

namespace fs = std::filesystem;
using aacp::robust::Bytes;
using aacp::test::Concat;

fs::path root;

void Write(const std::string& target, const std::string& name, const Bytes& bytes) {
  fs::create_directories(root / target);
  std::ofstream out(root / target / name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// A tag over 3 MiB whose frames a file that repeats the returned pattern
// holds: a title, a frame that is left out, an album, padding. The frame
// left out is sized so that the album behind it lands where the pattern
// holds its album again, at `landing` or just after it; `after` follows
// the padding in the pattern. Laid out for the hosts that repeat a short
// input up to a large virtual file.
Bytes OversizedTagPattern(uint64_t landing, const Bytes& after) {
  using aacp::test::Id3Tag;
  const Bytes title = Id3Tag(3).Text("TIT2", "Title").Body();
  const Bytes album = Id3Tag(3).Text("TALB", "Album").Body();
  const uint64_t albumAt = 10 + title.size() + 10;  // behind the tag, title and cover headers
  const uint64_t length = albumAt + album.size() + 10 + after.size();
  // The first offset from `landing` on where the pattern holds the album.
  const uint64_t landed = landing + (albumAt + length - landing % length) % length;
  const auto cover = static_cast<uint32_t>(landed - albumAt);
  const auto body = static_cast<uint32_t>(landed + album.size() + 10 - 10);
  Bytes out = {'I', 'D', '3', 3, 0, 0};
  const Bytes size = aacp::test::Synchsafe(body);
  out.insert(out.end(), size.begin(), size.end());
  return Concat({out,
                 title,
                 aacp::test::Latin1("PRIV"),
                 aacp::test::Be32(cover),
                 {0, 0},
                 album,
                 Bytes(10, 0),
                 after});
}

// The body of an index table holding `entries` seconds.
Bytes IndexBody(uint32_t entries) {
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
  using aacp::test::Junk;
  const Bytes plain = {0, 0, 0, 50, 100, 150};
  const Bytes frames = AdtsFrames(12, 120);
  Write("plugin", "adts", Concat({plain, frames}));
  Write("plugin", "adts_junk_id3v1", Concat({plain, Junk(5), frames, Id3v1Block()}));
  Write("plugin", "adif", Concat({plain, AdifFile(600)}));
  Write("plugin", "id3v22", Concat({plain, Id3v22Tag(), AdtsFrames(6, 100)}));
  Write("plugin", "id3v23", Concat({plain, Id3v23Tag(), AdtsFrames(6, 100)}));
  Write("plugin", "id3v24", Concat({plain, Id3v24Tag(), AdtsFrames(6, 100), Id3v1Block()}));
  const Bytes shortAdts = Concat({Junk(3), AdtsFrames(20, 90)});
  Write("plugin", "adts_alloc_fault", Concat({{1, 2, 0, 10, 90, 210}, shortAdts}));
  Write("plugin", "adts_read_fault", Concat({{2, 3, 0, 10, 90, 210}, shortAdts}));
  Write("plugin", "adts_buffer_fault", Concat({{3, 1, 0, 10, 90, 210}, shortAdts}));
  Write("plugin", "adts_grant_4095", Concat({{0x10, 0, 0, 10, 90, 210}, shortAdts}));
  Write("plugin", "adts_short_reads", Concat({{8, 0, 100, 10, 90, 210}, shortAdts}));
  Write("plugin", "adts_random_short_reads", Concat({{0x20, 0, 0, 10, 90, 210}, shortAdts}));
  Write("plugin", "id3v23_random_short_reads",
        Concat({{0x20, 0, 0, 10, 90, 210}, Id3v23Tag(), AdtsFrames(6, 100)}));
  Write("plugin", "adts_read_fails_at_offset", Concat({{0x40, 3, 0x20, 10, 90, 210}, shortAdts}));
  Write("plugin", "adts_tags_around", Concat({plain, AdtsTagsAround(6, 100)}));
  // Stretches just over a window: junk, frames too long for it, zero padding.
  Write("plugin", "adts_junk_stretch", Concat({plain, frames, Junk(4200), frames}));
  Write("plugin", "adts_long_frames", Concat({plain, frames, AdtsFrames(2, 4095), frames}));
  Write("plugin", "adts_zero_padding", Concat({plain, frames, Bytes(4200, 0), Id3v1Block()}));
  // Headers every 7 bytes for a window and a half, and with random short
  // reads: the full windows played through on a view.
  const Bytes headerRun = Concat({frames, HeaderRun(6200, 4089), frames});
  Write("plugin", "adts_header_run", Concat({plain, headerRun}));
  Write("plugin", "adts_header_run_short_reads", Concat({{0x20, 0, 0, 10, 90, 210}, headerRun}));
  Write("plugin", "adts_long_read", Concat({{0x82, 3, 0, 10, 90, 210}, shortAdts}));
  Write("plugin", "adts_large", Concat({{4, 0, 0, 30, 120, 199}, AdtsFrames(12, 300)}));
  Write("plugin", "id3v23_large",
        Concat({{4, 0, 7, 30, 120, 199}, Id3v23Tag(), AdtsFrames(8, 300)}));
  // A large file whose tag is over 3 MiB: a frame of it is skipped into the
  // middle island, where the tag goes on and the audio follows it.
  Write("plugin", "oversized_tag_large",
        Concat({{4, 0, 0, 30, 120, 199},
                OversizedTagPattern((kFullScanLimit + 1) / 2 - kIslandBytes + 64,
                                    AdtsFrames(8, 300))}));

  for (const FuzzInput& input : PluginFindings()) Write("plugin", input.name, input.bytes);

  // The ID3 parser: mode (bit 0 converts ISO-8859-1), N, then the file.
  const Bytes audio = AdtsFrames(2, 60);
  Write("id3", "v22", Concat({{1, 0}, Id3v22Tag(), audio}));
  Write("id3", "v23", Concat({{1, 0}, Id3v23Tag(), audio}));
  Write("id3", "v24", Concat({{0, 0}, Id3v24Tag(), audio}));
  Write("id3", "v1", Concat({{1, 0}, audio, Id3v1Block()}));
  Write("id3", "v24_plain_sizes",
        Concat(
            {{1, 0},
             aacp::test::Id3Tag(4).Text("TIT2", "Plain").Text("TALB", "Sizes").PlainSizes().Build(),
             audio}));
  Write("id3", "v23_alloc_fault", Concat({{3, 3}, Id3v23Tag(), audio}));
  Write("id3", "v23_oversized", Concat({{9, 0}, OversizedTagPattern(3200000, audio)}));
  Write("id3", "v23_long_read", Concat({{0x31, 2}, Id3v23Tag(), audio}));

  // The index: byte 0 even for a table body, odd for a whole blob; byte 1
  // fails that allocation.
  for (uint32_t entries : {1u, 60u, 61u, 150u}) {
    const Bytes body = IndexBody(entries);
    Write("index", "body_" + std::to_string(entries), Concat({{0, 0}, body}));
    Bytes blob(40, 0);
    blob[16] = static_cast<uint8_t>(entries);  // exact duration, little-endian
    blob[19] = 0x3B;
    Write("index", "blob_" + std::to_string(entries), Concat({{1, 0}, blob, body}));
  }
  Write("index", "body_alloc_fault", Concat({{0, 2}, IndexBody(61)}));

  // The bitstream functions take the bytes as they are.
  Write("bitstream", "adts", AdtsFrames(3, 120));
  Write("bitstream", "adts_junk", Concat({aacp::test::Junk(11), AdtsFrames(3, 50)}));
  Write("bitstream", "adif", AdifFile(8));
  {
    aacp::test::AdifHeaderLayout layout;
    layout.copyrightIdPresent = true;
    layout.bitstreamType = 0;
    layout.programs[0].side = {aacp::test::Cpe(3)};
    layout.programs[0].back = {aacp::test::Sce(4)};
    layout.programs[0].assocData = {1};
    layout.programs[0].cc = {aacp::test::Cpe(5)};
    layout.programs[0].monoMixdownPresent = true;
    layout.programs[0].matrixMixdownPresent = true;
    Write("bitstream", "adif_full",
          Concat({aacp::test::AdifHeaderBytes(layout), aacp::test::Junk(8)}));
  }
  return 0;
}
