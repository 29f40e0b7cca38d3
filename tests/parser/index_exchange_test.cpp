/*
 * Carries a seek index from one parser to another as a blob and checks when export and import are
 * accepted. A donor session is created, made to scan by a track duration query if its file is
 * large, and exported. The blob then goes to a fresh session over a large file, which so far has
 * just an estimated duration. Its durations, seeks and host log show whether the import took
 * effect, and a refused import must leave the estimate and the session's own later scan intact.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "common/bytes.h"
#include "parser_fixture.h"

namespace aacp::test {
namespace {

// 48 kHz frames of 384 bytes in a file above the scan limit.
Bytes LargeFile() {
  AdtsFrameLayout layout;
  layout.samplingIndex = 3;
  layout.frameLength = 384;
  // The division gives 23437, so 23438 frames or 9000192 bytes are built; the resize cuts the last
  // frame to 192 bytes and leaves 23437 whole ones.
  Bytes file = AdtsStream(9000000 / 384 + 1, layout);
  file.resize(9000000);
  return file;
}

// The first call has no buffer and asks for the size, the second fills that many bytes. The 0xEE
// fill makes bytes the export leaves alone recognisable. The checks are EXPECT because ASSERT
// needs a function returning void.
Bytes ExportBlob(AacParser* p) {
  uint32_t size = 0;
  EXPECT_EQ(AACExportIndex(p, nullptr, &size), ST_OK);
  Bytes blob(size, 0xEE);
  uint32_t capacity = size;
  EXPECT_EQ(AACExportIndex(p, blob.data(), &capacity), ST_OK);
  EXPECT_EQ(capacity, size);
  return blob;
}

TEST(IndexExchangeTest, ExportedIndexSparesTheScanOnTheNextOpening) {
  const Bytes file = LargeFile();
  Session first(file);
  ASSERT_EQ(first.Create(), ST_OK);
  uint32_t size = 0;
  // A large file has no index to export until it is scanned, not even a size. The track duration
  // query that follows runs that scan, so it must come before the export.
  EXPECT_EQ(AACExportIndex(first.parser, nullptr, &size), ST_BAD_PARAMETER);
  const uint64_t exact = first.TrackDuration();
  const Bytes blob = ExportBlob(first.parser);
  // 23437 frames, 500 seconds of audio: 9 minute blocks.
  ASSERT_EQ(blob.size(), 40u + 36 + 9 * 480);
  EXPECT_EQ(ReadLe32(blob.data()), 0u);
  EXPECT_EQ(ReadLe64(blob.data() + 16), exact);
  // The reserved header bytes are not written: they keep what the buffer held.
  EXPECT_EQ(Bytes(blob.begin() + 4, blob.begin() + 16), Bytes(12, 0xEE));
  EXPECT_EQ(Bytes(blob.begin() + 24, blob.begin() + 40), Bytes(16, 0xEE));

  Session second(file);
  ASSERT_EQ(second.Create(), ST_OK);
  // Cleared after creation, so that the log holds just what the import and the two duration
  // queries cause.
  second.host.ClearLog();
  ASSERT_EQ(AACImportIndex(second.parser, blob.data(), static_cast<uint32_t>(blob.size())), ST_OK);
  EXPECT_EQ(second.MovieDuration(), exact);
  EXPECT_EQ(second.TrackDuration(), exact);
  for (const std::string& e : second.host.log) EXPECT_EQ(e, "malloc") << "no scan, no stream call";

  // In microseconds: 61000000 lies in the second minute block, 400999999 is the end of second 400,
  // and 900000000 is past the end of the audio at about 500 seconds.
  for (uint64_t t : std::initializer_list<uint64_t>{0, 1500000, 61000000, 400999999, 900000000}) {
    uint64_t a = t, b = t;
    first.host.ClearLog();
    second.host.ClearLog();
    ASSERT_EQ(AACSeek(first.parser, 0, &a), ST_OK);
    ASSERT_EQ(AACSeek(second.parser, 0, &b), ST_OK);
    EXPECT_EQ(a, b) << t;
    EXPECT_EQ(first.host.log, second.host.log) << t;
  }
  EXPECT_EQ(ExportBlob(second.parser).size(), blob.size());
}

TEST(IndexExchangeTest, ExportNeedsABufferLargeEnough) {
  Session s(AdtsStream(100, AdtsFrameLayout{}));
  ASSERT_EQ(s.Create(), ST_OK);
  uint32_t size = 0;
  ASSERT_EQ(AACExportIndex(s.parser, nullptr, &size), ST_OK);
  // 100 frames of 23219 microseconds last 2.3 seconds, which still take a whole minute block of 60
  // entries of 8 bytes.
  EXPECT_EQ(size, 40u + 36 + 480);
  Bytes blob(size, 0xEE);
  // One byte too few is refused before anything is written: the whole buffer keeps its fill.
  uint32_t capacity = size - 1;
  EXPECT_EQ(AACExportIndex(s.parser, blob.data(), &capacity), ST_BAD_PARAMETER);
  EXPECT_EQ(blob, Bytes(size, 0xEE));
  EXPECT_EQ(AACExportIndex(s.parser, blob.data(), nullptr), ST_BAD_PARAMETER);
  EXPECT_EQ(AACExportIndex(nullptr, nullptr, &size), ST_BAD_PARAMETER);
}

TEST(IndexExchangeTest, RefusedImportChangesNothing) {
  Session donor(AdtsStream(100, AdtsFrameLayout{}));
  ASSERT_EQ(donor.Create(), ST_OK);
  Bytes blob = ExportBlob(donor.parser);
  // Neither a scan nor an estimate of these files gives 777, so reading it back proves that an
  // import took effect.
  WriteLe64(blob.data() + 16, 777);

  {
    // A small file already holds its scanned index.
    Session s(AdtsStream(50, AdtsFrameLayout{}));
    ASSERT_EQ(s.Create(), ST_OK);
    EXPECT_EQ(AACImportIndex(s.parser, blob.data(), static_cast<uint32_t>(blob.size())),
              ST_BAD_PARAMETER);
    EXPECT_EQ(s.MovieDuration(), 50 * kFrame44);
  }
  Session s(LargeFile());
  ASSERT_EQ(s.Create(), ST_OK);
  const uint64_t estimate = s.MovieDuration();
  Bytes wrongFormat = blob;
  wrongFormat[0] = 1;
  EXPECT_EQ(AACImportIndex(s.parser, wrongFormat.data(), static_cast<uint32_t>(blob.size())),
            ST_BAD_PARAMETER);
  // 39 is one byte less than the header; the last of these calls drops one byte from the end of
  // the table instead.
  EXPECT_EQ(AACImportIndex(s.parser, blob.data(), 39), ST_BAD_PARAMETER);
  EXPECT_EQ(AACImportIndex(s.parser, nullptr, 100), ST_BAD_PARAMETER);
  EXPECT_EQ(AACImportIndex(s.parser, blob.data(), static_cast<uint32_t>(blob.size()) - 1),
            ST_BAD_PARAMETER);
  EXPECT_EQ(s.MovieDuration(), estimate);
  EXPECT_EQ(s.parser->indexReady, 0u);
  // Every length of a hostile blob is refused or accepted without harm.
  Bytes hostile(2000, 0);
  // The results do not matter here, but the valid import after the loop must still succeed, so no
  // length may leave the parser in a state that refuses it.
  for (uint32_t n = 0; n <= hostile.size(); n += 7) {
    (void)AACImportIndex(s.parser, hostile.data(), n);
  }
  ASSERT_EQ(AACImportIndex(s.parser, blob.data(), static_cast<uint32_t>(blob.size())), ST_OK);
  EXPECT_EQ(s.MovieDuration(), 777u);
}

TEST(IndexExchangeTest, BlobWhosePositionsLieOutsideTheAudioIsRefused) {
  const Bytes file = LargeFile();
  Session donor(file);
  ASSERT_EQ(donor.Create(), ST_OK);
  (void)donor.TrackDuration();
  const Bytes blob = ExportBlob(donor.parser);
  constexpr uint32_t kFirstEntry = 40 + 36;                    // second 0
  // Minute blocks follow one another without gaps, so second 499 lies at 76 + 8 * 499 = 4068.
  const uint32_t lastEntry = kFirstEntry + 8 * (8 * 60 + 19);  // second 499, minute 8

  // The same audio behind a 1000-byte tag, and a longer file.
  AdtsFrameLayout layout;
  layout.samplingIndex = 3;
  layout.frameLength = 384;
  Bytes longer = AdtsStream(12000000 / 384, layout);
  const Bytes longerBlob = [&] {
    Session s(longer);
    EXPECT_EQ(s.Create(), ST_OK);
    (void)s.TrackDuration();
    return ExportBlob(s.parser);
  }();
  auto withEntry = [&](uint32_t at, uint64_t position) {
    Bytes b = blob;
    WriteLe64(b.data() + at, position);
    return b;
  };
  // Seconds first to last (inclusive) marked as holding no entry.
  auto withoutSeconds = [&](uint32_t first, uint32_t last) {
    Bytes b = blob;
    for (uint32_t second = first; second <= last; ++second)
      WriteLe64(b.data() + kFirstEntry + 8 * second, INDEX_NO_ENTRY);
    return b;
  };
  struct Case {
    const char* name;
    Bytes file;
    Bytes blob;
    int32_t status;
  };
  // The pairs mark the limits: a position of size - 1 passes and one of size does not; a missing
  // entry is refused at seconds 0 and 499 but accepted from second 500 on.
  const Case cases[] = {
      {"blob of a longer file", file, longerBlob, ST_BAD_PARAMETER},
      {"positions before the audio data", Concat({Id3v2PaddingTag(1000), file}), blob,
       ST_BAD_PARAMETER},
      {"last entry at the file size", file, withEntry(lastEntry, file.size()), ST_BAD_PARAMETER},
      {"an entry beyond the last second", file, withEntry(lastEntry + 8, file.size() + 9),
       ST_BAD_PARAMETER},
      {"no entry for seconds 30 to 49", file, withoutSeconds(30, 49), ST_BAD_PARAMETER},
      {"no entry for the first second", file, withoutSeconds(0, 0), ST_BAD_PARAMETER},
      {"no entry for the last second", file, withoutSeconds(499, 499), ST_BAD_PARAMETER},
      // Seconds 500 to 539 fill the last minute block, as the export writes them.
      {"no entry behind the last second", file, withoutSeconds(500, 539), ST_OK},
      {"last entry on the last byte", file, withEntry(lastEntry, file.size() - 1), ST_OK},
      {"the blob of this file", file, blob, ST_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s(c.file);
    ASSERT_EQ(s.Create(), ST_OK);
    const uint64_t estimate = s.MovieDuration();
    EXPECT_EQ(AACImportIndex(s.parser, c.blob.data(), static_cast<uint32_t>(c.blob.size())),
              c.status);
    if (c.status == ST_OK) {
      EXPECT_EQ(s.MovieDuration(), ReadLe64(c.blob.data() + 16));
      continue;
    }
    EXPECT_EQ(s.MovieDuration(), estimate);
    EXPECT_EQ(s.parser->indexReady, 0u);
    // A set flag would mean that entries of the refused blob had reached the table which the scan
    // fills next.
    EXPECT_EQ(s.parser->index->hasEntries, 0u);
    // The file's own scan still fills the untouched table.
    EXPECT_NE(s.TrackDuration(), 0u);
    uint32_t size = 0;
    EXPECT_EQ(AACExportIndex(s.parser, nullptr, &size), ST_OK);
  }
}

TEST(IndexExchangeTest, InitializeIndexDoesNothing) {
  Session s(AdtsStream(50, AdtsFrameLayout{}));
  ASSERT_EQ(s.Create(), ST_OK);
  // Creation allocates and scans, so its calls must be out of the log before the empty check.
  s.host.ClearLog();
  EXPECT_EQ(AACInitializeIndex(s.parser), ST_OK);
  EXPECT_EQ(AACInitializeIndex(nullptr), ST_BAD_PARAMETER);
  EXPECT_TRUE(s.host.log.empty());
}

}  // namespace
}  // namespace aacp::test
