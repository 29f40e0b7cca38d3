// The read window and the frame pump over it (delivery.cpp), shared by
// creation, delivery, the duration scan and seeking.
#pragma once

#include <cstdint>

#include "common/bytes.h"
#include "parser/aac_parser.h"

namespace aacp {

// Empties the read window, dropping any carried-over bytes.
inline void EmptyWindow(AacParser* p) {
  p->bufferFill = 0;
  p->bufferPos = 0;
  p->carryBytes = 0;
}

// Time of one frame (1024 samples) at the stream's sample rate; 0 while the
// sample rate is unknown, so that the clock then stands still.
[[nodiscard]] inline uint64_t FrameDuration(const AacParser* p) {
  return p->sampleRate == 0 ? 0 : kSamplesPerFrameUs / p->sampleRate;
}

// Bytes of audio data: from dataStart to the end of the file.
[[nodiscard]] inline uint64_t AudioBytes(const AacParser* p) {
  return p->fileSize > p->dataStart ? p->fileSize - p->dataStart : 0;
}

// A complete frame found in the window, in window offsets.
struct WindowFrame {
  uint32_t start;  // first byte of the 7-byte header
  uint32_t end;    // one past the frame's last byte
  uint64_t next;   // where the search goes on: end, or past an ID3v2 tag behind the frame
  uint32_t bitRate;
  uint32_t sampleRate;
  uint32_t channels;
};

// What lets the pump take the frames that follow an accepted frame back to
// back without the search: the first three bytes of that frame's header,
// which hold the syncword, layer, CRC presence, profile and sampling index.
// A header that begins with the same three bytes passes every field check
// of the search; such a frame is accepted in place, exactly as the search
// would accept its first candidate, when the next frame's sync word follows
// it within the window.
class InPlaceRun {
 public:
  // Nothing is taken in place until a first frame is known: the head of
  // no header is all ones.
  InPlaceRun() = default;
  explicit InPlaceRun(const uint8_t* header)
      : head_(Head(header)),
        headerSize_((header[1] & 1u) != 0 ? kAdtsHeaderLength : kAdtsMinCandidateBytes),
        sampleRate_(SAMPLING_FREQUENCIES[(header[2] >> 2) & 0xFu]) {}

  // The sample rate of the frames taken in place.
  [[nodiscard]] uint32_t sampleRate() const { return sampleRate_; }

  // The length of the frame at window offset pos (window bytes up to fill)
  // when it is accepted in place, else 0.
  [[nodiscard]] uint32_t FrameAt(const uint8_t* window, uint32_t pos, uint32_t fill) const {
    const uint32_t rest = fill - pos;
    if (rest < kAdtsMinCandidateBytes) return 0;
    const uint8_t* f = window + pos;
    if (Head(f) != head_) return 0;
    // frame_length, 13 bits from bit 30: bits 5 to 17 of bytes 2 to 5.
    const uint32_t length = (ReadBe32(f + 2) >> 5) & 0x1FFFu;
    if (length < kAdtsHeaderLength || rest - headerSize_ < length || !IsAdtsSyncword(f + length))
      return 0;
    return length;
  }

 private:
  // The first three bytes, which compilers read in one 32-bit load.
  [[nodiscard]] static uint32_t Head(const uint8_t* p) { return ReadBe32(p) >> 8; }

  uint32_t head_ = UINT32_MAX;
  uint32_t headerSize_ = 0;
  uint32_t sampleRate_ = 0;
};

// Consumes a frame that the search found, and an ID3v2 tag behind it:
// one that reaches past the window is skipped by moving the stream.
void ConsumeFrame(AacParser* p, const WindowFrame& frame);

// The pump in scan mode for the full scan: every frame from the stream's
// position to the end of the data, each counted into the bit-rate sum and
// the frame count (the first also settles the channels, the sample rate and
// where the audio data begin), each second's first frame entered into the
// index (the frame of timestamp 0,
// then each frame whose whole second exceeds the one before it).
// nextTimestamp ends as the end time of the last frame. ST_END_OF_STREAM at
// the end of the data, or ST_IO_ERROR.
[[nodiscard]] int32_t ScanToEnd(AacParser* p);

// Moves the unconsumed rest of the window to its front; the next refill
// appends behind it.
void CarryOver(AacParser* p);

// Refills an empty window from the stream: the count read (negative on a
// read error, 0 at the end of the data).
[[nodiscard]] int32_t RefillWindow(AacParser* p);

}  // namespace aacp
