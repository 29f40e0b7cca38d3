/*
 * Asks an opened parser for its properties one by one and gathers them in a Summary, with helpers
 * that read the metadata values afterwards. Check turns a failed query into a Failure that ends
 * the work, except when metadata as a whole is refused. Metadata is kept as the pointers the
 * plug-in gave, not as copies.
 */
#include "summary.h"

#include <cstring>

#include "seek_index.h"

namespace aacprobe {

Summary Summarize(const Plugin& plugin, AacParser* parser, const std::string& file) {
  Summary s;
  const std::string of = " of " + file;
  Check(plugin.getNumTracks(parser, &s.tracks), "cannot read the track count" + of);
  uint32_t media = 0, codec = 0, subtype = 0;
  Check(plugin.getTrackType(parser, 0, &media, &codec, &subtype),
        "cannot read the track type" + of);
  s.adts = subtype == AAC_SUBTYPE_ADTS;
  // An unknown subtype is no failure: it is reported by number, and adts stays false.
  s.format = subtype == AAC_SUBTYPE_ADTS   ? "ADTS"
             : subtype == AAC_SUBTYPE_ADIF ? "ADIF"
                                           : "subtype " + std::to_string(subtype);
  uint32_t seekable = 0;
  Check(plugin.isSeekable(parser, &seekable), "cannot read seekability" + of);
  s.seekable = seekable != 0;
  Check(plugin.getAudioSampleRate(parser, 0, &s.sampleRate), "cannot read the sample rate" + of);
  Check(plugin.getAudioNumChannels(parser, 0, &s.channels), "cannot read the channel count" + of);
  Check(plugin.getAudioBitsPerSample(parser, 0, &s.bitsPerSample),
        "cannot read the bits per sample" + of);
  Check(plugin.getBitRate(parser, 0, &s.bitRate), "cannot read the bit rate" + of);
  Check(plugin.getMovieDuration(parser, &s.duration), "cannot read the duration" + of);
  s.durationKnown = true;
  if (s.seekable) {
    s.durationExact = hostkit::DurationIsExact(plugin, parser);
  } else {
    // ADIF: the duration follows from the header's bit rate, an estimate;
    // without a bit rate the plug-in reports a placeholder.
    uint64_t fromHeader = 0;
    Check(plugin.getTrackDuration(parser, 0, &fromHeader), "cannot read the duration" + of);
    s.durationKnown = fromHeader != 0;
  }
  for (const MetadataKey& key : kMetadataKeys) {
    MetadataValue v{&key, 0, nullptr, 0};
    int32_t status = plugin.getMetaData(parser, key.id, &v.type, &v.value, &v.size);
    // The plug-in opens a stream even when it cannot set up its tag reader;
    // it then refuses every metadata query, and the stream has none to offer.
    if (status == ST_BAD_PARAMETER && &key == &kMetadataKeys[0]) {
      s.metadataStatus = status;
      break;
    }
    Check(status, std::string("cannot read the ") + key.label + of);
    // A null value means the stream lacks this item, so it gets no entry.
    if (v.value != nullptr) s.metadata.push_back(v);
  }
  return s;
}

// A view of exactly size bytes, with no copy and no need for a terminator.
std::string_view TextOf(const MetadataValue& v) {
  return std::string_view(static_cast<const char*>(v.value), v.size);
}

uint32_t IntegerOf(const MetadataValue& v) {
  uint32_t n = 0;
  // Copied bytewise, so the value needs no alignment; it must hold at least four bytes.
  std::memcpy(&n, v.value, sizeof n);
  return n;
}

const MetadataValue* FindMetadata(const Summary& s, uint32_t id) {
  for (const MetadataValue& v : s.metadata) {
    // The type and size tests make a found value fit for IntegerOf; an entry of another form
    // counts as absent.
    if (v.key->id == id && v.type == MDT_INT32 && v.size == 4) return &v;
  }
  return nullptr;
}

}  // namespace aacprobe
