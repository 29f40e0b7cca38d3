#include "summary.h"

#include <cstring>

#include "seek_index.h"

namespace aacprobe {

Summary summarize(const Plugin& plugin, AacParser* parser, const std::string& file) {
  Summary s;
  const std::string of = " of " + file;
  check(plugin.getNumTracks(parser, &s.tracks), "cannot read the track count" + of);
  uint32_t media = 0, codec = 0, subtype = 0;
  check(plugin.getTrackType(parser, 0, &media, &codec, &subtype),
        "cannot read the track type" + of);
  s.adts = subtype == AAC_SUBTYPE_ADTS;
  s.format = subtype == AAC_SUBTYPE_ADTS   ? "ADTS"
             : subtype == AAC_SUBTYPE_ADIF ? "ADIF"
                                           : "subtype " + std::to_string(subtype);
  uint32_t seekable = 0;
  check(plugin.isSeekable(parser, &seekable), "cannot read seekability" + of);
  s.seekable = seekable != 0;
  check(plugin.getAudioSampleRate(parser, 0, &s.sampleRate), "cannot read the sample rate" + of);
  check(plugin.getAudioNumChannels(parser, 0, &s.channels), "cannot read the channel count" + of);
  check(plugin.getAudioBitsPerSample(parser, 0, &s.bitsPerSample),
        "cannot read the bits per sample" + of);
  check(plugin.getBitRate(parser, 0, &s.bitRate), "cannot read the bit rate" + of);
  check(plugin.getMovieDuration(parser, &s.duration), "cannot read the duration" + of);
  s.durationKnown = true;
  if (s.seekable) {
    s.durationExact = hostkit::DurationIsExact(plugin, parser);
  } else {
    // ADIF: the duration follows from the header's bit rate, an estimate;
    // without a bit rate the plug-in reports a placeholder.
    uint64_t from_header = 0;
    check(plugin.getTrackDuration(parser, 0, &from_header), "cannot read the duration" + of);
    s.durationKnown = from_header != 0;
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
    check(status, std::string("cannot read the ") + key.label + of);
    if (v.value != nullptr) s.metadata.push_back(v);
  }
  return s;
}

std::string_view text_of(const MetadataValue& v) {
  return std::string_view(static_cast<const char*>(v.value), v.size);
}

uint32_t integer_of(const MetadataValue& v) {
  uint32_t n = 0;
  std::memcpy(&n, v.value, sizeof n);
  return n;
}

const MetadataValue* find_metadata(const Summary& s, uint32_t id) {
  for (const MetadataValue& v : s.metadata) {
    if (v.key->id == id && v.type == MDT_INT32 && v.size == 4) return &v;
  }
  return nullptr;
}

}  // namespace aacprobe
