// What one run reports: the same calls for text or for one JSON document.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>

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
void WriteError(JsonWriter& json, const Failure& failure);

// What one run reports, in the order of the run.
class Report {
 public:
  virtual ~Report() = default;

  // The report starts with the file and, once loaded, the plug-in.
  virtual void Begin() = 0;
  virtual void PluginLoaded(const Plugin& plugin) = 0;
  virtual void StreamSummary(const Summary& s, const FrameStats& f) = 0;
  virtual void Tags(const TagListing& t) = 0;
  virtual void BeginFrames() = 0;
  virtual void Frame(const FrameRecord& r, uint32_t rate) = 0;
  virtual void EndFrames() = 0;
  virtual void Seek(uint64_t requested, uint64_t reached) = 0;
  virtual void BeginSamples() = 0;
  virtual void Sample(uint64_t number, uint64_t timestamp, uint64_t duration, uint32_t size,
                      uint32_t flags) = 0;
  virtual void EndSamples() = 0;
  virtual void Delivered(uint64_t samples, uint64_t bytes) = 0;
  // How much of the file the plug-in read in this run: all of it for a
  // scan, a few blocks when an imported index spared the scan.
  virtual void FileRead(uint64_t bytes, uint64_t size) = 0;
  // A failure still leaves a whole JSON document: what was read before it,
  // then "error" with the plug-in's status where there is one.
  virtual void Error(const Failure& failure) = 0;
  virtual void Finish() = 0;
};

// The report `options` ask for (text, or JSON with --json), written to
// `out`: standard output, or standard error when a data option writes there.
std::unique_ptr<Report> MakeReport(const Options& options, std::FILE* out);
// The two forms.
std::unique_ptr<Report> MakeTextReport(const Options& options, std::FILE* out);
std::unique_ptr<Report> MakeJsonReport(const Options& options, std::FILE* out);

// What the summary of both forms works out from the frame headers.
struct FrameFigures {
  bool counted = false;              // every frame was walked, and there are some
  uint32_t rate = 0;                 // the first frame's sampling frequency
  uint64_t micros = 0;               // the frames' samples at that rate, when counted
  std::optional<uint64_t> playable;  // samples without encoder delay and padding
};
FrameFigures FiguresOf(const Summary& s, const FrameStats& f);

}  // namespace aacprobe
