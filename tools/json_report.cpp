// The report as one JSON document, built as the run goes.
#include "channel_layout.h"
#include "report.h"
#include "time_format.h"

namespace aacprobe {

// Adds an "error" member to the object the caller has open. A failure without a status still
// writes "status" and "code", both as null, so the set of keys stays the same.
void WriteError(JsonWriter& json, const Failure& failure) {
  json.Key("error");
  json.BeginObject(true);
  json.TextOrNull("status", failure.status ? hostkit::StatusName(*failure.status) : nullptr);
  json.Key("code");
  if (failure.status) {
    json.SignedNumber(*failure.status);
  } else {
    json.Null();
  }
  json.TextField("message", failure.message);
  json.EndObject();
}

namespace {

// Each call writes its part at once, so the order of calls is the order of keys in the document.
// Begin opens the outer object and Finish closes it; the Begin and End calls for frames and
// samples must pair up between them, with Frame and Sample calls inside their own list.
class JsonReport : public Report {
 public:
  JsonReport(const Options& options, std::FILE* out) : options_(options), json_(out) {}

  void Begin() override {
    json_.BeginObject();
    json_.TextField("file", options_.file);
    open_ = true;
  }

  void PluginLoaded(const Plugin& plugin) override {
    json_.Key("plugin");
    json_.BeginObject(true);
    json_.TextField("path", plugin.path);
    json_.TextField("version", plugin.versionInfo());
    json_.EndObject();
  }

  void StreamSummary(const Summary& s, const FrameStats& f) override {
    json_.TextField("format", s.format);
    Layout(s, f);
    json_.BoolField("seekable", s.seekable);
    json_.NumberField("tracks", s.tracks);
    json_.NumberField("sample_rate", s.sampleRate);
    json_.NumberField("channels", s.channels);
    json_.NumberField("bits_per_sample", s.bitsPerSample);
    json_.NumberField("bit_rate", s.bitRate);
    json_.NumberOrNull("duration_us", s.durationKnown, s.duration);
    json_.BoolField("duration_exact", s.durationExact);
    // The temporary string lives until the end of this statement, and TextOrNull writes the text
    // before it returns, so the pointer stays valid long enough.
    json_.TextOrNull("duration", s.durationKnown ? FormatClock(s.duration).c_str() : nullptr);
    // Streams that are not ADTS get none of the frame keys, rather than a row of nulls.
    if (s.adts) Frames(f, FiguresOf(s, f));
    Metadata(s);
  }

  void Tags(const TagListing& t) override {
    json_.Key("tags");
    json_.BeginObject();
    json_.Key("id3v2");
    // An empty version stands for no tag and gives null. The refused flag is written apart from
    // it, in either case.
    if (t.v2Version.empty()) {
      json_.Null();
    } else {
      json_.BeginObject();
      json_.TextField("version", t.v2Version);
      json_.Key("frames");
      json_.BeginArray();
      // An array keeps the tag's frames in order and lets an id occur more than once, which keys
      // of an object would not.
      for (const TagFrame& f : t.v2Frames) {
        json_.BeginObject(true);
        json_.TextField("id", f.id);
        json_.NumberField("size", f.size);
        if (f.hasFlags) json_.NumberField("flags", f.flags);
        Fields(f.fields);
        json_.EndObject();
      }
      json_.EndArray();
      json_.EndObject();
    }
    json_.BoolField("id3v2_refused", t.v2Refused);
    json_.Key("id3v1");
    if (t.v1Version.empty()) {
      json_.Null();
    } else {
      json_.BeginObject(true);
      json_.TextField("version", t.v1Version);
      Fields(t.v1Fields);
      json_.EndObject();
    }
    json_.EndObject();
  }

  void BeginFrames() override {
    json_.Key("frames");
    json_.BeginArray();
  }

  void Frame(const FrameRecord& r, uint32_t rate) override {
    json_.BeginObject(true);
    json_.NumberField("index", r.index);
    json_.NumberOrNull("offset", r.offset.has_value(), r.offset.value_or(0));
    json_.NumberField("size", r.size);
    json_.Key("time_s");
    // The time comes from the running sample count, not from adding up rounded durations, so
    // rounding does not build up. At 44100 Hz a frame with 1024 samples before it starts at about
    // 0.0232 s. Raw writes the digits without quotes, as a JSON number.
    json_.Raw(FormatSeconds(SamplesToMicros(r.firstSample, rate)));
    json_.Key("duration_s");
    json_.Raw(FormatSeconds(SamplesToMicros(r.samples, rate)));
    json_.NumberField("raw_data_blocks", r.rawBlocks);
    json_.BoolField("crc", r.crc);
    json_.EndObject();
  }

  void EndFrames() override { json_.EndArray(); }

  void Seek(uint64_t requested, uint64_t reached) override {
    json_.Key("seek");
    json_.BeginObject(true);
    json_.NumberField("requested_us", requested);
    json_.NumberField("time_us", reached);
    json_.EndObject();
  }

  void BeginSamples() override {
    json_.Key("samples");
    json_.BeginArray();
  }

  void Sample(uint64_t /*number*/, uint64_t timestamp, uint64_t duration, uint32_t size,
              uint32_t flags) override {
    json_.BeginObject(true);
    // The marker for a missing timestamp becomes null, so that a reader does not take it for a
    // time.
    json_.NumberOrNull("timestamp_us", timestamp != AAC_NO_TIMESTAMP, timestamp);
    json_.NumberField("duration_us", duration);
    json_.NumberField("size", size);
    json_.NumberField("flags", flags);
    json_.EndObject();
  }

  void EndSamples() override { json_.EndArray(); }

  void Delivered(uint64_t samples, uint64_t bytes) override {
    json_.Key("delivered");
    json_.BeginObject(true);
    json_.NumberField("samples", samples);
    json_.NumberField("bytes", bytes);
    json_.EndObject();
  }

  void FileRead(uint64_t bytes, uint64_t /*size*/) override {
    json_.NumberField("bytes_read", bytes);
  }

  void Error(const Failure& failure) override {
    // Before Begin or after Finish there is no object to add to, so the failure is not written
    // here.
    if (open_) WriteError(json_, failure);
  }

  void Finish() override {
    if (open_) json_.EndObject();
    // Cleared so that a second Finish does not close a level that is no longer there.
    open_ = false;
  }

 private:
  // The ADTS header's profile, version and channel layout, or the layout an
  // ADIF channel count names.
  void Layout(const Summary& s, const FrameStats& f) {
    // ADTS data without a first header writes none of these keys. ADIF has no such header, so only
    // the layout is written, null where the channel count does not settle it.
    if (s.adts && f.haveFirst) {
      json_.TextField("profile", hostkit::ProfileName(f.first.profile));
      json_.NumberField("object_type", f.first.ObjectType());
      json_.TextField("mpeg_version", f.first.id == 0 ? "MPEG-4" : "MPEG-2");
      json_.NumberField("channel_configuration", f.first.channelConfig);
      json_.TextField("channel_layout", ChannelLayoutName(f.first.channelConfig));
    } else if (!s.adts) {
      json_.TextOrNull("channel_layout", ChannelCountLayoutName(s.channels));
    }
  }

  // What the frame headers say; null where the frames were not counted.
  void Frames(const FrameStats& f, const FrameFigures& figures) {
    const bool counted = figures.counted;
    // Whether the frames carry a CRC, by the first one: a stream that
    // mixes both (which text reports) keeps the field a boolean.
    if (f.haveFirst) json_.BoolField("crc", f.first.crc);
    json_.NumberOrNull("frame_count", counted, f.frames);
    // The mode is judged by frame sizes alone: frames of 371 and 372 bytes already make it
    // "variable".
    json_.TextOrNull("bit_rate_mode", !counted                 ? nullptr
                                      : f.minSize == f.maxSize ? "constant"
                                                               : "variable");
    json_.NumberOrNull("frame_size_min", counted, f.minSize);
    json_.NumberOrNull("frame_size_max", counted, f.maxSize);
    json_.NumberOrNull("sample_count", counted, f.samples);
    json_.RawOrNull("frames_duration_s",
                    counted ? std::optional(FormatSeconds(figures.micros)) : std::nullopt);
    // Has a presence of its own, apart from `counted`, so these two fields can be null while the
    // counts above are not.
    const std::optional<uint64_t>& playable = figures.playable;
    json_.NumberOrNull("playable_sample_count", playable.has_value(), playable.value_or(0));
    json_.RawOrNull("playable_duration_s",
                    playable
                        ? std::optional(FormatSeconds(SamplesToMicros(*playable, figures.rate)))
                        : std::nullopt);
  }

  void Metadata(const Summary& s) {
    json_.Key("metadata");
    // Null says the metadata was not obtained; an empty object says it was, but held no entries.
    if (s.metadataStatus != ST_OK) {
      json_.Null();
      return;
    }
    json_.BeginObject();
    for (const MetadataValue& v : s.metadata) {
      json_.Key(v.key->key);
      // A picture is described by type and size only; its bytes are not put in the document.
      if (IsPicture(v.type)) {
        json_.BeginObject(true);
        json_.TextField("mime", PictureMime(v.type));
        json_.NumberField("size", v.size);
        json_.EndObject();
      } else if (v.type == MDT_INT32) {
        json_.Number(IntegerOf(v));
      } else {
        json_.String(TextOf(v));
      }
    }
    json_.EndObject();
  }

  // Writes into the object the caller has open and opens none itself, so the fields stand beside
  // "id" and "size" or "version".
  void Fields(const std::vector<TagField>& list) {
    for (const TagField& field : list) {
      if (field.isNumber) {
        json_.NumberField(field.name, field.number);
      } else {
        json_.TextField(field.name, field.text);
      }
    }
  }

  // Held by reference, so the options must outlive the report.
  const Options& options_;
  JsonWriter json_;
  bool open_ = false;
};

}  // namespace

std::unique_ptr<Report> MakeJsonReport(const Options& options, std::FILE* out) {
  return std::make_unique<JsonReport>(options, out);
}

}  // namespace aacprobe
