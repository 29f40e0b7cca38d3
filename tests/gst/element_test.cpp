// aacparserdemux in real pipelines: what leaves the element, what a decoder
// makes of it, seeking, queries, the index cache and the failures.
#include <dlfcn.h>
#include <gst/audio/audio.h>
#include <gst/gst.h>
#include <gst/tag/tag.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>

#include "adts_header.h"
#include "common/bytes.h"
#include "gst_support.h"
#include "stream_kind.h"
#include "support/adts_builder.h"
#include "support/id3_builder.h"

namespace {

using gsttest::Fixture;
using gsttest::Pipeline;
using gsttest::Result;

// Gives the head of a pipeline description without a trailing link, so that callers append their
// own rest. The quotes keep a path with blanks in one piece, and the fixed name `demux` is what
// the tests pass to Pipeline::Get.
std::string Demux(const std::string& path, const std::string& props = "") {
  return "filesrc location=\"" + path + "\" ! aacparserdemux name=demux " + props;
}

// Rounds down, as TimeOf does, so the two are not exact inverses: 1024 samples at 44100 Hz are
// 23219954 ns, and that time gives back sample 1023. The scaling function keeps the product in
// more than 64 bits, so long times do not overflow on the way.
guint64 SamplesOf(GstClockTime t, int rate) { return gst_util_uint64_scale(t, rate, GST_SECOND); }

GstClockTime TimeOf(guint64 samples, int rate) {
  return gst_util_uint64_scale(samples, GST_SECOND, rate);
}

// ---- Gapless decoding, bit for bit -------------------------------------------

TEST(GaplessDecode, OutputIsTheEncodersInputExactly) {
  // In each case delay, samples and padding add up to whole frames: 1024 + 132300 + 820 = 134144 =
  // 131 x 1024 for the sample. A new row has to keep that sum, since the stock decode is expected
  // to be exactly that long.
  struct Case {
    std::string file;
    size_t channels;
    size_t samples;  // the encoder's input length
    size_t padding;  // samples trimmed at the end (the delay is 1024)
  };
  const Case cases[] = {
      {gsttest::Sample(), 2, 132300, 820},
      {Fixture("gapless_44k_stereo.aac"), 2, 55125, 171},
      {Fixture("gapless_48k_mono.aac"), 1, 81600, 320},
      {Fixture("gapless_22k_6ch.aac"), 6, 19845, 635},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<float> ours = gsttest::Decode(c.file, "aacparserdemux");
    std::vector<float> stock = gsttest::Decode(c.file, "aacparse");
    // Both sizes are asserted before the trimming, because the iterators below would leave the
    // vector if the stock output were shorter than delay plus padding. The vectors count floats,
    // so sample counts are multiplied by the channels.
    ASSERT_EQ(ours.size(), c.samples * c.channels);
    ASSERT_EQ(stock.size(), (c.samples + 1024 + c.padding) * c.channels);
    std::vector<float> trimmed(stock.begin() + 1024 * c.channels,
                               stock.end() - static_cast<long>(c.padding * c.channels));
    EXPECT_TRUE(ours == trimmed);
  }
}

// The stock parser is the yardstick: with no gapless tag in the file both chains have to decode
// the same 66 frames of 1024 samples and two channels, delay and padding included.
TEST(GaplessDecode, WithoutGaplessInformationEveryFrameIsPlayed) {
  std::vector<float> ours = gsttest::Decode(Fixture("plain_44k_stereo.aac"), "aacparserdemux");
  std::vector<float> stock = gsttest::Decode(Fixture("plain_44k_stereo.aac"), "aacparse");
  EXPECT_EQ(ours.size(), 66u * 1024 * 2);
  EXPECT_TRUE(ours == stock);
  // And with the property off, a tagged file plays whole too.
  std::vector<float> off = gsttest::Decode(gsttest::Sample(), "aacparserdemux gapless=false");
  EXPECT_EQ(off.size(), 131u * 1024 * 2);
}

TEST(GaplessDecode, GaplessInformationThatCannotBeRightIsIgnoredWithAWarning) {
  // The sample with its padding (820, "00000334") raised above the whole
  // stream's 134144 samples.
  std::vector<uint8_t> file = gsttest::ReadFile(gsttest::Sample());
  // The replacement is as long as the original text, so the tag's size and the offsets behind it
  // stay as they were. Both are hexadecimal: 334 is 820 and 30000 is 196608. The search takes the
  // first match, and the assertion after it stops the test if there is none.
  const std::string from = "00000334", to = "00030000";
  auto at = std::search(file.begin(), file.end(), from.begin(), from.end());
  ASSERT_NE(at, file.end());
  std::copy(to.begin(), to.end(), at);
  const std::string path = gsttest::TempDir() + "/bad_gapless.aac";
  gsttest::WriteFile(path, file);

  Pipeline p(Demux(path) + " ! " + gsttest::DecodeChain());
  Result run = p.Collect();
  ASSERT_TRUE(run.eos) << run.error;
  EXPECT_EQ(run.Bytes().size(), 131u * 1024 * 2 * sizeof(float));  // every frame
  EXPECT_NE(run.warning.find("gapless"), std::string::npos) << run.warning;
}

TEST(GaplessDecode, FaadStillGetsEveryFrameOnePerBuffer) {
  // faad ignores the clipping meta, but clips to the segment like every
  // GstAudioDecoder: it gets every frame, and plays the track's length
  // give or take the frame it drops itself at the start.
  Pipeline p(Demux(gsttest::Sample()) +
             " ! faad name=faad ! audio/x-raw,format=S16LE ! appsink name=sink");
  GstElement* faad = p.Get("faad");
  GstPad* src = gst_element_get_static_pad(faad, "sink");
  size_t frames = 0;
  // The probe sits on faad's sink pad and so counts the frames before faad drops any itself. The
  // lambda captures nothing, since it has to convert to a C function pointer; the counter travels
  // as user data instead.
  gst_pad_add_probe(
      src, GST_PAD_PROBE_TYPE_BUFFER,
      [](GstPad*, GstPadProbeInfo*, gpointer n) {
        ++*static_cast<size_t*>(n);
        return GST_PAD_PROBE_OK;
      },
      &frames, nullptr);
  Result run = p.Collect();
  ASSERT_TRUE(run.eos) << run.error;
  EXPECT_EQ(frames, 131u);
  // One S16 sample of two channels takes 4 bytes. The tolerance is one frame, 1024 samples, in
  // either direction.
  const long samples = static_cast<long>(run.Bytes().size() / 4);
  EXPECT_LE(std::abs(samples - 132300), 1024) << samples;
  gst_object_unref(src);
  gst_object_unref(faad);
}

// ---- What leaves the element ---------------------------------------------------

TEST(Buffers, OneFramePerBufferStampedByTheSampleCount) {
  Result run = gsttest::RunToEnd(Demux(gsttest::Sample()) + " ! appsink name=sink");
  ASSERT_TRUE(run.eos) << run.error;
  ASSERT_EQ(run.out.size(), 131u);

  GstStructure* s = gst_caps_get_structure(run.out[0].caps, 0);
  int mpegversion = 0, rate = 0, channels = 0;
  gboolean framed = FALSE;
  EXPECT_TRUE(gst_structure_has_name(s, "audio/mpeg"));
  EXPECT_TRUE(gst_structure_get_int(s, "mpegversion", &mpegversion));
  EXPECT_EQ(mpegversion, 4);
  EXPECT_STREQ(gst_structure_get_string(s, "stream-format"), "adts");
  EXPECT_TRUE(gst_structure_get_boolean(s, "framed", &framed) && framed);
  EXPECT_TRUE(gst_structure_get_int(s, "rate", &rate));
  EXPECT_EQ(rate, 44100);
  EXPECT_TRUE(gst_structure_get_int(s, "channels", &channels));
  EXPECT_EQ(channels, 2);
  EXPECT_STREQ(gst_structure_get_string(s, "profile"), "lc");
  EXPECT_NE(gst_structure_get_string(s, "level"), nullptr);

  // End of the previous frame's memory, compared as an address and not read, since that buffer is
  // unmapped by then. It starts as null, so frame 0 does not count as touching a predecessor.
  const guint8* previousEnd = nullptr;
  size_t shared = 0;
  guint64 offset = 1742;  // the frames follow the tag back to back
  for (size_t i = 0; i < run.out.size(); ++i) {
    SCOPED_TRACE(i);
    GstBuffer* b = run.out[i].buffer;
    // Each frame's place in the file.
    EXPECT_EQ(GST_BUFFER_OFFSET(b), offset);
    offset += gst_buffer_get_size(b);
    EXPECT_EQ(GST_BUFFER_OFFSET_END(b), offset);
    GstMapInfo map;
    ASSERT_TRUE(gst_buffer_map(b, &map, GST_MAP_READ));
    std::optional<hostkit::AdtsHeader> header =
        hostkit::ReadAdtsHeader(std::span<const uint8_t>(map.data, map.size));
    ASSERT_TRUE(header.has_value());
    EXPECT_EQ(header->frameLength, map.size);  // exactly one frame
    // Frames of one sample sit back to back in one block: sub-buffers, no copy.
    if (map.data == previousEnd) ++shared;
    previousEnd = map.data + map.size;
    gst_buffer_unmap(b, &map);

    // Frame i holds raw samples [1024 i, 1024 i + 1024) and is stamped
    // with their time; the padding of 820 is cut by the clipping meta.
    EXPECT_EQ(GST_BUFFER_PTS(b), TimeOf(i * 1024, 44100));
    EXPECT_EQ(GST_BUFFER_DTS(b), GST_BUFFER_PTS(b));
    // The duration is the difference of two rounded times and not a constant, so that a frame ends
    // exactly where the next begins: frame 0 lasts 23219954 ns, frame 1 lasts 23219955 ns. A fixed
    // length would drift away from the timestamps.
    EXPECT_EQ(GST_BUFFER_DURATION(b), TimeOf((i + 1) * 1024, 44100) - TimeOf(i * 1024, 44100));
    EXPECT_EQ(GST_BUFFER_FLAG_IS_SET(b, GST_BUFFER_FLAG_DISCONT), i == 0);
    GstAudioClippingMeta* clip = gst_buffer_get_audio_clipping_meta(b);
    // Frame 130 holds raw samples 133120 to 134143. Cutting 820 at its end leaves 204 played
    // samples. The meta counts in GST_FORMAT_DEFAULT, which means samples for audio, not
    // nanoseconds.
    if (i == 130) {
      ASSERT_NE(clip, nullptr);
      EXPECT_EQ(clip->format, GST_FORMAT_DEFAULT);
      EXPECT_EQ(clip->start, 0u);
      EXPECT_EQ(clip->end, 820u);
    } else {
      EXPECT_EQ(clip, nullptr);
    }
  }
  // At most 130 pairs of neighbours can touch. The bound is lower because frames that come from
  // different plug-in samples need not lie in the same block.
  EXPECT_GT(shared, 100u);
  // The delay of 1024 is cut by the segment, which starts at the first
  // played sample (rounded up, so that decoders cut exactly 1024) and puts
  // it at stream time 0; it stops at the last played sample.
  const GstSegment& segment = run.out[0].segment;
  // 1024 samples take 23219954.65 ns. Rounded up to 23219955 the time converts back to sample
  // 1024; rounded down it would give 1023, and one sample of the delay would be played. The stop
  // is raw sample 133324, rounded the same way.
  EXPECT_EQ(segment.start, gst_util_uint64_scale_ceil(1024, GST_SECOND, 44100));
  EXPECT_EQ(segment.time, 0u);
  EXPECT_EQ(segment.stop, gst_util_uint64_scale_ceil(131 * 1024 - 820, GST_SECOND, 44100));
}

// Runs over the ADTS fixtures and asks for timestamps without gaps or overlaps: a buffer begins
// exactly where the one before it ends. Together with durations above zero this makes the
// timestamps strictly increasing.
TEST(Buffers, EveryBufferIsStampedAndTimestampsOnlyGrow) {
  for (const std::string& file : gsttest::AdtsFixtures()) {
    SCOPED_TRACE(file);
    Result run = gsttest::RunToEnd(Demux(file) + " ! appsink name=sink");
    ASSERT_TRUE(run.eos) << run.error;
    for (size_t i = 0; i < run.out.size(); ++i) {
      GstBuffer* b = run.out[i].buffer;
      ASSERT_TRUE(GST_BUFFER_PTS_IS_VALID(b)) << i;
      ASSERT_TRUE(GST_BUFFER_DURATION_IS_VALID(b)) << i;
      ASSERT_GT(GST_BUFFER_DURATION(b), 0u) << i;
      if (i > 0) {
        GstBuffer* prev = run.out[i - 1].buffer;
        ASSERT_EQ(GST_BUFFER_PTS(b), GST_BUFFER_PTS(prev) + GST_BUFFER_DURATION(prev)) << i;
      }
    }
  }
}

// A header that claims frame_length 0 comes from the plug-in as its 7 bytes
// alone, in the middle of a sample; the frames behind it in that sample go
// downstream too, each in its own buffer and at its own time.
TEST(Buffers, AFrameClaimingLengthZeroKeepsTheRestOfItsSample) {
  const aacp::test::Bytes audio = aacp::test::AdtsStream(
      11, aacp::test::AdtsFrameLayout{},
      [](uint32_t i, aacp::test::AdtsFrameLayout& f) { f.frameLength = i == 5 ? 0 : 371; });
  const std::string path = gsttest::TempDir() + "/length_zero.aac";
  gsttest::WriteFile(path, audio);
  Result run = gsttest::RunToEnd(Demux(path) + " ! appsink name=sink");
  ASSERT_TRUE(run.eos) << run.error;
  ASSERT_EQ(run.out.size(), 11u);
  // The sizes expected below add up to 10 x 371 + 7 = 3717 bytes. Comparing the joined buffers
  // with the input shows that nothing was lost or repeated around the short frame.
  EXPECT_TRUE(run.Bytes() == audio);
  for (size_t i = 0; i < run.out.size(); ++i) {
    SCOPED_TRACE(i);
    GstBuffer* b = run.out[i].buffer;
    EXPECT_EQ(gst_buffer_get_size(b), i == 5 ? 7u : 371u);
    // The short frame still counts as 1024 samples: frame 6 is stamped with sample 6144, as it
    // would be behind a full one.
    EXPECT_EQ(GST_BUFFER_PTS(b), TimeOf(i * 1024, 44100));
  }
}

TEST(Buffers, BehindAParserTheDecodedOutputIsTheSame) {
  // aacparse, as playbin, decodebin and parsebin put it behind the element,
  // keeps the element's timestamps: the same decoded buffers, stamped the
  // same, the first at stream time 0 and each at the samples before it.
  for (const std::string& file : gsttest::AdtsFixtures()) {
    SCOPED_TRACE(file);
    Result direct = gsttest::RunToEnd(Demux(file) + " ! " + gsttest::DecodeChain());
    Result parsed = gsttest::RunToEnd(Demux(file) + " ! aacparse ! " + gsttest::DecodeChain());
    ASSERT_TRUE(direct.eos && parsed.eos) << direct.error << parsed.error;
    EXPECT_EQ(parsed.Pts(), direct.Pts());
    EXPECT_EQ(parsed.StreamTimes(), direct.StreamTimes());
    EXPECT_TRUE(parsed.Bytes() == direct.Bytes());
    int rate = 0, channels = 0;
    GstStructure* caps = gst_caps_get_structure(direct.out[0].caps, 0);
    ASSERT_TRUE(gst_structure_get_int(caps, "rate", &rate));
    ASSERT_TRUE(gst_structure_get_int(caps, "channels", &channels));
    std::vector<GstClockTime> times = direct.StreamTimes();
    // Samples in the buffers before the current one, worked out from their sizes: four bytes for a
    // float, times the channels. The expected time therefore does not rest on the stamps under
    // test.
    guint64 before = 0;
    for (size_t i = 0; i < direct.out.size(); ++i) {
      // Within the nanosecond that stamping each frame rounds away.
      const GstClockTime expected = TimeOf(before, rate);
      // Max minus min is the distance between two unsigned times. A plain subtraction would wrap
      // to a huge number whenever the left side is the smaller one.
      EXPECT_LE(std::max(times[i], expected) - std::min(times[i], expected), 1u) << i;
      before += gst_buffer_get_size(direct.out[i].buffer) / (sizeof(float) * channels);
    }
  }
}

TEST(Buffers, AFormatChangeMidStreamSendsNewCapsAndTimesFollowTheSamples) {
  // 55 frames of 44.1 kHz stereo, then 81 of 48 kHz mono, without tags.
  std::vector<uint8_t> file = gsttest::AdtsFrames(Fixture("gapless_44k_stereo.aac"));
  const std::vector<uint8_t> mono = gsttest::AdtsFrames(Fixture("gapless_48k_mono.aac"));
  file.insert(file.end(), mono.begin(), mono.end());
  const std::string path = gsttest::TempDir() + "/format_change.aac";
  gsttest::WriteFile(path, file);
  // The 56320 samples of the first part last 1277097505 ns, rounded down, and the 82944 of the
  // second exactly 1728000000 ns, so the whole has to come to 3005097505 ns. Times in the second
  // part count from the change at the new rate.
  const GstClockTime change = TimeOf(55 * 1024, 44100);
  const GstClockTime length = change + TimeOf(81 * 1024, 48000);

  Pipeline p(Demux(path) + " ! appsink name=sink");
  bool durationChanged = false;
  Result run = p.Collect([&](GstMessage* m) {
    durationChanged |= GST_MESSAGE_TYPE(m) == GST_MESSAGE_DURATION_CHANGED;
  });
  ASSERT_TRUE(run.eos) << run.error;
  ASSERT_EQ(run.out.size(), 136u);
  // One caps event for each part of the file: frames that keep the format must not send their caps
  // again.
  EXPECT_EQ(std::count(run.events.begin(), run.events.end(), GST_EVENT_CAPS), 2);
  for (size_t i = 0; i < run.out.size(); ++i) {
    SCOPED_TRACE(i);
    int rate = 0, channels = 0;
    GstStructure* caps = gst_caps_get_structure(run.out[i].caps, 0);
    gst_structure_get_int(caps, "rate", &rate);
    gst_structure_get_int(caps, "channels", &channels);
    EXPECT_EQ(rate, i < 55 ? 44100 : 48000);
    EXPECT_EQ(channels, i < 55 ? 2 : 1);
    GstBuffer* b = run.out[i].buffer;
    const GstClockTime pts =
        i < 55 ? TimeOf(i * 1024, 44100) : change + TimeOf((i - 55) * 1024, 48000);
    ASSERT_EQ(GST_BUFFER_PTS(b), pts);
    // Frame 54 is the last at 44100 Hz and already takes the second branch, where i - 54 is 0. It
    // ends exactly at `change`, where frame 55 begins, so the rate change leaves no gap.
    const GstClockTime end =
        i < 54 ? TimeOf((i + 1) * 1024, 44100) : change + TimeOf((i - 54) * 1024, 48000);
    ASSERT_EQ(GST_BUFFER_DURATION(b), end - pts);
  }
  // And once the end is reached, the duration is the samples' own.
  EXPECT_TRUE(durationChanged);
  gint64 duration = -1;
  ASSERT_TRUE(p.QueryDuration(&duration));
  EXPECT_EQ(duration, static_cast<gint64>(length));

  // A decoder follows the new caps: every sample at its own rate.
  Result decoded = gsttest::RunToEnd(Demux(path) + " ! " + gsttest::DecodeChain());
  ASSERT_TRUE(decoded.eos) << decoded.error;
  // The channel count is enough to tell the two parts apart in the decoded output. The file was
  // joined from bare frames without tags, so nothing is trimmed and both totals are whole frames.
  size_t stereo = 0, monoSamples = 0;
  for (const gsttest::Out& o : decoded.out) {
    int channels = 0;
    gst_structure_get_int(gst_caps_get_structure(o.caps, 0), "channels", &channels);
    (channels == 2 ? stereo : monoSamples) += gst_buffer_get_size(o.buffer) / (4 * channels);
  }
  EXPECT_EQ(stereo, 55u * 1024);
  EXPECT_EQ(monoSamples, 81u * 1024);
}

// Events of other types are filtered out first. Comparing whole lists then checks the number as
// well as the order: a second caps, segment or tag event would make `seen` longer than `wanted`.
TEST(Buffers, EventsComeInTheUsualOrder) {
  Result run = gsttest::RunToEnd(Demux(gsttest::Sample()) + " ! appsink name=sink");
  ASSERT_TRUE(run.eos);
  std::vector<GstEventType> wanted = {GST_EVENT_STREAM_START, GST_EVENT_CAPS, GST_EVENT_SEGMENT,
                                      GST_EVENT_TAG, GST_EVENT_EOS};
  std::vector<GstEventType> seen;
  for (GstEventType t : run.events) {
    if (std::find(wanted.begin(), wanted.end(), t) != wanted.end()) seen.push_back(t);
  }
  EXPECT_EQ(seen, wanted);
}

TEST(Tags, EveryValueOfTheTagWithTheCover) {
  Result run = gsttest::RunToEnd(Demux(gsttest::Sample()) + " ! appsink name=sink");
  ASSERT_NE(run.tags, nullptr);
  GstTagList* t = run.tags;
  EXPECT_EQ(gst_tag_list_get_scope(t), GST_TAG_SCOPE_STREAM);
  struct Text {
    const char* tag;
    const char* value;
  };
  const Text texts[] = {
      {GST_TAG_TITLE, "Sample Tone"},     {GST_TAG_ARTIST, "Dvořák Ensemble"},
      {GST_TAG_ALBUM, "Café Sessions"},   {GST_TAG_ALBUM_ARTIST, "aacparser developers"},
      {GST_TAG_COMPOSER, "A. Composer"},  {GST_TAG_GENRE, "Electronic"},
      {GST_TAG_CONTAINER_FORMAT, "ADTS"},
  };
  for (const Text& x : texts) {
    SCOPED_TRACE(x.tag);
    // gst_tag_list_get_string hands out a copy, so the string has to be freed in each round of the
    // loop.
    gchar* value = nullptr;
    ASSERT_TRUE(gst_tag_list_get_string(t, x.tag, &value));
    EXPECT_STREQ(value, x.value);
    g_free(value);
  }
  guint number = 0, count = 0, bitrate = 0;
  EXPECT_TRUE(gst_tag_list_get_uint(t, GST_TAG_TRACK_NUMBER, &number));
  EXPECT_TRUE(gst_tag_list_get_uint(t, GST_TAG_TRACK_COUNT, &count));
  EXPECT_EQ(number, 1u);
  EXPECT_EQ(count, 1u);
  EXPECT_TRUE(gst_tag_list_get_uint(t, GST_TAG_NOMINAL_BITRATE, &bitrate));
  EXPECT_EQ(bitrate, 97291u);
  GstDateTime* date = nullptr;
  ASSERT_TRUE(gst_tag_list_get_date_time(t, GST_TAG_DATE_TIME, &date));
  EXPECT_EQ(gst_date_time_get_year(date), 2024);
  gst_date_time_unref(date);
  gchar* codec = nullptr;
  EXPECT_TRUE(gst_tag_list_get_string(t, GST_TAG_AUDIO_CODEC, &codec));
  g_free(codec);

  // The test owns a reference to this sample. The caps, buffer and info taken from it are
  // borrowed, so they may be used only until the unref at the end.
  GstSample* image = nullptr;
  ASSERT_TRUE(gst_tag_list_get_sample(t, GST_TAG_IMAGE, &image));
  GstStructure* caps = gst_caps_get_structure(gst_sample_get_caps(image), 0);
  EXPECT_TRUE(gst_structure_has_name(caps, "image/png"));
  EXPECT_EQ(gst_buffer_get_size(gst_sample_get_buffer(image)), 310u);
  GstTagImageType type = GST_TAG_IMAGE_TYPE_NONE;
  const GstStructure* info = gst_sample_get_info(image);
  ASSERT_NE(info, nullptr);
  // gst_structure_get_enum writes a gint, hence the cast of the enum's address.
  EXPECT_TRUE(gst_structure_get_enum(info, "image-type", GST_TYPE_TAG_IMAGE_TYPE,
                                     reinterpret_cast<gint*>(&type)));
  EXPECT_EQ(type, GST_TAG_IMAGE_TYPE_FRONT_COVER);
  gst_sample_unref(image);
}

// The handler adds one for each tag message on the bus, while run.events holds the events that
// were collected. Both are counted, because an element could post a tag message of its own beside
// sending the event, and an application would then see the tags twice.
TEST(Tags, GoOutOnceAtTheSink) {
  Pipeline p(Demux(gsttest::Sample()) + " ! appsink name=sink");
  int messages = 0;
  Result run =
      p.Collect([&](GstMessage* m) { messages += GST_MESSAGE_TYPE(m) == GST_MESSAGE_TAG; });
  ASSERT_TRUE(run.eos);
  EXPECT_EQ(std::count(run.events.begin(), run.events.end(), GST_EVENT_TAG), 1);
  EXPECT_EQ(messages, 1);  // the sink's, for the one tag event
}

// Three ways of storing a genre number have to come out as names, and a text that is no number has
// to pass unchanged. ID3v2 tags stand in front of the frames and an ID3v1 tag behind them, so the
// arguments of `join` change places.
TEST(Tags, GenreNumbersAreShownByName) {
  const aacp::test::Bytes frames = gsttest::AdtsFrames(gsttest::Sample());
  aacp::test::Id3v1Fields v1;
  v1.title = "Old Song";
  v1.genre = 80;  // Folk, the first of the Winamp extensions
  struct Case {
    const char* name;
    aacp::test::Bytes file;
    const char* genre;
  };
  auto join = [](aacp::test::Bytes a, const aacp::test::Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const Case cases[] = {
      {"ID3v2 reference", join(aacp::test::Id3Tag(3).Text("TCON", "(13)").Build(), frames), "Pop"},
      {"ID3v2.4 number", join(aacp::test::Id3Tag(4).Text("TCON", "17").Build(), frames), "Rock"},
      {"ID3v1 byte", join(frames, aacp::test::Id3v1Tag(v1)), "Folk"},
      {"a name", join(aacp::test::Id3Tag(3).Text("TCON", "Chanson").Build(), frames), "Chanson"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = gsttest::TempDir() + "/genre.aac";
    gsttest::WriteFile(path, c.file);
    Result run = gsttest::RunToEnd(Demux(path) + " ! appsink name=sink");
    ASSERT_NE(run.tags, nullptr);
    gchar* genre = nullptr;
    ASSERT_TRUE(gst_tag_list_get_string(run.tags, GST_TAG_GENRE, &genre));
    EXPECT_STREQ(genre, c.genre);
    g_free(genre);
  }
}

TEST(Tags, DiscNumbersAndTheGaplessProperties) {
  // tagged_v24.aac: disc 1/2, copyright, delay 1024 and padding 956.
  Pipeline p(Demux(std::string(AACP_SOURCE_DIR) + "/tests/data/tagged_v24.aac") +
             " ! appsink name=sink");
  Result run = p.Collect();
  ASSERT_NE(run.tags, nullptr);
  guint disc = 0, discs = 0;
  EXPECT_TRUE(gst_tag_list_get_uint(run.tags, GST_TAG_ALBUM_VOLUME_NUMBER, &disc));
  EXPECT_TRUE(gst_tag_list_get_uint(run.tags, GST_TAG_ALBUM_VOLUME_COUNT, &discs));
  EXPECT_EQ(disc, 1u);
  EXPECT_EQ(discs, 2u);
  gchar* copyright = nullptr;
  EXPECT_TRUE(gst_tag_list_get_string(run.tags, GST_TAG_COPYRIGHT, &copyright));
  g_free(copyright);
  GstElement* demux = p.Get("demux");
  guint delay = 0, padding = 0;
  g_object_get(demux, "encoder-delay", &delay, "encoder-padding", &padding, nullptr);
  EXPECT_EQ(delay, 1024u);
  EXPECT_EQ(padding, 956u);
  // Back in NULL there is no stream, and so no gapless information.
  ASSERT_EQ(p.SetState(GST_STATE_NULL), GST_STATE_CHANGE_SUCCESS);
  // Both variables still hold 1024 and 956 here, so the zeros expected below have to be written by
  // the element. The closing nullptr marks the end of the argument list for g_object_get.
  g_object_get(demux, "encoder-delay", &delay, "encoder-padding", &padding, nullptr);
  EXPECT_EQ(delay, 0u);
  EXPECT_EQ(padding, 0u);
  gst_object_unref(demux);
}

// ---- Queries -------------------------------------------------------------------

TEST(Queries, DurationSeekingAndPositionInPaused) {
  // The queries are answered in PAUSED, before the file has been played. The seekable range has to
  // match the duration, 132300 / 44100 = 3 s, from which the encoder's delay and padding are
  // already taken off.
  Pipeline p(Demux(gsttest::Sample()) + " ! appsink name=sink");
  ASSERT_NE(p.SetState(GST_STATE_PAUSED), GST_STATE_CHANGE_FAILURE);
  gint64 duration = 0;
  ASSERT_TRUE(p.QueryDuration(&duration));
  EXPECT_EQ(duration, static_cast<gint64>(3 * GST_SECOND));  // 132300 samples exactly

  GstQuery* q = gst_query_new_seeking(GST_FORMAT_TIME);
  ASSERT_TRUE(gst_element_query(p.pipeline, q));
  gboolean seekable = FALSE;
  gint64 start = -1, end = -1;
  gst_query_parse_seeking(q, nullptr, &seekable, &start, &end);
  EXPECT_TRUE(seekable);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, duration);
  gst_query_unref(q);

  gint64 position = -1;
  EXPECT_TRUE(gst_element_query_position(p.pipeline, GST_FORMAT_TIME, &position));
  EXPECT_GE(position, 0);
}

// Sends a convert query through the pipeline and gives the answer. A refusal is recorded with
// EXPECT_TRUE, as gtest's ASSERT macros cannot be used in a function that returns a value.
gint64 Convert(GstElement* pipeline, GstFormat from, gint64 value, GstFormat to) {
  gint64 converted = -1;
  EXPECT_TRUE(gst_element_query_convert(pipeline, from, value, to, &converted));
  return converted;
}

TEST(Queries, ConvertBetweenBytesAndTimeFromTheIndex) {
  // A complete run first records where the frames lie in the file. These offsets are the reference
  // for the conversions asked of the second, paused pipeline.
  Result whole = gsttest::RunToEnd(Demux(gsttest::Sample()) + " ! appsink name=sink");
  ASSERT_EQ(whole.out.size(), 131u);
  Pipeline p(Demux(gsttest::Sample()) + " ! appsink name=sink");
  ASSERT_NE(p.SetState(GST_STATE_PAUSED), GST_STATE_CHANGE_FAILURE);
  // Exact where the index has an entry: frame 44 begins second 1 of the
  // plug-in's frame times. Stream time counts from the end of the delay.
  const gint64 at44 = static_cast<gint64>(TimeOf(44 * 1024, 44100) - TimeOf(1024, 44100));
  // Frame 43 starts at sample 44032, just short of 44100, so frame 44 at sample 45056 is the first
  // to start at or after second 1. Its raw time of 1021678004 ns less the delay's 23219954 ns
  // gives 998458050 ns of stream time.
  const gint64 offset44 = static_cast<gint64>(GST_BUFFER_OFFSET(whole.out[44].buffer));
  EXPECT_EQ(Convert(p.pipeline, GST_FORMAT_TIME, at44, GST_FORMAT_BYTES), offset44);
  EXPECT_EQ(Convert(p.pipeline, GST_FORMAT_BYTES, offset44, GST_FORMAT_TIME), at44);
  // Elsewhere within the frame holding the time, give or take one.
  for (size_t frame : {1u, 30u, 70u, 129u}) {
    SCOPED_TRACE(frame);
    // The frame's start in stream time; frame 1 gives 0, as the delay fills exactly frame 0. The
    // chosen frames have a neighbour on both sides, up to frame 130 behind frame 129, so the
    // indexes below stay inside `whole.out`.
    const gint64 t = static_cast<gint64>(TimeOf(frame * 1024 - 1024, 44100));
    const gint64 bytes = Convert(p.pipeline, GST_FORMAT_TIME, t, GST_FORMAT_BYTES);
    EXPECT_GE(bytes, static_cast<gint64>(GST_BUFFER_OFFSET(whole.out[frame - 1].buffer)));
    EXPECT_LT(bytes, static_cast<gint64>(GST_BUFFER_OFFSET_END(whole.out[frame + 1].buffer)));
  }
  EXPECT_EQ(Convert(p.pipeline, GST_FORMAT_BYTES, 1000, GST_FORMAT_BYTES), 1000);
}

// ---- Seeking ---------------------------------------------------------------------

TEST(Seeking, AccurateSeekDecodesExactlyWhatAContinuousDecodeHasFromTheTarget) {
  // One continuous decode is the reference for all the targets. It holds 198450 samples, which are
  // 4.5 s at 44100 Hz.
  const std::string file = Fixture("seek_44k_stereo.aac");
  std::vector<float> whole = gsttest::Decode(file, "aacparserdemux");
  ASSERT_EQ(whole.size(), 198450u * 2);
  // On a second, between samples, near the start, in the last frames; and
  // a plain flushing seek, which is as accurate.
  struct Case {
    GstClockTime target;
    GstSeekFlags flags;
  };
  const Case cases[] = {{2 * GST_SECOND, GST_SEEK_FLAG_ACCURATE},
                        {1234567890, GST_SEEK_FLAG_ACCURATE},
                        {10 * GST_MSECOND, GST_SEEK_FLAG_ACCURATE},
                        {4480 * GST_MSECOND, GST_SEEK_FLAG_ACCURATE},
                        {1234567890, GST_SEEK_FLAG_NONE}};
  for (const auto [target, flags] : cases) {
    SCOPED_TRACE(testing::Message() << target << " flags " << flags);
    // Each target gets a new pipeline, so an earlier seek cannot influence the result. The seek is
    // sent in PAUSED, when the stream is already open.
    Pipeline p(Demux(file) + " ! " + gsttest::DecodeChain());
    ASSERT_NE(p.SetState(GST_STATE_PAUSED), GST_STATE_CHANGE_FAILURE);
    ASSERT_TRUE(p.Seek(flags, target));
    Result run = p.Collect();
    ASSERT_TRUE(run.eos) << run.error;
    ASSERT_FALSE(run.out.empty());
    // The target is the segment's stream time, where its first decoded
    // buffer lies.
    const GstSegment& segment = run.out[0].segment;
    EXPECT_EQ(segment.time, target);
    EXPECT_EQ(
        gst_segment_to_stream_time(&segment, GST_FORMAT_TIME, GST_BUFFER_PTS(run.out[0].buffer)),
        target);
    std::vector<float> got = run.Floats();
    // The target is rounded down to a sample: 1234567890 ns is sample 54444.4, so the output has
    // to begin at played sample 54444. The factor 2 is for the interleaved channels. From there
    // the rest of the file must follow unchanged.
    size_t from = SamplesOf(target, 44100) * 2;
    std::vector<float> expected(whole.begin() + static_cast<long>(from), whole.end());
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
  }
}

TEST(Seeking, KeyUnitSeeksLandOnTheFrameTheSnapFlagAsks) {
  // seek_44k_stereo.aac: delay 1024, so played sample p is raw p + 1024.
  const std::string file = Fixture("seek_44k_stereo.aac");
  Result whole = gsttest::RunToEnd(Demux(file) + " ! appsink name=sink");
  ASSERT_EQ(whole.out.size(), 195u);
  const auto before = GST_SEEK_FLAG_SNAP_BEFORE, after = GST_SEEK_FLAG_SNAP_AFTER;
  // GStreamer reads both snap flags together as a wish for the nearest position.
  const auto nearest = static_cast<GstSeekFlags>(before | after);
  struct Case {
    GstClockTime target;
    GstSeekFlags snap;
    size_t frame;  // the frame delivery starts with
  };
  // The frame follows from adding the delay and dividing by 1024. For 500 ms, 22050 + 1024 = 23074
  // lies 546 samples into frame 22, so the frame after it is 23. For `nearest` the middle of a
  // frame, 512 samples, decides: 764 goes on to frame 96, while 204 stays in frame 130.
  const Case cases[] = {
      {0, GST_SEEK_FLAG_NONE, 1},                    // the frame holding played sample 0
      {2200 * GST_MSECOND, GST_SEEK_FLAG_NONE, 95},  // raw 98044 lies in frame 95
      {2200 * GST_MSECOND, before, 95},
      {2200 * GST_MSECOND, after, 96},
      {2200 * GST_MSECOND, nearest, 96},  // 764 samples into frame 95
      {3 * GST_SECOND, nearest, 130},     // 204 samples into frame 130
      {500 * GST_MSECOND, after, 23},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.target << " flags " << c.snap);
    Pipeline p(Demux(file) + " ! appsink name=sink");
    ASSERT_NE(p.SetState(GST_STATE_PAUSED), GST_STATE_CHANGE_FAILURE);
    guint32 seqnum = p.Seek(static_cast<GstSeekFlags>(GST_SEEK_FLAG_KEY_UNIT | c.snap), c.target);
    ASSERT_NE(seqnum, 0u);
    // The flushes and the new segment carry the seek's seqnum.
    int carried = 0;
    for (auto [type, n] : p.seqnums) {
      // The segment sent while prerolling has a seqnum of its own, so a segment counts only when
      // its number matches. Flush events are taken without that condition, so a wrong number on
      // one of them fails the check instead of being passed over.
      if (type == GST_EVENT_FLUSH_START || type == GST_EVENT_FLUSH_STOP ||
          (type == GST_EVENT_SEGMENT && n == seqnum)) {
        EXPECT_EQ(n, seqnum) << gst_event_type_get_name(type);
        ++carried;
      }
    }
    EXPECT_EQ(carried, 3);
    Result run = p.Collect();
    ASSERT_TRUE(run.eos);
    ASSERT_EQ(run.out.size(), whole.out.size() - c.frame);  // no lead-in: decoding starts there
    GstBuffer* first = run.out[0].buffer;
    EXPECT_TRUE(GST_BUFFER_FLAG_IS_SET(first, GST_BUFFER_FLAG_DISCONT));
    // The segment starts at the frame's own time, on its side of the target.
    const GstSegment& segment = run.out[0].segment;
    // Start and time describe the same sample on two scales. Frame 95 begins at raw sample 97280,
    // and less the delay of 1024 that is played sample 96256.
    EXPECT_EQ(segment.start, GST_BUFFER_PTS(first));
    EXPECT_EQ(segment.time, TimeOf(c.frame * 1024 - 1024, 44100));
    // `nearest` may land on either side of the target, so it is held just to the distance check
    // after this, which allows less than one frame. Without a snap flag the frame must not lie
    // behind the target, as with `before`.
    if (c.snap == after) {
      EXPECT_GE(segment.time, c.target);
    } else if (c.snap != nearest) {
      EXPECT_LE(segment.time, c.target);
    }
    EXPECT_LT(std::max(segment.time, c.target) - std::min(segment.time, c.target),
              TimeOf(1024, 44100));
    // The same frames from there on, with the same timestamps and offsets.
    for (size_t i = 0; i < run.out.size(); ++i) {
      ASSERT_EQ(GST_BUFFER_PTS(run.out[i].buffer), GST_BUFFER_PTS(whole.out[c.frame + i].buffer));
      ASSERT_EQ(GST_BUFFER_OFFSET(run.out[i].buffer),
                GST_BUFFER_OFFSET(whole.out[c.frame + i].buffer));
      GstMapInfo a, b;
      gst_buffer_map(run.out[i].buffer, &a, GST_MAP_READ);
      gst_buffer_map(whole.out[c.frame + i].buffer, &b, GST_MAP_READ);
      ASSERT_EQ(a.size, b.size);
      EXPECT_EQ(memcmp(a.data, b.data, a.size), 0);
      gst_buffer_unmap(run.out[i].buffer, &a);
      gst_buffer_unmap(whole.out[c.frame + i].buffer, &b);
    }
  }
}

TEST(Seeking, AnAccurateSeekPushesAtMostTwoWholeFramesBeforeTheTargetsFrame) {
  // The frames from the index point on up to those two are read and dropped
  // by the element: every frame pushed after an accurate seek to 2.2 s
  // (raw sample 98044, in frame 95) is one the decoder needs.
  const std::string file = Fixture("seek_44k_stereo.aac");
  struct Case {
    GstClockTime target;
    size_t frame;  // holding the target
  };
  const Case cases[] = {
      {2200 * GST_MSECOND, 95}, {1234567890, 54}, {10 * GST_MSECOND, 1}, {4480 * GST_MSECOND, 193}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    Pipeline p(Demux(file) + " ! appsink name=sink");
    ASSERT_NE(p.SetState(GST_STATE_PAUSED), GST_STATE_CHANGE_FAILURE);
    ASSERT_NE(p.Seek(GST_SEEK_FLAG_ACCURATE, c.target), 0u);
    Result run = p.Collect();
    ASSERT_TRUE(run.eos) << run.error;
    ASSERT_FALSE(run.out.empty());
    // Frame 1 has a single frame in front of it, so its lead is one; the other targets get two.
    // For the target in frame 95 the first buffer has to be frame 93.
    const size_t lead = std::min<size_t>(c.frame, 2);
    EXPECT_EQ(GST_BUFFER_PTS(run.out[0].buffer), TimeOf((c.frame - lead) * 1024, 44100));
    size_t before = 0;
    for (const gsttest::Out& o : run.out) {
      // Counts the buffers that end at or before the segment's start, so that nothing of them is
      // played. The comparison adds 0 or 1.
      before += GST_BUFFER_PTS(o.buffer) + GST_BUFFER_DURATION(o.buffer) <= o.segment.start;
    }
    EXPECT_EQ(before, lead);
    // All 195 frames less those before the first one pushed: for frame 95 these are 195 - 95 + 2 =
    // 102 buffers. A frame pushed twice or left out would change the number.
    EXPECT_EQ(run.out.size(), 195 - c.frame + lead);
  }
}

TEST(Seeking, AStopPositionEndsTheDecodeThere) {
  const std::string file = Fixture("seek_44k_stereo.aac");
  std::vector<float> whole = gsttest::Decode(file, "aacparserdemux");
  Pipeline p(Demux(file) + " ! " + gsttest::DecodeChain());
  ASSERT_NE(p.SetState(GST_STATE_PAUSED), GST_STATE_CHANGE_FAILURE);
  // The stop is exclusive: the decode has to give played samples 44100 to 88199, one second, and
  // must end there although the file goes on.
  ASSERT_NE(p.Seek(GST_SEEK_FLAG_ACCURATE, GST_SECOND, 2 * GST_SECOND), 0u);
  Result run = p.Collect();
  ASSERT_TRUE(run.eos) << run.error;
  std::vector<float> got = run.Floats();
  std::vector<float> expected(whole.begin() + 44100 * 2, whole.begin() + 2 * 44100 * 2);
  EXPECT_TRUE(got == expected) << got.size() / 2 << " frames";
}

// Builds a seek event with an open stop, normal rate and time format as defaults. The flags are
// passed on as given, so a seek flushes only if the caller sets GST_SEEK_FLAG_FLUSH. Sending an
// event gives it away, so each seek needs a new one.
GstEvent* SeekEvent(GstSeekFlags flags, GstSeekType startType, gint64 start,
                    GstSeekType stopType = GST_SEEK_TYPE_NONE, gint64 stop = -1, double rate = 1.0,
                    GstFormat format = GST_FORMAT_TIME) {
  return gst_event_new_seek(rate, format, flags, startType, start, stopType, stop);
}

// Copies the samples from `from` up to but not including `to` out of interleaved floats. Both
// times are rounded down to a sample before the channels are multiplied in, so a cut cannot fall
// between the channels of one sample. `all` has to reach as far as `to`.
std::vector<float> Section(const std::vector<float>& all, int channels, int rate, GstClockTime from,
                           GstClockTime to) {
  auto at = [&](GstClockTime t) {
    return all.begin() + static_cast<long>(SamplesOf(t, rate) * channels);
  };
  return std::vector<float>(at(from), at(to));
}

TEST(Seeking, ASectionLoopsThreeTimesBitExactlyWithSegmentDone) {
  // As a looping player does it: a flushing segment seek, then on each
  // SEGMENT_DONE a non-flushing one; the third pass without the SEGMENT
  // flag ends with EOS.
  const std::string file = Fixture("seek_44k_stereo.aac");
  const std::vector<float> section =
      Section(gsttest::Decode(file, "aacparserdemux"), 2, 44100, GST_SECOND, 2 * GST_SECOND);
  const auto accurate = GST_SEEK_FLAG_ACCURATE;
  const auto loop = static_cast<GstSeekFlags>(GST_SEEK_FLAG_SEGMENT | accurate);
  Pipeline p(Demux(file) + " ! " + gsttest::DecodeChain());
  ASSERT_NE(p.SetState(GST_STATE_PAUSED), GST_STATE_CHANGE_FAILURE);
  // This first seek flushes and so throws away what prerolling had queued, which lets the
  // collected output begin at second 1. The later seeks do not flush, or the end of the pass
  // before them could be lost.
  ASSERT_TRUE(p.Send(SeekEvent(static_cast<GstSeekFlags>(loop | GST_SEEK_FLAG_FLUSH),
                               GST_SEEK_TYPE_SET, GST_SECOND, GST_SEEK_TYPE_SET, 2 * GST_SECOND)));
  int done = 0;
  Result run = p.Collect([&](GstMessage* m) {
    if (GST_MESSAGE_TYPE(m) != GST_MESSAGE_SEGMENT_DONE) return;
    GstFormat format;
    gint64 position = -1;
    gst_message_parse_segment_done(m, &format, &position);
    EXPECT_EQ(position, static_cast<gint64>(2 * GST_SECOND));
    ++done;
    // After the first pass `done` is 1 and the second pass keeps the SEGMENT flag. After the
    // second it is 2, and the third pass goes without the flag, so it ends with EOS and `done`
    // stays at 2.
    EXPECT_TRUE(p.Send(SeekEvent(done == 1 ? loop : accurate, GST_SEEK_TYPE_SET, GST_SECOND,
                                 GST_SEEK_TYPE_SET, 2 * GST_SECOND)));
  });
  ASSERT_TRUE(run.eos) << run.error;
  EXPECT_EQ(done, 2);
  std::vector<float> got = run.Floats();
  // Three passes of 44100 samples and two channels are 264600 floats. The length has to be settled
  // first, because std::equal below reads a full section from three starting points in `got`.
  ASSERT_EQ(got.size(), 3 * section.size());
  for (int pass = 0; pass < 3; ++pass) {
    SCOPED_TRACE(pass);
    EXPECT_TRUE(std::equal(section.begin(), section.end(), got.begin() + pass * section.size()));
  }
  // SEGMENT_DONE went downstream twice, and EOS only at the end.
  EXPECT_EQ(std::count(run.events.begin(), run.events.end(), GST_EVENT_SEGMENT_DONE), 2);
  EXPECT_EQ(std::count(run.events.begin(), run.events.end(), GST_EVENT_EOS), 1);
  EXPECT_EQ(run.events.back(), GST_EVENT_EOS);
  // Each pass follows the last in running time.
  const GstSegment& last = run.out.back().segment;
  // The base of the third segment is the running time of the two passes before it, one second
  // each. The slack of two nanoseconds leaves room for rounding.
  const guint64 twoSeconds = 2 * GST_SECOND;
  EXPECT_LE(std::max(last.base, twoSeconds) - std::min(last.base, twoSeconds), 2u);
}

TEST(Seeking, ANonFlushingSeekInPausedFollowsTheDataAlreadySent) {
  const std::string file = Fixture("seek_44k_stereo.aac");
  const std::vector<float> whole = gsttest::Decode(file, "aacparserdemux");
  const std::vector<float> section = Section(whole, 2, 44100, 2 * GST_SECOND, 3 * GST_SECOND);
  Pipeline p(Demux(file) + " ! " + gsttest::DecodeChain());
  ASSERT_NE(p.SetState(GST_STATE_PAUSED), GST_STATE_CHANGE_FAILURE);
  ASSERT_TRUE(p.Send(SeekEvent(GST_SEEK_FLAG_ACCURATE, GST_SEEK_TYPE_SET, 2 * GST_SECOND,
                               GST_SEEK_TYPE_SET, 3 * GST_SECOND)));
  Result run = p.Collect();
  ASSERT_TRUE(run.eos) << run.error;
  std::vector<float> got = run.Floats();
  ASSERT_GT(got.size(), section.size());  // what prerolled plays first
  // How much had been sent before the seek is not fixed, so it is worked out from the total:
  // whatever is left after the section must be the start of the file. The assertion before this
  // keeps the subtraction from wrapping.
  const size_t sent = got.size() - section.size();
  EXPECT_TRUE(std::equal(whole.begin(), whole.begin() + static_cast<long>(sent), got.begin()));
  EXPECT_TRUE(std::equal(section.begin(), section.end(), got.begin() + static_cast<long>(sent)));
}

TEST(Seeking, FromTheEndPlaysTheLastSeconds) {
  const std::string file = Fixture("seek_44k_stereo.aac");
  const std::vector<float> whole = gsttest::Decode(file, "aacparserdemux");
  Pipeline p(Demux(file) + " ! " + gsttest::DecodeChain());
  ASSERT_NE(p.SetState(GST_STATE_PAUSED), GST_STATE_CHANGE_FAILURE);
  const auto flags = static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE);
  // A start counted from the end is negative: -1 s from a duration of 4.5 s gives 3.5 s. The
  // element therefore has to know the duration when the seek arrives.
  ASSERT_TRUE(p.Send(SeekEvent(flags, GST_SEEK_TYPE_END, -static_cast<gint64>(GST_SECOND))));
  Result run = p.Collect();
  ASSERT_TRUE(run.eos) << run.error;
  ASSERT_FALSE(run.out.empty());
  const GstSegment& segment = run.out[0].segment;
  EXPECT_EQ(segment.duration, 4500 * GST_MSECOND);  // the segment carries the duration
  EXPECT_EQ(segment.time, 3500 * GST_MSECOND);
  EXPECT_TRUE(run.Floats() == Section(whole, 2, 44100, 3500 * GST_MSECOND, 4500 * GST_MSECOND));
}

TEST(Seeking, ASeekItCannotHonourIsRefusedAndChangesNothing) {
  const std::string file = Fixture("seek_44k_stereo.aac");
  const std::vector<float> whole = gsttest::Decode(file, "aacparserdemux");
  const auto flush = static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE);
  struct Case {
    const char* name;
    // A function and not a ready event, since each case is sent twice, with and without a flush,
    // and sending uses an event up. The lambdas capture nothing and so convert to this pointer
    // type.
    GstEvent* (*make)(GstSeekFlags);
  };
  const Case cases[] = {
      {"reverse",
       [](GstSeekFlags f) {
         return SeekEvent(f, GST_SEEK_TYPE_SET, 0, GST_SEEK_TYPE_SET, GST_SECOND, -1.0);
       }},
      {"bytes",
       [](GstSeekFlags f) {
         return SeekEvent(f, GST_SEEK_TYPE_SET, 1000, GST_SEEK_TYPE_NONE, -1, 1.0,
                          GST_FORMAT_BYTES);
       }},
      {"stop before start",
       [](GstSeekFlags f) {
         return SeekEvent(f, GST_SEEK_TYPE_SET, 2 * GST_SECOND, GST_SEEK_TYPE_SET, GST_SECOND);
       }},
  };
  for (const Case& c : cases) {
    for (bool flushing : {true, false}) {
      SCOPED_TRACE(testing::Message() << c.name << (flushing ? ", flushing" : ""));
      Pipeline p(Demux(file) + " ! " + gsttest::DecodeChain());
      ASSERT_NE(p.SetState(GST_STATE_PAUSED), GST_STATE_CHANGE_FAILURE);
      // Straight to the element: a decoder may try a refused seek in its own way.
      GstElement* demux = p.Get("demux");
      GstPad* src = gst_element_get_static_pad(demux, "src");
      // Seek events travel upstream, so this one enters at the source pad, the way a downstream
      // peer would send it. The call consumes the event even when it is refused.
      EXPECT_FALSE(gst_pad_send_event(src, c.make(flushing ? flush : GST_SEEK_FLAG_ACCURATE)));
      gst_object_unref(src);
      gst_object_unref(demux);
      Result run = p.Collect();
      ASSERT_TRUE(run.eos) << run.error;
      // The refusal has to come before any flush goes out. A flush sent first would already have
      // thrown away data that the check below expects to be played.
      EXPECT_EQ(std::count(run.events.begin(), run.events.end(), GST_EVENT_FLUSH_START), 0);
      EXPECT_TRUE(run.Floats() == whole);  // played on from the start, as before
    }
  }
}

TEST(Seeking, PastTheEndEndsTheStreamCleanly) {
  Pipeline p(Demux(gsttest::Sample()) + " ! appsink name=sink");
  ASSERT_NE(p.SetState(GST_STATE_PAUSED), GST_STATE_CHANGE_FAILURE);
  // The target lies far behind the end of the 3 s file. The seek is accepted all the same, and the
  // outcome is an end of stream with no buffers and no error.
  EXPECT_TRUE(p.Seek(GST_SEEK_FLAG_NONE, 60 * GST_SECOND));
  Result run = p.Collect();
  EXPECT_TRUE(run.eos);
  EXPECT_TRUE(run.error.empty()) << run.error;
  EXPECT_TRUE(run.out.empty());
}

// ---- Large files: the full scan and the index cache ------------------------------

struct PulledBytes {
  guint64 bytes = 0;
};

// Adds up the sizes of the buffers that were pulled. With PULL and BUFFER set together the probe
// runs once a pull has delivered, so the probe info holds a buffer here. OK lets it through
// unchanged.
GstPadProbeReturn CountPull(GstPad*, GstPadProbeInfo* info, gpointer data) {
  static_cast<PulledBytes*>(data)->bytes += gst_buffer_get_size(GST_PAD_PROBE_INFO_BUFFER(info));
  return GST_PAD_PROBE_OK;
}

// Opens `path` to PAUSED and gives the duration answered there and the bytes
// pulled by then.
struct Opened {
  gint64 duration = -1;
  guint64 pulled = 0;
  std::string warning;
};

Opened OpenPaused(const std::string& path, const std::string& props) {
  Opened o;
  Pipeline p(Demux(path, props) + " ! fakesink name=fake sync=false");
  GstElement* demux = p.Get("demux");
  GstPad* pad = gst_element_get_static_pad(demux, "sink");
  PulledBytes pulled;
  // The probe is in place before the first state change, so the reads made while opening are
  // counted from the first one on.
  gst_pad_add_probe(
      pad, static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_PULL | GST_PAD_PROBE_TYPE_BUFFER),
      CountPull, &pulled, nullptr);
  EXPECT_NE(p.SetState(GST_STATE_PAUSED), GST_STATE_CHANGE_FAILURE);
  p.QueryDuration(&o.duration);
  o.pulled = pulled.bytes;
  GstBus* bus = gst_element_get_bus(p.pipeline);
  // Popping does not wait: it works through what has been posted so far and discards messages of
  // other types on the way. The first warning is kept, and the later ones are just released.
  while (GstMessage* m = gst_bus_pop_filtered(bus, GST_MESSAGE_WARNING)) {
    GError* e = nullptr;
    gst_message_parse_warning(m, &e, nullptr);
    if (o.warning.empty()) o.warning = e->message;
    g_error_free(e);
    gst_message_unref(m);
  }
  gst_object_unref(bus);
  // Stops streaming while `pulled` still exists. The probe holds a pointer to it, and at the end
  // of the function it would be destroyed before the pipeline, which was declared earlier.
  p.SetState(GST_STATE_NULL);
  gst_object_unref(pad);
  gst_object_unref(demux);
  return o;
}

TEST(LargeFile, FullScanMakesDurationExactBeforeTheFirstBuffer) {
  size_t frames = 0;
  std::string path = gsttest::LargeFile(&frames);
  Opened exact = OpenPaused(path, "");
  EXPECT_EQ(exact.duration, static_cast<gint64>(TimeOf(frames * 1024, 44100)));

  // Without the scan the duration has to be there but differ from the exact one, which shows that
  // the frames were not counted. Reading less than 1 MiB shows the same from the input side.
  Opened estimate = OpenPaused(path, "full-scan=false");
  EXPECT_GT(estimate.duration, 0);
  EXPECT_NE(estimate.duration, exact.duration);
  EXPECT_LT(estimate.pulled, 1024u * 1024);  // no scan
}

TEST(LargeFile, WithoutFullScanASeekMakesTheDurationExactAndSaysSo) {
  size_t frames = 0;
  std::string path = gsttest::LargeFile(&frames);
  Pipeline p(Demux(path, "full-scan=false") + " ! appsink name=sink");
  ASSERT_NE(p.SetState(GST_STATE_PAUSED), GST_STATE_CHANGE_FAILURE);
  GstBus* bus = gst_element_get_bus(p.pipeline);
  // Setting the bus to flushing and back drops the messages from prerolling. A DURATION_CHANGED
  // found afterwards was therefore posted later than the opening.
  gst_bus_set_flushing(bus, TRUE);
  gst_bus_set_flushing(bus, FALSE);
  ASSERT_TRUE(p.Seek(GST_SEEK_FLAG_KEY_UNIT, 60 * GST_SECOND));
  // This does not wait for a message. It has to be on the bus by the time Seek has returned, or
  // nullptr comes back and the check fails.
  GstMessage* m = gst_bus_pop_filtered(bus, GST_MESSAGE_DURATION_CHANGED);
  EXPECT_NE(m, nullptr);
  if (m != nullptr) gst_message_unref(m);
  gst_object_unref(bus);
  gint64 duration = 0;
  ASSERT_TRUE(p.QueryDuration(&duration));
  EXPECT_EQ(duration, static_cast<gint64>(TimeOf(frames * 1024, 44100)));
}

TEST(LargeFile, ConvertGoesByTheEstimateUntilTheIndexIsExact) {
  size_t frames = 0;
  std::string path = gsttest::LargeFile(&frames);
  Pipeline p(Demux(path, "full-scan=false") + " ! appsink name=sink");
  ASSERT_NE(p.SetState(GST_STATE_PAUSED), GST_STATE_CHANGE_FAILURE);
  const gint64 minute = static_cast<gint64>(60 * GST_SECOND);
  // The same conversion is asked for before and after the seek. The answers have to differ, which
  // shows that the first one was an estimate, but by less than a twentieth of the exact offset.
  const gint64 estimated = Convert(p.pipeline, GST_FORMAT_TIME, minute, GST_FORMAT_BYTES);
  ASSERT_TRUE(p.Seek(GST_SEEK_FLAG_KEY_UNIT, 0));  // the scan comes with the first seek
  const gint64 exact = Convert(p.pipeline, GST_FORMAT_TIME, minute, GST_FORMAT_BYTES);
  EXPECT_NE(estimated, exact);
  EXPECT_LT(std::abs(estimated - exact), exact / 20);
  // Back again, within the time of the byte the conversion rounded away.
  const gint64 back = Convert(p.pipeline, GST_FORMAT_BYTES, exact, GST_FORMAT_TIME);
  EXPECT_LT(std::abs(back - minute), static_cast<gint64>(GST_MSECOND));
}

TEST(LargeFile, IndexCacheSparesTheScanOfAnUnchangedFile) {
  size_t frames = 0;
  std::string path = gsttest::LargeFile(&frames);
  // The file size is the yardstick for the scan: an opening that pulls at least this many bytes
  // has read the file through, while one that stays below a twentieth of it cannot have.
  guint64 size = gsttest::ReadFile(path).size();
  std::string dir = gsttest::TempDir() + "/index";
  std::string props = "index-dir=\"" + dir + "\"";

  Opened first = OpenPaused(path, props);
  EXPECT_GE(first.pulled, size);  // the full scan read the file
  Opened second = OpenPaused(path, props);
  EXPECT_EQ(second.duration, first.duration);
  EXPECT_LT(second.pulled, size / 20);  // no scan: the index came from the cache
  // With the scan turned off, an exact duration has to come from the cache, since the same setting
  // without a cached index gives an estimate.
  Opened cachedOnly = OpenPaused(path, props + " full-scan=false");
  EXPECT_EQ(cachedOnly.duration, first.duration);  // exact without a scan

  // A cached blob the plug-in refuses is ignored and replaced.
  GDir* d = g_dir_open(dir.c_str(), 0, nullptr);
  ASSERT_NE(d, nullptr);
  // The name belongs to the GDir, so it is copied into a string before g_dir_close frees it.
  std::string cached = dir + "/" + g_dir_read_name(d);
  g_dir_close(d);
  std::vector<uint8_t> blob = gsttest::ReadFile(cached);
  std::vector<uint8_t> broken(blob.begin(), blob.begin() + 24 + 40);  // header, no body
  gsttest::WriteFile(cached, broken);
  Opened third = OpenPaused(path, props);
  EXPECT_EQ(third.duration, first.duration);
  EXPECT_GE(third.pulled, size);
  // The new scan has to write back exactly the bytes of the first one, so the cached file must not
  // hold anything that differs between two scans of the same input.
  EXPECT_EQ(gsttest::ReadFile(cached), blob);

  // A folder that cannot be written costs a warning, not the playback.
  std::string file = gsttest::TempDir() + "/not-a-folder";
  // A regular file stands where the parent folder would have to be, so creating `sub` fails
  // whatever rights the tests run with.
  gsttest::WriteFile(file, {1});
  Opened unwritable = OpenPaused(path, "index-dir=\"" + file + "/sub\"");
  EXPECT_EQ(unwritable.duration, first.duration);
  EXPECT_NE(unwritable.warning.find("index"), std::string::npos) << unwritable.warning;
}

// Fails every pull from the given byte count on, as a broken source does.
struct FailingPulls {
  guint64 after = 0;
  guint64 pulled = 0;
};

// The count includes the buffer at hand, so the pull that reaches `after` is the first to fail.
// The total never shrinks, so the pulls behind it fail as well.
GstPadProbeReturn FailPull(GstPad*, GstPadProbeInfo* info, gpointer data) {
  auto* f = static_cast<FailingPulls*>(data);
  f->pulled += gst_buffer_get_size(GST_PAD_PROBE_INFO_BUFFER(info));
  if (f->pulled < f->after) return GST_PAD_PROBE_OK;
  // DROP takes the buffer away, and the flow return set here is what the puller gets in its place.
  // It has to be an error and not GST_FLOW_EOS, as the test is about telling the two apart.
  GST_PAD_PROBE_INFO_FLOW_RETURN(info) = GST_FLOW_ERROR;
  return GST_PAD_PROBE_DROP;
}

TEST(LargeFile, AReadErrorDuringTheScanIsAnErrorNotTheEnd) {
  size_t frames = 0;
  std::string path = gsttest::LargeFile(&frames);
  Pipeline p(Demux(path) + " ! appsink name=sink");
  GstElement* demux = p.Get("demux");
  GstPad* pad = gst_element_get_static_pad(demux, "sink");
  FailingPulls failing;
  failing.after = 4u << 20;  // halfway through the scan
  gst_pad_add_probe(
      pad, static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_PULL | GST_PAD_PROBE_TYPE_BUFFER),
      FailPull, &failing, nullptr);
  Result run = p.Collect();
  EXPECT_NE(run.error.find("ST_IO_ERROR"), std::string::npos) << run.error;
  EXPECT_TRUE(run.out.empty());  // nothing played on a partial index
  gint64 duration = -1;
  // Two outcomes are accepted: the query is not answered, or the duration is no shorter than the
  // whole file. A shorter one would mean that the frames counted up to the failure had been taken
  // for all of them.
  EXPECT_FALSE(p.QueryDuration(&duration) &&
               duration < static_cast<gint64>(TimeOf(frames * 1024, 44100)))
      << "a partial scan was taken for the whole file";
  gst_object_unref(pad);
  gst_object_unref(demux);
}

// ---- ADIF --------------------------------------------------------------------------

TEST(Adif, ExposedAsAdifAndNotSeekable) {
  Pipeline p(Demux(gsttest::Adif()) + " ! appsink name=sink");
  ASSERT_NE(p.SetState(GST_STATE_PAUSED), GST_STATE_CHANGE_FAILURE);
  GstQuery* q = gst_query_new_seeking(GST_FORMAT_TIME);
  ASSERT_TRUE(gst_element_query(p.pipeline, q));
  // Starts as TRUE, so that the FALSE expected below has to come from the answer. `framed` further
  // down starts as TRUE for the same reason.
  gboolean seekable = TRUE;
  gst_query_parse_seeking(q, nullptr, &seekable, nullptr, nullptr);
  EXPECT_FALSE(seekable);
  gst_query_unref(q);
  gint64 duration = 0;
  EXPECT_TRUE(p.QueryDuration(&duration));
  EXPECT_GT(duration, static_cast<gint64>(GST_SECOND));
  // A refused seek has to leave the stream as it was, even with the flush flag: the run collected
  // after it still receives the file from its first byte to its last.
  EXPECT_FALSE(
      gst_element_seek_simple(p.pipeline, GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH, GST_SECOND));

  Result run = p.Collect();
  ASSERT_TRUE(run.eos) << run.error;
  ASSERT_FALSE(run.out.empty());
  GstStructure* s = gst_caps_get_structure(run.out[0].caps, 0);
  int mpegversion = 0, rate = 0, channels = 0;
  gboolean framed = TRUE;
  EXPECT_TRUE(gst_structure_get_int(s, "mpegversion", &mpegversion));
  EXPECT_EQ(mpegversion, 4);
  EXPECT_STREQ(gst_structure_get_string(s, "stream-format"), "adif");
  EXPECT_TRUE(gst_structure_get_boolean(s, "framed", &framed));
  EXPECT_FALSE(framed);
  EXPECT_TRUE(gst_structure_get_int(s, "rate", &rate));
  EXPECT_EQ(rate, 44100);
  EXPECT_TRUE(gst_structure_get_int(s, "channels", &channels));
  EXPECT_EQ(channels, 2);
  EXPECT_EQ(GST_BUFFER_PTS(run.out[0].buffer), 0u);
  EXPECT_EQ(run.Bytes(), gsttest::ReadFile(gsttest::Adif()));  // the raw stream, whole
}

// ---- Failures ------------------------------------------------------------------------

// Brings a pipeline up to PAUSED; gives the result and the first error.
std::pair<GstStateChangeReturn, std::string> TryPause(const std::string& description) {
  // The pipeline lives no longer than this call, so the error text is copied out before it goes.
  // The text stays empty if no error was posted, and a later error is not looked at.
  Pipeline p(description);
  GstStateChangeReturn r = p.SetState(GST_STATE_PAUSED);
  GstBus* bus = gst_element_get_bus(p.pipeline);
  std::string text;
  if (GstMessage* m = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
    text = gsttest::MessageText(m);
    gst_message_unref(m);
  }
  gst_object_unref(bus);
  return {r, text};
}

TEST(Failures, PushModeAndRefusedFilesFailTheStateChangeWithTheCause) {
  struct Case {
    const char* name;
    std::string pipeline;
    const char* expect;
  };
  // The cases fail at different stages: no random access to the input, content that is refused,
  // and a library that cannot be loaded. `queue` hands data on in push mode, which is what takes
  // pull mode away from the element behind it.
  const Case cases[] = {
      {"push mode",
       "filesrc location=\"" + gsttest::Sample() + "\" ! queue ! aacparserdemux ! fakesink",
       "use queue2 in download mode (queue2 temp-template=...) or playbin's download flag"},
      {"not AAC", Demux(std::string(AACP_SOURCE_DIR) + "/samples/cover.png") + " ! fakesink",
       "ST_ERROR"},
      {"no plug-in",
       Demux(gsttest::Sample(), "library=/nonexistent/libaacparser.so") + " ! fakesink",
       "/nonexistent/libaacparser.so"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [result, error] = TryPause(c.pipeline);
    EXPECT_EQ(result, GST_STATE_CHANGE_FAILURE);
    EXPECT_NE(error.find(c.expect), std::string::npos) << error;
  }
}

// What aacprobe says of a file: from its first bytes after any ID3v2 tag,
// that tag's size and the file's.
std::string AacprobeSays(const std::vector<uint8_t>& file) {
  size_t from = 0;
  // An ID3v2 header has 10 bytes and keeps the size of what follows in bytes 6 to 9, with seven
  // bits in each. The values 0, 0, 13 and 68 give 13 x 128 + 68 = 1732, so the audio would begin
  // at byte 1742.
  if (file.size() >= 10 && memcmp(file.data(), "ID3", 3) == 0) {
    from = 10 + size_t{aacp::Synchsafe32(file.data() + 6)};
  }
  std::vector<uint8_t> head;
  // In a file that ends inside its tag, `from` lies behind the end. The head then stays empty, and
  // `from` and the file size are what is left to describe the case.
  if (from < file.size()) {
    const size_t end = std::min(file.size(), from + hostkit::kRefusedHeadBytes);
    head.assign(file.begin() + static_cast<long>(from), file.begin() + static_cast<long>(end));
  }
  return hostkit::DescribeUnplayable(head, from, file.size());
}

TEST(Failures, ARefusedFileIsNamedAsAacprobeNamesIt) {
  std::vector<uint8_t> sample = gsttest::ReadFile(gsttest::Sample());
  // The sample's frames as AAC Main: profile_ObjectType 0 in every header.
  std::vector<uint8_t> main = gsttest::AdtsFrames(gsttest::Sample());
  for (size_t at = 0; at + 7 <= main.size();) {
    std::optional<hostkit::AdtsHeader> h =
        hostkit::ReadAdtsHeader(std::span<const uint8_t>(main).subspan(at));
    ASSERT_TRUE(h.has_value());
    // Clears the top two bits of the header's third byte and keeps the six below them, which
    // belong to other fields. The length was read before the change and leads on to the next
    // header.
    main[at + 2] &= 0x3F;
    at += h->frameLength;
  }
  // A complete ftyp box: its first four bytes hold its size, 0x18 or 24, most significant byte
  // first. Zeros then fill the file up to 4096 bytes.
  std::vector<uint8_t> mp4 = {0, 0, 0, 0x18, 'f', 't', 'y', 'p', 'M', '4', 'A', ' ',
                              0, 0, 0, 0,    'M', '4', 'A', ' ', 'm', 'p', '4', '2'};
  mp4.resize(4096);
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    const char* kind;  // a part of what aacprobe says
  };
  const Case cases[] = {
      {"MP3 frames", gsttest::ReadFile(std::string(AACP_SOURCE_DIR) + "/tests/data/tone.mp3"),
       "Layer III"},
      {"an MP4 file", mp4, "MP4"},
      {"AAC Main", main, "AAC Main"},
      {"an empty file", {}, "an empty file"},
      {"cut off inside its tag", std::vector<uint8_t>(sample.begin(), sample.begin() + 1000),
       "runs past the end of the file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = gsttest::TempDir() + "/refused";
    gsttest::WriteFile(path, c.file);
    auto [result, error] = TryPause(Demux(path) + " ! fakesink");
    EXPECT_EQ(result, GST_STATE_CHANGE_FAILURE);
    // The expected text comes from the function that aacprobe's wording is taken from, so the two
    // cannot drift apart unnoticed. The fixed part in `kind` is checked as well, because an empty
    // description would be found in any error text.
    EXPECT_NE(error.find(AacprobeSays(c.file)), std::string::npos) << error;
    EXPECT_NE(error.find(c.kind), std::string::npos) << error;
    EXPECT_NE(error.find("ST_ERROR"), std::string::npos) << error;
  }
}

TEST(Failures, ATagLargerThanThePlugInLoadsIsWarnedAbout) {
  // A 3.2 MB picture: the tag's body passes the 3 MiB the plug-in loads.
  aacp::test::Bytes big =
      aacp::test::Id3Tag(3)
          .Text("TIT2", "Big Cover")
          .Frame("APIC", aacp::test::ApicData("image/png", 3, {}, aacp::test::Bytes(3200000, 7)))
          .Build();
  // 3 MiB are 3145728 bytes, so the 3200000 bytes of the picture pass the limit on their own. The
  // audio is put behind the tag, where it has to be found although the tag is not loaded.
  aacp::test::Bytes frames = gsttest::AdtsFrames(gsttest::Sample());
  big.insert(big.end(), frames.begin(), frames.end());
  const std::string path = gsttest::TempDir() + "/big_tag.aac";
  gsttest::WriteFile(path, big);
  Result run = gsttest::RunToEnd(Demux(path) + " ! appsink name=sink");
  ASSERT_TRUE(run.eos) << run.error;
  EXPECT_EQ(run.out.size(), 131u);  // the audio plays all the same
  EXPECT_NE(run.warning.find("larger than the 3 MiB"), std::string::npos) << run.warning;

  // One just under the limit is loaded whole, without a word.
  aacp::test::Bytes fits =
      aacp::test::Id3Tag(3)
          .Frame("APIC", aacp::test::ApicData("image/png", 3, {}, aacp::test::Bytes(3000000, 7)))
          .Build();
  // 3000000 bytes of picture leave 145728 bytes below the limit, ample room for the headers of the
  // frame and the picture.
  fits.insert(fits.end(), frames.begin(), frames.end());
  gsttest::WriteFile(path, fits);
  Result quiet = gsttest::RunToEnd(Demux(path) + " ! appsink name=sink");
  ASSERT_TRUE(quiet.eos) << quiet.error;
  EXPECT_TRUE(quiet.warning.empty()) << quiet.warning;
}

using SetupFn = void (*)(long, long);
using CountFn = long (*)();

TEST(Failures, AllocationFailuresEndCleanlyAndLeakNothing) {
  // Opens the same library file that the element loads through its `library` property. The dynamic
  // linker keeps one copy of a library in a process, so the counters reached through these
  // functions are the ones that change while the element runs.
  void* shim = dlopen(gsttest::FailingLibrary().c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(shim, nullptr) << dlerror();
  auto setup = reinterpret_cast<SetupFn>(dlsym(shim, "FailingPluginSetup"));
  auto outstanding = reinterpret_cast<CountFn>(dlsym(shim, "FailingPluginOutstanding"));
  auto allocations = reinterpret_cast<CountFn>(dlsym(shim, "FailingPluginAllocations"));
  const std::string props = "library=\"" + gsttest::FailingLibrary() + "\"";

  // How many blocks an opening takes, then each of them failing in turn.
  setup(0, 0);
  Result ok = gsttest::RunToEnd(Demux(gsttest::Sample(), props) + " ! appsink name=sink");
  ASSERT_TRUE(ok.eos) << ok.error;
  // The number of allocations in an undisturbed run sets the end of the loop below. At zero the
  // loop would not run at all and would prove nothing.
  long total = allocations();
  ASSERT_GT(total, 0);
  EXPECT_EQ(outstanding(), 0);
  // The plug-in gives up some metadata rather than the stream when a text
  // cannot be allocated; every other failure stops the opening.
  long failed = 0;
  for (long n = 1; n <= total; ++n) {
    SCOPED_TRACE(n);
    // The first argument picks the allocation that fails, counted from 1. The 0 used above lets
    // them all succeed.
    setup(n, 0);
    Result run = gsttest::RunToEnd(Demux(gsttest::Sample(), props) + " ! appsink name=sink");
    // A run that reaches its end despite the failure has to deliver all 131 frames; any other has
    // to name the lack of memory. In both cases no block may be left over afterwards.
    if (!run.eos) {
      ++failed;
      EXPECT_NE(run.error.find("ST_NO_MEMORY"), std::string::npos) << run.error;
    } else {
      EXPECT_EQ(run.out.size(), 131u);
    }
    EXPECT_EQ(outstanding(), 0);
  }
  // Without this check the loop would also pass if the failures never had an effect on the stream.
  EXPECT_GT(failed, 0);

  // An output buffer refused in the middle of playback: an error, then EOS.
  setup(0, 5);
  Result refused = gsttest::RunToEnd(Demux(gsttest::Sample(), props) + " ! appsink name=sink");
  EXPECT_NE(refused.error.find("ST_NO_MEMORY"), std::string::npos) << refused.error;
  EXPECT_EQ(outstanding(), 0);
  // Closed last, because `setup`, `outstanding` and `allocations` point into the library.
  dlclose(shim);
}

}  // namespace
