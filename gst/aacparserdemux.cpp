/**
 * SECTION:element-aacparserdemux
 *
 * Plays raw AAC files (ADTS, and ADIF exposed as such) through the aacparser
 * plug-in: one frame per buffer, stamped on the stream's own timeline (raw
 * sample 0 is the first sample of the first frame, encoder delay included),
 * with the segment saying what is played (it starts after the delay, its
 * time field making that stream time 0), the padding cut by a
 * GstAudioClippingMeta, ID3 tags, exact durations and seeking.
 *
 * |[
 * gst-launch-1.0 filesrc location=song.aac ! aacparserdemux ! avdec_aac ! autoaudiosink
 * gst-launch-1.0 souphttpsrc location=http://host/song.aac ! \
 *     queue2 temp-template=/tmp/aac-XXXXXX ! aacparserdemux ! avdec_aac ! autoaudiosink
 * GST_PLUGIN_FEATURE_RANK=aacparserdemux:MAX gst-play-1.0 song.aac
 * ]|
 *
 * Pull mode only: behind a network source, queue2 in download mode or
 * playbin's download flag. Seeks: accurate (and plain flushing) ones play
 * from the target sample, key-unit ones from the frame the snap flags ask
 * for, segment seeks end with SEGMENT_DONE, non-flushing ones follow the data
 * already sent.
 */
#include "aacparserdemux.h"

#include <errno.h>
#include <glib/gstdio.h>
#include <gst/audio/audio.h>
#include <gst/pbutils/pbutils.h>
#include <string.h>

#include <algorithm>
#include <deque>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "byte_index.h"
#include "frame_splitter.h"
#include "gapless_clipper.h"
#include "host_callbacks.h"
#include "index_cache.h"
#include "leading_tag.h"
#include "plugin_host.h"
#include "plugin_loader.h"
#include "seek_index.h"
#include "seek_planner.h"
#include "status_names.h"
#include "stream_kind.h"
#include "stream_tags.h"
#include "timeline.h"

GST_DEBUG_CATEGORY_STATIC(debugCategory);
#define GST_CAT_DEFAULT debugCategory

using aacgst::ClipDecision;
using aacgst::GaplessClipper;
using aacgst::SeekMode;
using aacgst::SeekPlan;
using hostkit::AdtsHeader;
using hostkit::FrameSpan;

namespace {

// The plug-in scans files up to this size when it opens them; larger ones
// get an estimate until the element asks for the track duration.
constexpr guint64 kScannedAtOpening = AAC_FULL_SCAN_MAX_BYTES;
// The largest ID3v2 tag body the plug-in loads.
constexpr guint64 kLoadedTagBody = AAC_ID3V2_MAX_BODY_BYTES;

enum {
  kPropNone,
  kPropLibrary,
  kPropFullScan,
  kPropIndexDir,
  kPropGapless,
  kPropEncoderDelay,
  kPropEncoderPadding,
};

GstStaticPadTemplate sinkTemplate = GST_STATIC_PAD_TEMPLATE(
    "sink", GST_PAD_SINK, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("audio/mpeg, mpegversion = (int) { 2, 4 }, "
                    "stream-format = (string) { adts, adif }; application/x-id3"));

GstStaticPadTemplate srcTemplate = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_SOMETIMES,
    GST_STATIC_CAPS("audio/mpeg, mpegversion = (int) { 2, 4 }, stream-format = (string) adts, "
                    "framed = (boolean) true; "
                    "audio/mpeg, mpegversion = (int) 4, stream-format = (string) adif, "
                    "framed = (boolean) false"));

struct SeekRequest {
  gdouble rate;
  GstFormat format;
  GstSeekFlags flags;
  GstSeekType startType;
  gint64 start;
  GstSeekType stopType;
  gint64 stop;
  guint32 seqnum;
};

// A frame waiting for the clipper's decision, stamped already: its time
// depends on the rate in force when it arrived.
struct HeldFrame {
  GstBuffer* buffer;
  AdtsHeader header;
};

}  // namespace

struct _GstAacParserDemux {
  GstElement parent;
  GstPad* sinkpad;
  GstPad* srcpad;  // added by the streaming thread when the stream starts

  // Properties, under the object lock.
  gchar* library;
  gboolean fullScan;
  gchar* indexDir;
  gboolean gapless;
  guint encoderDelay;
  guint encoderPadding;

  // The loaded plug-in and its instance: used by the streaming thread, and
  // by a seek only while it holds the stream lock.
  hostkit::PluginApi api;
  gchar* loadedLibrary;
  AacParser* parser;
  aacgst::HostStream stream;

  gboolean adts;
  guint32 rate;
  guint32 channels;
  guint32 bitRate;
  // The plug-in's duration in microseconds; exact once `exact` is set.
  guint64 durationUs;
  gboolean exact;
  // A scan was interrupted: the instance's duration and index are partial.
  gboolean scanCut;
  // The duration reported to queries, in nanoseconds (or NONE).
  GstClockTime duration;
  // The delay and padding trimmed in this run: both 0 when none is.
  guint32 delay;
  guint32 padding;

  // The plug-in instance exists: made at activation when upstream tells the
  // stream's size then, otherwise by the streaming thread once it can.
  gboolean opened;
  // Upstream is a download in progress (queue2 in download mode): the full
  // scan waits until it is complete rather than for it.
  gboolean bandwidthLimited;
  guint samplesSincePoll;
  gboolean prepared;
  gboolean capsSent;
  guint32 capsKey;  // the header fields of the caps last sent
  gboolean needSegment;
  gboolean discont;
  // The frames pushed since the stream started, kept while what follows
  // may still be starting (see PushStarting).
  std::vector<GstBuffer*> starting;
  gboolean startingOver;
  gboolean atEnd;         // the run has nothing more to push
  gboolean runFromStart;  // the run began with the first frame
  // A non-flushing seek waiting for the streaming thread: the data already
  // sent plays out first. Under the object lock.
  gboolean hasPendingSeek;
  SeekRequest pendingSeek;
  guint32 seqnum;
  guint groupId;
  // What seeks and queries speak of, in stream time (the played timeline:
  // 0 is the first sample after the encoder delay). Under the object lock.
  GstSegment segment;
  // The segment sent downstream, on the frames' own timeline.
  GstSegment outSegment;
  GstTagList* tags;
  // For CONVERT queries, under the object lock: the index once it is exact,
  // and what the estimate goes by otherwise.
  aacgst::ByteIndex byteIndex;
  guint64 tagSize;
  GstClockTime delayNanos;
  guint32 convertBitRate;

  aacgst::Timeline timeline;
  GaplessClipper clipper;
  std::deque<HeldFrame> held;  // frames the clipper holds back, oldest first
};

G_DEFINE_TYPE(GstAacParserDemux, gst_aac_parser_demux, GST_TYPE_ELEMENT)

namespace {

GstAacParserDemux* Self(GstObject* parent) { return GST_AAC_PARSER_DEMUX(parent); }

GstClockTime SamplesToTime(guint64 samples, guint32 rate) {
  return gst_util_uint64_scale(samples, GST_SECOND, rate);
}

// The samples of every frame, for an exact duration and a rate that is not
// 0: the plug-in adds whole microseconds per frame, so its exact duration is
// a frame count times the truncated frame time.
guint64 ExactSamples(const GstAacParserDemux* self) {
  return self->durationUs / aacgst::FrameMicros(self->rate) * hostkit::kSamplesPerRawBlock;
}

void ForgetStarting(GstAacParserDemux* self) {
  for (GstBuffer* b : self->starting) gst_buffer_unref(b);
  self->starting.clear();
  self->startingOver = TRUE;
}

void ClearHeld(GstAacParserDemux* self) {
  for (HeldFrame& f : self->held) gst_buffer_unref(f.buffer);
  self->held.clear();
}

// ---- Opening and closing the plug-in ------------------------------------

bool MetaNumber(GstAacParserDemux* self, uint32_t id, guint32* out) {
  uint32_t type = 0, size = 0;
  const void* value = nullptr;
  if (self->api.getMetaData(self->parser, id, &type, &value, &size) != ST_OK) return false;
  if (type != MDT_INT32 || value == nullptr || size != 4) return false;
  memcpy(out, value, 4);
  return true;
}

void CloseParser(GstAacParserDemux* self) {
  if (self->parser != nullptr) self->api.deleteParser(self->parser);
  self->parser = nullptr;
}

int32_t CreateParser(GstAacParserDemux* self) {
  self->stream.position = 0;
  self->stream.lastFlow = GST_FLOW_OK;
  int32_t status = self->api.createParser(0, aacgst::HostStreamOps(), aacgst::HostMemoryOps(),
                                          aacgst::HostBufferOps(), &self->stream, &self->parser);
  if (status != ST_OK) {
    self->parser = nullptr;
    return status;
  }
  status = self->api.enableTrack(self->parser, 0, 1);
  if (status != ST_OK) CloseParser(self);
  return status;
}

bool LoadLibrary(GstAacParserDemux* self) {
  GST_OBJECT_LOCK(self);
  const bool named = self->library != nullptr;
  gchar* wanted = g_strdup(named ? self->library : aacgst::kDefaultLibrary);
  GST_OBJECT_UNLOCK(self);
  if (self->api.library != nullptr && g_strcmp0(wanted, self->loadedLibrary) == 0) {
    g_free(wanted);
    return true;
  }
  hostkit::UnloadPlugin(self->api);
  g_clear_pointer(&self->loadedLibrary, g_free);
  hostkit::LoadFailure failure;
  std::string failed = wanted;  // what the failure speaks of
  bool loaded = hostkit::LoadPlugin(wanted, self->api, failure);
  if (!loaded && !named) {
    // Not on the library path: the copy installed (or built) beside this
    // element, one folder up from gstreamer-1.0/.
    gchar* beside = aacgst::LibraryBesideElement();
    if (beside != nullptr && hostkit::LoadPlugin(beside, self->api, failure)) {
      g_free(wanted);
      wanted = beside;
      loaded = true;
    } else {
      if (beside != nullptr) failed = beside;
      g_free(beside);
    }
  }
  if (!loaded) {
    GST_ELEMENT_ERROR(self, LIBRARY, INIT, ("Cannot load the AAC parser plug-in %s.", wanted),
                      ("%s", hostkit::DescribeLoadFailure(failure, failed).c_str()));
    g_free(wanted);
    return false;
  }
  GST_INFO_OBJECT(self, "loaded %s: %s", wanted, self->api.versionInfo());
  self->loadedLibrary = wanted;
  return true;
}

// A status code's name for messages.
const char* StatusText(int32_t status) {
  const char* name = hostkit::StatusName(status);
  return name != nullptr ? name : "unknown status";
}

void ReportStatus(GstAacParserDemux* self, const char* what, int32_t status) {
  const char* name = StatusText(status);
  switch (status) {
    case ST_ERROR:
      GST_ELEMENT_ERROR(self, STREAM, WRONG_TYPE, ("This stream is not AAC (ADTS or ADIF)."),
                        ("%s: plug-in status %d (%s)", what, status, name));
      break;
    case ST_NO_MEMORY:
      GST_ELEMENT_ERROR(self, RESOURCE, FAILED, ("Out of memory."),
                        ("%s: plug-in status %d (%s)", what, status, name));
      break;
    case ST_IO_ERROR:
      GST_ELEMENT_ERROR(self, RESOURCE, READ, ("Could not read the stream."),
                        ("%s: plug-in status %d (%s)", what, status, name));
      break;
    default:
      GST_ELEMENT_ERROR(self, STREAM, FAILED, ("The AAC parser plug-in failed."),
                        ("%s: plug-in status %d (%s)", what, status, name));
      break;
  }
}

// Up to `size` bytes of the stream from `offset`, pulled by the element
// itself; empty at the end or on a failure.
std::vector<guint8> PullBytes(GstAacParserDemux* self, guint64 offset, guint size) {
  std::vector<guint8> bytes;
  if (offset >= self->stream.size || size == 0) return bytes;
  size = static_cast<guint>(std::min<guint64>(size, self->stream.size - offset));
  GstBuffer* buffer = nullptr;
  if (gst_pad_pull_range(self->sinkpad, offset, size, &buffer) != GST_FLOW_OK) return bytes;
  bytes.resize(gst_buffer_get_size(buffer));
  gst_buffer_extract(buffer, 0, bytes.data(), bytes.size());
  gst_buffer_unref(buffer);
  return bytes;
}

// The body size of a leading ID3v2 tag (the synchsafe size of its 10-byte
// header), or -1 when the stream does not begin with one the plug-in could
// accept.
gint64 LeadingTagBody(const std::vector<guint8>& header) {
  const guint64 size = hostkit::Id3v2TagSize(header);
  if (size == 0 || !hostkit::Id3v2SizeIsSynchsafe(header)) return -1;
  return static_cast<gint64>(size - 10);
}

// A download in progress serves a read far from what it holds by seeking
// there, and playbin's download buffer drops a seek asked for while one of
// its own is under way: the read then waits for the download to reach it.
// The plug-in's opening of a long file jumps about (the middle and the last
// block for its estimate, the last bytes for trailing tags), so those
// blocks are asked for first, one after the other, and opening needs no
// seek of its own. (Files the plug-in scans at opening are read whole.)
void PrefetchOpening(GstAacParserDemux* self, guint64 tagSize) {
  constexpr guint kBlock = AAC_READ_WINDOW_BYTES;
  const guint64 size = self->stream.size;
  if (!self->bandwidthLimited || size <= kScannedAtOpening || tagSize >= size) return;
  PullBytes(self, tagSize + (size - tagSize) / 2, kBlock);
  PullBytes(self, size - kBlock, kBlock);
}

// Tells, as aacprobe does, what a stream the plug-in refuses is instead:
// from the first bytes after any leading ID3v2 tag, the tag's size and the
// file's (which tell an empty file and one cut off inside its tag).
void ReportRefused(GstAacParserDemux* self, guint64 tagSize) {
  const std::vector<guint8> head = tagSize < self->stream.size
                                       ? PullBytes(self, tagSize, hostkit::kRefusedHeadBytes)
                                       : std::vector<guint8>();
  const std::string kind = hostkit::DescribeUnplayable(head, tagSize, self->stream.size);
  GST_ELEMENT_ERROR(self, STREAM, WRONG_TYPE, ("This stream cannot be played: %s.", kind.c_str()),
                    ("opening the stream: plug-in status %d (%s)", ST_ERROR, StatusText(ST_ERROR)));
}

// A fresh instance in place of one whose duration and index are not to be
// trusted. On failure the error is posted and no instance is left.
bool ReopenParser(GstAacParserDemux* self, const char* what) {
  CloseParser(self);
  int32_t status = CreateParser(self);
  if (status != ST_OK) {
    ReportStatus(self, what, status);
    return false;
  }
  return true;
}

// Reads what the plug-in knows of the stream after creation.
void ReadProperties(GstAacParserDemux* self) {
  uint32_t media = 0, codec = 0, subtype = 0, seekable = 0;
  self->api.getTrackType(self->parser, 0, &media, &codec, &subtype);
  self->api.isSeekable(self->parser, &seekable);
  self->adts = subtype == AAC_SUBTYPE_ADTS && seekable != 0;
  uint32_t value = 0;
  if (self->api.getAudioSampleRate(self->parser, 0, &value) == ST_OK) self->rate = value;
  value = 0;
  if (self->api.getAudioNumChannels(self->parser, 0, &value) == ST_OK) self->channels = value;
  value = 0;
  if (self->api.getBitRate(self->parser, 0, &value) == ST_OK) self->bitRate = value;
  guint64 duration = 0;
  if (self->api.getMovieDuration(self->parser, &duration) == ST_OK) self->durationUs = duration;
  // ADIF's duration follows from its header, and no scan betters it; an
  // ADTS file's is exact once the plug-in holds its whole index (a small
  // file was scanned frame by frame at opening).
  self->exact = !self->adts || hostkit::DurationIsExact(self->api, self->parser);

  guint32 delay = 0, padding = 0;
  if (!MetaNumber(self, MDID_ENCODER_DELAY, &delay)) delay = 0;
  if (!MetaNumber(self, MDID_ENCODER_PADDING, &padding)) padding = 0;
  GST_OBJECT_LOCK(self);
  self->encoderDelay = delay;
  self->encoderPadding = padding;
  GST_OBJECT_UNLOCK(self);
}

std::vector<uint8_t> ExportIndexBlob(GstAacParserDemux* self);
void RefreshByteIndex(GstAacParserDemux* self, const std::vector<uint8_t>& blob);

// The stream's length as upstream tells it, or -1 while it cannot.
gint64 UpstreamSize(GstAacParserDemux* self) {
  gint64 size = -1;
  if (!gst_pad_peer_query_duration(self->sinkpad, GST_FORMAT_BYTES, &size)) return -1;
  return size;
}

bool OpenStream(GstAacParserDemux* self, guint64 size) {
  self->stream.sinkpad = self->sinkpad;
  self->stream.size = size;
  self->stream.bytesPulled = 0;
  self->stream.bytesCopied = 0;
  const gint64 tagBody = LeadingTagBody(PullBytes(self, 0, 10));
  const guint64 tagSize = tagBody < 0 ? 0 : 10 + static_cast<guint64>(tagBody);
  GST_OBJECT_LOCK(self);
  self->tagSize = tagSize;
  GST_OBJECT_UNLOCK(self);
  PrefetchOpening(self, tagSize);
  int32_t status = CreateParser(self);
  if (status == ST_ERROR) {
    ReportRefused(self, tagSize);
    return false;
  }
  if (status != ST_OK) {
    ReportStatus(self, "opening the stream", status);
    return false;
  }
  if (tagBody > static_cast<gint64>(kLoadedTagBody)) {
    GST_ELEMENT_WARNING(self, STREAM, FORMAT,
                        ("The ID3v2 tag is larger than the 3 MiB the AAC parser plug-in reads: "
                         "not all of its frames are read, so some tags (typically the cover) "
                         "are missing."),
                        ("the tag body holds %" G_GINT64_FORMAT " bytes; the plug-in loads at most "
                         "%" G_GUINT64_FORMAT,
                         tagBody, kLoadedTagBody));
  }
  ReadProperties(self);
  if (self->adts && self->exact) RefreshByteIndex(self, ExportIndexBlob(self));
  if (self->adts && self->rate == 0) {
    // No frame to take a sample rate from: nothing could be timed.
    GST_ELEMENT_ERROR(self, STREAM, WRONG_TYPE, ("This stream holds no playable AAC frame."),
                      ("the plug-in opened it but reports a sample rate of 0"));
    return false;
  }
  self->opened = TRUE;
  self->samplesSincePoll = 0;
  self->prepared = FALSE;
  self->scanCut = FALSE;
  self->capsSent = FALSE;
  self->startingOver = FALSE;
  self->needSegment = TRUE;
  self->discont = TRUE;
  self->seqnum = gst_util_seqnum_next();
  self->groupId = gst_util_group_id_next();
  gst_segment_init(&self->segment, GST_FORMAT_TIME);
  GST_INFO_OBJECT(self, "%s, %u Hz, %u channels, %u bit/s, %" G_GUINT64_FORMAT " us%s",
                  self->adts ? "ADTS" : "ADIF", self->rate, self->channels, self->bitRate,
                  self->durationUs, self->exact ? " (exact)" : " (estimate)");
  return true;
}

// Opens from the streaming thread a stream being downloaded, or one whose
// size upstream did not know when the pad activated: a network source
// behind queue2 learns it from its first response, so the first byte is
// waited for, then the size asked again.
bool OpenLater(GstAacParserDemux* self) {
  gint64 size = UpstreamSize(self);
  if (size < 0) {
    GstBuffer* first = nullptr;
    GstFlowReturn flow = gst_pad_pull_range(self->sinkpad, 0, 1, &first);
    if (flow == GST_FLOW_FLUSHING) {
      self->stream.lastFlow = flow;
      return false;
    }
    if (first != nullptr) gst_buffer_unref(first);
    size = UpstreamSize(self);
  }
  if (size < 0) {
    GST_ELEMENT_ERROR(self, STREAM, FAILED, ("Cannot tell the size of the stream."),
                      ("upstream answers no byte duration, even once it has started"));
    return false;
  }
  return OpenStream(self, static_cast<guint64>(size));
}

void CloseStream(GstAacParserDemux* self) {
  if (self->parser != nullptr) {
    GST_INFO_OBJECT(self,
                    "pulled %" G_GUINT64_FORMAT " bytes, %" G_GUINT64_FORMAT
                    " of them copied from upstream's own buffers",
                    self->stream.bytesPulled, self->stream.bytesCopied);
  }
  ClearHeld(self);
  ForgetStarting(self);
  CloseParser(self);
  self->opened = FALSE;
  g_clear_pointer(&self->tags, gst_tag_list_unref);
  self->rate = self->channels = self->bitRate = 0;
  GST_OBJECT_LOCK(self);
  self->byteIndex.Clear();
  self->encoderDelay = self->encoderPadding = 0;  // no stream, no gapless information
  GST_OBJECT_UNLOCK(self);
  self->durationUs = 0;
  self->duration = GST_CLOCK_TIME_NONE;
}

// ---- Duration, the full scan and the index cache --------------------------

// The duration reported downstream: every frame's samples, less the trimmed
// delay and padding.
GstClockTime PlayableDuration(GstAacParserDemux* self) {
  if (self->durationUs == 0) return GST_CLOCK_TIME_NONE;
  if (!self->adts) return self->durationUs * GST_USECOND;
  if (self->rate == 0) return GST_CLOCK_TIME_NONE;
  guint64 trim = guint64{self->delay} + self->padding;
  if (self->exact) {
    guint64 samples = ExactSamples(self);
    return SamplesToTime(samples > trim ? samples - trim : 0, self->rate);
  }
  GstClockTime t = self->durationUs * GST_USECOND;
  GstClockTime cut = SamplesToTime(trim, self->rate);
  return t > cut ? t - cut : 0;
}

// Queries come from other threads: what they read is set under the lock.
void UpdateDuration(GstAacParserDemux* self) {
  GstClockTime duration = PlayableDuration(self);
  GST_OBJECT_LOCK(self);
  self->duration = duration;
  self->segment.duration = duration;
  self->delayNanos = aacgst::SamplesToNanos(self->delay, self->rate);
  self->convertBitRate = self->bitRate;
  GST_OBJECT_UNLOCK(self);
}

// The cache file of this stream, or null when the stream is not a local
// file (nothing would tell that it changed).
gchar* IndexPath(GstAacParserDemux* self, gint64* mtime) {
  GST_OBJECT_LOCK(self);
  gchar* dir = g_strdup(self->indexDir);
  GST_OBJECT_UNLOCK(self);
  if (dir == nullptr || *dir == '\0') {
    g_free(dir);
    return nullptr;
  }
  gchar* path = nullptr;
  GstQuery* query = gst_query_new_uri();
  gchar* uri = nullptr;
  if (gst_pad_peer_query(self->sinkpad, query)) gst_query_parse_uri(query, &uri);
  gst_query_unref(query);
  gchar* filename = uri != nullptr ? g_filename_from_uri(uri, nullptr, nullptr) : nullptr;
  GStatBuf st;
  if (filename != nullptr && g_stat(filename, &st) == 0) {
    *mtime = static_cast<gint64>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    path = g_build_filename(dir, aacgst::IndexCacheName(uri).c_str(), nullptr);
  }
  g_free(filename);
  g_free(uri);
  g_free(dir);
  return path;
}

bool ImportIndex(GstAacParserDemux* self, const gchar* path, gint64 mtime) {
  gchar* contents = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(path, &contents, &length, nullptr)) return false;
  std::span<const uint8_t> blob = aacgst::IndexCacheBlob(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(contents), length),
      self->stream.size, mtime);
  const bool matches = !blob.empty() && blob.size() <= G_MAXUINT32;
  int32_t status = ST_BAD_PARAMETER;
  if (matches) {
    status = self->api.importIndex(self->parser, blob.data(), static_cast<uint32_t>(blob.size()));
  }
  g_free(contents);
  if (status == ST_OK) {
    GST_INFO_OBJECT(self, "index imported from %s", path);
    return true;
  }
  GST_INFO_OBJECT(self, "index in %s ignored (%s)", path,
                  matches ? StatusText(status) : "made for another file");
  // A refused import may already have taken the blob's duration: start
  // again from a fresh instance rather than trust it.
  if (matches) ReopenParser(self, "reopening after a refused index");
  return false;
}

// The plug-in's index blob; empty while it has none.
std::vector<uint8_t> ExportIndexBlob(GstAacParserDemux* self) {
  std::vector<uint8_t> blob;
  if (hostkit::ExportIndex(self->api, self->parser, blob) != ST_OK) blob.clear();
  return blob;
}

void StoreIndex(GstAacParserDemux* self, const gchar* path, gint64 mtime,
                const std::vector<uint8_t>& blob) {
  if (blob.empty()) return;
  const std::vector<uint8_t> file = aacgst::EncodeIndexCache(self->stream.size, mtime, blob);
  GError* error = nullptr;
  gchar* dir = g_path_get_dirname(path);
  if (g_mkdir_with_parents(dir, 0755) != 0 ||
      !g_file_set_contents(path, reinterpret_cast<const gchar*>(file.data()),
                           static_cast<gssize>(file.size()), &error)) {
    GST_ELEMENT_WARNING(self, RESOURCE, OPEN_WRITE, ("Cannot store the seek index."),
                        ("%s: %s", path, error != nullptr ? error->message : g_strerror(errno)));
  }
  g_free(dir);
  g_clear_error(&error);
}

// Takes the exact index (the plug-in's exported blob) in for CONVERT queries.
void RefreshByteIndex(GstAacParserDemux* self, const std::vector<uint8_t>& blob) {
  const guint64 frames = ExactSamples(self) / hostkit::kSamplesPerRawBlock;
  GST_OBJECT_LOCK(self);
  if (!self->byteIndex.Parse(blob, self->rate, frames, self->stream.size)) {
    GST_DEBUG_OBJECT(self, "no index to convert with");
  }
  GST_OBJECT_UNLOCK(self);
}

// Makes the duration exact and the index complete: from the cache when it
// holds this file's index, else by the plug-in's full scan when `scan` is
// set. False only on an error or a flush.
bool MakeExact(GstAacParserDemux* self, bool scan) {
  if (self->exact || !self->adts) return true;
  if (self->scanCut) {
    // The last scan was cut short by a flush, and the plug-in took what it
    // had read for the whole file: start from a fresh instance.
    if (!ReopenParser(self, "reopening after an interrupted scan")) return false;
    self->scanCut = FALSE;
  }
  gint64 mtime = 0;
  g_autofree gchar* cache = IndexPath(self, &mtime);
  bool imported = cache != nullptr && ImportIndex(self, cache, mtime);
  if (self->parser == nullptr) return false;
  if (!imported && !scan) return true;
  guint64 duration = 0;
  int32_t status = imported ? self->api.getMovieDuration(self->parser, &duration)
                            : self->api.getTrackDuration(self->parser, 0, &duration);
  if (self->stream.lastFlow != GST_FLOW_OK) {
    // A pull failed during the scan (a flush for a seek or a state change):
    // its result covers only part of the file.
    self->scanCut = TRUE;
    if (self->stream.lastFlow != GST_FLOW_FLUSHING) {
      ReportStatus(self, "scanning the stream", ST_IO_ERROR);
    }
    return false;
  }
  if (status != ST_OK) {
    ReportStatus(self, "scanning the stream", status);
    return false;
  }
  // One export serves the cache and the CONVERT index.
  const std::vector<uint8_t> blob = ExportIndexBlob(self);
  if (!imported && cache != nullptr) StoreIndex(self, cache, mtime, blob);
  self->durationUs = duration;
  self->exact = TRUE;
  uint32_t value = 0;
  if (self->api.getBitRate(self->parser, 0, &value) == ST_OK) self->bitRate = value;
  RefreshByteIndex(self, blob);
  return true;
}

// Whether upstream holds the whole stream: always, unless it is a download
// in progress.
bool DownloadComplete(GstAacParserDemux* self) {
  if (!self->bandwidthLimited) return true;
  GstQuery* query = gst_query_new_buffering(GST_FORMAT_BYTES);
  bool complete = false;
  if (gst_pad_peer_query(self->sinkpad, query)) {
    for (guint i = 0; i < gst_query_get_n_buffering_ranges(query) && !complete; ++i) {
      gint64 start = -1, stop = -1;
      complete = gst_query_parse_nth_buffering_range(query, i, &start, &stop) && start <= 0 &&
                 stop >= static_cast<gint64>(self->stream.size);
    }
  }
  gst_query_unref(query);
  return complete;
}

// Makes the duration exact as MakeExact does, and says so when it changes.
bool BecomeExact(GstAacParserDemux* self, bool scan) {
  const bool wasExact = self->exact;
  if (!MakeExact(self, scan)) return false;
  if (!wasExact && self->exact) {
    UpdateDuration(self);
    GST_INFO_OBJECT(self, "the duration is exact now: %" GST_TIME_FORMAT,
                    GST_TIME_ARGS(self->duration));
    gst_element_post_message(GST_ELEMENT(self), gst_message_new_duration_changed(GST_OBJECT(self)));
  }
  return true;
}

// During a download, scans as soon as it is complete (looked at every so
// many samples: the query costs little, but not nothing).
bool ScanWhenDownloaded(GstAacParserDemux* self, bool now) {
  constexpr guint kSamplesPerPoll = 64;
  if (self->exact || !self->bandwidthLimited) return true;
  if (!now && ++self->samplesSincePoll < kSamplesPerPoll) return true;
  self->samplesSincePoll = 0;
  GST_OBJECT_LOCK(self);
  const gboolean fullScan = self->fullScan;
  GST_OBJECT_UNLOCK(self);
  return !fullScan || !DownloadComplete(self) || BecomeExact(self, true);
}

// ---- Gapless set-up --------------------------------------------------------

void SetUpTrimming(GstAacParserDemux* self) {
  GST_OBJECT_LOCK(self);
  gboolean wanted = self->gapless;
  guint32 delay = self->encoderDelay;
  guint32 padding = self->encoderPadding;
  GST_OBJECT_UNLOCK(self);
  self->delay = self->padding = 0;
  if (!wanted || !self->adts || (delay == 0 && padding == 0)) return;
  if (self->exact && self->rate != 0) {
    guint64 samples = ExactSamples(self);
    if (guint64{delay} + padding >= samples) {
      GST_ELEMENT_WARNING(
          self, STREAM, FORMAT, ("Ignoring the gapless information."),
          ("encoder delay %u + padding %u exceed the %" G_GUINT64_FORMAT " samples of the stream",
           delay, padding, samples));
      return;
    }
  }
  if (!GaplessClipper::PaddingFits(padding)) {
    GST_ELEMENT_WARNING(self, STREAM, FORMAT, ("Ignoring the gapless information."),
                        ("encoder padding %u is longer than %u frames", padding,
                         static_cast<unsigned>(GaplessClipper::kMaxHeldFrames)));
    return;
  }
  self->delay = delay;
  self->padding = padding;
}

// ---- Caps, tags and the sticky events --------------------------------------

// The channel count of an ADTS channel_configuration; 0 leaves it to a
// program configuration, which the plug-in has read.
guint32 ChannelsOf(const AdtsHeader& header, guint32 fallback) {
  if (header.channelConfig == 0) return fallback;
  return header.channelConfig == 7 ? 8 : header.channelConfig;
}

guint32 CapsKey(const AdtsHeader& h) {
  return (h.MpegVersion() << 24) | (h.ObjectType() << 16) | (h.samplingIndex << 8) |
         h.channelConfig;
}

// Caps for `header`'s frames, or from what the plug-in reports when there is
// no frame to take them from.
GstCaps* MakeCaps(GstAacParserDemux* self, const AdtsHeader* header) {
  GstCaps* caps;
  guint32 rate = self->rate;
  guint32 channels = self->channels;
  if (!self->adts) {
    // Never mpegversion 2 for ADIF: a decoder that accepts it aborts.
    caps = gst_caps_new_simple("audio/mpeg", "mpegversion", G_TYPE_INT, 4, "stream-format",
                               G_TYPE_STRING, "adif", "framed", G_TYPE_BOOLEAN, FALSE, nullptr);
  } else {
    caps = gst_caps_new_simple("audio/mpeg", "mpegversion", G_TYPE_INT,
                               header != nullptr ? static_cast<int>(header->MpegVersion()) : 4,
                               "stream-format", G_TYPE_STRING, "adts", "framed", G_TYPE_BOOLEAN,
                               TRUE, nullptr);
    if (header != nullptr) {
      // The AudioSpecificConfig this header stands for: object type,
      // sampling frequency index, channel configuration.
      guint8 config[2] = {
          static_cast<guint8>((header->ObjectType() << 3) | (header->samplingIndex >> 1)),
          static_cast<guint8>(((header->samplingIndex & 1) << 7) | (header->channelConfig << 3))};
      gst_codec_utils_aac_caps_set_level_and_profile(caps, config, sizeof config);
      if (header->SampleRate() != 0) rate = header->SampleRate();
      channels = ChannelsOf(*header, channels);
    }
  }
  if (rate != 0) gst_caps_set_simple(caps, "rate", G_TYPE_INT, rate, nullptr);
  if (channels != 0) gst_caps_set_simple(caps, "channels", G_TYPE_INT, channels, nullptr);
  return caps;
}

void PushSegmentIfNeeded(GstAacParserDemux* self) {
  if (!self->needSegment) return;
  GstEvent* event = gst_event_new_segment(&self->outSegment);
  gst_event_set_seqnum(event, self->seqnum);
  gst_pad_push_event(self->srcpad, event);
  self->needSegment = FALSE;
}

// Caps, segment and tags before the first buffer of the stream, new caps
// when a frame's format differs from the last one's, and a new segment
// after a seek. `header` is the next frame's, or null when no frame follows.
void SendHeaders(GstAacParserDemux* self, const AdtsHeader* header) {
  if (self->capsSent) {
    if (header != nullptr && CapsKey(*header) != self->capsKey) {
      GstCaps* caps = MakeCaps(self, header);
      GST_INFO_OBJECT(self, "the stream changes format: %" GST_PTR_FORMAT, caps);
      gst_pad_push_event(self->srcpad, gst_event_new_caps(caps));
      gst_caps_unref(caps);
      self->capsKey = CapsKey(*header);
    }
    PushSegmentIfNeeded(self);
    return;
  }
  GstCaps* caps = MakeCaps(self, header);
  gst_pad_push_event(self->srcpad, gst_event_new_caps(caps));
  if (header != nullptr) self->capsKey = CapsKey(*header);
  PushSegmentIfNeeded(self);
  self->tags = aacgst::MakeStreamTags(self->api, self->parser, self->adts, self->bitRate, caps);
  gst_caps_unref(caps);
  // Downstream only: the sink posts them, and a message of our own would
  // show them twice.
  gst_pad_push_event(self->srcpad, gst_event_new_tag(gst_tag_list_ref(self->tags)));
  self->capsSent = TRUE;
}

gboolean SrcEvent(GstPad* pad, GstObject* parent, GstEvent* event);
gboolean SrcQuery(GstPad* pad, GstObject* parent, GstQuery* query);

// The source pad is added when the stream starts, by the streaming thread:
// an autoplugger links and starts what follows in its pad-added handler
// (here, before the first data). Through an always pad the task could push
// while the element behind it was still being brought up, get FLUSHING and
// stop for good.
void AddSourcePad(GstAacParserDemux* self) {
  if (self->srcpad != nullptr) return;
  GstPad* pad = gst_pad_new_from_static_template(&srcTemplate, "src");
  gst_pad_set_event_function(pad, SrcEvent);
  gst_pad_set_query_function(pad, SrcQuery);
  gst_pad_use_fixed_caps(pad);
  gst_pad_set_active(pad, TRUE);
  self->srcpad = pad;
  gst_element_add_pad(GST_ELEMENT(self), pad);
  gst_element_no_more_pads(GST_ELEMENT(self));
}

void RemoveSourcePad(GstAacParserDemux* self) {
  if (self->srcpad == nullptr) return;
  GstPad* pad = self->srcpad;
  self->srcpad = nullptr;
  gst_pad_set_active(pad, FALSE);
  gst_element_remove_pad(GST_ELEMENT(self), pad);
}

void SendStreamStart(GstAacParserDemux* self) {
  gchar* id = gst_pad_create_stream_id(self->srcpad, GST_ELEMENT(self), nullptr);
  GstEvent* event = gst_event_new_stream_start(id);
  gst_event_set_group_id(event, self->groupId);
  gst_pad_push_event(self->srcpad, event);
  g_free(id);
}

// ---- Where playback starts -------------------------------------------------

aacgst::SeekStream SeekStreamOf(GstAacParserDemux* self) {
  aacgst::SeekStream s;
  s.rate = self->rate;
  s.delay = self->delay;
  s.exactIndex = self->exact;
  if (self->exact) {
    guint64 samples = ExactSamples(self), trim = guint64{self->delay} + self->padding;
    s.playable = samples > trim ? samples - trim : 0;
  }
  return s;
}

// Starts a run of delivery as `plan` says, the plug-in resuming at raw
// sample `landing`. `streamTime` is the stream time of the first played
// sample; raw sample `keepUntil` is where a seek's stop ends the run.
void StartRun(GstAacParserDemux* self, const SeekPlan& plan, guint64 landing,
              GstClockTime streamTime, guint64 keepUntil) {
  ClearHeld(self);
  // Only the stream's very start may meet a downstream not yet started.
  if (self->prepared) ForgetStarting(self);
  self->clipper.Start(self->delay, self->padding, plan.pushFrom, landing, keepUntil);
  // Times count from the first sample, whatever the landing, so that a
  // frame has the same timestamp however it is reached. (After a seek in a
  // stream whose rate changes midway they follow the plug-in's rate, as its
  // frame times do.)
  self->timeline.Reset(0, 0, self->rate);

  aacgst::SeekStream stream = SeekStreamOf(self);
  guint64 end = stream.playable != 0 ? guint64{self->delay} + stream.playable : UINT64_MAX;
  guint64 stop = std::min(keepUntil, end);
  GST_OBJECT_LOCK(self);
  GstSegment out = self->segment;
  GST_OBJECT_UNLOCK(self);
  // Decoders cut the samples before the start from the frame holding it,
  // rounding down, and drop a lead-in frame only when it ends at or before
  // the start: rounded up, the start cuts exactly the samples before the
  // first played one. When that sample begins the first frame pushed, the
  // start is the frame's own timestamp.
  out.start = plan.pushFrom == plan.keepFrom ? self->timeline.TimeOf(plan.keepFrom)
                                             : self->timeline.TimeOfCeil(plan.keepFrom);
  out.stop = stop == UINT64_MAX ? GST_CLOCK_TIME_NONE : self->timeline.TimeOfCeil(stop);
  out.time = streamTime;
  out.position = out.start;
  self->outSegment = out;
  self->needSegment = TRUE;
  self->discont = TRUE;
  self->atEnd = plan.pastEnd;
  self->runFromStart = landing == 0;
  GST_DEBUG_OBJECT(self,
                   "run from raw sample %" G_GUINT64_FORMAT ": pushing from %" G_GUINT64_FORMAT
                   ", playing from %" G_GUINT64_FORMAT " (stream time %" GST_TIME_FORMAT ")",
                   landing, plan.pushFrom, plan.keepFrom, GST_TIME_ARGS(streamTime));
}

// Work for the first pass of the loop: made here rather than at activation
// so that the state change does not wait for a scan.
bool Prepare(GstAacParserDemux* self) {
  GST_OBJECT_LOCK(self);
  gboolean fullScan = self->fullScan;
  GST_OBJECT_UNLOCK(self);
  // Without the full scan a cached index still makes everything exact. A
  // download in progress is not waited for: playback starts on the
  // estimate, and the scan comes once the download is complete.
  if (!MakeExact(self, fullScan && DownloadComplete(self))) return false;
  SetUpTrimming(self);
  UpdateDuration(self);
  GST_OBJECT_LOCK(self);
  gst_segment_init(&self->segment, GST_FORMAT_TIME);
  self->segment.duration = self->duration;
  GST_OBJECT_UNLOCK(self);
  // The plug-in stands at the first frame: its position is known exactly,
  // index or not.
  aacgst::SeekStream stream = SeekStreamOf(self);
  stream.exactIndex = true;
  StartRun(self, aacgst::PlanSeek(stream, 0, SeekMode::kAccurate), 0, 0, UINT64_MAX);
  AddSourcePad(self);
  SendStreamStart(self);
  self->prepared = TRUE;
  return true;
}

// ---- Pushing ---------------------------------------------------------------

// Stamps a frame as it arrives, on the timeline at its own rate, and gives
// it to the clipper.
void AddFrame(GstAacParserDemux* self, GstBuffer* frame, const FrameSpan& span) {
  const guint64 begin = self->clipper.NextSample();
  if (self->timeline.Follow(begin, span.header.SampleRate())) {
    GST_INFO_OBJECT(self, "the sample rate changes to %u Hz at raw sample %" G_GUINT64_FORMAT,
                    span.header.SampleRate(), begin);
  }
  const GstClockTime pts = self->timeline.TimeOf(begin);
  GST_BUFFER_PTS(frame) = pts;
  GST_BUFFER_DTS(frame) = pts;
  GST_BUFFER_DURATION(frame) = self->timeline.TimeOf(begin + span.samples) - pts;
  self->held.push_back(HeldFrame{frame, span.header});
  self->clipper.Add(span.samples);
}

// Pushes a frame. The first ones of a stream may find what follows not yet
// started although nothing flushed this element: playbin3 (GStreamer 1.22)
// lets its source bin stream while decodebin3 is still in READY, and the
// source bin's multiqueue then answers FLUSHING to everything until it is
// flushed. So while the first frames go out, a FLUSHING that no flush or
// stop of this element explains flushes downstream (which clears the
// multiqueue, and with it what it held), and the frames are pushed again
// from the first, for a while.
GstFlowReturn PushStarting(GstAacParserDemux* self, GstBuffer* frame) {
  constexpr size_t kStartingFrames = 64;
  constexpr int kTries = 200;
  constexpr gulong kPauseMicros = 5000;
  if (self->startingOver) return gst_pad_push(self->srcpad, frame);
  self->starting.push_back(gst_buffer_ref(frame));
  GstFlowReturn flow = gst_pad_push(self->srcpad, frame);
  for (int i = 0; i < kTries && flow == GST_FLOW_FLUSHING; ++i) {
    if (GST_PAD_IS_FLUSHING(self->srcpad) || GST_PAD_IS_FLUSHING(self->sinkpad)) break;
    GST_INFO_OBJECT(self, "what follows has not started yet: flushing it, then again");
    gst_pad_push_event(self->srcpad, gst_event_new_flush_start());
    gst_pad_push_event(self->srcpad, gst_event_new_flush_stop(TRUE));
    g_usleep(kPauseMicros);
    self->needSegment = TRUE;
    PushSegmentIfNeeded(self);
    flow = GST_FLOW_OK;
    for (size_t k = 0; k < self->starting.size() && flow == GST_FLOW_OK; ++k) {
      flow = gst_pad_push(self->srcpad, gst_buffer_ref(self->starting[k]));
    }
  }
  if (flow != GST_FLOW_OK || self->starting.size() >= kStartingFrames) ForgetStarting(self);
  return flow;
}

GstFlowReturn PushFrame(GstAacParserDemux* self, const HeldFrame& f, const ClipDecision& d) {
  GstBuffer* frame = f.buffer;
  if (d.action != ClipDecision::Action::kPush) {
    gst_buffer_unref(frame);
    return GST_FLOW_OK;
  }
  SendHeaders(self, &f.header);
  if (d.clipEnd != 0) {
    gst_buffer_add_audio_clipping_meta(frame, GST_FORMAT_DEFAULT, 0, d.clipEnd);
  }
  if (self->discont) {
    GST_BUFFER_FLAG_SET(frame, GST_BUFFER_FLAG_DISCONT);
    self->discont = FALSE;
  }
  // The position is where the frame's played samples end, in stream time.
  const guint32 rate = f.header.SampleRate() != 0 ? f.header.SampleRate() : self->rate;
  const guint32 samples = f.header.Samples();
  const GstClockTime keptEnd =
      GST_BUFFER_PTS(frame) + aacgst::SamplesToNanos(samples - std::min(samples, d.clipEnd), rate);
  if (keptEnd > self->outSegment.start) {
    GstClockTime position = self->outSegment.time + (keptEnd - self->outSegment.start);
    GST_OBJECT_LOCK(self);
    if (GST_CLOCK_TIME_IS_VALID(self->segment.stop)) {
      position = std::min<GstClockTime>(position, self->segment.stop);
    }
    self->segment.position = std::max<GstClockTime>(self->segment.position, position);
    GST_OBJECT_UNLOCK(self);
  }
  return PushStarting(self, frame);
}

GstFlowReturn PushReady(GstAacParserDemux* self) {
  GstFlowReturn flow = GST_FLOW_OK;
  while (flow == GST_FLOW_OK && self->clipper.Ready()) {
    ClipDecision d = self->clipper.Pop();
    HeldFrame f = self->held.front();
    self->held.pop_front();
    flow = PushFrame(self, f, d);
  }
  return flow;
}

GstFlowReturn HandleAdtsSample(GstAacParserDemux* self, GstBuffer* sample) {
  GstMapInfo map;
  if (!gst_buffer_map(sample, &map, GST_MAP_READ)) {
    gst_buffer_unref(sample);
    return GST_FLOW_ERROR;
  }
  FrameSpan spans[hostkit::kMaxFramesPerSample];
  size_t rest = 0;
  size_t count =
      hostkit::SplitAdtsFrames(std::span<const uint8_t>(map.data, map.size), spans, &rest);
  if (rest != map.size) {
    GST_WARNING_OBJECT(self, "%" G_GSIZE_FORMAT " bytes of a sample are no ADTS frame",
                       map.size - rest);
  }
  gst_buffer_unmap(sample, &map);

  // The sample holds the frames of the last window read, back to back from
  // its start. (Bytes the plug-in passed over inside a window, which only a
  // damaged stream or a proportional seek's landing have, are not seen.)
  const guint64 windowStart = self->stream.windowStart;
  GstFlowReturn flow = GST_FLOW_OK;
  for (size_t i = 0; i < count && flow == GST_FLOW_OK; ++i) {
    // A sub-buffer shares the sample's memory: the frame is not copied.
    GstBuffer* frame =
        gst_buffer_copy_region(sample, GST_BUFFER_COPY_MEMORY, spans[i].offset, spans[i].size);
    GST_BUFFER_OFFSET(frame) = windowStart + spans[i].offset;
    GST_BUFFER_OFFSET_END(frame) = windowStart + spans[i].offset + spans[i].size;
    AddFrame(self, frame, spans[i]);
    flow = PushReady(self);
    if (flow == GST_FLOW_OK && self->clipper.StopReached()) {
      // Everything up to the stop can be decided: the rest of the run is
      // not wanted.
      self->clipper.Finish();
      flow = PushReady(self);
      if (flow == GST_FLOW_OK) flow = GST_FLOW_EOS;
    }
  }
  gst_buffer_unref(sample);
  return flow;
}

GstFlowReturn HandleAdifChunk(GstAacParserDemux* self, GstBuffer* chunk, guint64 timestamp,
                              guint64 duration) {
  SendHeaders(self, nullptr);
  GST_BUFFER_PTS(chunk) =
      timestamp == AAC_NO_TIMESTAMP ? GST_CLOCK_TIME_NONE : timestamp * GST_USECOND;
  GST_BUFFER_DURATION(chunk) = self->bitRate != 0 ? duration * GST_USECOND : GST_CLOCK_TIME_NONE;
  if (self->discont) {
    GST_BUFFER_FLAG_SET(chunk, GST_BUFFER_FLAG_DISCONT);
    self->discont = FALSE;
  }
  return gst_pad_push(self->srcpad, chunk);
}

// The plug-in counts every frame at its first rate; when the rate changes
// midway, the length is the time the delivered samples took, known once a
// run from the first frame reaches the end.
void FollowDeliveredLength(GstAacParserDemux* self) {
  const guint64 end = self->clipper.NextSample();
  const guint64 played = end > guint64{self->padding} ? end - self->padding : 0;
  const GstClockTime first = self->outSegment.start;  // the first played sample's time
  const GstClockTime last = self->timeline.TimeOf(played);
  const GstClockTime duration = last > first ? last - first : 0;
  GST_OBJECT_LOCK(self);
  const bool changed = duration != self->duration;
  self->duration = self->segment.duration = duration;
  GST_OBJECT_UNLOCK(self);
  if (changed) {
    GST_INFO_OBJECT(self, "the samples delivered last %" GST_TIME_FORMAT, GST_TIME_ARGS(duration));
    gst_element_post_message(GST_ELEMENT(self), gst_message_new_duration_changed(GST_OBJECT(self)));
  }
}

// The end of the data: the held frames get their end trim.
GstFlowReturn Finish(GstAacParserDemux* self) {
  if (!ScanWhenDownloaded(self, true)) return GST_FLOW_ERROR;
  if (!self->clipper.Finish()) {
    GST_ELEMENT_WARNING(
        self, STREAM, FORMAT, ("Ignoring the gapless padding."),
        ("encoder delay %u + padding %u exceed the %" G_GUINT64_FORMAT " samples of the stream",
         self->delay, self->padding, self->clipper.NextSample()));
  }
  if (self->runFromStart && self->timeline.RateChanged()) FollowDeliveredLength(self);
  GstFlowReturn flow = PushReady(self);
  SendHeaders(self, nullptr);
  return flow == GST_FLOW_OK ? GST_FLOW_EOS : flow;
}

// Pauses the task unless a seek is waiting for it; the seek handler sets
// one under the same lock before it starts the task, so none is lost.
void PauseUnlessSeekPending(GstAacParserDemux* self) {
  GST_OBJECT_LOCK(self);
  if (!self->hasPendingSeek) gst_pad_pause_task(self->sinkpad);
  GST_OBJECT_UNLOCK(self);
}

// The run reached its stop or the end of the data, or downstream wants no
// more: a segment seek ends with SEGMENT_DONE, anything else with EOS.
void EndRun(GstAacParserDemux* self) {
  GST_OBJECT_LOCK(self);
  const bool pending = self->hasPendingSeek;
  const bool segmentSeek = (self->segment.flags & GST_SEGMENT_FLAG_SEGMENT) != 0;
  const GstClockTime position =
      GST_CLOCK_TIME_IS_VALID(self->segment.stop) ? self->segment.stop : self->duration;
  GST_OBJECT_UNLOCK(self);
  if (pending) return;  // the next pass plays on
  if (segmentSeek) {
    GST_DEBUG_OBJECT(self, "segment done at %" GST_TIME_FORMAT, GST_TIME_ARGS(position));
    GstMessage* message = gst_message_new_segment_done(GST_OBJECT(self), GST_FORMAT_TIME,
                                                       static_cast<gint64>(position));
    gst_message_set_seqnum(message, self->seqnum);
    gst_element_post_message(GST_ELEMENT(self), message);
    GstEvent* event = gst_event_new_segment_done(GST_FORMAT_TIME, static_cast<gint64>(position));
    gst_event_set_seqnum(event, self->seqnum);
    gst_pad_push_event(self->srcpad, event);
  } else {
    GstEvent* eos = gst_event_new_eos();
    gst_event_set_seqnum(eos, self->seqnum);
    gst_pad_push_event(self->srcpad, eos);
  }
  PauseUnlessSeekPending(self);
}

// Stops the task for `flow`; `posted` when the error is on the bus already.
void PauseTask(GstAacParserDemux* self, GstFlowReturn flow, bool posted = false) {
  GST_DEBUG_OBJECT(self, "pausing: %s", gst_flow_get_name(flow));
  if (flow == GST_FLOW_EOS) {
    EndRun(self);
    return;
  }
  gst_pad_pause_task(self->sinkpad);
  if (flow == GST_FLOW_FLUSHING) return;
  if (flow == GST_FLOW_NOT_LINKED || flow < GST_FLOW_EOS) {
    if (!posted) GST_ELEMENT_FLOW_ERROR(self, flow);
    if (self->srcpad != nullptr) {
      GstEvent* eos = gst_event_new_eos();
      gst_event_set_seqnum(eos, self->seqnum);
      gst_pad_push_event(self->srcpad, eos);
    }
  }
}

bool ApplySeek(GstAacParserDemux* self, const SeekRequest& r);

bool TakePendingSeek(GstAacParserDemux* self, SeekRequest* r) {
  GST_OBJECT_LOCK(self);
  const bool pending = self->hasPendingSeek;
  if (pending) *r = self->pendingSeek;
  self->hasPendingSeek = FALSE;
  GST_OBJECT_UNLOCK(self);
  return pending;
}

void Loop(GstPad* pad) {
  GstAacParserDemux* self = GST_AAC_PARSER_DEMUX(GST_PAD_PARENT(pad));
  if (!self->opened && !OpenLater(self)) {
    PauseTask(self, self->stream.lastFlow == GST_FLOW_FLUSHING ? GST_FLOW_FLUSHING : GST_FLOW_ERROR,
              true);
    return;
  }
  if (!self->prepared && !Prepare(self)) {
    PauseTask(self,
              self->stream.lastFlow == GST_FLOW_FLUSHING ? GST_FLOW_FLUSHING : GST_FLOW_ERROR);
    return;
  }
  SeekRequest seek;
  if (TakePendingSeek(self, &seek) && !ApplySeek(self, seek)) {
    PauseTask(self,
              self->stream.lastFlow == GST_FLOW_FLUSHING ? GST_FLOW_FLUSHING : GST_FLOW_ERROR);
    return;
  }
  if (self->atEnd) {
    // A seek to the end or past it: nothing to read.
    PauseTask(self, Finish(self));
    return;
  }
  uint32_t track = 0, size = 0, flags = 0;
  uint8_t* data = nullptr;
  void* privateValue = nullptr;
  uint64_t timestamp = 0, duration = 0;
  self->stream.lastFlow = GST_FLOW_OK;
  int32_t status = self->api.getFileNextSample(self->parser, &track, &data, &privateValue, &size,
                                               &timestamp, &duration, &flags);
  GstFlowReturn flow;
  if (status == ST_OK) {
    GstBuffer* sample = aacgst::TakeSampleBuffer(privateValue, size);
    flow = self->adts ? HandleAdtsSample(self, sample)
                      : HandleAdifChunk(self, sample, timestamp, duration);
    if (flow == GST_FLOW_OK && !ScanWhenDownloaded(self, false)) flow = GST_FLOW_ERROR;
  } else if (status == ST_END_OF_STREAM) {
    flow = Finish(self);
  } else if (self->stream.lastFlow != GST_FLOW_OK) {
    flow = self->stream.lastFlow;  // flushing for a seek, or an upstream error
  } else {
    ReportStatus(self, "reading a sample", status);
    PauseTask(self, GST_FLOW_ERROR, true);
    return;
  }
  if (flow != GST_FLOW_OK) PauseTask(self, flow);
}

// ---- Seeking ---------------------------------------------------------------

SeekMode ModeOf(GstSeekFlags flags) {
  // Every frame is a key unit, and an accurate seek costs no more than a
  // plain one: only KEY_UNIT without ACCURATE snaps to a frame.
  if (!(flags & GST_SEEK_FLAG_KEY_UNIT) || (flags & GST_SEEK_FLAG_ACCURATE)) {
    return SeekMode::kAccurate;
  }
  const bool before = (flags & GST_SEEK_FLAG_SNAP_BEFORE) != 0;
  const bool after = (flags & GST_SEEK_FLAG_SNAP_AFTER) != 0;
  if (before && after) return SeekMode::kSnapNearest;
  return after ? SeekMode::kSnapAfter : SeekMode::kSnapBefore;
}

// Sends the plug-in where `segment` (already moved by the seek) starts and
// starts a run there. False when the plug-in refuses.
bool SeekTo(GstAacParserDemux* self, GstSegment* segment, GstSeekFlags flags) {
  const SeekMode mode = ModeOf(flags);
  const guint64 target = aacgst::NanosToSamples(segment->start, self->rate);
  const SeekPlan plan = aacgst::PlanSeek(SeekStreamOf(self), target, mode);
  uint64_t micros = plan.pluginMicros;
  int32_t status = self->api.seek(self->parser, 0, &micros);
  if (status != ST_OK) {
    GST_WARNING_OBJECT(self, "plug-in seek failed: %s", StatusText(status));
    return false;
  }
  // With an index the plug-in reports the time of the frame it goes to.
  const guint64 landing =
      self->exact ? micros / aacgst::FrameMicros(self->rate) * hostkit::kSamplesPerRawBlock
                  : plan.landing;
  GstClockTime streamTime = mode == SeekMode::kAccurate
                                ? segment->start
                                : aacgst::SamplesToNanos(plan.played, self->rate);
  if (GST_CLOCK_TIME_IS_VALID(segment->stop)) streamTime = std::min(streamTime, segment->stop);
  segment->start = segment->time = segment->position = streamTime;
  const guint64 keepUntil = GST_CLOCK_TIME_IS_VALID(segment->stop)
                                ? self->delay + aacgst::NanosToSamples(segment->stop, self->rate)
                                : UINT64_MAX;
  GST_OBJECT_LOCK(self);
  self->segment = *segment;
  GST_OBJECT_UNLOCK(self);
  StartRun(self, plan, landing, streamTime, keepUntil);
  return true;
}

SeekRequest ParseSeek(GstEvent* event) {
  SeekRequest r;
  gst_event_parse_seek(event, &r.rate, &r.format, &r.flags, &r.startType, &r.start, &r.stopType,
                       &r.stop);
  r.seqnum = gst_event_get_seqnum(event);
  return r;
}

// A seek position as gst_segment_do_seek reads it, or -1 when it has none.
gint64 SeekPosition(GstSeekType type, gint64 value, gint64 current, const GstSegment& segment) {
  if (type == GST_SEEK_TYPE_NONE) return current;
  if (type == GST_SEEK_TYPE_END) {
    return segment.duration == GST_CLOCK_TIME_NONE ? -1
                                                   : static_cast<gint64>(segment.duration) + value;
  }
  return value;
}

// Moves `segment` as `r` asks; false when the positions make no sense for it
// (told apart first: gst_segment_do_seek takes a start after the stop for a
// programming error).
bool MoveSegment(GstSegment* segment, const SeekRequest& r) {
  const gint64 start =
      SeekPosition(r.startType, r.start, static_cast<gint64>(segment->start), *segment);
  const gint64 stop =
      SeekPosition(r.stopType, r.stop, static_cast<gint64>(segment->stop), *segment);
  if (stop != -1 && start > stop) return false;
  gboolean update;
  return gst_segment_do_seek(segment, r.rate, r.format, r.flags, r.startType, r.start, r.stopType,
                             r.stop, &update);
}

// Whether the element can honour `r`: asked before anything is touched, so
// that a refused seek changes nothing.
bool CanSeek(GstAacParserDemux* self, const SeekRequest& r) {
  if (r.format != GST_FORMAT_TIME || r.rate <= 0.0) {
    GST_DEBUG_OBJECT(self, "refusing a seek that is not a forward TIME seek");
    return false;
  }
  GST_OBJECT_LOCK(self);
  GstSegment segment = self->segment;
  GST_OBJECT_UNLOCK(self);
  if (self->parser == nullptr || !self->adts || self->rate == 0) {
    GST_DEBUG_OBJECT(self, "refusing a seek: %s", self->adts ? "not open" : "ADIF is not seekable");
    return false;
  }
  if (!MoveSegment(&segment, r)) {
    GST_DEBUG_OBJECT(self, "refusing a seek to positions the segment cannot take");
    return false;
  }
  return true;
}

// Carries out `r` with the stream lock held (the streaming thread, or a
// flushing seek that has stopped it).
bool ApplySeek(GstAacParserDemux* self, const SeekRequest& r) {
  if (!self->prepared && !Prepare(self)) return false;
  // A seek needs the index; during a download it goes by the estimate.
  if (!BecomeExact(self, DownloadComplete(self))) return false;
  GST_OBJECT_LOCK(self);
  GstSegment segment = self->segment;
  GST_OBJECT_UNLOCK(self);
  // A flushing seek starts the running time again; any other follows on
  // from the position reached.
  if (!MoveSegment(&segment, r) || !SeekTo(self, &segment, r.flags)) return false;
  self->seqnum = r.seqnum;
  return true;
}

gboolean FlushingSeek(GstAacParserDemux* self, const SeekRequest& r) {
  GstEvent* flush = gst_event_new_flush_start();
  gst_event_set_seqnum(flush, r.seqnum);
  gst_pad_push_event(self->srcpad, gst_event_ref(flush));
  gst_pad_push_event(self->sinkpad, flush);
  gst_pad_pause_task(self->sinkpad);
  GST_PAD_STREAM_LOCK(self->sinkpad);

  GstEvent* flushStop = gst_event_new_flush_stop(TRUE);
  gst_event_set_seqnum(flushStop, r.seqnum);
  gst_pad_push_event(self->sinkpad, gst_event_ref(flushStop));
  gst_pad_push_event(self->srcpad, flushStop);
  self->stream.lastFlow = GST_FLOW_OK;
  GST_OBJECT_LOCK(self);
  self->hasPendingSeek = FALSE;  // this one replaces it
  GST_OBJECT_UNLOCK(self);

  const bool ok = self->parser != nullptr && ApplySeek(self, r);
  if (self->parser != nullptr) {
    gst_pad_start_task(self->sinkpad, reinterpret_cast<GstTaskFunction>(Loop), self->sinkpad,
                       nullptr);
  }
  GST_PAD_STREAM_UNLOCK(self->sinkpad);
  return ok;
}

// A non-flushing seek is left to the streaming thread, which takes it up
// once the data of its current pass is out; a task that paused at the end
// of a segment is started again.
gboolean QueueSeek(GstAacParserDemux* self, const SeekRequest& r) {
  GST_OBJECT_LOCK(self);
  self->pendingSeek = r;
  self->hasPendingSeek = TRUE;
  GST_OBJECT_UNLOCK(self);
  if (GST_PAD_MODE(self->sinkpad) == GST_PAD_MODE_PULL) {
    gst_pad_start_task(self->sinkpad, reinterpret_cast<GstTaskFunction>(Loop), self->sinkpad,
                       nullptr);
  }
  return TRUE;
}

gboolean DoSeek(GstAacParserDemux* self, GstEvent* event) {
  const SeekRequest r = ParseSeek(event);
  if (!CanSeek(self, r)) return FALSE;
  return (r.flags & GST_SEEK_FLAG_FLUSH) ? FlushingSeek(self, r) : QueueSeek(self, r);
}

// ---- Pads ------------------------------------------------------------------

gboolean SrcEvent(GstPad* pad, GstObject* parent, GstEvent* event) {
  GstAacParserDemux* self = Self(parent);
  if (GST_EVENT_TYPE(event) == GST_EVENT_SEEK) {
    gboolean ok = DoSeek(self, event);
    gst_event_unref(event);
    return ok;
  }
  return gst_pad_event_default(pad, parent, event);
}

// BYTES to TIME and back, time being stream time: from the index once it is
// exact, in proportion to the bit rate before. Answered for ADTS only.
bool Convert(GstAacParserDemux* self, GstFormat from, gint64 value, GstFormat to,
             gint64* converted) {
  if (from == to || value == -1) {
    *converted = value;
    return true;
  }
  const bool toBytes = from == GST_FORMAT_TIME && to == GST_FORMAT_BYTES;
  const bool toTime = from == GST_FORMAT_BYTES && to == GST_FORMAT_TIME;
  if ((!toBytes && !toTime) || value < 0) return false;
  GST_OBJECT_LOCK(self);
  const guint64 v = static_cast<guint64>(value);
  bool ok = true;
  if (!self->byteIndex.Empty()) {
    if (toBytes) {
      *converted = static_cast<gint64>(self->byteIndex.BytesAt(v + self->delayNanos));
    } else {
      const guint64 raw = self->byteIndex.NanosAt(v);
      *converted = static_cast<gint64>(raw > self->delayNanos ? raw - self->delayNanos : 0);
    }
  } else if (self->convertBitRate != 0) {
    const guint64 rate = self->convertBitRate;  // bits per second
    if (toBytes) {
      *converted = static_cast<gint64>(
          self->tagSize + gst_util_uint64_scale(v + self->delayNanos, rate, 8 * GST_SECOND));
    } else {
      const guint64 audio = v > self->tagSize ? v - self->tagSize : 0;
      const guint64 t = gst_util_uint64_scale(audio, 8 * GST_SECOND, rate);
      *converted = static_cast<gint64>(t > self->delayNanos ? t - self->delayNanos : 0);
    }
  } else {
    ok = false;
  }
  GST_OBJECT_UNLOCK(self);
  return ok;
}

gboolean SrcQuery(GstPad* pad, GstObject* parent, GstQuery* query) {
  GstAacParserDemux* self = Self(parent);
  GST_OBJECT_LOCK(self);
  const GstClockTime duration = self->duration;
  const GstSegment segment = self->segment;
  const bool open = self->parser != nullptr;
  const bool seekable = open && self->adts;
  GST_OBJECT_UNLOCK(self);
  switch (GST_QUERY_TYPE(query)) {
    case GST_QUERY_DURATION: {
      GstFormat format;
      gst_query_parse_duration(query, &format, nullptr);
      if (format != GST_FORMAT_TIME || !GST_CLOCK_TIME_IS_VALID(duration)) break;
      gst_query_set_duration(query, GST_FORMAT_TIME, static_cast<gint64>(duration));
      return TRUE;
    }
    case GST_QUERY_POSITION: {
      GstFormat format;
      gst_query_parse_position(query, &format, nullptr);
      if (format != GST_FORMAT_TIME || !open) break;
      gst_query_set_position(query, GST_FORMAT_TIME, static_cast<gint64>(segment.position));
      return TRUE;
    }
    case GST_QUERY_SEEKING: {
      GstFormat format;
      gst_query_parse_seeking(query, &format, nullptr, nullptr, nullptr);
      if (format != GST_FORMAT_TIME) break;
      gint64 end = GST_CLOCK_TIME_IS_VALID(duration) ? static_cast<gint64>(duration) : -1;
      gst_query_set_seeking(query, GST_FORMAT_TIME, seekable, 0, seekable ? end : -1);
      return TRUE;
    }
    case GST_QUERY_CONVERT: {
      GstFormat from, to;
      gint64 value = 0, converted = 0;
      gst_query_parse_convert(query, &from, &value, &to, nullptr);
      if (!open || !seekable || !Convert(self, from, value, to, &converted)) break;
      gst_query_set_convert(query, from, value, to, converted);
      return TRUE;
    }
    case GST_QUERY_SEGMENT: {
      gint64 start = gst_segment_to_stream_time(&segment, GST_FORMAT_TIME, segment.start);
      gint64 stop = GST_CLOCK_TIME_IS_VALID(segment.stop)
                        ? gst_segment_to_stream_time(&segment, GST_FORMAT_TIME, segment.stop)
                        : static_cast<gint64>(duration);
      gst_query_set_segment(query, segment.rate, GST_FORMAT_TIME, start, stop);
      return TRUE;
    }
    default:
      break;
  }
  return gst_pad_query_default(pad, parent, query);
}

gboolean SinkActivate(GstPad* pad, GstObject* parent) {
  GstAacParserDemux* self = Self(parent);
  GstQuery* query = gst_query_new_scheduling();
  gboolean pull =
      gst_pad_peer_query(pad, query) && gst_query_has_scheduling_mode_with_flags(
                                            query, GST_PAD_MODE_PULL, GST_SCHEDULING_FLAG_SEEKABLE);
  GstSchedulingFlags flags = static_cast<GstSchedulingFlags>(0);
  gst_query_parse_scheduling(query, &flags, nullptr, nullptr, nullptr);
  gst_query_unref(query);
  if (!pull) {
    GST_ELEMENT_ERROR(self, STREAM, FAILED,
                      ("needs random access to the stream: behind a network source, use queue2 "
                       "in download mode (queue2 temp-template=...) or playbin's download flag"),
                      ("upstream cannot serve random access: it offers no pull scheduling"));
    return FALSE;
  }
  self->bandwidthLimited = (flags & GST_SCHEDULING_FLAG_BANDWIDTH_LIMITED) != 0;
  GST_DEBUG_OBJECT(self, "pulling%s", self->bandwidthLimited ? " from a download" : "");
  return gst_pad_activate_mode(pad, GST_PAD_MODE_PULL, TRUE);
}

gboolean SinkActivateMode(GstPad* pad, GstObject* parent, GstPadMode mode, gboolean active) {
  GstAacParserDemux* self = Self(parent);
  if (mode != GST_PAD_MODE_PULL) return FALSE;
  if (active) {
    if (!LoadLibrary(self)) return FALSE;
    // Opened now when upstream knows the size, so that a file the plug-in
    // refuses fails the state change; otherwise once upstream has started.
    // A download is never waited for here: the thread bringing its data may
    // wait for the state change that activates this pad.
    const gint64 size = self->bandwidthLimited ? -1 : UpstreamSize(self);
    if (size >= 0 && !OpenStream(self, static_cast<guint64>(size))) {
      CloseStream(self);
      return FALSE;
    }
    if (size < 0) GST_INFO_OBJECT(self, "opening from the streaming thread, once data comes");
    return gst_pad_start_task(pad, reinterpret_cast<GstTaskFunction>(Loop), pad, nullptr);
  }
  gboolean ok = gst_pad_stop_task(pad);
  CloseStream(self);
  RemoveSourcePad(self);
  return ok;
}

// ---- GObject -----------------------------------------------------------------

void SetProperty(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
  GstAacParserDemux* self = GST_AAC_PARSER_DEMUX(object);
  GST_OBJECT_LOCK(self);
  switch (id) {
    case kPropLibrary:
      g_free(self->library);
      self->library = g_value_dup_string(value);
      break;
    case kPropFullScan:
      self->fullScan = g_value_get_boolean(value);
      break;
    case kPropIndexDir:
      g_free(self->indexDir);
      self->indexDir = g_value_dup_string(value);
      break;
    case kPropGapless:
      self->gapless = g_value_get_boolean(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
      break;
  }
  GST_OBJECT_UNLOCK(self);
}

void GetProperty(GObject* object, guint id, GValue* value, GParamSpec* pspec) {
  GstAacParserDemux* self = GST_AAC_PARSER_DEMUX(object);
  GST_OBJECT_LOCK(self);
  switch (id) {
    case kPropLibrary:
      g_value_set_string(value, self->library);
      break;
    case kPropFullScan:
      g_value_set_boolean(value, self->fullScan);
      break;
    case kPropIndexDir:
      g_value_set_string(value, self->indexDir);
      break;
    case kPropGapless:
      g_value_set_boolean(value, self->gapless);
      break;
    case kPropEncoderDelay:
      g_value_set_uint(value, self->encoderDelay);
      break;
    case kPropEncoderPadding:
      g_value_set_uint(value, self->encoderPadding);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
      break;
  }
  GST_OBJECT_UNLOCK(self);
}

void Finalize(GObject* object) {
  GstAacParserDemux* self = GST_AAC_PARSER_DEMUX(object);
  CloseStream(self);
  hostkit::UnloadPlugin(self->api);
  g_free(self->loadedLibrary);
  g_free(self->library);
  g_free(self->indexDir);
  self->held.~deque();
  self->byteIndex.~ByteIndex();
  self->starting.~vector();
  G_OBJECT_CLASS(gst_aac_parser_demux_parent_class)->finalize(object);
}

}  // namespace

static void gst_aac_parser_demux_class_init(GstAacParserDemuxClass* klass) {
  GObjectClass* objectClass = G_OBJECT_CLASS(klass);
  GstElementClass* elementClass = GST_ELEMENT_CLASS(klass);
  GST_DEBUG_CATEGORY_INIT(debugCategory, "aacparserdemux", 0,
                          "AAC elementary streams through the aacparser plug-in");
  objectClass->set_property = SetProperty;
  objectClass->get_property = GetProperty;
  objectClass->finalize = Finalize;

  const auto rw = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  const auto ro = static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(
      objectClass, kPropLibrary,
      g_param_spec_string("library", "Library",
                          "The AAC parser plug-in to load: a path, or null for the soname "
                          "libaacparser.so.3 on the library path",
                          nullptr, rw));
  g_object_class_install_property(
      objectClass, kPropFullScan,
      g_param_spec_boolean("full-scan", "Full scan",
                           "Scan large files before playing, for an exact duration and exact "
                           "seeking from the start (off: an estimate until the first seek)",
                           TRUE, rw));
  g_object_class_install_property(
      objectClass, kPropIndexDir,
      g_param_spec_string("index-dir", "Index folder",
                          "Folder that keeps the seek index of every scanned file, so that an "
                          "unchanged file is not scanned again (unset: no cache)",
                          nullptr, rw));
  g_object_class_install_property(
      objectClass, kPropGapless,
      g_param_spec_boolean("gapless", "Gapless",
                           "Trim the encoder delay and padding named in the file's iTunSMPB "
                           "comment",
                           TRUE, rw));
  g_object_class_install_property(
      objectClass, kPropEncoderDelay,
      g_param_spec_uint("encoder-delay", "Encoder delay",
                        "Samples of encoder delay the file's gapless information names", 0,
                        G_MAXUINT32, 0, ro));
  g_object_class_install_property(
      objectClass, kPropEncoderPadding,
      g_param_spec_uint("encoder-padding", "Encoder padding",
                        "Samples of padding the file's gapless information names", 0, G_MAXUINT32,
                        0, ro));

  gst_element_class_add_static_pad_template(elementClass, &sinkTemplate);
  gst_element_class_add_static_pad_template(elementClass, &srcTemplate);
  // "Parser" as well as "Demuxer": decodebin tries every parser before any
  // other element whatever the ranks, so without it aacparse would always
  // take ADTS files, opt-in rank or not.
  gst_element_class_set_static_metadata(
      elementClass, "AAC parser demuxer", "Codec/Demuxer/Parser/Audio",
      "Plays ADTS and ADIF files through the aacparser plug-in: one frame per buffer, exact "
      "duration and seeking, ID3 tags and gapless trimming",
      "aacparser developers <dev@aacparser.local>");
}

static void gst_aac_parser_demux_init(GstAacParserDemux* self) {
  new (&self->clipper) GaplessClipper();
  new (&self->timeline) aacgst::Timeline();
  new (&self->held) std::deque<HeldFrame>();
  new (&self->byteIndex) aacgst::ByteIndex();
  new (&self->starting) std::vector<GstBuffer*>();
  self->fullScan = TRUE;
  self->gapless = TRUE;
  self->duration = GST_CLOCK_TIME_NONE;
  gst_segment_init(&self->segment, GST_FORMAT_TIME);
  gst_segment_init(&self->outSegment, GST_FORMAT_TIME);

  self->sinkpad = gst_pad_new_from_static_template(&sinkTemplate, "sink");
  gst_pad_set_activate_function(self->sinkpad, SinkActivate);
  gst_pad_set_activatemode_function(self->sinkpad, SinkActivateMode);
  gst_element_add_pad(GST_ELEMENT(self), self->sinkpad);

  self->srcpad = nullptr;
}
