// A parser instance over the in-memory test host, with helpers to pull
// samples and to check that deletion leaves nothing behind.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "parser/aac_parser.h"
#include "support/adts_builder.h"
#include "support/test_host.h"

namespace aacp::test {

struct Sample {
  int32_t status = 0;
  Bytes data;
  uint64_t timestamp = 0;
  uint64_t duration = 0;
  uint32_t track = 99;
  uint32_t flags = 0;
  void* privateValue = nullptr;
};

// Frame time at 44100 Hz and 48000 Hz.
inline constexpr uint64_t kFrame44 = 23219;
// The bytes of an AdtsFrameLayout{} frame (44100 Hz).
inline constexpr uint32_t kFrameBytes = 371;
inline constexpr uint64_t kFrame48 = 21333;

class Session {
 public:
  explicit Session(Bytes file) : host(std::move(file)) {}
  ~Session() {
    if (parser != nullptr) {
      EXPECT_EQ(AACDeleteParser(parser), ST_OK);
    }
    EXPECT_EQ(host.liveBlocks(), 0u) << "blocks left after deletion";
    EXPECT_FALSE(host.badFree);
  }

  int32_t Create() {
    return AACCreateParser(0, host.streamOps(), host.memoryOps(), host.bufferOps(), host.context(),
                           &parser);
  }
  void Destroy() {
    ASSERT_EQ(AACDeleteParser(parser), ST_OK);
    parser = nullptr;
  }
  void Enable() { ASSERT_EQ(AACEnableTrack(parser, 0, 1), ST_OK); }

  Sample Next() {
    Sample s;
    uint8_t* buffer = nullptr;
    uint32_t size = 0;
    s.status = AACGetFileNextSample(parser, &s.track, &buffer, &s.privateValue, &size, &s.timestamp,
                                    &s.duration, &s.flags);
    if (s.status == ST_OK) {
      s.data.assign(buffer, buffer + size);
      ReleaseDelivered(buffer);
    }
    return s;
  }

  // Every sample until the first status other than ST_OK, which ends up in
  // `last`.
  std::vector<Sample> Drain(int32_t* last = nullptr, size_t limit = 1000000) {
    std::vector<Sample> out;
    for (size_t i = 0; i < limit; ++i) {
      Sample s = Next();
      if (s.status != ST_OK) {
        if (last != nullptr) *last = s.status;
        break;
      }
      out.push_back(std::move(s));
    }
    return out;
  }

  uint64_t MovieDuration() {
    uint64_t d = 0;
    EXPECT_EQ(AACGetMovieDuration(parser, &d), ST_OK);
    return d;
  }
  uint64_t TrackDuration() {
    uint64_t d = 0;
    EXPECT_EQ(AACGetTrackDuration(parser, 0, &d), ST_OK);
    return d;
  }

  TestHost host;
  AacParser* parser = nullptr;

 private:
  void ReleaseDelivered(uint8_t* buffer) {
    auto& d = host.delivered;
    for (auto it = d.begin(); it != d.end(); ++it) {
      if (*it == buffer) {
        std::free(*it);
        d.erase(it);
        return;
      }
    }
  }
};

inline Bytes Joined(const std::vector<Sample>& samples) {
  Bytes out;
  for (const Sample& s : samples) out.insert(out.end(), s.data.begin(), s.data.end());
  return out;
}

// Opens `file` (frames of 371 bytes at 44100 Hz) and delivers all of it:
// delivery must give exactly `expected`, stamped frame after frame, and end
// for good; the scan at opening must count the same frames.
inline void ExpectDelivers(const Bytes& file, const Bytes& expected) {
  const uint64_t frames = expected.size() / kFrameBytes;
  Session s(file);
  ASSERT_EQ(s.Create(), ST_OK);
  EXPECT_EQ(s.MovieDuration(), frames * kFrame44);
  s.Enable();
  int32_t last = 0;
  const auto samples = s.Drain(&last);
  EXPECT_EQ(last, ST_END_OF_STREAM);
  EXPECT_EQ(Joined(samples), expected);
  uint64_t t = 0;
  for (const Sample& x : samples) {
    EXPECT_EQ(x.timestamp, t);
    t += x.duration;
  }
  EXPECT_EQ(t, frames * kFrame44);
  // For good: asked again, it ends again.
  EXPECT_EQ(s.Next().status, ST_END_OF_STREAM);
  EXPECT_EQ(s.Next().status, ST_END_OF_STREAM);
}

// A file and every byte delivery must give of it, in order.
struct DeliveryCase {
  std::string name;
  Bytes file;
  Bytes expected;
};

inline void ExpectDelivers(const DeliveryCase& c) {
  SCOPED_TRACE(c.name);
  ExpectDelivers(c.file, c.expected);
}

}  // namespace aacp::test
