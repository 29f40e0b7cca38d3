// A host that loads the plug-in as the host guide says (dlopen with
// RTLD_NOW | RTLD_LOCAL, every function by number) and writes down everything
// a session on a few files gives it: properties, metadata values, every
// sample, seeks, the index blob and the order of the callbacks.
//
// Built three times. The plain build writes the reference. The other two run
// in a process where a function of the same name as each exported internal
// of the plug-in comes first in the global scope: from a library the host is
// linked with, or from the host itself (-rdynamic). Those must write exactly
// the reference: the plug-in's calls to its own functions stay inside it.
//
//   binding_host --write FILE      the session report into FILE
//   binding_host --compare FILE    fails unless the report equals FILE
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "aacparser.h"
#include "plugin_loader.h"
#include "support/adif_builder.h"
#include "support/adts_builder.h"
#include "support/id3_builder.h"
#include "support/test_host.h"

#define AACP_DECOY_NONE 0
#define AACP_DECOY_LIBRARY 1
#define AACP_DECOY_EXECUTABLE 2
#ifndef AACP_DECOY
#define AACP_DECOY AACP_DECOY_NONE
#endif

#if AACP_DECOY != AACP_DECOY_NONE
// From the generated decoy source: the names it defines.
extern "C" const char* const aacpDecoyNames[];
extern "C" const unsigned aacpDecoyCount;
#endif

namespace aacp::test {
namespace {

// FNV-1a, 64 bits.
class Fnv {
 public:
  void Add(const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) hash_ = (hash_ ^ bytes[i]) * 0x100000001B3u;
  }
  void Add(uint64_t value) { Add(&value, sizeof value); }
  void Add(const std::string& text) { Add(text.data(), text.size() + 1); }
  std::string Hex() const {
    char out[17];
    std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(hash_));
    return out;
  }

 private:
  uint64_t hash_ = 0xCBF29CE484222325u;
};

// The functions a session uses, fetched by number as every host of ours does.
using Api = hostkit::PluginApi;

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "binding_host: cannot read %s\n", path.c_str());
    std::exit(2);
  }
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The files: between them they reach every part of the plug-in (ADTS and
// ADIF, ID3v2.2 to 2.4 with and without unsynchronisation, ID3v1, pictures,
// UTF-16 texts, the gapless comment, the deferred scan and the index import).
struct Fixture {
  std::string name;
  Bytes file;
};

std::vector<Fixture> Fixtures() {
  const std::string data = std::string(AACP_SOURCE_DIR) + "/tests/data/";
  const Bytes frames = AdtsStream(300, AdtsFrameLayout{});
  const Bytes picture = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0xFF, 0xE0, 1, 2};
  Id3v1Fields v1;
  v1.title = "Caf\xE9";
  v1.track = 4;
  v1.genre = 17;
  AdtsFrameLayout frame48;
  frame48.samplingIndex = 3;
  frame48.frameLength = 384;
  AdifHeaderLayout adif;
  adif.programs[0].front = {Cpe(0)};
  adif.programs[0].comment = Latin1("note");
  Bytes adifFile = AdifHeaderBytes(adif);
  adifFile.resize(adifFile.size() + 10000, 0x21);
  return {
      {"sample", ReadFile(std::string(AACP_SOURCE_DIR) + "/samples/sample.aac")},
      {"tagged_v23", ReadFile(data + "tagged_v23.aac")},
      {"tagged_v24", ReadFile(data + "tagged_v24.aac")},
      {"adif_short", ReadFile(data + "adif_short.aac")},
      {"adif_with_program", adifFile},
      {"id3v1", Concat({frames, Id3v1Tag(v1)})},
      {"id3v22_picture", Concat({Id3Tag(2)
                                     .Text("TT2", "Title")
                                     .Frame("PIC", PicData("PNG", 3, Latin1("c"), picture))
                                     .Build(),
                                 frames})},
      {"id3v23_unsynchronised",
       Concat({Id3Tag(3)
                   .Frame("TIT2", TextData(kUtf16, Utf16(u"\u00c5se \u20ac")))
                   .Frame("APIC", ApicData("image/png", 3, Latin1(""), picture))
                   .Unsynchronise()
                   .Build(),
               frames})},
      {"id3v24_unsynchronised",
       Concat({Id3Tag(4)
                   .Frame(Id3Frame{.id = "TIT2",
                                   .data = TextData(kUtf8, Latin1("\xFF\xE0 title")),
                                   .dataLength = true})
                   .Frame("COMM", CommentData(kLatin1, "eng", Latin1("iTunSMPB"),
                                              Latin1(" 00000000 00000840 000001CA 0")))
                   .Unsynchronise(true)
                   .Build(),
               frames})},
      // Over the 8 MiB scan limit: an estimate at opening, the deferred scan,
      // and the index exported by one parser and imported by the next.
      {"large", AdtsStream(AAC_FULL_SCAN_MAX_BYTES / 384 + 100, frame48)},
  };
}

class Report {
 public:
  template <typename... Parts>
  void Line(const Parts&... parts) {
    std::ostringstream out;
    ((out << parts << ' '), ...);
    std::string text = out.str();
    text.back() = '\n';
    text_ += text;
  }
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

struct Session {
  Session(const Api& a, Bytes file, bool keepLog) : api(a), host(std::move(file)) {
    host.keepLog = keepLog;
    status = api.createParser(0, host.streamOps(), host.memoryOps(), host.bufferOps(),
                              host.context(), &parser);
  }
  ~Session() {
    if (parser != nullptr) api.deleteParser(parser);
  }
  // Deletes the parser; the callbacks it made, and what it left behind.
  void Finish(Report& r) {
    const int32_t deleted = api.deleteParser(parser);
    parser = nullptr;
    Fnv log;
    for (const std::string& e : host.log) log.Add(e);
    r.Line("delete", deleted, host.liveBlocks(), "callbacks", host.log.size(), log.Hex());
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  const Api& api;
  TestHost host;
  AacParser* parser = nullptr;
  int32_t status = ST_ERROR;
};

void Properties(Session& s, Report& r) {
  uint32_t a = 0, b = 0, c = 0;
  uint64_t d = 0;
  r.Line("seekable", s.api.isSeekable(s.parser, &a), a);
  r.Line("type", s.api.getTrackType(s.parser, 0, &a, &b, &c), a, b, c);
  r.Line("rate", s.api.getAudioSampleRate(s.parser, 0, &a), a);
  r.Line("channels", s.api.getAudioNumChannels(s.parser, 0, &a), a);
  r.Line("bitrate", s.api.getBitRate(s.parser, 0, &a), a);
  r.Line("movie_duration", s.api.getMovieDuration(s.parser, &d), d);
}

void MetaData(Session& s, Report& r) {
  for (uint32_t id = 0; id <= 45; ++id) {
    uint32_t type = 0, size = 0;
    const void* value = nullptr;
    const int32_t status = s.api.getMetaData(s.parser, id, &type, &value, &size);
    if (value == nullptr) {
      r.Line("meta", id, status, "none");
      continue;
    }
    if (type == MDT_TEXT) {
      r.Line("meta", id, status, type, size, static_cast<const char*>(value));
    } else {
      Fnv h;
      h.Add(value, size);
      r.Line("meta", id, status, type, size, h.Hex());
    }
  }
}

// Every sample up to `limit`, folded into one hash, and the final status.
void Samples(Session& s, Report& r, const char* what, uint32_t limit) {
  Fnv h;
  uint64_t count = 0, bytes = 0;
  int32_t status = ST_OK;
  for (; count < limit; ++count) {
    uint32_t track = 0, size = 0, flags = 0;
    uint8_t* buffer = nullptr;
    void* privateValue = nullptr;
    uint64_t timestamp = 0, duration = 0;
    status = s.api.getFileNextSample(s.parser, &track, &buffer, &privateValue, &size, &timestamp,
                                     &duration, &flags);
    if (status != ST_OK) break;
    h.Add(timestamp);
    h.Add(duration);
    h.Add(flags);
    h.Add(size);
    h.Add(buffer, size);
    bytes += size;
  }
  r.Line(what, count, bytes, status, h.Hex());
}

void Seeks(Session& s, Report& r) {
  uint64_t duration = 0;
  (void)s.api.getMovieDuration(s.parser, &duration);
  for (uint64_t t : {duration / 2, uint64_t{1500000}, uint64_t{0}, duration + 5000000}) {
    uint64_t time = t;
    r.Line("seek", t, s.api.seek(s.parser, 0, &time), time);
    Samples(s, r, "after_seek", 3);
  }
}

Bytes ExportIndex(Session& s, Report& r) {
  uint32_t size = 0;
  const int32_t status = s.api.exportIndex(s.parser, nullptr, &size);
  r.Line("export_size", status, size);
  if (status != ST_OK) return {};
  Bytes blob(size, 0);
  r.Line("export", s.api.exportIndex(s.parser, blob.data(), &size));
  Fnv h;
  h.Add(blob.data(), blob.size());
  r.Line("blob", h.Hex());
  return blob;
}

void Run(const Api& api, const Fixture& f, Report& r) {
  r.Line("file", f.name, f.file.size());
  const bool large = f.file.size() > AAC_FULL_SCAN_MAX_BYTES;
  Session s(api, f.file, !large);
  r.Line("create", s.status);
  if (s.status != ST_OK) return;
  Properties(s, r);
  MetaData(s, r);
  r.Line("enable", api.enableTrack(s.parser, 0, 1));
  if (large) {
    Samples(s, r, "samples", 50);
    Seeks(s, r);
    uint64_t d = 0;
    r.Line("track_duration", api.getTrackDuration(s.parser, 0, &d), d);
    const Bytes blob = ExportIndex(s, r);
    Session again(api, f.file, true);
    r.Line("create_again", again.status);
    if (again.status != ST_OK) return;
    r.Line("import",
           api.importIndex(again.parser, blob.data(), static_cast<uint32_t>(blob.size())));
    r.Line("enable", api.enableTrack(again.parser, 0, 1));
    Seeks(again, r);
    again.Finish(r);
    return;
  }
  uint64_t d = 0;
  r.Line("track_duration", api.getTrackDuration(s.parser, 0, &d), d);
  Samples(s, r, "samples", 1000000);
  Seeks(s, r);
  (void)ExportIndex(s, r);
  s.Finish(r);
}

#if AACP_DECOY != AACP_DECOY_NONE
// The decoys must really be what the process finds first under each name,
// and the plug-in must still have its own: else the comparison proves
// nothing.
bool DecoysInPlace(void* plugin) {
  bool ok = true;
  for (unsigned i = 0; i < aacpDecoyCount; ++i) {
    const char* name = aacpDecoyNames[i];
    void* global = dlsym(RTLD_DEFAULT, name);
    void* own = dlsym(plugin, name);
    Dl_info info{};
    if (global == nullptr || own == nullptr || global == own || dladdr(global, &info) == 0 ||
        std::strcmp(info.dli_fname, AACP_PLUGIN_PATH) == 0) {
      std::fprintf(stderr, "binding_host: no decoy in front of %s\n", name);
      ok = false;
    }
  }
  if (aacpDecoyCount < 2) ok = false;
  return ok;
}
#endif

int Main(int argc, char** argv) {
  if (argc != 3 ||
      (std::strcmp(argv[1], "--write") != 0 && std::strcmp(argv[1], "--compare") != 0)) {
    std::fprintf(stderr, "usage: %s --write|--compare FILE\n", argv[0]);
    return 2;
  }
  Api api;
  hostkit::LoadFailure failure;
  if (!hostkit::LoadPlugin(AACP_PLUGIN_PATH, api, failure)) {
    std::fprintf(stderr, "binding_host: %s\n",
                 hostkit::DescribeLoadFailure(failure, "the plug-in").c_str());
    return 1;
  }
#if AACP_DECOY != AACP_DECOY_NONE
  if (!DecoysInPlace(api.library)) return 1;
#endif

  Report report;
  report.Line("version", api.versionInfo());
  for (const Fixture& f : Fixtures()) Run(api, f, report);

  if (std::strcmp(argv[1], "--write") == 0) {
    std::ofstream(argv[2], std::ios::binary) << report.Text();
    return 0;
  }
  const Bytes expected = ReadFile(argv[2]);
  const std::string reference(expected.begin(), expected.end());
  if (reference == report.Text()) return 0;
  // The first line that differs, to say which part of the session did.
  std::istringstream a(reference), b(report.Text());
  std::string x, y;
  int number = 1;
  while (std::getline(a, x) && std::getline(b, y) && x == y) ++number;
  std::fprintf(stderr,
               "binding_host: line %d differs from the reference\n  expected: %s\n  got:      %s\n",
               number, x.c_str(), y.c_str());
  return 1;
}

}  // namespace
}  // namespace aacp::test

int main(int argc, char** argv) { return aacp::test::Main(argc, argv); }
