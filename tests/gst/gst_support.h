// Helpers for the element tests: a private registry, pipelines run to the
// end into appsink, decodes through the stock decoder, fixtures.
#pragma once

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace gsttest {

std::string Fixture(const std::string& name);  // tests/gst/data/NAME
std::string Sample();                          // samples/sample.aac
std::string Adif();                            // tests/data/adif_short.aac
std::string TempDir();                         // this process's own folder
std::string PluginLibrary();                   // the built libaacparser.so
std::string FailingLibrary();                  // the failing stand-in
// Every ADTS fixture: the sample, with and without gapless information, at
// several rates and channel counts.
std::vector<std::string> AdtsFixtures();

// A buffer that reached the sink (before the sink drops what lies outside
// the segment), with the caps and segment in force.
struct Out {
  GstBuffer* buffer = nullptr;
  GstCaps* caps = nullptr;
  GstSegment segment{};
};

// What a run gave: the buffers in order, the bus's error and warning texts,
// and the downstream events' types in order.
struct Result {
  std::vector<Out> out;
  std::vector<GstEventType> events;
  std::string error;    // message and debug text of the first error
  std::string warning;  // of the first warning
  GstTagList* tags = nullptr;
  bool eos = false;
  ~Result();
  Result() = default;
  Result(Result&&) noexcept;
  Result(const Result&) = delete;
  std::vector<uint8_t> Bytes() const;  // every buffer's bytes, in order
  std::vector<float> Floats() const;   // the same bytes as F32 samples
  // Each buffer's timestamp and its stream time in its segment.
  std::vector<GstClockTime> Pts() const;
  std::vector<GstClockTime> StreamTimes() const;
};

// An error or warning message as "message | debug text".
std::string MessageText(GstMessage* m);

// A pipeline whose last element is an appsink named "sink"; or a player
// (playbin, playbin3) given `audioSink`, a bin description holding it.
class Pipeline {
 public:
  explicit Pipeline(const std::string& description, const std::string& audioSink = "");
  ~Pipeline();
  GstElement* Get(const char* name);              // a new reference
  GstStateChangeReturn SetState(GstState state);  // and waits for it
  // A flushing TIME seek; gives its seqnum, or 0 when it was refused.
  guint32 Seek(GstSeekFlags flags, GstClockTime start, GstClockTime stop = GST_CLOCK_TIME_NONE);
  // Pulls until EOS or an error; buffers before a seek are kept apart from
  // the ones after when Collect is called again. `onMessage` sees every bus
  // message on the way, in the test's thread.
  Result Collect(const std::function<void(GstMessage*)>& onMessage = {});
  // Sends `seek` to the pipeline, as an application does.
  bool Send(GstEvent* seek);
  bool QueryDuration(gint64* duration);
  GstElement* pipeline = nullptr;
  std::vector<GstEventType> events;                       // downstream events seen at the sink
  std::vector<std::pair<GstEventType, guint32>> seqnums;  // and their seqnums

 private:
  friend GstPadProbeReturn RecordBuffer(GstPad*, GstPadProbeInfo*, gpointer);
  friend GstPadProbeReturn RecordEvent(GstPad*, GstPadProbeInfo*, gpointer);
  void DropRecorded();  // with mutex_ held
  bool SawEos();
  GstElement* sink_ = nullptr;
  std::mutex mutex_;
  std::vector<Out> outs_;  // what reached the sink since the last Collect
};

// Runs `description` to the end.
Result RunToEnd(const std::string& description);

// Decoded audio as interleaved F32LE.
std::string DecodeChain();
std::vector<float> Decode(const std::string& source, const std::string& demux);

// An ADTS file of just over 9 MiB made of the plain fixture's frames (the
// plug-in scans a file this long only when asked), and its frame count.
std::string LargeFile(size_t* frames);

// Every ADTS frame of a file (its tag skipped), to build large files from.
std::vector<uint8_t> AdtsFrames(const std::string& path);
std::vector<uint8_t> ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace gsttest
