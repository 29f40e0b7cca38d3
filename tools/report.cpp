#include "report.h"

#include "channel_layout.h"
#include "text_escape.h"
#include "time_format.h"

namespace aacprobe {

void write_error(JsonWriter& json, const Failure& failure) {
  json.key("error");
  json.beginObject(true);
  json.key("status");
  const char* name = failure.status ? hostkit::StatusName(*failure.status) : nullptr;
  if (name != nullptr) {
    json.string(name);
  } else {
    json.null();
  }
  json.key("code");
  if (failure.status) {
    json.signedNumber(*failure.status);
  } else {
    json.null();
  }
  json.textField("message", failure.message);
  json.endObject();
}

// The document starts with the file and, once loaded, the plug-in.
void Report::begin() {
  if (options_.json) {
    json_.beginObject();
    json_.textField("file", options_.file);
  }
  open_ = true;
}

void Report::plugin(const Plugin& plugin) {
  if (options_.json) {
    json_.key("plugin");
    json_.beginObject(true);
    json_.textField("path", plugin.path);
    json_.textField("version", plugin.versionInfo());
    json_.endObject();
    return;
  }
  // Text names the plug-in with the summary, so that a file refused
  // before it leaves only the one line on standard error.
  pluginPath_ = plugin.path;
  pluginVersion_ = plugin.versionInfo();
}

void Report::summary(const Summary& s, const FrameStats& f) {
  const MetadataValue* delay = find_metadata(s, MDID_ENCODER_DELAY);
  const MetadataValue* padding = find_metadata(s, MDID_ENCODER_PADDING);
  const bool counted = s.adts && f.complete && f.frames != 0;
  const uint32_t rate = f.haveFirst ? f.first.SampleRate() : 0;
  const uint64_t exact = counted ? samples_to_micros(f.samples, rate) : 0;
  std::optional<uint64_t> playable;
  if (counted && delay != nullptr && padding != nullptr) {
    uint64_t trim = uint64_t{integer_of(*delay)} + integer_of(*padding);
    playable = f.samples > trim ? f.samples - trim : 0;
  }
  if (options_.json) {
    json_.textField("format", s.format);
    if (s.adts && f.haveFirst) {
      json_.textField("profile", hostkit::ProfileName(f.first.profile));
      json_.numberField("object_type", f.first.profile + 1);
      json_.textField("mpeg_version", f.first.id == 0 ? "MPEG-4" : "MPEG-2");
      json_.numberField("channel_configuration", f.first.channelConfig);
      json_.textField("channel_layout", ChannelLayoutName(f.first.channelConfig));
    } else if (!s.adts) {
      json_.key("channel_layout");
      if (const char* layout = ChannelCountLayoutName(s.channels)) {
        json_.string(layout);
      } else {
        json_.null();
      }
    }
    json_.boolField("seekable", s.seekable);
    json_.numberField("tracks", s.tracks);
    json_.numberField("sample_rate", s.sampleRate);
    json_.numberField("channels", s.channels);
    json_.numberField("bits_per_sample", s.bitsPerSample);
    json_.numberField("bit_rate", s.bitRate);
    json_.numberOrNull("duration_us", s.durationKnown, s.duration);
    json_.boolField("duration_exact", s.durationExact);
    if (s.durationKnown) {
      json_.textField("duration", format_clock(s.duration));
    } else {
      json_.key("duration");
      json_.null();
    }
    if (s.adts) {
      // Whether the frames carry a CRC, by the first one: a stream that
      // mixes both (which text reports) keeps the field a boolean.
      if (f.haveFirst) json_.boolField("crc", f.first.crc);
      json_.numberOrNull("frame_count", counted, f.frames);
      json_.key("bit_rate_mode");
      if (counted) {
        json_.string(f.minSize == f.maxSize ? "constant" : "variable");
      } else {
        json_.null();
      }
      json_.numberOrNull("frame_size_min", counted, f.minSize);
      json_.numberOrNull("frame_size_max", counted, f.maxSize);
      json_.numberOrNull("sample_count", counted, f.samples);
      json_.key("frames_duration_s");
      if (counted) {
        json_.raw(format_seconds(exact));
      } else {
        json_.null();
      }
      json_.numberOrNull("playable_sample_count", playable.has_value(), playable.value_or(0));
      json_.key("playable_duration_s");
      if (playable) {
        json_.raw(format_seconds(samples_to_micros(*playable, rate)));
      } else {
        json_.null();
      }
    }
    json_.key("metadata");
    if (s.metadataStatus != ST_OK) {
      json_.null();
      return;
    }
    json_.beginObject();
    for (const MetadataValue& v : s.metadata) {
      json_.key(v.key->key);
      if (is_picture(v.type)) {
        json_.beginObject(true);
        json_.textField("mime", picture_mime(v.type));
        json_.numberField("size", v.size);
        json_.endObject();
      } else if (v.type == MDT_INT32) {
        json_.number(integer_of(v));
      } else {
        json_.string(text_of(v));
      }
    }
    json_.endObject();
    return;
  }
  line("file", options_.file);
  line("plug-in", pluginPath_);
  line("version", pluginVersion_);
  line("format", s.format == "ADTS"   ? "ADTS (AAC frames with headers)"
                 : s.format == "ADIF" ? "ADIF (one header, then raw AAC data)"
                                      : s.format);
  if (s.adts && f.haveFirst) {
    line("profile", std::string(hostkit::ProfileName(f.first.profile)) + " (object type " +
                        std::to_string(f.first.profile + 1) + ", " +
                        (f.first.id == 0 ? "MPEG-4" : "MPEG-2") + ")");
  }
  line("sample rate", std::to_string(s.sampleRate) + " Hz");
  const char* layout = s.adts && f.haveFirst ? ChannelLayoutName(f.first.channelConfig)
                       : s.adts               ? nullptr
                                              : ChannelCountLayoutName(s.channels);
  line("channels", std::to_string(s.channels) +
                       (layout != nullptr ? std::string(" (") + layout + ")" : ""));
  line("bit rate", std::to_string(s.bitRate) + " bit/s" +
                       (counted ? f.minSize == f.maxSize ? " (constant)" : " (variable)" : ""));
  if (s.adts && f.haveFirst) {
    line("crc", f.complete && f.crcEverywhere != f.crcAnywhere ? "on some frames"
                : f.first.crc                                   ? "yes"
                                                                : "no");
  }
  if (!s.durationKnown) {
    line("duration", "unknown (no bit rate in the ADIF header)");
  } else {
    line("duration", format_time(s.duration) + " (" + format_clock(s.duration) + ", " +
                         (s.durationExact ? "exact" : "estimated") + ")");
  }
  if (s.adts) {
    if (counted) {
      line("frames", std::to_string(f.frames) + " (" + std::to_string(f.samples) +
                         " samples, " + format_time(exact) + ", " + format_clock(exact) +
                         "; " + std::to_string(f.minSize) + " to " +
                         std::to_string(f.maxSize) + " bytes)");
    } else {
      line("frames", "not counted (files over 8 MiB are counted with --scan)");
    }
    if (playable) {
      uint64_t micros = samples_to_micros(*playable, rate);
      line("playable", std::to_string(*playable) + " samples, " + format_time(micros) + " (" +
                           format_clock(micros) + ") without encoder delay and padding");
    }
  }
  line("seekable", s.seekable ? "yes" : "no");
  if (s.metadataStatus != ST_OK) {
    line("metadata", "unavailable (" + describe(s.metadataStatus) + ")");
  }
  for (const MetadataValue& v : s.metadata) {
    if (is_picture(v.type)) {
      line(v.key->label, std::string(picture_mime(v.type)) + ", " + std::to_string(v.size) +
                             " bytes");
    } else if (v.type == MDT_INT32) {
      line(v.key->label, std::to_string(integer_of(v)) + " samples");
    } else {
      line(v.key->label, printable(text_of(v)));
    }
  }
}

void Report::tags(const TagListing& t) {
  if (options_.json) {
    json_.key("tags");
    json_.beginObject();
    json_.key("id3v2");
    if (t.v2Version.empty()) {
      json_.null();
    } else {
      json_.beginObject();
      json_.textField("version", t.v2Version);
      json_.key("frames");
      json_.beginArray();
      for (const TagFrame& f : t.v2Frames) {
        json_.beginObject(true);
        json_.textField("id", f.id);
        json_.numberField("size", f.size);
        if (f.hasFlags) json_.numberField("flags", f.flags);
        fields(f.fields);
        json_.endObject();
      }
      json_.endArray();
      json_.endObject();
    }
    json_.boolField("id3v2_refused", t.v2Refused);
    json_.key("id3v1");
    if (t.v1Version.empty()) {
      json_.null();
    } else {
      json_.beginObject(true);
      json_.textField("version", t.v1Version);
      fields(t.v1Fields);
      json_.endObject();
    }
    json_.endObject();
    return;
  }
  if (t.v2Version.empty()) {
    std::fprintf(out_, "%s\n", t.v2Refused ? "ID3v2 tag present but refused by the plug-in"
                                           : "no ID3v2 tag");
  } else {
    std::fprintf(out_, "%s tag, %zu frames\n", t.v2Version.c_str(), t.v2Frames.size());
    for (const TagFrame& f : t.v2Frames) {
      std::string head = "  " + printable(f.id) + "  " + std::to_string(f.size) + " bytes";
      if (f.hasFlags) {
        char flags[16];
        std::snprintf(flags, sizeof flags, "  flags %04X", f.flags);
        head += flags;
      }
      std::fprintf(out_, "%s\n", head.c_str());
      for (const TagField& field : f.fields) {
        std::fprintf(out_, "      %-18s %s\n", field.name.c_str(), printable(field.text).c_str());
      }
    }
  }
  if (t.v1Version.empty()) {
    std::fprintf(out_, "no ID3v1 tag\n");
  } else {
    std::fprintf(out_, "%s tag\n", t.v1Version.c_str());
    for (const TagField& field : t.v1Fields) {
      std::fprintf(out_, "  %-18s %s\n", field.name.c_str(), printable(field.text).c_str());
    }
  }
}

void Report::beginFrames() {
  if (options_.json) {
    json_.key("frames");
    json_.beginArray();
    return;
  }
  std::fprintf(out_, "%-8s %12s %6s %14s %14s %6s %4s\n", "frame", "offset", "size", "time (s)",
               "duration (s)", "blocks", "crc");
}

void Report::frame(const FrameRecord& r, uint32_t rate) {
  const std::string time = format_seconds(samples_to_micros(r.firstSample, rate));
  const std::string duration = format_seconds(samples_to_micros(r.samples, rate));
  if (options_.json) {
    json_.beginObject(true);
    json_.numberField("index", r.index);
    json_.numberOrNull("offset", r.offset.has_value(), r.offset.value_or(0));
    json_.numberField("size", r.size);
    json_.key("time_s");
    json_.raw(time);
    json_.key("duration_s");
    json_.raw(duration);
    json_.numberField("raw_data_blocks", r.rawBlocks);
    json_.boolField("crc", r.crc);
    json_.endObject();
    return;
  }
  std::string offset = r.offset ? std::to_string(*r.offset) : "?";
  std::fprintf(out_, "%-8llu %12s %6u %14s %14s %6u %4s\n",
               static_cast<unsigned long long>(r.index), offset.c_str(), r.size, time.c_str(),
               duration.c_str(), r.rawBlocks, r.crc ? "yes" : "no");
}

void Report::endFrames() {
  if (options_.json) json_.endArray();
}

void Report::seek(uint64_t requested, uint64_t reached) {
  if (options_.json) {
    json_.key("seek");
    json_.beginObject(true);
    json_.numberField("requested_us", requested);
    json_.numberField("time_us", reached);
    json_.endObject();
    return;
  }
  line("seek", "requested " + format_time(requested) + ", delivery resumes at " +
                   format_time(reached) + " (" + std::to_string(reached) + " us, " +
                   format_clock(reached) + ")");
}

void Report::beginSamples() {
  if (options_.json) {
    json_.key("samples");
    json_.beginArray();
    return;
  }
  std::fprintf(out_, "%-8s %16s %14s %6s %6s\n", "sample", "timestamp (us)", "duration (us)",
               "size", "flags");
}

void Report::sample(uint64_t number, uint64_t timestamp, uint64_t duration, uint32_t size,
                    uint32_t flags) {
  if (options_.json) {
    json_.beginObject(true);
    json_.numberOrNull("timestamp_us", timestamp != AAC_NO_TIMESTAMP, timestamp);
    json_.numberField("duration_us", duration);
    json_.numberField("size", size);
    json_.numberField("flags", flags);
    json_.endObject();
    return;
  }
  std::string time = timestamp == AAC_NO_TIMESTAMP ? "none" : std::to_string(timestamp);
  std::fprintf(out_, "%-8llu %16s %14llu %6u %6u\n", static_cast<unsigned long long>(number),
               time.c_str(), static_cast<unsigned long long>(duration), size, flags);
}

void Report::endSamples() {
  if (options_.json) json_.endArray();
}

void Report::delivered(uint64_t samples, uint64_t bytes) {
  if (options_.json) {
    json_.key("delivered");
    json_.beginObject(true);
    json_.numberField("samples", samples);
    json_.numberField("bytes", bytes);
    json_.endObject();
    return;
  }
  line("delivered", std::to_string(samples) + " samples, " + std::to_string(bytes) + " bytes");
}

// How much of the file the plug-in read in this run: all of it for a scan,
// a few blocks when an imported index spared the scan.
void Report::fileRead(uint64_t bytes, uint64_t size) {
  if (options_.json) {
    json_.numberField("bytes_read", bytes);
    return;
  }
  line("bytes read", std::to_string(bytes) + " (file size " + std::to_string(size) + ")");
}

// A failure still leaves a whole JSON document: what was read before it,
// then "error" with the plug-in's status where there is one.
void Report::error(const Failure& failure) {
  if (options_.json && open_) write_error(json_, failure);
}

void Report::finish() {
  if (options_.json && open_) json_.endObject();
  open_ = false;
}

void Report::fields(const std::vector<TagField>& list) {
  for (const TagField& field : list) {
    if (field.isNumber) {
      json_.numberField(field.name, field.number);
    } else {
      json_.textField(field.name, field.text);
    }
  }
}

void Report::line(const char* label, const std::string& value) {
  std::fprintf(out_, "%-16s %s\n", label, value.c_str());
}

}  // namespace aacprobe
