// End-to-end tests: aacprobe runs as its own process on fixture files and on
// the shipped sample, loading the plug-in of this build, and its JSON
// document is checked field by field.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "aacparser.h"
#include "json_reader.h"
#include "support/adts_builder.h"
#include "support/id3_builder.h"

namespace aacprobe::test {
namespace {

using aacp::test::AdtsFrameLayout;
using aacp::test::Bytes;
using aacp::test::Concat;
using aacp::test::Id3Tag;

constexpr uint64_t kFrame44100 = 23219;  // 1024000000 / 44100 µs
// The plug-in's version string up to its build date: the project's version,
// two digits a part.
constexpr char kVersionInfoStart[] =
    "TEV_ORA-VOXTIER_AACPARSER_" AACP_VERSION_DIGITS "_LINUX  build on ";
constexpr uint64_t kFrame48000 = 21333;

struct ProbeRun {
  int status = -1;
  std::string out;
  std::string err;
};

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes SlurpBytes(const std::string& path) {
  std::string s = Slurp(path);
  return Bytes(s.begin(), s.end());
}

// A 14-byte AdifHeader (ISO/IEC 14496-3): variable rate, one program
// configuration of one front channel pair (or one single channel) at
// 44100 Hz, no comment.
Bytes AdifHeader(uint32_t bitrate, bool pair = true) {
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
  put(0, 1);  // copyright_id_present
  put(0, 2);  // original_copy, home
  put(1, 1);  // bitstream_type: variable rate
  put(bitrate, 23);
  put(0, 4);                     // num_program_config_elements: one
  put(0, 4);                     // element_instance_tag
  put(1, 2);                     // object_type: AAC LC
  put(4, 4);                     // sampling_frequency_index: 44100 Hz
  put(1, 4);                     // num_front_channel_elements
  put(0, 4 + 4 + 2 + 3 + 4);     // side, back, lfe, assoc data, valid cc
  put(0, 3);                     // no mono, stereo or matrix mixdown
  put(pair, 1);                  // front_element_is_cpe
  put(0, 4);                     // front_element_tag_select
  while (count != 0) put(0, 1);  // byte_alignment
  put(0, 8);                     // comment_field_bytes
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

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  std::string Write(const std::string& name, const Bytes& bytes) const {
    std::string p = Path(name);
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return p;
  }

  // Runs aacprobe (or the copy at `program`) with `args`, standard input
  // from `input` (/dev/null unless given), standard output to `output`
  // (a file of the test unless given), with the environment variable
  // AACPROBE_PLUGIN unset unless `pluginEnv` is given.
  ProbeRun Probe(const std::vector<std::string>& args, const std::string& program = AACPROBE_PATH,
                 const std::string& input = "/dev/null", const std::string& output = "",
                 const std::string& pluginEnv = "") const {
    std::string out = output.empty() ? Path(".stdout") : output, err = Path(".stderr");
    pid_t pid = fork();
    if (pid == 0) {
      if (pluginEnv.empty()) {
        unsetenv("AACPROBE_PLUGIN");
      } else {
        setenv("AACPROBE_PLUGIN", pluginEnv.c_str(), 1);
      }
      int in = open(input.c_str(), O_RDONLY);
      int o = open(out.c_str(), O_WRONLY | O_CREAT | (output.empty() ? O_TRUNC : 0), 0644);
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
    if (output.empty()) run.out = Slurp(out);
    run.err = Slurp(err);
    return run;
  }

  // aacprobe --json ARGS, which must succeed with one well-formed document.
  Json ProbeJson(std::vector<std::string> args, const std::string& program = AACPROBE_PATH) const {
    args.insert(args.begin(), "--json");
    ProbeRun run = Probe(args, program);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    std::optional<Json> doc = ParseJson(run.out);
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

void ExpectFields(const Json& doc, const std::vector<Field>& fields) {
  for (const Field& f : fields) {
    SCOPED_TRACE(f.path);
    const Json* v = doc.At(f.path);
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
uint64_t NumberAt(const Json& doc, const char* path) {
  const Json* v = doc.At(path);
  if (v == nullptr || v->kind != Json::Kind::Number) {
    ADD_FAILURE() << "no number at " << path;
    return 0;
  }
  return v->Number();
}

std::string SamplePath() { return std::string(AACP_SAMPLES_DIR) + "/sample.aac"; }

// Size of the leading ID3v2 tag: header plus synchsafe body size.
uint64_t Id3v2Size(const Bytes& file) {
  return 10 + ((uint64_t{file[6]} << 21) | (uint64_t{file[7]} << 14) | (uint64_t{file[8]} << 7) |
               file[9]);
}

// The shipped sample. Its values were cross-checked with ffprobe
// (-count_packets: 131 ADTS packets, AAC LC at 44100 Hz, stereo, so 131 *
// 23219 us) and with mutagen (mid3v2 --list, and ID3().version: an ID3v2.3
// tag of 1742 bytes with the texts below, a 310-byte PNG, and the iTunSMPB
// comment of delay 0x400 and padding 0x334).
TEST_F(AacprobeTest, ShippedSampleReportsItsPropertiesAndTag) {
  Json doc = ProbeJson({SamplePath()});
  ExpectFields(doc, {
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
  const Json* version = doc.At("plugin.version");
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version->text.rfind(kVersionInfoStart, 0), 0u);
  // The bit rate is the average of the 131 frames' own rates, each
  // frame_length * 44100 / 128 truncated, as worked out from the frame
  // headers outside the plug-in; ffmpeg encoded the sample at 96 kbit/s.
  ExpectFields(doc, {{"bit_rate", "97291"}});
}

TEST_F(AacprobeTest, ShippedSampleArtworkAndDumpAreItsBytes) {
  std::string cover = Path("cover.png"), dump = Path("dump.aac");
  Json doc = ProbeJson({"--artwork", cover, "--dump", dump, SamplePath()});
  EXPECT_EQ(SlurpBytes(cover), SlurpBytes(std::string(AACP_SAMPLES_DIR) + "/cover.png"));
  // Every frame after the tag is delivered, the final one included.
  Bytes file = SlurpBytes(SamplePath());
  Bytes audio(file.begin() + static_cast<std::ptrdiff_t>(Id3v2Size(file)), file.end());
  EXPECT_EQ(SlurpBytes(dump), audio);
  ExpectFields(doc, {{"delivered.bytes", std::to_string(audio.size())}});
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
  const std::string streams[] = {SamplePath(), std::string(AACP_TEST_DATA_DIR) + "/adif_short.aac"};
  int tried = 0;
  for (const Decoder& d : decoders) {
    SCOPED_TRACE(d.name);
    if (std::system(("command -v " + std::string(d.name) + " >/dev/null 2>&1").c_str()) != 0)
      continue;
    for (const std::string& stream : streams) {
      SCOPED_TRACE(stream);
      Json doc = ProbeJson({"--dump", Path("dump.aac"), stream});
      const Json* format = doc.At("format");
      if (format == nullptr || (format->text == "ADIF" && !d.adif)) continue;
      ++tried;
      std::string command = d.command(Path("dump.aac"), Path("dump.wav"));
      EXPECT_EQ(std::system(command.c_str()), 0) << command;
    }
  }
  if (tried == 0) GTEST_SKIP() << "neither ffmpeg nor faad is installed";
}

TEST_F(AacprobeTest, FixtureSummaries) {
  AdtsFrameLayout mono48k;
  mono48k.samplingIndex = 3;
  mono48k.channelConfig = 1;
  mono48k.frameLength = 384;
  AdtsFrameLayout stereo;  // 371-byte frames at 44100 Hz
  const Bytes adts100 = aacp::test::AdtsStream(100, stereo);
  const Bytes adif = Concat({AdifHeader(128000), aacp::test::Junk(9986)});
  AdtsFrameLayout surround;
  surround.channelConfig = 6;
  surround.crc = true;
  surround.id = 1;
  AdtsFrameLayout blocks;
  blocks.rawBlocks = 1;  // two raw data blocks: 2048 samples a frame
  blocks.channelConfig = 7;

  struct Case {
    const char* name;
    Bytes file;
    std::vector<Field> fields;
  };
  const Case cases[] = {
      {"plain ADTS, 48000 Hz mono",
       aacp::test::AdtsStream(100, mono48k),
       {{"format", "ADTS"},
        {"sample_rate", "48000"},
        {"channels", "1"},
        {"bit_rate", "144000"},  // 384 bytes per 1024 samples
        {"duration_us", std::to_string(100 * kFrame48000)},
        {"duration_exact", "true"},
        {"metadata.title", kAbsent}}},
      {"ADTS behind an ID3v2.4 tag and junk",
       Concat({Id3Tag(4)
                   .Text("TIT2", "Song", aacp::test::kUtf8)
                   .Text("TCOP", "(c) 2024")
                   .Frame("APIC", aacp::test::ApicData("image/jpeg", 3, {}, Bytes(5000, 0x5A)))
                   .Build(),
               aacp::test::Junk(5), adts100}),
       {{"duration_us", std::to_string(100 * kFrame44100)},
        {"metadata.title", "Song"},
        {"metadata.copyright", "(c) 2024"},
        {"metadata.artwork.mime", "image/jpeg"},
        {"metadata.artwork.size", "5000"}}},
      // A UTF-8 frame with an ISO-8859-1 byte: the byte comes back escaped.
      {"invalid UTF-8 in a UTF-8 frame",
       Concat({Id3Tag(4).Text("TIT2", "Caf\xE9", aacp::test::kUtf8).Build(), adts100}),
       {{"metadata.title", "Caf\xE9"}}},
      {"ID3v1 only",
       Concat({adts100, aacp::test::Id3v1Block("Old Song")}),
       {{"metadata.title", "Old Song"}}},
      {"ADIF, 128 kbit/s",
       adif,
       {{"format", "ADIF"},
        {"seekable", "false"},
        {"sample_rate", "44100"},
        {"channels", "2"},
        {"channel_layout", kNull},  // a pair, two singles or mono and LFE
        {"bit_rate", "128000"},
        {"duration_us", std::to_string(10000ull * 8000000 / 128000)},
        {"duration_exact", "false"}}},
      {"ADIF, one single channel",
       Concat({AdifHeader(128000, false), aacp::test::Junk(100)}),
       {{"format", "ADIF"}, {"channels", "1"}, {"channel_layout", "mono"}}},
      {"ADIF without a bit rate",
       Concat({AdifHeader(0), aacp::test::Junk(100)}),
       {{"format", "ADIF"}, {"duration_us", kNull}, {"duration_exact", "false"}}},
      {"5.1 with CRC, constant size",
       aacp::test::AdtsStream(50, surround),
       {{"channel_layout", "5.1"},
        {"mpeg_version", "MPEG-2"},
        {"crc", "true"},
        {"bit_rate_mode", "constant"},
        {"frame_size_min", "371"},
        {"frame_count", "50"},
        {"playable_sample_count", kNull}}},
      {"7.1, two raw blocks a frame",
       aacp::test::AdtsStream(10, blocks),
       {{"channel_layout", "7.1"}, {"sample_count", "20480"}, {"frames_duration_s", "0.464399"}}},
      {"sizes that vary",
       aacp::test::AdtsStream(10, AdtsFrameLayout{},
                              [](uint32_t i, AdtsFrameLayout& f) { f.frameLength = 300 + i; }),
       {{"bit_rate_mode", "variable"}, {"frame_size_min", "300"}, {"frame_size_max", "309"}}},
      // The plug-in delivers a header that claims frame_length 0 as its 7
      // bytes; the frames after it in the same sample still count.
      {"a header with frame_length 0",
       aacp::test::AdtsStream(11, AdtsFrameLayout{},
                              [](uint32_t i, AdtsFrameLayout& f) {
                                if (i == 5) f.frameLength = 0;
                              }),
       {{"frame_count", "11"}, {"frame_size_min", "7"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectFields(ProbeJson({Write("fixture.aac", c.file)}), c.fields);
  }
  // Text names a layout beside the count only where the count fixes it.
  for (bool pair : {false, true}) {
    SCOPED_TRACE(pair);
    const std::string line = pair ? "\nchannels         2\n" : "\nchannels         1 (mono)\n";
    ProbeRun text = Probe({Write("adif.aac", Concat({AdifHeader(0, pair), Bytes(100, 1)}))});
    EXPECT_NE(text.out.find(line), std::string::npos) << text.out;
  }
}

TEST_F(AacprobeTest, SamplesAreContiguousAndCoverTheStream) {
  AdtsFrameLayout layout;  // 371-byte frames at 44100 Hz: 11 to a 4096-byte window
  Bytes audio = aacp::test::AdtsStream(40, layout);
  Json doc = ProbeJson(
      {"--samples", Write("a.aac", Concat({Id3Tag(3).Text("TIT2", "x").Build(), audio}))});
  const Json* samples = doc.At("samples");
  ASSERT_NE(samples, nullptr);
  ASSERT_GE(samples->items.size(), 2u);
  ExpectFields(doc, {{"samples.0.timestamp_us", "0"},
                     {"samples.0.size", std::to_string(11 * 371)},
                     {"samples.0.duration_us", std::to_string(11 * kFrame44100)},
                     {"delivered.samples", std::to_string(samples->items.size())},
                     {"delivered.bytes", std::to_string(audio.size())}});
  uint64_t next = 0, bytes = 0;
  for (const Json& s : samples->items) {
    EXPECT_EQ(s.At("timestamp_us")->Number(), next);
    EXPECT_EQ(s.At("flags")->Number(), 1u);
    next += s.At("duration_us")->Number();
    bytes += s.At("size")->Number();
  }
  EXPECT_EQ(next, 40 * kFrame44100);
  EXPECT_EQ(bytes, audio.size());
}

TEST_F(AacprobeTest, AdifChunksCarryOneTimestamp) {
  Bytes file = Concat({AdifHeader(128000), aacp::test::Junk(9986)});  // 10000 bytes
  Json doc = ProbeJson({"--samples", Write("a.aac", file)});
  ExpectFields(doc, {{"samples.0.timestamp_us", "0"},
                     {"samples.0.size", "4096"},
                     {"samples.0.duration_us", std::to_string(4096ull * 8000000 / 128000)},
                     {"samples.1.timestamp_us", kNull},
                     {"samples.2.size", std::to_string(10000 - 2 * 4096)},
                     {"samples.3.size", kAbsent},
                     {"delivered.bytes", "10000"}});
}

TEST_F(AacprobeTest, SeekReportsTheTimeOfTheFrameDeliveryResumesAt) {
  AdtsFrameLayout layout;
  std::string file = Write("a.aac", aacp::test::AdtsStream(200, layout));  // 4.64 s
  // Second 2 starts with frame 87, the first at or after 2 s.
  const std::string at2s = std::to_string(87 * kFrame44100);
  for (const char* time : {"2.5", "2.5s", "2500ms", "2500000us"}) {
    SCOPED_TRACE(time);
    Json doc = ProbeJson({"--seek", time, "--samples", file});
    ExpectFields(doc, {{"seek.requested_us", "2500000"},
                       {"seek.time_us", at2s},
                       {"samples.0.timestamp_us", at2s}});
  }
  // Beyond the end: the stream's duration, and nothing more to deliver.
  Json doc = ProbeJson({"--seek", "60", "--samples", file});
  ExpectFields(doc,
               {{"seek.time_us", std::to_string(200 * kFrame44100)}, {"delivered.samples", "0"}});
}

// A file above 8 MiB is estimated at opening; the exported index makes a
// later run exact and seek to the same frames without a scan.
TEST_F(AacprobeTest, ExportedIndexServesALaterRun) {
  AdtsFrameLayout layout;
  const uint32_t frames = AAC_FULL_SCAN_MAX_BYTES / 371 + 2;
  std::string file = Write("large.aac", aacp::test::AdtsStream(frames, layout));
  const std::string exact = std::to_string(frames * kFrame44100);

  const uint64_t size = std::filesystem::file_size(file);
  // Opening reads the first block and three sampled ones, not the file.
  constexpr uint64_t kOpeningReads = 8 * AAC_READ_WINDOW_BYTES;
  Json opened = ProbeJson({file});
  ExpectFields(opened, {{"duration_exact", "false"}});
  EXPECT_LT(NumberAt(opened, "bytes_read"), kOpeningReads);
  std::string index = Path("large.idx");
  Json exported = ProbeJson({"--export-index", index, file});
  ExpectFields(exported, {{"duration_exact", "true"}, {"duration_us", exact}});
  EXPECT_GE(NumberAt(exported, "bytes_read"), size);
  // The import makes the duration exact and seeks without reading on.
  Json seeked = ProbeJson({"--import-index", index, "--seek", "100.5", file});
  ExpectFields(seeked, {{"duration_exact", "true"}, {"duration_us", exact}});
  EXPECT_LT(NumberAt(seeked, "bytes_read"), kOpeningReads);

  Json scanned = ProbeJson({"--scan", "--seek", "100.5", "--samples", file});
  Json imported = ProbeJson({"--import-index", index, "--seek", "100.5", "--samples", file});
  ExpectFields(imported, {{"duration_exact", "true"}, {"duration_us", exact}});
  for (const char* field : {"seek.time_us", "samples.0.timestamp_us", "samples.0.size",
                            "delivered.samples", "delivered.bytes"}) {
    SCOPED_TRACE(field);
    ASSERT_NE(scanned.At(field), nullptr);
    ASSERT_NE(imported.At(field), nullptr);
    EXPECT_EQ(imported.At(field)->text, scanned.At(field)->text);
  }

  // A blob that is no index is refused, naming the status.
  ProbeRun bad = Probe({"--import-index", Write("bad.idx", Bytes(40, 0xAB)), file});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("cannot import the seek index"), std::string::npos) << bad.err;
  EXPECT_NE(bad.err.find("ST_BAD_PARAMETER"), std::string::npos) << bad.err;
}

TEST_F(AacprobeTest, FailuresPrintOneLineAndExitNonZero) {
  const std::string text = Write("notes.txt", Bytes(5000, 'a'));
  const std::string adif = Write("adif.aac", Concat({AdifHeader(128000), Bytes(100, 1)}));
  const std::string adts = Write("adts.aac", aacp::test::AdtsStream(20, AdtsFrameLayout{}));
  const std::string missing = Path("missing.aac");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;  // a part of the one line on standard error
  };
  const Case cases[] = {
      {{text}, 1, "aacprobe: " + text + ": not AAC: no ADTS or ADIF stream found"},
      {{missing}, 1, "cannot open " + missing + ": ST_IO_ERROR"},
      {{"--seek", "1", adif}, 1, "ST_NOT_SEEKABLE"},
      {{"--export-index", Path("x.idx"), adif}, 1, "ST_NOT_SEEKABLE"},
      {{"--artwork", Path("x.png"), adts}, 1, "it has none"},
      {{"--plugin", Path("none.so"), adts}, 1, "cannot load plug-in"},
      {{"--import-index", Path("none.idx"), adts}, 1, "cannot read"},
      {{"--dump", Path("no/such/dir/x.aac"), adts}, 1, "cannot write"},
      {{}, 2, "no FILE given"},
      {{adts, adts}, 2, "more than one FILE"},
      {{"--frobnicate", adts}, 2, "unknown option --frobnicate"},
      {{"--seek", "soon", adts}, 2, "not a time"},
      {{"--seek", "1.5us", adts}, 2, "not a time"},
      {{"--seek"}, 2, "needs a value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ProbeRun run = Probe(c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    if (c.status == 1) {
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
  }
}

// With --json every failure still gives one whole document: the file, what
// was read before the failure, and "error" with the plug-in's status (null
// for a failure of aacprobe's own).
TEST_F(AacprobeTest, JsonFailuresGiveAnErrorDocument) {
  const std::string adif = Write("adif.aac", Concat({AdifHeader(128000), Bytes(100, 1)}));
  const std::string adts = Write("adts.aac", aacp::test::AdtsStream(20, AdtsFrameLayout{}));
  const std::string missing = Path("missing.aac");
  struct Case {
    std::vector<std::string> args;
    std::string file;
    std::string status;  // kNull for none
    std::string code;
    std::string message;
    std::string readBefore;  // a field present next to the error, or ""
  };
  const Case cases[] = {
      {{"--seek", "1", adif}, adif, "ST_NOT_SEEKABLE", "-21", "cannot seek", "sample_rate"},
      {{missing}, missing, "ST_IO_ERROR", "-10", "cannot open", "plugin.version"},
      {{"--artwork", Path("x.png"), adts}, adts, kNull, kNull, "it has none", "sample_rate"},
      {{"--plugin", Path("none.so"), adts}, adts, kNull, kNull, "cannot load plug-in", ""},
      {{Write("t.mp3", SlurpBytes(std::string(AACP_TEST_DATA_DIR) + "/tone.mp3"))},
       Path("t.mp3"),
       "ST_ERROR",
       "-1",
       "not AAC: MPEG-2 Layer III frames",
       "plugin.path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "--json");
    ProbeRun run = Probe(args);
    EXPECT_EQ(run.status, 1);
    std::optional<Json> doc = ParseJson(run.out);
    ASSERT_TRUE(doc.has_value()) << run.out;
    ExpectFields(*doc, {{"file", c.file}, {"error.status", c.status}, {"error.code", c.code}});
    ASSERT_NE(doc->At("error.message"), nullptr);
    EXPECT_NE(doc->At("error.message")->text.find(c.message), std::string::npos);
    if (!c.readBefore.empty()) {
      EXPECT_NE(doc->At(c.readBefore), nullptr);
    }
  }
  // A command line that cannot run still gives a document, with status 2.
  ProbeRun usage = Probe({"--json", "--frobnicate", adts});
  EXPECT_EQ(usage.status, 2);
  std::optional<Json> doc = ParseJson(usage.out);
  ASSERT_TRUE(doc.has_value()) << usage.out;
  ExpectFields(*doc, {{"error.status", kNull}, {"error.message", "unknown option --frobnicate"}});
}

TEST_F(AacprobeTest, HelpDocumentsEveryOption) {
  ProbeRun run = Probe({"--help"});
  EXPECT_EQ(run.status, 0);
  for (const char* option :
       {"--json", "--frames", "--tags", "--samples", "--seek", "--scan", "--artwork", "--dump",
        "--export-index", "--import-index", "--plugin", "--quiet", "--version", "--help"}) {
    SCOPED_TRACE(option);
    // Each option is described and shown in an example command.
    EXPECT_NE(run.out.find(std::string("  ") + option), std::string::npos);
    EXPECT_NE(run.out.find(std::string("aacprobe ") + option), std::string::npos);
  }
}

// Without --plugin, aacprobe loads $AACPROBE_PLUGIN, else
// PREFIX/LIBDIR/libaacparser.so.3 for the PREFIX/bin it runs from, else the
// soname from the loader's search; never a build-tree path of its own.
TEST_F(AacprobeTest, DefaultPluginIsTheOneOfItsPrefixThenTheSoname) {
  namespace fs = std::filesystem;
  const fs::path prefix = dir_ / "prefix";
  const fs::path program = prefix / "bin" / "aacprobe";
  const fs::path installed = prefix / AACP_INSTALL_LIBDIR / AAC_PLUGIN_SONAME;
  // An absolute LIBDIR lies outside any prefix.
  if (fs::path(AACP_INSTALL_LIBDIR).is_absolute()) GTEST_SKIP() << "absolute LIBDIR";
  fs::create_directories(program.parent_path());
  fs::copy_file(AACPROBE_PATH, program);

  auto loaded = [&](const std::string& aacprobe, const std::string& env = "") {
    ProbeRun run = Probe({"--json", SamplePath()}, aacprobe, "/dev/null", "", env);
    std::optional<Json> doc = ParseJson(run.out);
    const Json* p = doc ? doc->At("plugin.path") : nullptr;
    return p == nullptr ? fs::path() : fs::canonical(p->text);
  };
  // The build tree's own aacprobe: bin/ and lib/ side by side.
  EXPECT_EQ(loaded(AACPROBE_PATH), fs::canonical(AACP_PLUGIN_PATH));
  // A copy in a prefix without a plug-in, where the loader knows none.
  ProbeRun none = Probe({SamplePath()}, program.string());
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.err.find(std::string("cannot load plug-in ") + AAC_PLUGIN_SONAME),
            std::string::npos)
      << none.err;
  // ... unless the environment names one.
  EXPECT_EQ(loaded(program.string(), AACP_PLUGIN_PATH), fs::canonical(AACP_PLUGIN_PATH));
  // The same copy once the prefix holds one.
  fs::create_directories(installed.parent_path());
  fs::copy_file(AACP_PLUGIN_PATH, installed);
  EXPECT_EQ(loaded(program.string()), fs::canonical(installed));
}

// The shipped sample with the profile field of every ADTS header set to
// `profile` (0 Main, 2 SSR, 3 LTP): what an encoder of that profile writes,
// with the frame layout of a real stream.
Bytes SampleWithProfile(uint32_t profile) {
  Bytes file = SlurpBytes(SamplePath());
  for (size_t at = Id3v2Size(file); at + 7 <= file.size();) {
    if (file[at] != 0xFF || (file[at + 1] & 0xF6) != 0xF0) break;
    file[at + 2] = static_cast<uint8_t>((file[at + 2] & 0x3F) | (profile << 6));
    at += ((file[at + 3] & 3u) << 11) | (uint32_t{file[at + 4]} << 3) | (file[at + 5] >> 5);
  }
  return file;
}

// Bytes as compressed pictures and damaged audio look, the same on every
// platform (std::mt19937's output is fixed by the standard).
Bytes RandomBytes(uint32_t seed, size_t count) {
  std::mt19937 generator(seed);
  Bytes out(count);
  for (uint8_t& b : out) b = static_cast<uint8_t>(generator());
  return out;
}

// The shipped sample's frames behind an ID3v2.3 tag of title, artist and a
// 6000-byte cover (`major` other than 3 for another version), as a tagger
// writes it; `sizeField` replaces the tag's size.
// `file` with `count` bits flipped at random in its first `reach` bytes.
Bytes FlippedBits(Bytes file, uint32_t seed, int count, uint32_t reach) {
  std::mt19937 generator(seed);
  for (int i = 0; i < count; ++i) {
    const uint32_t bit = generator() % (reach * 8);
    file[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
  }
  return file;
}

Bytes CoveredSample(std::optional<uint32_t> sizeField = std::nullopt, uint8_t major = 3) {
  Id3Tag tag(major);
  tag.Text("TIT2", "Song").Text("TPE1", "Artist");
  tag.Frame("APIC", aacp::test::ApicData("image/jpeg", 3, {}, RandomBytes(7, 6000)));
  if (sizeField) tag.sizeField(*sizeField);
  const Bytes sample = SlurpBytes(SamplePath());
  const auto audio = sample.begin() + static_cast<std::ptrdiff_t>(Id3v2Size(sample));
  return Concat({tag.Build(), Bytes(audio, sample.end())});
}

// A file the plug-in refuses (ST_ERROR at opening) or opens without finding
// a frame (its first 12 bits are all ones) is named for what it is, on one
// line, with exit status 1.
TEST_F(AacprobeTest, UnplayableFilesAreNamed) {
  AdtsFrameLayout badRate;
  badRate.samplingIndex = 13;
  AdtsFrameLayout tooLong;
  tooLong.frameLength = 4090;
  Bytes mp4 = {0, 0, 0, 0x20, 'f', 't', 'y', 'p', 'M', '4', 'A', ' '};
  mp4.resize(600, 0);
  struct Case {
    const char* name;
    Bytes file;
    std::string message;
  };
  const Case cases[] = {
      {"MP3 made by ffmpeg", SlurpBytes(std::string(AACP_TEST_DATA_DIR) + "/tone.mp3"),
       "not AAC: MPEG-2 Layer III frames"},
      {"Main profile", SampleWithProfile(0), "AAC Main profile frames; only AAC LC is played"},
      {"LTP profile", SampleWithProfile(3), "AAC LTP profile frames; only AAC LC is played"},
      {"sampling index 13", aacp::test::AdtsStream(20, badRate),
       "ADTS frames with sampling frequency index 13, which is out of range (0 to 11)"},
      {"MP4", mp4, "an MP4 file, not a raw AAC stream"},
      {"frames too long for the window", aacp::test::AdtsStream(5, tooLong),
       "AAC LC frames of 4090 bytes; the plug-in plays frames of at most 4089 bytes"},
      {"tag only", Id3Tag(3).Text("TIT2", "x").Build(),
       "no audio data (the stream is empty after its tags)"},
      {"ID3v1 only", aacp::test::Id3v1Block(),
       "no audio data (the stream is empty after its tags)"},
      {"empty", {}, "an empty file"},
      // Damaged files: each sync pattern in the cover or the damage once
      // named a kind of frame.
      {"5000 random bytes", RandomBytes(3, 5000), "not AAC: no ADTS or ADIF stream found"},
      {"tag size field 0", CoveredSample(0),
       "a damaged ID3v2 tag: its frames go on past the 10 bytes its size field gives"},
      {"tag size past the end", CoveredSample(0x0FFFFFFF),
       "an ID3v2 tag of 268435465 bytes in a file of " + std::to_string(CoveredSample().size()) +
           " bytes: the tag runs past the end of the file (cut off, or its size field is "
           "damaged)"},
      {"512 bits flipped in the first 8 KiB", FlippedBits(CoveredSample(), 27, 512, 8192),
       "damaged audio data: 150 bytes that are not AAC we can recognise before the first AAC "
       "LC frames"},
      {"a tag the plug-in refuses", CoveredSample(std::nullopt, 5),
       "an ID3v2 tag that the plug-in cannot read, in front of AAC LC frames"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = Write("in.aac", c.file);
    ProbeRun run = Probe({file});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "aacprobe: " + file + ": " + c.message + "\n");
    EXPECT_EQ(run.out, "");
    ProbeRun json = Probe({"--json", file});
    std::optional<Json> doc = ParseJson(json.out);
    ASSERT_TRUE(doc.has_value()) << json.out;
    ExpectFields(*doc, {{"error.status", "ST_ERROR"}, {"format", kAbsent}});
  }
}

// Standard input and a named pipe are read whole and served from memory:
// the plug-in sees the same file as on disk.
TEST_F(AacprobeTest, StandardInputAndNamedPipeReadLikeTheFile) {
  const std::vector<std::string> fields = {
      "sample_rate",    "duration_us",           "duration_exact", "frame_count",
      "metadata.title", "metadata.artwork.size", "delivered.bytes"};
  Json fromFile = ProbeJson({"--dump", Path("a.aac"), SamplePath()});
  ProbeRun stdinRun = Probe({"--json", "--dump", Path("b.aac"), "-"}, AACPROBE_PATH, SamplePath());
  ASSERT_EQ(stdinRun.status, 0) << stdinRun.err;
  std::optional<Json> fromStdin = ParseJson(stdinRun.out);
  ASSERT_TRUE(fromStdin.has_value()) << stdinRun.out;

  const std::string fifo = Path("pipe.aac");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  pid_t writer = fork();
  if (writer == 0) {
    int fd = open(fifo.c_str(), O_WRONLY);
    Bytes bytes = SlurpBytes(SamplePath());
    bool ok =
        fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    _exit(ok ? 0 : 1);
  }
  Json fromPipe = ProbeJson({"--dump", Path("c.aac"), fifo});
  int status = 0;
  waitpid(writer, &status, 0);
  for (const std::string& f : fields) {
    SCOPED_TRACE(f);
    ASSERT_NE(fromFile.At(f), nullptr);
    for (const Json* other : {fromStdin->At(f), fromPipe.At(f)}) {
      ASSERT_NE(other, nullptr);
      EXPECT_EQ(other->text, fromFile.At(f)->text);
    }
  }
  EXPECT_EQ(SlurpBytes(Path("b.aac")), SlurpBytes(Path("a.aac")));
  EXPECT_EQ(SlurpBytes(Path("c.aac")), SlurpBytes(Path("a.aac")));
}

// `--dump -` and `--artwork -` own standard output; the report goes to
// standard error. A write error on standard output is a failure.
TEST_F(AacprobeTest, DataOnStandardOutputAndWriteErrors) {
  Bytes file = SlurpBytes(SamplePath());
  Bytes audio(file.begin() + static_cast<std::ptrdiff_t>(Id3v2Size(file)), file.end());
  struct Case {
    const char* option;
    Bytes expected;
  };
  const Case cases[] = {{"--dump", audio},
                        {"--artwork", SlurpBytes(std::string(AACP_SAMPLES_DIR) + "/cover.png")}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    ProbeRun run = Probe({"--json", c.option, "-", SamplePath()});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(Bytes(run.out.begin(), run.out.end()), c.expected);
    std::optional<Json> doc = ParseJson(run.err);
    ASSERT_TRUE(doc.has_value()) << run.err;
    ExpectFields(*doc, {{"sample_rate", "44100"}});
  }
  for (const std::vector<std::string>& args : {std::vector<std::string>{SamplePath()},
                                               {"--json", SamplePath()},
                                               {"--dump", "-", SamplePath()},
                                               {"--help"}}) {
    SCOPED_TRACE(args.front());
    ProbeRun run = Probe(args, AACPROBE_PATH, "/dev/null", "/dev/full");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("No space left on device"), std::string::npos) << run.err;
  }
}

// The summary's stream details, from the frame headers, on the shipped
// sample (values as ffprobe reports them: AAC LC, stereo, 131 packets);
// FixtureSummaries has them for CRCs, constant frame sizes and other layouts.
TEST_F(AacprobeTest, SummaryGivesProfileLayoutRateModeAndExactDurations) {
  // 131 frames * 1024 = 134144 samples: 3.041814 s at 44100 Hz, where the
  // plug-in's sum of whole-microsecond frame durations gives 3.041689 s.
  // Without the gapless comment's delay 1024 and padding 820: 132300
  // samples, exactly 3 s.
  ExpectFields(ProbeJson({SamplePath()}), {{"profile", "AAC LC"},
                                           {"object_type", "2"},
                                           {"channel_layout", "stereo"},
                                           {"crc", "false"},
                                           {"bit_rate_mode", "variable"},
                                           {"frame_count", "131"},
                                           {"sample_count", "134144"},
                                           {"frames_duration_s", "3.041814"},
                                           {"playable_sample_count", "132300"},
                                           {"playable_duration_s", "3.000000"},
                                           {"duration", "0:00:03.042"}});
  // Text shows durations as H:MM:SS.mmm beside the seconds.
  ProbeRun text = Probe({SamplePath()});
  EXPECT_NE(text.out.find("3.041689 s (0:00:03.042, exact)"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("132300 samples, 3.000000 s (0:00:03.000)"), std::string::npos);
}

// --frames lists the frames at the offsets and sizes of ffprobe's packet
// list (tests/data/sample_frames.csv holds that list for the shipped sample,
// from `ffprobe -select_streams a -show_entries packet=pos,size`; when
// ffprobe is installed the test asks it again), with times from the frame
// count.
TEST_F(AacprobeTest, FramesMatchFfprobesPacketList) {
  std::vector<std::string> expected;
  std::istringstream list(Slurp(std::string(AACP_TEST_DATA_DIR) + "/sample_frames.csv"));
  for (std::string line; std::getline(list, line);) expected.push_back(line);
  ASSERT_EQ(expected.size(), 131u);
  if (std::system("command -v ffprobe >/dev/null 2>&1") == 0) {
    const std::string csv = Path("ffprobe.csv");
    std::string command =
        "ffprobe -v error -select_streams a -show_entries packet=pos,size "
        "-of csv=p=0 '" +
        SamplePath() + "' | awk -F, '{print $2\",\"$1}' > '" + csv + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(Slurp(csv), Slurp(std::string(AACP_TEST_DATA_DIR) + "/sample_frames.csv"));
  }
  Json doc = ProbeJson({"--frames", SamplePath()});
  const Json* frames = doc.At("frames");
  ASSERT_NE(frames, nullptr);
  ASSERT_EQ(frames->items.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    const Json& f = frames->items[i];
    EXPECT_EQ(f.At("offset")->text + "," + f.At("size")->text, expected[i]);
    EXPECT_EQ(f.At("index")->Number(), i);
    EXPECT_EQ(f.At("raw_data_blocks")->text, "1");
    EXPECT_EQ(f.At("crc")->text, "false");
  }
  // Frame 100 starts at sample 102400: 2.321995 s (rounded, not 100 * 23219 us).
  ExpectFields(doc, {{"frames.100.time_s", "2.321995"}, {"frames.100.duration_s", "0.023220"}});

  // Junk between frames is passed over by the plug-in and by the offsets.
  // The frame in front of the junk has no sync word behind it and is not
  // delivered; the frames are identical, so only what follows each copy in
  // the file tells which one was delivered.
  AdtsFrameLayout layout;
  Bytes file = Concat({Id3Tag(3).Text("TIT2", "x").Build(), aacp::test::AdtsStream(3, layout),
                       aacp::test::Junk(50), aacp::test::AdtsStream(10, layout)});
  const uint64_t start = Id3v2Size(file);
  Json junk = ProbeJson({"--frames", Write("junk.aac", file)});
  ExpectFields(junk, {{"frames.0.offset", std::to_string(start)},
                      {"frames.1.offset", std::to_string(start + 371)},
                      {"frames.2.offset", std::to_string(start + 3 * 371 + 50)},
                      {"frames.3.offset", std::to_string(start + 4 * 371 + 50)},
                      {"frames.11.offset", std::to_string(start + 12 * 371 + 50)}});
  EXPECT_EQ(junk.At("frames")->items.size(), 12u);
  // Text: one line per frame under a heading.
  ProbeRun text = Probe({"--frames", SamplePath()});
  EXPECT_NE(
      text.out.find("\n0                1742    214       0.000000       0.023220      1   no\n"),
      std::string::npos)
      << text.out;
}

// --tags lists every frame of a tag written by a real tagger (mid3v2, see
// tests/data/make_tagged.sh), with the texts decoded, and the ID3v1 fields.
TEST_F(AacprobeTest, TagsListEveryFrame) {
  for (const char* name : {"tagged_v23.aac", "tagged_v24.aac"}) {
    SCOPED_TRACE(name);
    const bool v24 = std::string(name) == "tagged_v24.aac";
    Json doc = ProbeJson({"--tags", std::string(AACP_TEST_DATA_DIR) + "/" + name});
    const Json* frames = doc.At("tags.id3v2.frames");
    ASSERT_NE(frames, nullptr);
    std::map<std::string, const Json*> byId;
    for (const Json& f : frames->items) byId.emplace(f.At("id")->text, &f);
    ExpectFields(doc, {{"tags.id3v2.version", v24 ? "ID3v2.4" : "ID3v2.3"},
                       {"tags.id3v1", kNull},
                       {"tags.id3v2_refused", "false"}});
    for (const char* id : {"TIT2", "TPE1", "TALB", "TCON", "TCOM", "TCOP", "TPE2", "TRCK", "TPOS",
                           "COMM", "APIC", v24 ? "TDRC" : "TYER"}) {
      SCOPED_TRACE(id);
      ASSERT_TRUE(byId.count(id));
    }
    ExpectFields(*byId["TIT2"], {{"text", "Caf\xC3\xA9"}, {"flags", "0"}});
    ExpectFields(*byId["TCOP"],
                 {{"text", "\xE2\x84\x97 2024 Caf\xC3\xA9 Records \xF0\x9F\x8E\xB5"}});
    ExpectFields(*byId["TCON"], {{"text", "Jazz"}});
    ExpectFields(*byId["COMM"], {{"language", "eng"}, {"description", "iTunSMPB"}});
    // The comment text continues: compare its start only.
    const Json* comment = byId["COMM"]->At("text");
    ASSERT_NE(comment, nullptr);
    EXPECT_EQ(comment->text.rfind(" 00000000 00000400 000003BC 000000000000AC44", 0), 0u);
    const std::string cover =
        std::string(AACP_TEST_DATA_DIR) + (v24 ? "/tagged_cover.jpg" : "/tagged_cover.png");
    ExpectFields(*byId["APIC"], {{"mime", v24 ? "image/jpg" : "image/png"},
                                 {"picture_type", "3"},
                                 {"picture_type_name", "Cover (front)"},
                                 {"description", "Front"},
                                 {"picture_size", std::to_string(Slurp(cover).size())}});
  }
}

// Genre numbers get their names, from an ID3v2 "(13)" and an ID3v1 byte;
// the ID3v1 tag is listed beside an ID3v2 tag, and a refused ID3v2 tag is
// said to be one.
TEST_F(AacprobeTest, TagsNameGenresAndListId3v1) {
  const Bytes audio = aacp::test::AdtsStream(20, AdtsFrameLayout{});
  Bytes v1 = aacp::test::Id3v1Block("Old Song");
  v1[127] = 80;  // Folk, the first of the Winamp extensions
  v1[126] = 7;   // ID3v1.1 track
  Bytes refused = Id3Tag(3).Text("TIT2", "x").Build();
  refused[3] = 5;  // major version 5: refused
  struct Case {
    const char* name;
    Bytes file;
    std::vector<Field> fields;
  };
  const Case cases[] = {
      {"ID3v2 genre reference and ID3v1",
       Concat({Id3Tag(3)
                   .Text("TCON", "(13)")
                   .Frame("TXXX", Bytes{0, 'k', 'e', 'y', 0, 'v', 'a', 'l'})
                   .Build(),
               audio, v1}),
       {{"tags.id3v2.frames.0.text", "(13)"},
        {"tags.id3v2.frames.0.genre_name", "Pop"},
        {"tags.id3v2.frames.1.description", "key"},
        {"tags.id3v2.frames.1.text", "val"},
        {"tags.id3v1.version", "ID3v1.1"},
        {"tags.id3v1.title", "Old Song"},
        {"tags.id3v1.track", "7"},
        {"tags.id3v1.genre", "80"},
        {"tags.id3v1.genre_name", "Folk"}}},
      {"refused ID3v2, ID3v1 only",
       Concat({refused, audio, v1}),
       {{"tags.id3v2", kNull}, {"tags.id3v2_refused", "true"}, {"tags.id3v1.title", "Old Song"}}},
      {"ID3v2.2 frames have no flags",
       Concat({Id3Tag(2).Text("TT2", "Two").Build(), audio}),
       {{"tags.id3v2.version", "ID3v2.2"},
        {"tags.id3v2.frames.0.id", "TT2"},
        {"tags.id3v2.frames.0.text", "Two"},
        {"tags.id3v2.frames.0.flags", kAbsent}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectFields(ProbeJson({"--tags", Write("tagged.aac", c.file)}), c.fields);
  }
}

// The command-line conventions: --opt=value, --, -h, --version.
TEST_F(AacprobeTest, CommandLineConventions) {
  AdtsFrameLayout layout;
  const std::string dashed = Path("-dashed.aac");
  Write("-dashed.aac", aacp::test::AdtsStream(200, layout));
  const std::string at2s = std::to_string(87 * kFrame44100);
  // MM:SS and H:MM:SS[.fff] beside seconds; --seek=TIME beside --seek TIME.
  for (const char* time : {"00:02.5", "0:00:02.500", "0:00:02"}) {
    SCOPED_TRACE(time);
    ExpectFields(ProbeJson({std::string("--seek=") + time, "--", dashed}),
                 {{"seek.time_us", at2s}});
  }
  for (const char* bad : {"1:60", "1:2", "0:60:00", "a:00", "1:00:00:00"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(Probe({"--seek", bad, dashed}).status, 2);
  }
  EXPECT_EQ(Probe({"-h"}).out, Probe({"--help"}).out);
  ProbeRun version = Probe({"--version", "--plugin", AACP_PLUGIN_PATH});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("aacprobe 3.", 0), 0u) << version.out;
  EXPECT_NE(version.out.find(kVersionInfoStart), std::string::npos);
}

// --help and --version act only on a sound command line: a bad option, a
// missing value or a bad time exits 2 wherever it stands, also in --json
// form, and options after --version still count.
TEST_F(AacprobeTest, BadCommandLineFailsWhateverComesFirst) {
  const std::string adts = Write("a.aac", aacp::test::AdtsStream(20, AdtsFrameLayout{}));
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"--version", "--bogus"}, "unknown option --bogus"},
      {{"--bogus", "--version"}, "unknown option --bogus"},
      {{"--help", "--bogus"}, "unknown option --bogus"},
      {{"--bogus", "-h"}, "unknown option --bogus"},
      {{"--version", "--seek", "soon"}, "--seek: not a time"},
      {{"--help", "--seek"}, "--seek needs a value"},
      {{"--version=1"}, "--version takes no value"},
      {{"--version", adts, adts}, "more than one FILE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front() + " " + c.args[1 % c.args.size()]);
    ProbeRun text = Probe(c.args);
    EXPECT_EQ(text.status, 2);
    EXPECT_EQ(text.out, "");
    EXPECT_NE(text.err.find("aacprobe: " + c.message), std::string::npos) << text.err;
    // --json before or after the first option gives one document with the
    // error instead.
    for (size_t at : {0, 1}) {
      std::vector<std::string> args = c.args;
      args.insert(args.begin() + static_cast<std::ptrdiff_t>(at), "--json");
      ProbeRun json = Probe(args);
      EXPECT_EQ(json.status, 2);
      std::optional<Json> doc = ParseJson(json.out);
      ASSERT_TRUE(doc.has_value()) << json.out;
      ExpectFields(*doc, {{"error.status", kNull}, {"error.code", kNull}});
      ASSERT_NE(doc->At("error.message"), nullptr);
      EXPECT_NE(doc->At("error.message")->text.find(c.message), std::string::npos);
    }
  }
  // A sound command line with --help or --version needs no FILE, and takes
  // --plugin wherever it stands.
  const std::string help = Probe({"--help"}).out;
  ASSERT_NE(help, "");
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--quiet", "--help"}, {"--help", adts}, {"--help", "--version"}}) {
    SCOPED_TRACE(args.front());
    ProbeRun run = Probe(args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, help);
  }
  const std::string pluginLine = std::string("plug-in ") + AACP_PLUGIN_PATH + "\n";
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--version", "--plugin", AACP_PLUGIN_PATH},
           {"--plugin", AACP_PLUGIN_PATH, "--version", adts},
           {"--version", std::string("--plugin=") + AACP_PLUGIN_PATH}}) {
    SCOPED_TRACE(args.back());
    ProbeRun run = Probe(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find(pluginLine), std::string::npos) << run.out;
  }
  // --plugin after --version names the plug-in it fails to load.
  ProbeRun missing = Probe({"--version", "--plugin", Path("none.so")});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("cannot load plug-in"), std::string::npos) << missing.err;
}

// The man page documents every option of --help, and nothing --help lacks.
TEST_F(AacprobeTest, ManPageIsInStepWithHelp) {
  // Every long option named in a text; the man page writes "--" as "\-\-".
  auto optionsIn = [](std::string text) {
    for (size_t p; (p = text.find("\\-")) != std::string::npos;) text.replace(p, 2, "-");
    std::set<std::string> found;
    const std::regex option("--[a-z][a-z-]*");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), option);
         it != std::sregex_iterator(); ++it) {
      found.insert(it->str());
    }
    return found;
  };
  const std::string help = Probe({"--help"}).out;
  const std::string man = Slurp(AACPROBE_MAN_PAGE);
  ASSERT_FALSE(man.empty());
  EXPECT_EQ(optionsIn(man), optionsIn(help));
  // The bash completion offers every option (--option stands for them all).
  std::set<std::string> completed =
      optionsIn(Slurp(std::string(AACP_SOURCE_DIR) + "/tools/aacprobe.bash"));
  completed.insert("--option");
  EXPECT_EQ(completed, optionsIn(help));
}

}  // namespace
}  // namespace aacprobe::test
