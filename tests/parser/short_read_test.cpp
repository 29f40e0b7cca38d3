// Hosts whose read returns fewer bytes than asked in the middle of the data
// (pipes, FUSE, network file systems, Android input streams): the plug-in
// must see the same file as through a host that always returns full counts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parser_fixture.h"
#include "support/adif_builder.h"
#include "support/id3_builder.h"

namespace aacp::test {
namespace {

struct Outcome {
  int32_t createStatus = ST_ERROR;
  std::vector<uint32_t> properties;  // sample rate, channels, bit rate
  uint64_t movieDuration = 0;
  uint64_t trackDuration = 0;
  std::vector<Bytes> metadata;  // type, size and value bytes of ids 0 to 42
  std::vector<Bytes> samples;
  std::vector<uint64_t> timestamps;
  int32_t last = ST_OK;
};

Outcome RunShortReads(const Bytes& file, uint64_t seed, uint32_t maxRead) {
  Outcome out;
  Session s(file);
  s.host.shortReadSeed = seed;
  s.host.maxRead = maxRead;
  out.createStatus = s.Create();
  if (out.createStatus != ST_OK) return out;
  uint32_t v = 0;
  for (auto get : {AACGetAudioSampleRate, AACGetAudioNumChannels, AACGetBitRate}) {
    EXPECT_EQ(get(s.parser, 0, &v), ST_OK);
    out.properties.push_back(v);
  }
  out.movieDuration = s.MovieDuration();
  out.trackDuration = s.TrackDuration();
  for (uint32_t id = 0; id <= 42; ++id) {
    uint32_t type = 0, size = 0;
    const void* value = nullptr;
    EXPECT_EQ(AACGetMetaData(s.parser, id, &type, &value, &size), ST_OK);
    Bytes entry = {static_cast<uint8_t>(type), static_cast<uint8_t>(size),
                   static_cast<uint8_t>(size >> 8)};
    const auto* bytes = static_cast<const uint8_t*>(value);
    if (bytes != nullptr) entry.insert(entry.end(), bytes, bytes + size);
    out.metadata.push_back(entry);
  }
  s.Enable();
  for (const Sample& x : s.Drain(&out.last)) {
    out.samples.push_back(x.data);
    out.timestamps.push_back(x.timestamp);
  }
  return out;
}

Bytes Picture(uint32_t size) {
  Bytes image = Junk(size, 0x5A);
  image[0] = 0x89;  // PNG signature
  image[1] = 'P';
  image[2] = 'N';
  image[3] = 'G';
  return image;
}

struct FileCase {
  const char* name;
  Bytes file;
};

std::vector<FileCase> Files() {
  const Bytes audio = AdtsStream(300, AdtsFrameLayout{});
  const Bytes id3v2 = Id3Tag(3)
                          .Text("TIT2", "Title")
                          .Text("TPE1", "Artist")
                          .Frame("APIC", ApicData("image/png", 3, Latin1(""), Picture(9000)))
                          .Padding(200)
                          .Build();
  Id3v1Fields v1;
  v1.title = "Old title";
  v1.track = 4;
  AdifHeaderLayout adif;
  return {
      {"plain ADTS", audio},
      {"ID3v2 with a picture", Concat({id3v2, audio})},
      {"ID3v1", Concat({audio, Id3v1Tag(v1)})},
      {"ADIF", Concat({AdifHeaderBytes(adif), Junk(20000, 0x21)})},
  };
}

TEST(ShortReadTest, ShortCountsDeliverTheSameFileAsFullCounts) {
  for (const FileCase& c : Files()) {
    SCOPED_TRACE(c.name);
    const Outcome full = RunShortReads(c.file, 0, 0);
    ASSERT_EQ(full.createStatus, ST_OK);
    ASSERT_FALSE(full.samples.empty());
    EXPECT_EQ(full.last, ST_END_OF_STREAM);
    struct Host {
      uint64_t seed;
      uint32_t maxRead;
    };
    std::vector<Host> hosts = {{0, 1}, {0, 7}};  // one byte, then seven, per read
    for (uint64_t seed = 1; seed <= 12; ++seed) hosts.push_back({seed * 0x9E3779B97F4A7C15u, 0});
    for (const Host& h : hosts) {
      SCOPED_TRACE("seed " + std::to_string(h.seed) + " max " + std::to_string(h.maxRead));
      const Outcome got = RunShortReads(c.file, h.seed, h.maxRead);
      ASSERT_EQ(got.createStatus, ST_OK);
      EXPECT_EQ(got.properties, full.properties);
      EXPECT_EQ(got.movieDuration, full.movieDuration);
      EXPECT_EQ(got.trackDuration, full.trackDuration);
      EXPECT_EQ(got.metadata, full.metadata);
      // Sample boundaries follow the windows, which the short counts do not
      // move: the very same samples come out.
      EXPECT_EQ(got.samples, full.samples);
      EXPECT_EQ(got.timestamps, full.timestamps);
      EXPECT_EQ(got.last, ST_END_OF_STREAM);
    }
  }
}

TEST(ShortReadTest, ReadErrorAmidShortCountsIsAnErrorNotTheEnd) {
  // The failing read is the first, second, ... read of a window refill
  // that the short counts split into several: each time delivery reports
  // ST_IO_ERROR, and the retry delivers every frame in order.
  const Bytes audio = AdtsStream(120, AdtsFrameLayout{});
  for (uint64_t k = 1; k <= 8; ++k) {
    SCOPED_TRACE(k);
    Session s(audio);
    s.host.shortReadSeed = 0x9E3779B97F4A7C15u;
    ASSERT_EQ(s.Create(), ST_OK);
    s.Enable();
    Bytes delivered;
    ASSERT_EQ(s.Next().status, ST_OK);  // the first window is in
    s.host.failReadAt = s.host.reads + k;
    int errors = 0;
    for (int calls = 0; calls < 1000; ++calls) {
      const Sample x = s.Next();
      if (x.status == ST_IO_ERROR) {
        ++errors;
        continue;
      }
      if (x.status != ST_OK) {
        EXPECT_EQ(x.status, ST_END_OF_STREAM);
        break;
      }
      delivered.insert(delivered.end(), x.data.begin(), x.data.end());
    }
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(delivered.size(), audio.size() - 11 * 371);
    EXPECT_EQ(delivered, Bytes(audio.begin() + 11 * 371, audio.end()));
  }
}

TEST(ShortReadTest, CountAboveTheRequestIsAReadError) {
  // A host that reports more bytes than it was asked for, and writes none:
  // taken at its word, stale window bytes or the output buffer's old content
  // would come out as audio. The read fails instead, the stream is put back,
  // and the retry delivers the very bytes of the file.
  AdtsFrameLayout layout;
  layout.frameLength = 300;
  const Bytes adif = Concat({AdifHeaderBytes(AdifHeaderLayout{}), Junk(40000, 0x21)});
  const FileCase files[] = {{"ADTS", AdtsStream(20, layout)}, {"ADIF", adif}};
  for (const FileCase& c : files) {
    for (uint32_t excess : {1u, 4096u, UINT32_MAX}) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(excess) + " too many");
      Session s(c.file);
      ASSERT_EQ(s.Create(), ST_OK);
      s.Enable();
      const Sample first = s.Next();
      ASSERT_EQ(first.status, ST_OK);
      const uint64_t position = s.host.position;
      s.host.longReadAt = s.host.reads + 1;
      s.host.longReadExcess = excess;
      EXPECT_EQ(s.Next().status, ST_IO_ERROR);
      EXPECT_EQ(s.host.position, position);
      EXPECT_TRUE(s.host.delivered.empty());
      int32_t last = 0;
      const Bytes rest = Joined(s.Drain(&last));
      EXPECT_EQ(last, ST_END_OF_STREAM);
      EXPECT_EQ(Concat({first.data, rest}), c.file);
    }
  }
}

TEST(ShortReadTest, FullCountHostIsNeverAskedTwiceInARow) {
  // A short count is asked again only below the bytes the file still holds,
  // so a host that returns full counts sees one read per request.
  for (const FileCase& c : Files()) {
    SCOPED_TRACE(c.name);
    Session s(c.file);
    ASSERT_EQ(s.Create(), ST_OK);
    s.Enable();
    (void)s.Drain();
    (void)s.TrackDuration();
    const auto& log = s.host.log;
    for (size_t i = 1; i < log.size(); ++i)
      EXPECT_FALSE(log[i - 1].rfind("read", 0) == 0 && log[i].rfind("read", 0) == 0)
          << i << ": " << log[i - 1] << ", " << log[i];
  }
}

}  // namespace
}  // namespace aacp::test
