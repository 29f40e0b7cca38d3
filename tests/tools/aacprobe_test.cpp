// End-to-end tests: aacprobe runs as its own process on fixture files and on
// the shipped sample, loading the plug-in of this build, and its JSON
// document is checked field by field.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "json_reader.h"
#include "support/adts_builder.h"
#include "support/id3_builder.h"

namespace aacprobe::test {
namespace {

using aacp::test::AdtsFrameSpec;
using aacp::test::Bytes;
using aacp::test::concat;
using aacp::test::Id3Tag;

constexpr uint64_t kFrame44100 = 23219;  // 1024000000 / 44100 µs
constexpr uint64_t kFrame48000 = 21333;

struct ProbeRun {
  int status = -1;
  std::string out;
  std::string err;
};

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes slurp_bytes(const std::string& path) {
  std::string s = slurp(path);
  return Bytes(s.begin(), s.end());
}

// A 14-byte adif_header (ISO/IEC 14496-3): variable rate, one program
// configuration of one front channel pair at 44100 Hz, no comment.
Bytes adif_header(uint32_t bitrate) {
  Bytes out;
  uint64_t bits = 0;
  int count = 0;
  auto put = [&](uint32_t value, int width) {
    for (int i = width - 1; i >= 0; --i) {
      bits = (bits << 1) | ((value >> i) & 1);
      if (++count == 8) {
        out.push_back(static_cast<uint8_t>(bits));
        bits = 0;
        count = 0;
      }
    }
  };
  for (char c : std::string("ADIF")) put(static_cast<uint8_t>(c), 8);
  put(0, 1);        // copyright_id_present
  put(0, 2);        // original_copy, home
  put(1, 1);        // bitstream_type: variable rate
  put(bitrate, 23);
  put(0, 4);        // num_program_config_elements: one
  put(0, 4);        // element_instance_tag
  put(1, 2);        // object_type: AAC LC
  put(4, 4);        // sampling_frequency_index: 44100 Hz
  put(1, 4);        // num_front_channel_elements
  put(0, 4 + 4 + 2 + 3 + 4);  // side, back, lfe, assoc data, valid cc
  put(0, 3);        // no mono, stereo or matrix mixdown
  put(1, 1);        // front_element_is_cpe
  put(0, 4);        // front_element_tag_select
  while (count != 0) put(0, 1);  // byte_alignment
  put(0, 8);        // comment_field_bytes
  return out;
}

class AacprobeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = std::filesystem::path(::testing::TempDir()) /
           (std::string("aacprobe_") + info->test_suite_name() + "_" + info->name() + "_" +
            std::to_string(getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  std::string write(const std::string& name, const Bytes& bytes) const {
    std::string p = path(name);
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return p;
  }

  // Runs aacprobe (or the copy at `program`) with `args`, standard input
  // from /dev/null.
  ProbeRun probe(const std::vector<std::string>& args,
                 const std::string& program = AACPROBE_PATH) const {
    std::string out = path(".stdout"), err = path(".stderr");
    pid_t pid = fork();
    if (pid == 0) {
      int in = open("/dev/null", O_RDONLY);
      int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in < 0 || o < 0 || e < 0) _exit(126);
      dup2(in, 0);
      dup2(o, 1);
      dup2(e, 2);
      std::vector<char*> argv{const_cast<char*>(program.c_str())};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    ProbeRun run;
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
      run.status = WEXITSTATUS(status);
    }
    run.out = slurp(out);
    run.err = slurp(err);
    return run;
  }

  // aacprobe --json ARGS, which must succeed with one well-formed document.
  Json json(std::vector<std::string> args, const std::string& program = AACPROBE_PATH) const {
    args.insert(args.begin(), "--json");
    ProbeRun run = probe(args, program);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    std::optional<Json> doc = parse_json(run.out);
    EXPECT_TRUE(doc.has_value()) << "not JSON:\n" << run.out;
    return doc.value_or(Json{});
  }

  std::filesystem::path dir_;
};

// Expected field values of a document: numbers as digits, strings as their
// bytes, "true"/"false", and a missing field as kAbsent.
struct Field {
  const char* path;
  std::string value;
};
const char kAbsent[] = "<absent>";
const char kNull[] = "<null>";

void expect_fields(const Json& doc, const std::vector<Field>& fields) {
  for (const Field& f : fields) {
    SCOPED_TRACE(f.path);
    const Json* v = doc.at(f.path);
    if (f.value == kAbsent) {
      EXPECT_EQ(v, nullptr);
    } else if (f.value == kNull) {
      ASSERT_NE(v, nullptr);
      EXPECT_EQ(v->kind, Json::Kind::Null);
    } else {
      ASSERT_NE(v, nullptr);
      EXPECT_EQ(v->text, f.value);
    }
  }
}

// The number at `path`, failing the test when there is none.
uint64_t number_at(const Json& doc, const char* path) {
  const Json* v = doc.at(path);
  if (v == nullptr || v->kind != Json::Kind::Number) {
    ADD_FAILURE() << "no number at " << path;
    return 0;
  }
  return v->number();
}

std::string sample_path() { return std::string(AACP_SAMPLES_DIR) + "/sample.aac"; }

// Size of the leading ID3v2 tag: header plus synchsafe body size.
uint64_t id3v2_size(const Bytes& file) {
  return 10 + ((uint64_t{file[6]} << 21) | (uint64_t{file[7]} << 14) | (uint64_t{file[8]} << 7) |
               file[9]);
}

// The shipped sample. Its values were cross-checked with ffprobe
// (-count_packets: 131 ADTS packets, AAC LC at 44100 Hz, stereo, so 131 *
// 23219 us) and with mutagen (mid3v2 --list, and ID3().version: an ID3v2.3
// tag of 1742 bytes with the texts below, a 310-byte PNG, and the iTunSMPB
// comment of delay 0x400 and padding 0x334).
TEST_F(AacprobeTest, ShippedSampleReportsItsPropertiesAndTag) {
  Json doc = json({sample_path()});
  expect_fields(doc, {
                         {"format", "ADTS"},
                         {"seekable", "true"},
                         {"tracks", "1"},
                         {"sample_rate", "44100"},
                         {"channels", "2"},
                         {"bits_per_sample", "16"},
                         {"duration_us", std::to_string(131 * kFrame44100)},
                         {"duration_exact", "true"},
                         {"metadata.title", "Sample Tone"},
                         {"metadata.artist", "Dvo\xC5\x99\xC3\xA1k Ensemble"},
                         // UTF-16 text within ISO-8859-1 still comes out as UTF-8.
                         {"metadata.album", "Caf\xC3\xA9 Sessions"},
                         {"metadata.albumartist", "aacparser developers"},
                         {"metadata.composer", "A. Composer"},
                         {"metadata.genre", "Electronic"},
                         {"metadata.year", "2024"},
                         {"metadata.tracknumber", "1/1"},
                         {"metadata.encoder_delay", "1024"},
                         {"metadata.encoder_padding", "820"},
                         {"metadata.artwork.mime", "image/png"},
                         {"metadata.artwork.size", "310"},
                         {"metadata.copyright", kAbsent},
                     });
  const Json* version = doc.at("plugin.version");
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version->text.rfind("TEV_ORA-VOXTIER_AACPARSER_03.01.10_LINUX  build on ", 0), 0u);
  // The bit rate is the average of the 131 frames' own rates, each
  // frame_length * 44100 / 128 truncated, as worked out from the frame
  // headers outside the plug-in; ffmpeg encoded the sample at 96 kbit/s.
  expect_fields(doc, {{"bit_rate", "97291"}});
}

TEST_F(AacprobeTest, ShippedSampleArtworkAndDumpAreItsBytes) {
  std::string cover = path("cover.png"), dump = path("dump.aac");
  Json doc = json({"--artwork", cover, "--dump", dump, sample_path()});
  EXPECT_EQ(slurp_bytes(cover), slurp_bytes(std::string(AACP_SAMPLES_DIR) + "/cover.png"));
  // Every frame after the tag is delivered, the final one included.
  Bytes file = slurp_bytes(sample_path());
  Bytes audio(file.begin() + static_cast<std::ptrdiff_t>(id3v2_size(file)), file.end());
  EXPECT_EQ(slurp_bytes(dump), audio);
  expect_fields(doc, {{"delivered.bytes", std::to_string(audio.size())}});
}

// The dump is a stream a decoder plays: checked with each of ffmpeg and faad
// that is installed, on the shipped ADTS sample and on a real ADIF stream
// (which only faad reads). faad reports a damaged stream on its output but
// exits 0, so its output is searched for an error.
TEST_F(AacprobeTest, DumpDecodesWithFfmpegAndFaad) {
  struct Decoder {
    const char* name;
    bool adif;
    // A shell command that succeeds when the decoder took the stream.
    std::string (*command)(const std::string& dump, const std::string& wav);
  };
  const Decoder decoders[] = {
      {"ffmpeg", false,
       [](const std::string& dump, const std::string&) {
         return "ffmpeg -v error -xerror -i '" + dump + "' -f null - 2>&1";
       }},
      {"faad", true,
       [](const std::string& dump, const std::string& wav) {
         return "! faad -o '" + wav + "' '" + dump + "' 2>&1 | grep -i error && test -s '" + wav +
                "'";
       }},
  };
  const std::string streams[] = {sample_path(),
                                 std::string(AACP_TEST_DATA_DIR) + "/adif_short.aac"};
  int tried = 0;
  for (const Decoder& d : decoders) {
    SCOPED_TRACE(d.name);
    if (std::system(("command -v " + std::string(d.name) + " >/dev/null 2>&1").c_str()) != 0)
      continue;
    for (const std::string& stream : streams) {
      SCOPED_TRACE(stream);
      Json doc = json({"--dump", path("dump.aac"), stream});
      const Json* format = doc.at("format");
      if (format == nullptr || (format->text == "ADIF" && !d.adif)) continue;
      ++tried;
      std::string command = d.command(path("dump.aac"), path("dump.wav"));
      EXPECT_EQ(std::system(command.c_str()), 0) << command;
    }
  }
  if (tried == 0) GTEST_SKIP() << "neither ffmpeg nor faad is installed";
}

TEST_F(AacprobeTest, FixtureSummaries) {
  AdtsFrameSpec mono48k;
  mono48k.sampling_index = 3;
  mono48k.channel_config = 1;
  mono48k.frame_length = 384;
  AdtsFrameSpec stereo;  // 371-byte frames at 44100 Hz
  const Bytes adts100 = aacp::test::adts_stream(100, stereo);
  const Bytes adif = concat({adif_header(128000), aacp::test::junk(9986)});

  struct Case {
    const char* name;
    Bytes file;
    std::vector<Field> fields;
  };
  const Case cases[] = {
      {"plain ADTS, 48000 Hz mono",
       aacp::test::adts_stream(100, mono48k),
       {{"format", "ADTS"},
        {"sample_rate", "48000"},
        {"channels", "1"},
        {"bit_rate", "144000"},  // 384 bytes per 1024 samples
        {"duration_us", std::to_string(100 * kFrame48000)},
        {"duration_exact", "true"},
        {"metadata.title", kAbsent}}},
      {"ADTS behind an ID3v2.4 tag and junk",
       concat({Id3Tag(4)
                   .text("TIT2", "Song", aacp::test::ENC_UTF8)
                   .text("TCOP", "(c) 2024")
                   .frame("APIC", aacp::test::apic_data("image/jpeg", 3, {}, Bytes(5000, 0x5A)))
                   .build(),
               aacp::test::junk(5), adts100}),
       {{"duration_us", std::to_string(100 * kFrame44100)},
        {"metadata.title", "Song"},
        {"metadata.copyright", "(c) 2024"},
        {"metadata.artwork.mime", "image/jpeg"},
        {"metadata.artwork.size", "5000"}}},
      // A UTF-8 frame with an ISO-8859-1 byte: the byte comes back escaped.
      {"invalid UTF-8 in a UTF-8 frame",
       concat({Id3Tag(4).text("TIT2", "Caf\xE9", aacp::test::ENC_UTF8).build(), adts100}),
       {{"metadata.title", "Caf\xE9"}}},
      {"ID3v1 only", concat({adts100, aacp::test::id3v1_block("Old Song")}),
       {{"metadata.title", "Old Song"}}},
      {"ADIF, 128 kbit/s",
       adif,
       {{"format", "ADIF"},
        {"seekable", "false"},
        {"sample_rate", "44100"},
        {"channels", "2"},
        {"bit_rate", "128000"},
        {"duration_us", std::to_string(10000ull * 8000000 / 128000)},
        {"duration_exact", "false"}}},
      {"ADIF without a bit rate",
       concat({adif_header(0), aacp::test::junk(100)}),
       {{"format", "ADIF"}, {"duration_us", kNull}, {"duration_exact", "false"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_fields(json({write("fixture.aac", c.file)}), c.fields);
  }
}

TEST_F(AacprobeTest, SamplesAreContiguousAndCoverTheStream) {
  AdtsFrameSpec layout;  // 371-byte frames at 44100 Hz: 11 to a 4096-byte window
  Bytes audio = aacp::test::adts_stream(40, layout);
  Json doc =
      json({"--samples", write("a.aac", concat({Id3Tag(3).text("TIT2", "x").build(), audio}))});
  const Json* samples = doc.at("samples");
  ASSERT_NE(samples, nullptr);
  ASSERT_GE(samples->items.size(), 2u);
  expect_fields(doc, {{"samples.0.timestamp_us", "0"},
                      {"samples.0.size", std::to_string(11 * 371)},
                      {"samples.0.duration_us", std::to_string(11 * kFrame44100)},
                      {"delivered.samples", std::to_string(samples->items.size())},
                      {"delivered.bytes", std::to_string(audio.size())}});
  uint64_t next = 0, bytes = 0;
  for (const Json& s : samples->items) {
    EXPECT_EQ(s.at("timestamp_us")->number(), next);
    EXPECT_EQ(s.at("flags")->number(), 1u);
    next += s.at("duration_us")->number();
    bytes += s.at("size")->number();
  }
  EXPECT_EQ(next, 40 * kFrame44100);
  EXPECT_EQ(bytes, audio.size());
}

TEST_F(AacprobeTest, AdifChunksCarryOneTimestamp) {
  Bytes file = concat({adif_header(128000), aacp::test::junk(9986)});  // 10000 bytes
  Json doc = json({"--samples", write("a.aac", file)});
  expect_fields(doc, {{"samples.0.timestamp_us", "0"},
                      {"samples.0.size", "4096"},
                      {"samples.0.duration_us", std::to_string(4096ull * 8000000 / 128000)},
                      {"samples.1.timestamp_us", kNull},
                      {"samples.2.size", std::to_string(10000 - 2 * 4096)},
                      {"samples.3.size", kAbsent},
                      {"delivered.bytes", "10000"}});
}

TEST_F(AacprobeTest, SeekReportsTheTimeOfTheFrameDeliveryResumesAt) {
  AdtsFrameSpec layout;
  std::string file = write("a.aac", aacp::test::adts_stream(200, layout));  // 4.64 s
  // Second 2 starts with frame 87, the first at or after 2 s.
  const std::string at_2s = std::to_string(87 * kFrame44100);
  for (const char* time : {"2.5", "2.5s", "2500ms", "2500000us"}) {
    SCOPED_TRACE(time);
    Json doc = json({"--seek", time, "--samples", file});
    expect_fields(doc, {{"seek.requested_us", "2500000"},
                        {"seek.time_us", at_2s},
                        {"samples.0.timestamp_us", at_2s}});
  }
  // Beyond the end: the stream's duration, and nothing more to deliver.
  Json doc = json({"--seek", "60", "--samples", file});
  expect_fields(doc, {{"seek.time_us", std::to_string(200 * kFrame44100)},
                      {"delivered.samples", "0"}});
}

// A file above 8 MiB is estimated at opening; the exported index makes a
// later run exact and seek to the same frames without a scan.
TEST_F(AacprobeTest, ExportedIndexServesALaterRun) {
  AdtsFrameSpec layout;
  const uint32_t frames = 8388608 / 371 + 2;
  std::string file = write("large.aac", aacp::test::adts_stream(frames, layout));
  const std::string exact = std::to_string(frames * kFrame44100);

  const uint64_t size = std::filesystem::file_size(file);
  // Opening reads the first block and three sampled ones, not the file.
  constexpr uint64_t kOpeningReads = 8 * 4096;
  Json opened = json({file});
  expect_fields(opened, {{"duration_exact", "false"}});
  EXPECT_LT(number_at(opened, "bytes_read"), kOpeningReads);
  std::string index = path("large.idx");
  Json exported = json({"--export-index", index, file});
  expect_fields(exported, {{"duration_exact", "true"}, {"duration_us", exact}});
  EXPECT_GE(number_at(exported, "bytes_read"), size);
  // The import makes the duration exact and seeks without reading on.
  Json seeked = json({"--import-index", index, "--seek", "100.5", file});
  expect_fields(seeked, {{"duration_exact", "true"}, {"duration_us", exact}});
  EXPECT_LT(number_at(seeked, "bytes_read"), kOpeningReads);

  Json scanned = json({"--scan", "--seek", "100.5", "--samples", file});
  Json imported = json({"--import-index", index, "--seek", "100.5", "--samples", file});
  expect_fields(imported, {{"duration_exact", "true"}, {"duration_us", exact}});
  for (const char* field : {"seek.time_us", "samples.0.timestamp_us", "samples.0.size",
                            "delivered.samples", "delivered.bytes"}) {
    SCOPED_TRACE(field);
    ASSERT_NE(scanned.at(field), nullptr);
    ASSERT_NE(imported.at(field), nullptr);
    EXPECT_EQ(imported.at(field)->text, scanned.at(field)->text);
  }

  // A blob that is no index is refused, naming the status.
  ProbeRun bad = probe({"--import-index", write("bad.idx", Bytes(40, 0xAB)), file});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("cannot import the seek index"), std::string::npos) << bad.err;
  EXPECT_NE(bad.err.find("ST_BAD_PARAMETER"), std::string::npos) << bad.err;
}

TEST_F(AacprobeTest, FailuresPrintOneLineAndExitNonZero) {
  const std::string text = write("notes.txt", Bytes(5000, 'a'));
  const std::string adif = write("adif.aac", concat({adif_header(128000), Bytes(100, 1)}));
  const std::string adts = write("adts.aac", aacp::test::adts_stream(20, AdtsFrameSpec{}));
  const std::string missing = path("missing.aac");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;  // a part of the one line on standard error
  };
  const Case cases[] = {
      {{text}, 1, "aacprobe: cannot open " + text + ": ST_ERROR: not an ADTS or ADIF stream"},
      {{missing}, 1, "cannot open " + missing + ": ST_IO_ERROR"},
      {{"--seek", "1", adif}, 1, "ST_NOT_SEEKABLE"},
      {{"--export-index", path("x.idx"), adif}, 1, "ST_NOT_SEEKABLE"},
      {{"--artwork", path("x.png"), adts}, 1, "it has none"},
      {{"--plugin", path("none.so"), adts}, 1, "cannot load plug-in"},
      {{"--import-index", path("none.idx"), adts}, 1, "cannot read"},
      {{"--dump", path("no/such/dir/x.aac"), adts}, 1, "cannot write"},
      {{}, 2, "no FILE given"},
      {{adts, adts}, 2, "more than one FILE"},
      {{"--frobnicate", adts}, 2, "unknown option --frobnicate"},
      {{"--seek", "soon", adts}, 2, "not a time"},
      {{"--seek", "1.5us", adts}, 2, "not a time"},
      {{"--seek"}, 2, "needs a value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ProbeRun run = probe(c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    if (c.status == 1) {
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
  }
  // A failure after the summary still leaves a whole JSON document.
  ProbeRun run = probe({"--json", "--seek", "1", adif});
  std::optional<Json> doc = parse_json(run.out);
  ASSERT_TRUE(doc.has_value()) << run.out;
  ASSERT_NE(doc->at("error"), nullptr);
  EXPECT_NE(doc->at("error")->text.find("ST_NOT_SEEKABLE"), std::string::npos);
}

TEST_F(AacprobeTest, HelpDocumentsEveryOption) {
  ProbeRun run = probe({"--help"});
  EXPECT_EQ(run.status, 0);
  for (const char* option : {"--json", "--samples", "--seek", "--scan", "--artwork", "--dump",
                             "--export-index", "--import-index", "--plugin", "--quiet"}) {
    SCOPED_TRACE(option);
    // Each option is described and shown in an example command.
    EXPECT_NE(run.out.find(std::string("  ") + option), std::string::npos);
    EXPECT_NE(run.out.find(std::string("aacprobe ") + option), std::string::npos);
  }
}

// Without --plugin, aacprobe loads PREFIX/LIBDIR/libaacparser.so for the
// PREFIX/bin it runs from, and falls back to the plug-in of its build tree.
TEST_F(AacprobeTest, DefaultPluginIsTheOneOfItsPrefixThenTheBuildTrees) {
  namespace fs = std::filesystem;
  const fs::path prefix = dir_ / "prefix";
  const fs::path program = prefix / "bin" / "aacprobe";
  const fs::path installed = prefix / AACP_INSTALL_LIBDIR / "libaacparser.so";
  // An absolute LIBDIR lies outside any prefix.
  if (fs::path(AACP_INSTALL_LIBDIR).is_absolute()) GTEST_SKIP() << "absolute LIBDIR";
  fs::create_directories(program.parent_path());
  fs::copy_file(AACPROBE_PATH, program);

  auto loaded = [&](const std::string& aacprobe) {
    Json doc = json({sample_path()}, aacprobe);
    const Json* p = doc.at("plugin.path");
    return p == nullptr ? fs::path() : fs::canonical(p->text);
  };
  // The build tree's own aacprobe: its prefix is the build tree.
  EXPECT_EQ(loaded(AACPROBE_PATH), fs::canonical(AACP_PLUGIN_PATH));
  // A copy in a prefix without a plug-in.
  EXPECT_EQ(loaded(program.string()), fs::canonical(AACP_PLUGIN_PATH));
  // The same copy once the prefix holds one.
  fs::create_directories(installed.parent_path());
  fs::copy_file(AACP_PLUGIN_PATH, installed);
  EXPECT_EQ(loaded(program.string()), fs::canonical(installed));
}

}  // namespace
}  // namespace aacprobe::test
