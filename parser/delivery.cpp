// Sample delivery: the frame pump over the 4096-byte read window (ADTS), and
// raw 4096-byte chunks (ADIF).
#include <cstring>

#include "common/bytes.h"
#include "common/stream_read.h"
#include "parser/aac_parser.h"
#include "parser/window.h"

namespace aacp {
namespace {

constexpr uint32_t kId3v2HeaderSize = 10;
constexpr uint32_t kId3v2FooterSize = 10;

// The size of the ID3v2 tag whose header starts at p (10 bytes readable),
// header and footer included; 0 unless it is a valid header: "ID3", major
// version 2 to 4, a revision below 0xFF and a synchsafe size.
[[nodiscard]] uint64_t Id3v2TagSize(const uint8_t* p) {
  if (p[0] != 'I' || p[1] != 'D' || p[2] != '3' || p[3] < 2 || p[3] > 4 || p[4] == 0xFF ||
      !synchsafe_valid(p + 6))
    return 0;
  constexpr uint8_t kFooterPresent = 0x10;  // ID3v2.4 header flag
  const bool footer = p[3] == 4 && (p[5] & kFooterPresent) != 0;
  return kId3v2HeaderSize + uint64_t{synchsafe32(p + 6)} + (footer ? kId3v2FooterSize : 0);
}

// Fills frame for the frame that `header` decodes at window offset
// bufferPos + j, which resumes the search at `next` (window offset).
[[gnu::always_inline]] inline void Describe(const AacParser* p, const AdtsHeader& header,
                                            uint32_t j, uint64_t next, WindowFrame* frame) {
  AacStreamInfo info;
  describe_adts_frame(header, j, &info);
  frame->headerEnd = info.headerEnd;
  frame->start = p->bufferPos + j;
  frame->end = p->bufferPos + info.headerEnd + info.bodyLength;
  frame->next = next;
  frame->bitRate = info.bitRate;
  frame->sampleRate = info.sampleRate;
  frame->channels = info.channels;
}

// The frame search of ParserADTS over the rest of the window, on the same
// candidates, where a candidate that fails the next-frame check is still
// accepted when it ends exactly at the end of the audio data, or when a valid
// ID3v2 tag header follows it.
// Kept out of line: it runs about once per window.
[[gnu::noinline]] bool SearchWindowFrame(const AacParser* p, WindowFrame* frame) {
  const uint32_t rest = p->bufferFill - p->bufferPos;
  const uint8_t* base = p->readBuffer + p->bufferPos;
  // Byte i of the window lies at windowFilePos - carryBytes + i.
  const bool windowEndsAudio = p->windowFilePos + p->bufferFill - p->carryBytes == p->audioEnd &&
                               p->carryBytes <= p->bufferFill;
  // Where the search goes on behind the accepted frame, in window offsets.
  uint64_t next = 0;
  const auto accept = [&](uint32_t j, const AdtsHeader& header) {
    const uint8_t* c = base + j;
    const uint32_t available = rest - j;
    const uint32_t length = header.frameLength;
    if (adts_next_frame_follows(c, available, header)) {
      // Complete in the window: the check leaves room for the next header.
      next = uint64_t{p->bufferPos} + j + (length < ADTS_HEADER_LENGTH ? ADTS_HEADER_LENGTH : length);
      return true;
    }
    if (length < adts_header_size(header) || length > available) return false;
    if (length == available && windowEndsAudio) {
      next = p->bufferFill;
      return true;
    }
    if (available - length < kId3v2HeaderSize) return false;
    const uint64_t tag = Id3v2TagSize(c + length);
    if (tag == 0) return false;
    next = uint64_t{p->bufferPos} + j + length + tag;
    return true;
  };
  uint32_t j = 0;
  AdtsHeader header;
  if (!walk_adts_candidates(base, rest, accept, &j, &header)) return false;
  Describe(p, header, j, next, frame);
  return true;
}

// Asks the host for one output buffer. A refusal (null, or fewer than 4096
// bytes granted) hands a granted buffer back and gives null.
uint8_t* RequestBuffer(AacParser* p) {
  uint32_t size = AAC_WINDOW_SIZE;
  uint8_t* buffer = p->buffers.requestBuffer(0, &size, &p->bufferPrivate, p->appContext);
  if (buffer == nullptr) return nullptr;
  if (size < AAC_WINDOW_SIZE) {
    p->buffers.releaseBuffer(0, buffer, p->bufferPrivate, p->appContext);
    return nullptr;
  }
  return buffer;
}

struct Outputs {
  uint32_t* track;
  uint8_t** buffer;
  void** privateValue;
  uint32_t* size;
  uint64_t* timestamp;
  uint64_t* duration;
  uint32_t* flags;
};

int32_t DeliverFrames(AacParser* p, const Outputs& out) {
  if (p->bufferFill == 0) {
    const int32_t n = RefillWindow(p);
    if (n < 0) return ST_IO_ERROR;
    if (n == 0) return ST_END_OF_STREAM;
  }

  uint8_t* buffer = nullptr;
  uint32_t fill = 0;
  uint64_t firstTimestamp = 0;
  uint64_t duration = 0;
  // The sample rate stays as opening set it, so one division serves the
  // whole window.
  const uint64_t frameDuration = FrameDuration(p);
  // Frames that lie back to back in the window are copied in one piece:
  // [runStart, runEnd) of the window is still to go to buffer + copied.
  uint32_t copied = 0;
  uint32_t runStart = 0;
  uint32_t runEnd = 0;
  WindowFrame frame;
  while (NextWindowFrame(p, &frame)) {
    if (buffer == nullptr) {
      // The frame stays unconsumed until there is a buffer for it, so a
      // refusal loses nothing: the next call delivers it.
      buffer = RequestBuffer(p);
      if (buffer == nullptr) return ST_NO_MEMORY;
      firstTimestamp = p->nextTimestamp;
      runStart = runEnd = frame.start;
    }
    const uint32_t frameSize = frame.end - frame.start;
    if (fill + frameSize > AAC_WINDOW_SIZE) {
      // Frames of one window never add up to more than the window; never
      // write past 4096 bytes whatever was granted.
      p->buffers.releaseBuffer(0, buffer, p->bufferPrivate, p->appContext);
      return ST_NO_MEMORY;
    }
    if (frame.start != runEnd) {
      // Skipped bytes lie before this frame: the run ends here.
      std::memcpy(buffer + copied, p->readBuffer + runStart, runEnd - runStart);
      copied += runEnd - runStart;
      runStart = frame.start;
    }
    runEnd = frame.end;
    fill += frameSize;
    ConsumeFrame(p, frame);
    duration += frameDuration;
    p->nextTimestamp += frameDuration;
  }
  if (buffer != nullptr) std::memcpy(buffer + copied, p->readBuffer + runStart, runEnd - runStart);
  CarryOver(p);
  if (buffer == nullptr) return ST_END_OF_STREAM;

  *out.track = 0;
  *out.buffer = buffer;
  *out.privateValue = p->bufferPrivate;
  *out.size = fill;
  *out.timestamp = firstTimestamp;
  *out.duration = duration;
  *out.flags = AAC_SAMPLE_FLAG_SYNC;
  return ST_OK;
}

int32_t DeliverChunk(AacParser* p, const Outputs& out) {
  uint8_t* buffer = RequestBuffer(p);
  if (buffer == nullptr) return ST_NO_MEMORY;
  const uint64_t position = p->stream.tell(p->fileHandle, p->appContext);
  const int32_t count = ReadFully(p->stream, p->fileHandle, buffer, AAC_WINDOW_SIZE, position,
                                  BytesFrom(position, p->fileSize), p->appContext);
  if (count <= 0) {
    p->buffers.releaseBuffer(0, buffer, p->bufferPrivate, p->appContext);
    return count == 0 ? ST_END_OF_STREAM : ST_IO_ERROR;
  }
  const auto n = static_cast<uint32_t>(count);
  *out.track = 0;
  *out.buffer = buffer;
  *out.privateValue = p->bufferPrivate;
  *out.size = n;
  *out.timestamp = position == p->dataStart ? 0 : AAC_NO_TIMESTAMP;
  if (p->bitRate != 0) *out.duration = uint64_t{n} * 8000000 / p->bitRate;
  *out.flags = AAC_SAMPLE_FLAG_SYNC;
  return ST_OK;
}

}  // namespace

bool NextWindowFrame(const AacParser* p, WindowFrame* frame) {
  // Between frames the window almost always starts on the next one: accept
  // it in place, which is what the search would do with its first
  // candidate, and search only when that fails. This runs once per frame.
  const uint32_t rest = p->bufferFill - p->bufferPos;
  if (AdtsHeader header; adts_frame_at_front(p->readBuffer + p->bufferPos, rest, &header) &&
                         header.frameLength >= ADTS_HEADER_LENGTH) {
    Describe(p, header, 0, p->bufferPos + header.frameLength, frame);
    return true;
  }
  // A frame of the caller's own stays out of the slow path's reach, so that
  // the compiler can keep it in registers.
  WindowFrame found;
  if (!SearchWindowFrame(p, &found)) return false;
  *frame = found;
  return true;
}

int32_t ScanFrame(AacParser* p, FrameClock* clock, uint64_t* timestampOut, uint64_t* durationOut,
                  uint64_t* positionOut) {
  for (;;) {
    if (p->bufferFill == 0) {
      const int32_t n = RefillWindow(p);
      if (n < 0) return ST_IO_ERROR;
      if (n == 0) {
        if (p->frameCount != 0) p->bitRate = static_cast<uint32_t>(p->bitRateSum / p->frameCount);
        return ST_END_OF_STREAM;
      }
    }
    WindowFrame frame;
    if (!NextWindowFrame(p, &frame)) {
      CarryOver(p);
      continue;
    }
    ConsumeFrame(p, frame);
    // Byte i of the window lies at windowFilePos - carryBytes + i.
    const int64_t windowOffset = static_cast<int64_t>(frame.start) - p->carryBytes;
    *positionOut = p->windowFilePos + static_cast<uint64_t>(windowOffset);
    p->bitRateSum += frame.bitRate;
    if (p->frameCount++ == 0) {
      p->channels = frame.channels;
      p->sampleRate = frame.sampleRate;
      if (frame.headerEnd >= p->fileHeader.headerLength)
        p->dataStart += frame.headerEnd - p->fileHeader.headerLength;
    }
    if (clock->sampleRate != p->sampleRate) {
      clock->sampleRate = p->sampleRate;
      clock->frameDuration = FrameDuration(p);
    }
    const uint64_t d = clock->frameDuration;
    *timestampOut = p->nextTimestamp;
    *durationOut = d;
    p->nextTimestamp += d;
    return ST_OK;
  }
}

void ConsumeFrame(AacParser* p, const WindowFrame& frame) {
  if (frame.next <= p->bufferFill) {
    p->bufferPos = static_cast<uint32_t>(frame.next);
    return;
  }
  // An ID3v2 tag that reaches past the window: the next refill starts
  // behind it.
  p->bufferPos = p->bufferFill;
  const uint64_t behind = p->windowFilePos - p->carryBytes + frame.next;
  p->stream.seek(p->fileHandle, static_cast<int64_t>(behind), 0, p->appContext);
}

void CarryOver(AacParser* p) {
  const uint32_t rest = p->bufferFill - p->bufferPos;
  if (rest != 0 && p->bufferPos != 0)
    std::memmove(p->readBuffer, p->readBuffer + p->bufferPos, rest);
  p->carryBytes = rest;
  p->bufferFill = 0;
  p->bufferPos = 0;
}

int32_t RefillWindow(AacParser* p) {
  p->windowFilePos = p->stream.tell(p->fileHandle, p->appContext);
  uint32_t room = AAC_WINDOW_SIZE - p->carryBytes;
  if (p->audioEnd < p->fileSize) {
    // The tags behind the audio are never read as frames: the data ends at
    // audioEnd.
    const uint64_t left = BytesFrom(p->windowFilePos, p->audioEnd);
    if (left < room) room = static_cast<uint32_t>(left);
    if (room == 0) return 0;
  }
  const int32_t count =
      ReadFully(p->stream, p->fileHandle, p->readBuffer + p->carryBytes, room, p->windowFilePos,
                BytesFrom(p->windowFilePos, p->audioEnd), p->appContext);
  if (count <= 0) return count;
  p->bufferFill = p->carryBytes + static_cast<uint32_t>(count);
  p->bufferPos = 0;
  return count;
}

}  // namespace aacp

extern "C" int32_t AacReadFrames(AacParser* parser, uint32_t* trackOut, uint8_t** bufferOut,
                                 void** privateOut, uint32_t* sizeOut, uint64_t* timestampOut,
                                 uint64_t* durationOut, uint32_t* flagsOut, uint64_t* positionOut,
                                 uint32_t mode) {
  if (parser == nullptr) return ST_BAD_PARAMETER;
  if (mode == AAC_READ_SCAN) {
    if (timestampOut == nullptr || durationOut == nullptr || positionOut == nullptr)
      return ST_BAD_PARAMETER;
    aacp::FrameClock clock;
    return aacp::ScanFrame(parser, &clock, timestampOut, durationOut, positionOut);
  }
  if (mode != AAC_READ_DELIVER || trackOut == nullptr || bufferOut == nullptr ||
      privateOut == nullptr || sizeOut == nullptr || timestampOut == nullptr ||
      durationOut == nullptr || flagsOut == nullptr)
    return ST_BAD_PARAMETER;
  return aacp::DeliverFrames(
      parser, {trackOut, bufferOut, privateOut, sizeOut, timestampOut, durationOut, flagsOut});
}

extern "C" int32_t AACGetFileNextSample(AacParser* handle, uint32_t* trackOut, uint8_t** bufferOut,
                                        void** privateOut, uint32_t* sizeOut,
                                        uint64_t* timestampOut, uint64_t* durationOut,
                                        uint32_t* flagsOut) {
  if (handle == nullptr || trackOut == nullptr || bufferOut == nullptr || privateOut == nullptr ||
      sizeOut == nullptr || timestampOut == nullptr || durationOut == nullptr ||
      flagsOut == nullptr)
    return ST_BAD_PARAMETER;
  if (handle->trackEnabled == 0) return ST_TRACK_DISABLED;
  const aacp::Outputs out{trackOut,     bufferOut,   privateOut, sizeOut,
                          timestampOut, durationOut, flagsOut};
  if (handle->adtsStream != 0) return aacp::DeliverFrames(handle, out);
  return aacp::DeliverChunk(handle, out);
}
