// What one run reports, as text or as one JSON document.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "frame_walk.h"
#include "json_writer.h"
#include "options.h"
#include "plugin.h"
#include "status.h"
#include "summary.h"
#include "tag_listing.h"

namespace aacprobe {

// The "error" member of a JSON document: the plug-in's status behind the
// failure by name and code, null for both without one, and the message.
void write_error(JsonWriter& json, const Failure& failure);

// What one run reports, written either as text or as JSON to `out`:
// standard output, or standard error when a data option writes there.
class Report {
 public:
  Report(const Options& options, std::FILE* out) : options_(options), out_(out), json_(out) {}

  // The document starts with the file and, once loaded, the plug-in.
  void begin();

  void plugin(const Plugin& plugin);

  void summary(const Summary& s, const FrameStats& f);

  void tags(const TagListing& t);

  void beginFrames();

  void frame(const FrameRecord& r, uint32_t rate);

  void endFrames();

  void seek(uint64_t requested, uint64_t reached);

  void beginSamples();

  void sample(uint64_t number, uint64_t timestamp, uint64_t duration, uint32_t size,
              uint32_t flags);

  void endSamples();

  void delivered(uint64_t samples, uint64_t bytes);

  // How much of the file the plug-in read in this run: all of it for a scan,
  // a few blocks when an imported index spared the scan.
  void fileRead(uint64_t bytes, uint64_t size);

  // A failure still leaves a whole JSON document: what was read before it,
  // then "error" with the plug-in's status where there is one.
  void error(const Failure& failure);

  void finish();

 private:
  void fields(const std::vector<TagField>& list);

  void line(const char* label, const std::string& value);

  const Options& options_;
  std::FILE* out_;
  JsonWriter json_;
  bool open_ = false;
  std::string pluginPath_;
  std::string pluginVersion_;
};

}  // namespace aacprobe
