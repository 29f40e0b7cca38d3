#include "frame_walk.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "frame_splitter.h"
#include "leading_tag.h"
#include "progress.h"
#include "status.h"
#include "summary.h"

namespace aacprobe {

namespace {

// Finds the file offset of each delivered frame: frames come in file order,
// each a copy of the file's bytes, so the next one lies at or after the end
// of the one before. Junk between frames, which the plug-in passes over, is
// searched past.
class FrameLocator {
 public:
  // The first frame lies at or after the end of a leading ID3v2 tag.
  explicit FrameLocator(std::shared_ptr<const Input> input)
      : reader_(std::move(input)), cursor_(LeadingTagSize(reader_)) {}

  std::optional<uint64_t> Locate(const uint8_t* frame, uint32_t size) {
    if (Matches(cursor_, frame, size) && EndsLikeAFrame(cursor_ + size)) {
      return Advance(cursor_, size);
    }
    // Search at most 16 MiB ahead for a frame the plug-in found past junk.
    // Identical frames (digital silence) are common, so a copy of the bytes
    // alone is not enough: the plug-in accepts a frame only when another
    // frame, the end of the data or a tag follows it, so the first copy
    // that is followed that way is the one it delivered. Without such a
    // copy the first one found stands.
    constexpr uint64_t kReach = 16 << 20;
    std::optional<uint64_t> first;
    uint8_t chunk[65536];
    for (uint64_t base = cursor_; base < cursor_ + kReach;) {
      size_t got = reader_.ReadAt(base, chunk, sizeof chunk);
      if (got == 0) break;
      for (size_t i = 0; i < got; ++i) {
        if (chunk[i] != frame[0] || !Matches(base + i, frame, size)) continue;
        if (EndsLikeAFrame(base + i + size)) return Advance(base + i, size);
        if (!first) first = base + i;
      }
      base += got;
    }
    if (first) return Advance(*first, size);
    return std::nullopt;
  }

 private:
  // Whether what lies at `at` lets the plug-in accept a frame ending there:
  // an ADTS sync word, the end of the file, or the start of a tag.
  bool EndsLikeAFrame(uint64_t at) {
    uint8_t next[11] = {};
    const size_t got = reader_.ReadAt(at, next, sizeof next);
    if (got < 2) return true;
    if (next[0] == 0xFF && (next[1] & 0xF0) == 0xF0) return true;
    for (const std::string_view tag : {"ID3", "TAG", "3DI", "APETAGEX", "LYRICSBEGIN"}) {
      if (got >= tag.size() && std::memcmp(next, tag.data(), tag.size()) == 0) return true;
    }
    return false;
  }
  bool Matches(uint64_t at, const uint8_t* frame, uint32_t size) {
    scratch_.resize(size);
    return reader_.ReadAt(at, scratch_.data(), size) == size &&
           std::memcmp(scratch_.data(), frame, size) == 0;
  }
  uint64_t Advance(uint64_t at, uint32_t size) {
    cursor_ = at + size;
    return at;
  }

  InputReader reader_;
  uint64_t cursor_;
  std::vector<uint8_t> scratch_;
};

}  // namespace

uint64_t LeadingTagSize(InputReader& reader) {
  uint8_t h[10];
  return hostkit::Id3v2TagSize(std::span<const uint8_t>(h, reader.ReadAt(0, h, sizeof h)));
}

FrameStats WalkFrames(const Plugin& plugin, std::shared_ptr<const Input> input, bool complete,
                      bool locate, bool progress,
                      const std::function<void(const FrameRecord&)>& onFrame) {
  FrameStats stats;
  FileHost host(input);
  Parser parser(plugin, host);
  if (parser.Get() == nullptr) return stats;
  Check(plugin.enableTrack(parser.Get(), 0, 1), "cannot enable the track of " + input->path);
  Progress bar(host, progress && complete, "counting frames");
  std::unique_ptr<FrameLocator> locator;
  if (locate) locator = std::make_unique<FrameLocator>(input);
  std::vector<hostkit::FrameSpan> spans(hostkit::kMaxFramesPerSample);
  for (;;) {
    uint32_t track = 0, size = 0, flags = 0;
    uint8_t* buffer = nullptr;
    void* privateValue = nullptr;
    uint64_t timestamp = 0, duration = 0;
    int32_t status = plugin.getFileNextSample(parser.Get(), &track, &buffer, &privateValue, &size,
                                              &timestamp, &duration, &flags);
    if (status == ST_END_OF_STREAM) break;
    Check(status, "cannot read frame " + std::to_string(stats.frames) + " of " + input->path,
          host.ReadError());
    std::span<const uint8_t> sample(buffer, size);
    size_t rest = 0;
    const size_t count = hostkit::SplitAdtsFrames(sample, spans, &rest);
    for (size_t i = 0; i < count; ++i) {
      const hostkit::FrameSpan& span = spans[i];
      const hostkit::AdtsHeader& h = span.header;
      if (!stats.haveFirst) {
        stats.haveFirst = true;
        stats.first = h;
        stats.minSize = stats.maxSize = static_cast<uint32_t>(span.size);
      }
      FrameRecord r;
      r.index = stats.frames;
      r.size = static_cast<uint32_t>(span.size);
      r.firstSample = stats.samples;
      r.rawBlocks = h.rawBlocks;
      r.samples = span.samples;
      r.crc = h.crc;
      if (locator) r.offset = locator->Locate(sample.data() + span.offset, r.size);
      stats.minSize = std::min(stats.minSize, r.size);
      stats.maxSize = std::max(stats.maxSize, r.size);
      stats.crcEverywhere = stats.crcEverywhere && r.crc;
      stats.crcAnywhere = stats.crcAnywhere || r.crc;
      ++stats.frames;
      stats.samples += r.samples;
      onFrame(r);
    }
    if (!complete) return stats;
  }
  stats.complete = true;
  return stats;
}

}  // namespace aacprobe
