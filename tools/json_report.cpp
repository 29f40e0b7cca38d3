// The report as one JSON document, built as the run goes.
#include "channel_layout.h"
#include "report.h"
#include "time_format.h"

namespace aacprobe {

void WriteError(JsonWriter& json, const Failure& failure) {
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

namespace {

class JsonReport : public Report {
 public:
  JsonReport(const Options& options, std::FILE* out) : options_(options), json_(out) {}

  void Begin() override {
    json_.beginObject();
    json_.textField("file", options_.file);
    open_ = true;
  }

  void PluginLoaded(const Plugin& plugin) override {
    json_.key("plugin");
    json_.beginObject(true);
    json_.textField("path", plugin.path);
    json_.textField("version", plugin.versionInfo());
    json_.endObject();
  }

  void StreamSummary(const Summary& s, const FrameStats& f) override {
    json_.textField("format", s.format);
    Layout(s, f);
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
    if (s.adts) Frames(f, FiguresOf(s, f));
    Metadata(s);
  }

  void Tags(const TagListing& t) override {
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
        Fields(f.fields);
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
      Fields(t.v1Fields);
      json_.endObject();
    }
    json_.endObject();
  }

  void BeginFrames() override {
    json_.key("frames");
    json_.beginArray();
  }

  void Frame(const FrameRecord& r, uint32_t rate) override {
    json_.beginObject(true);
    json_.numberField("index", r.index);
    json_.numberOrNull("offset", r.offset.has_value(), r.offset.value_or(0));
    json_.numberField("size", r.size);
    json_.key("time_s");
    json_.raw(format_seconds(samples_to_micros(r.firstSample, rate)));
    json_.key("duration_s");
    json_.raw(format_seconds(samples_to_micros(r.samples, rate)));
    json_.numberField("raw_data_blocks", r.rawBlocks);
    json_.boolField("crc", r.crc);
    json_.endObject();
  }

  void EndFrames() override { json_.endArray(); }

  void Seek(uint64_t requested, uint64_t reached) override {
    json_.key("seek");
    json_.beginObject(true);
    json_.numberField("requested_us", requested);
    json_.numberField("time_us", reached);
    json_.endObject();
  }

  void BeginSamples() override {
    json_.key("samples");
    json_.beginArray();
  }

  void Sample(uint64_t /*number*/, uint64_t timestamp, uint64_t duration, uint32_t size,
              uint32_t flags) override {
    json_.beginObject(true);
    json_.numberOrNull("timestamp_us", timestamp != AAC_NO_TIMESTAMP, timestamp);
    json_.numberField("duration_us", duration);
    json_.numberField("size", size);
    json_.numberField("flags", flags);
    json_.endObject();
  }

  void EndSamples() override { json_.endArray(); }

  void Delivered(uint64_t samples, uint64_t bytes) override {
    json_.key("delivered");
    json_.beginObject(true);
    json_.numberField("samples", samples);
    json_.numberField("bytes", bytes);
    json_.endObject();
  }

  void FileRead(uint64_t bytes, uint64_t /*size*/) override {
    json_.numberField("bytes_read", bytes);
  }

  void Error(const Failure& failure) override {
    if (open_) WriteError(json_, failure);
  }

  void Finish() override {
    if (open_) json_.endObject();
    open_ = false;
  }

 private:
  // The ADTS header's profile, version and channel layout, or the layout an
  // ADIF channel count names.
  void Layout(const Summary& s, const FrameStats& f) {
    if (s.adts && f.haveFirst) {
      json_.textField("profile", hostkit::ProfileName(f.first.profile));
      json_.numberField("object_type", f.first.ObjectType());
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
  }

  // What the frame headers say; null where the frames were not counted.
  void Frames(const FrameStats& f, const FrameFigures& figures) {
    const bool counted = figures.counted;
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
      json_.raw(format_seconds(figures.micros));
    } else {
      json_.null();
    }
    const std::optional<uint64_t>& playable = figures.playable;
    json_.numberOrNull("playable_sample_count", playable.has_value(), playable.value_or(0));
    json_.key("playable_duration_s");
    if (playable) {
      json_.raw(format_seconds(samples_to_micros(*playable, figures.rate)));
    } else {
      json_.null();
    }
  }

  void Metadata(const Summary& s) {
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
  }

  void Fields(const std::vector<TagField>& list) {
    for (const TagField& field : list) {
      if (field.isNumber) {
        json_.numberField(field.name, field.number);
      } else {
        json_.textField(field.name, field.text);
      }
    }
  }

  const Options& options_;
  JsonWriter json_;
  bool open_ = false;
};

}  // namespace

std::unique_ptr<Report> MakeJsonReport(const Options& options, std::FILE* out) {
  return std::make_unique<JsonReport>(options, out);
}

}  // namespace aacprobe
