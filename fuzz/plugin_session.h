// One whole host session against the plug-in, shared by the plug-in fuzzer
// and the fault-injection sweeps: create, query every property and metadata
// identifier, enable, deliver to the end, seek, ask the track duration,
// export the index and import it into a second parser, delete. Every status
// is checked against what the call may return, and every violation is
// reported through a callback, so that the fuzzer can abort and a test can
// record a failure.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <span>
#include <vector>

#include "aacparser.h"
#include "bitstream/adts.h"
#include "parser/api.h"
#include "support/test_host.h"

namespace aacp::robust {

// The kind of fault the host injects, which decides the extra statuses a
// call may return.
enum class Fault { kNone, kAlloc, kRead, kBuffer };

struct SessionOptions {
  Fault fault = Fault::kNone;
  // Seek requests, in microseconds, tried after delivery and after import.
  std::span<const uint64_t> seekTimes;
  // The host refuses every buffer, so delivery cannot go past ST_NO_MEMORY.
  bool refusesAllBuffers = false;
  // Delivery calls allowed before the session counts as hung.
  uint64_t maxDeliveries = 1000000;
  // Stop delivering after maxDeliveries calls without calling it a hang: a
  // virtual large file is delivered only in part, its scan does the rest.
  bool partialDelivery = false;
  // The host's reads may return short counts in the middle of the data, so
  // the end of delivery need not be final.
  bool shortReads = false;
  // The read fault does not pass: every read from some point on fails.
  bool persistentReadFault = false;
};

// What a session saw, for the callers' own checks.
struct SessionResult {
  int32_t createStatus = ST_ERROR;
  bool seekable = false;
  uint64_t samples = 0;
  uint64_t deliveredBytes = 0;
  uint64_t deliveredHash = 0xCBF29CE484222325u;  // FNV-1a over every delivered byte
  uint64_t trackDuration = 0;
  std::vector<uint8_t> blob;  // the exported index, empty when none
  int32_t importStatus = ST_ERROR;
};

namespace detail {

inline bool OneOf(int32_t status, std::initializer_list<int32_t> allowed) {
  for (int32_t s : allowed)
    if (s == status) return true;
  return false;
}

// Gives a delivered buffer back to the host's allocator, as a host would
// once it has consumed the sample.
inline void Consume(test::TestHost& host, uint8_t* buffer) {
  auto& d = host.delivered;
  for (auto it = d.begin(); it != d.end(); ++it) {
    if (*it == buffer) {
      std::free(*it);
      d.erase(it);
      return;
    }
  }
}

}  // namespace detail

// `fail(what)` is called once for every violation found; the session goes on
// where it safely can.
template <typename Fail>
SessionResult RunSession(test::TestHost& host, const SessionOptions& options, Fail&& fail) {
  using detail::OneOf;
  SessionResult result;
  const bool readFaults = options.fault == Fault::kRead;
  const bool bufferFaults = options.fault == Fault::kBuffer;

  auto create = [&](AacParser** parser) {
    *parser = nullptr;
    int32_t s = AACCreateParser(0, host.streamOps(), host.memoryOps(), host.bufferOps(),
                                host.context(), parser);
    if (!OneOf(s, {ST_OK, ST_ERROR, ST_NO_MEMORY, ST_IO_ERROR})) fail("create status");
    if (s != ST_OK && *parser != nullptr) fail("failed create stored a handle");
    if (s == ST_OK && *parser == nullptr) fail("create gave no handle");
    return s;
  };

  // One sample; checks the outputs of a delivered one and gives its buffer
  // back. Returns the status.
  auto next = [&](AacParser* parser, uint64_t* timestamp) {
    uint32_t track = 99, size = 0, flags = 0;
    uint8_t* buffer = nullptr;
    void* priv = nullptr;
    uint64_t ts = 0, duration = 0;
    int32_t s = AACGetFileNextSample(parser, &track, &buffer, &priv, &size, &ts, &duration, &flags);
    if (!OneOf(s, {ST_OK, ST_END_OF_STREAM}) && !(readFaults && s == ST_IO_ERROR) &&
        !(bufferFaults && s == ST_NO_MEMORY))
      fail("delivery status");
    if (s == ST_OK) {
      if (buffer == nullptr || size == 0 || size > 4096) fail("delivered sample size");
      if (track != 0 || flags != AAC_SAMPLE_FLAG_SYNC) fail("delivered track or flags");
      if (priv != host.lastPrivate) fail("delivered private value");
      ++result.samples;
      result.deliveredBytes += size;
      if (buffer != nullptr && size <= 4096)
        for (uint32_t i = 0; i < size; ++i)
          result.deliveredHash = (result.deliveredHash ^ buffer[i]) * 0x100000001B3u;
      if (timestamp != nullptr) *timestamp = ts;
      if (buffer != nullptr) detail::Consume(host, buffer);
    }
    return s;
  };

  auto seekAndCheck = [&](AacParser* parser) {
    for (uint64_t requested : options.seekTimes) {
      uint64_t t = requested;
      int32_t s = AACSeek(parser, 0, &t);
      if (!result.seekable) {
        if (requested == 0 ? s != ST_OK : s != ST_NOT_SEEKABLE) fail("ADIF seek status");
        continue;
      }
      if (!OneOf(s, {ST_OK, ST_BAD_PARAMETER})) fail("seek status");
      if (s != ST_OK) {
        if (t != requested) fail("refused seek rewrote the time");
        continue;
      }
      // The clock restarts at the (possibly clamped) requested time.
      uint64_t ts = 0;
      if (next(parser, &ts) == ST_OK && ts != t) fail("timestamp after seek");
    }
  };

  AacParser* parser = nullptr;
  result.createStatus = create(&parser);
  if (result.createStatus != ST_OK) return result;

  // Properties.
  uint32_t u = 0, codec = 0, subtype = 0;
  uint64_t movie = 0;
  if (AACGetNumTracks(parser, &u) != ST_OK || u != 1) fail("track count");
  if (AACIsSeekable(parser, &u) != ST_OK || u > 1) fail("seekable flag");
  result.seekable = u == 1;
  if (AACGetMovieDuration(parser, &movie) != ST_OK) fail("movie duration");
  if (AACGetTrackType(parser, 0, &u, &codec, &subtype) != ST_OK || u != AAC_MEDIA_TYPE_AUDIO ||
      codec != AAC_CODEC_AAC || subtype != (result.seekable ? AAC_SUBTYPE_ADTS : AAC_SUBTYPE_ADIF))
    fail("track type");
  if (AACGetBitRate(parser, 0, &u) != ST_OK) fail("bit rate");
  if (AACGetAudioNumChannels(parser, 0, &u) != ST_OK) fail("channels");
  if (AACGetAudioSampleRate(parser, 0, &u) != ST_OK) fail("sample rate");
  if (result.seekable && u != 0 &&
      std::find(SAMPLING_FREQUENCIES.begin(), SAMPLING_FREQUENCIES.end(), u) ==
          SAMPLING_FREQUENCIES.end())
    fail("ADTS sample rate outside the table");
  if (AACGetAudioBitsPerSample(parser, 0, &u) != ST_OK || u != 16) fail("bits per sample");
  if (AACGetReadMode(parser, &u) != ST_OK || u != 0) fail("read mode");
  if (AACSetReadMode(parser, 0) != ST_OK || AACSetReadMode(parser, 1) != ST_BAD_PARAMETER)
    fail("set read mode");
  if (AACInitializeIndex(parser) != ST_OK) fail("initialize index");

  // Every metadata identifier, reading each value in full so that the
  // sanitizers see any value that overruns its block.
  for (uint32_t id = 0; id <= 42; ++id) {
    uint32_t type = 99, size = 99;
    const void* value = &type;
    int32_t s = AACGetMetaData(parser, id, &type, &value, &size);
    // Only an instance whose ID3 parser could not be allocated refuses.
    if (s != ST_OK && !(s == ST_BAD_PARAMETER && options.fault == Fault::kAlloc)) {
      fail("metadata status");
      continue;
    }
    if (s != ST_OK) continue;
    if (value == nullptr) {
      if (type != 0 || size != 0) fail("empty metadata value");
      continue;
    }
    const auto* bytes = static_cast<const uint8_t*>(value);
    switch (type) {
      case MDT_TEXT:
        if (bytes[size] != 0) fail("metadata text not terminated at its size");
        break;
      case MDT_INT32:
        if (size != 4) fail("metadata integer size");
        break;
      case MDT_JPEG:
      case MDT_PNG:
      case MDT_BMP:
      case MDT_GIF: {
        volatile uint8_t sum = 0;
        for (uint32_t i = 0; i < size; ++i) sum = sum + bytes[i];
        break;
      }
      default:
        fail("metadata value type");
    }
  }

  // Delivery to the end.
  if (AACEnableTrack(parser, 0, 1) != ST_OK) fail("enable track");
  uint64_t calls = 0;
  int32_t s = ST_OK;
  while (calls < options.maxDeliveries) {
    ++calls;
    s = next(parser, nullptr);
    if (s == ST_END_OF_STREAM || (s == ST_NO_MEMORY && options.refusesAllBuffers)) break;
    if (s == ST_IO_ERROR && options.persistentReadFault) break;
  }
  if (calls >= options.maxDeliveries && !options.partialDelivery) fail("delivery does not end");
  if (s == ST_END_OF_STREAM && !options.shortReads) {
    s = next(parser, nullptr);
    // ADIF asks for its buffer before it reads, so a refused request shows
    // even at the end; the stream stays where it was.
    const bool refusedChunk = bufferFaults && !result.seekable && s == ST_NO_MEMORY;
    if (s != ST_END_OF_STREAM && !(readFaults && s == ST_IO_ERROR) && !refusedChunk)
      fail("delivery after the end");
  }

  seekAndCheck(parser);

  // The track duration; afterwards the movie duration reports it. A read
  // error in its scan changes nothing: the next call scans again.
  uint64_t movieBefore = 0;
  if (AACGetMovieDuration(parser, &movieBefore) != ST_OK) fail("movie duration");
  s = AACGetTrackDuration(parser, 0, &result.trackDuration);
  if (s == ST_IO_ERROR && readFaults) {
    if (AACGetMovieDuration(parser, &movie) != ST_OK || movie != movieBefore)
      fail("failed scan changed the movie duration");
    s = AACGetTrackDuration(parser, 0, &result.trackDuration);
  }
  if (s != ST_OK && !(s == ST_IO_ERROR && options.persistentReadFault)) fail("track duration");
  if (AACGetMovieDuration(parser, &movie) != ST_OK) fail("movie duration");
  if (result.trackDuration != 0 && movie != result.trackDuration)
    fail("movie duration differs from the track duration");

  // Export: size query, a buffer one byte short, then the exact size.
  uint32_t blobSize = 0;
  s = AACExportIndex(parser, nullptr, &blobSize);
  if (!result.seekable) {
    if (s != ST_NOT_SEEKABLE) fail("ADIF export status");
  } else if (s == ST_OK) {
    if (blobSize < 76) fail("blob size");
    std::vector<uint8_t> blob(blobSize, 0xA5);
    uint32_t capacity = blobSize - 1;
    if (AACExportIndex(parser, blob.data(), &capacity) != ST_BAD_PARAMETER)
      fail("export into a short buffer");
    capacity = blobSize;
    if (AACExportIndex(parser, blob.data(), &capacity) != ST_OK) fail("export");
    if (capacity != blobSize) fail("export changed the capacity");
    result.blob = std::move(blob);
  } else if (s != ST_BAD_PARAMETER) {
    fail("export size status");
  }
  if (AACDeleteParser(parser) != ST_OK) fail("delete");

  // Import into a fresh parser for the same file.
  if (!result.blob.empty()) {
    AacParser* second = nullptr;
    if (create(&second) == ST_OK) {
      uint64_t before = 0;
      if (AACGetMovieDuration(second, &before) != ST_OK) fail("movie duration");
      result.importStatus =
          AACImportIndex(second, result.blob.data(), static_cast<uint32_t>(result.blob.size()));
      if (!OneOf(result.importStatus, {ST_OK, ST_BAD_PARAMETER, ST_NO_MEMORY}))
        fail("import status");
      // An accepted blob brings its duration; a refused one changes nothing.
      // The blob holds it little-endian on every machine.
      uint64_t stored = 0;
      for (int i = 7; i >= 0; --i) stored = (stored << 8) | result.blob[16 + i];
      const uint64_t expected = result.importStatus == ST_OK && stored != 0 ? stored : before;
      if (AACGetMovieDuration(second, &movie) != ST_OK || movie != expected)
        fail("movie duration after import");
      if (AACEnableTrack(second, 0, 1) != ST_OK) fail("enable track");
      seekAndCheck(second);
      if (AACDeleteParser(second) != ST_OK) fail("delete");
    }
  }
  return result;
}

}  // namespace aacp::robust
