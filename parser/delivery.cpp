// Sample delivery: the frame pump over the 4096-byte read window (ADTS), and
// raw 4096-byte chunks (ADIF).
#include <cstring>

#include "common/bytes.h"
#include "common/stream_read.h"
#include "parser/aac_parser.h"
#include "parser/window.h"

namespace aacp {
namespace {

// A trailing ID3v1 block begins with "TAG" 128 bytes before the end of the file.
constexpr uint32_t kId3v1Size = 128;

// Looks for a frame in [bufferPos, dataEnd) of the window that ends exactly
// at dataEnd: the rest is searched once more with a sync word (and the 9
// bytes of a header that the next-frame check wants) placed at dataEnd.
bool FrameEndingAt(const AacParser* p, uint32_t dataEnd, WindowFrame* frame) {
  const uint32_t rest = dataEnd - p->bufferPos;
  if (rest < ADTS_HEADER_LENGTH) return false;
  uint8_t probe[AAC_WINDOW_SIZE + 9] = {};
  std::memcpy(probe, p->readBuffer + p->bufferPos, rest);
  probe[rest] = 0xFF;
  probe[rest + 1] = 0xF1;

  AacFrameInfo info{};
  AacParserFrame(&info, probe, rest + 9);
  if (info.found == 0 || info.headerEnd < ADTS_HEADER_LENGTH ||
      uint64_t{info.headerEnd} + info.bodyLength != rest)
    return false;
  frame->headerEnd = info.headerEnd;
  frame->start = p->bufferPos + info.headerEnd - ADTS_HEADER_LENGTH;
  frame->end = dataEnd;
  frame->bitRate = info.bitRate;
  frame->sampleRate = info.sampleRate;
  frame->channels = info.stream.channels;
  return true;
}

// The final frame of the data has no sync word behind it, so the frame
// search cannot accept it. Once the window reaches the end of the file, take
// a frame that ends exactly where a trailing ID3v1 block begins, or at the
// end of the file.
bool FinalFrame(const AacParser* p, WindowFrame* frame) {
  const uint64_t windowEnd =
      p->windowFilePos + static_cast<uint64_t>(p->bufferFill) - p->carryBytes;
  if (windowEnd != p->fileSize || p->carryBytes > p->bufferFill) return false;
  const uint32_t end = p->bufferFill;
  if (end >= kId3v1Size && std::memcmp(p->readBuffer + end - kId3v1Size, "TAG", 3) == 0) {
    // Nothing of the tag itself is ever taken for audio.
    if (p->bufferPos >= end - kId3v1Size) return false;
    if (FrameEndingAt(p, end - kId3v1Size, frame)) return true;
  }
  return FrameEndingAt(p, end, frame);
}

// The frame that info describes, searched from bufferPos over `rest` bytes,
// when it is complete in the window.
bool CompleteFrame(const AacParser* p, const AacStreamInfo& info, uint32_t rest,
                   WindowFrame* frame) {
  if (info.notFound != 0 || info.headerEnd < ADTS_HEADER_LENGTH ||
      uint64_t{info.headerEnd} + info.bodyLength > rest)
    return false;
  frame->headerEnd = info.headerEnd;
  frame->start = p->bufferPos + info.headerEnd - ADTS_HEADER_LENGTH;
  frame->end = p->bufferPos + info.headerEnd + info.bodyLength;
  frame->bitRate = info.bitRate;
  frame->sampleRate = info.sampleRate;
  frame->channels = info.channels;
  return true;
}

// The search proper, with the rules of AacParserFrame, and the final frame.
// Kept out of line: it runs about once per window.
[[gnu::noinline]] bool SearchWindowFrame(const AacParser* p, WindowFrame* frame) {
  const uint32_t rest = p->bufferFill - p->bufferPos;
  AacStreamInfo info;
  ParserADTS(&info, p->readBuffer + p->bufferPos, rest);
  return CompleteFrame(p, info, rest, frame) || FinalFrame(p, frame);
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
    p->bufferPos = frame.end;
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
  const int32_t count = ReadFully(p->stream, p->fileHandle, buffer, AAC_WINDOW_SIZE,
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
  if (AdtsHeader header; adts_frame_at_front(p->readBuffer + p->bufferPos, rest, &header)) {
    AacStreamInfo info;
    describe_adts_frame(header, 0, &info);
    if (CompleteFrame(p, info, rest, frame)) return true;
  }
  // A frame of the caller's own stays out of the slow path's reach, so that
  // the compiler can keep it in registers.
  WindowFrame found;
  if (!SearchWindowFrame(p, &found)) return false;
  *frame = found;
  return true;
}

int32_t ScanFrame(AacParser* p, FrameClock* clock, uint64_t* timestampOut,
                  uint64_t* durationOut, uint64_t* positionOut) {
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
    p->bufferPos = frame.end;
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

void CarryOver(AacParser* p) {
  const uint32_t rest = p->bufferFill - p->bufferPos;
  if (rest != 0 && p->bufferPos != 0) std::memmove(p->readBuffer, p->readBuffer + p->bufferPos, rest);
  p->carryBytes = rest;
  p->bufferFill = 0;
  p->bufferPos = 0;
}

int32_t RefillWindow(AacParser* p) {
  p->windowFilePos = p->stream.tell(p->fileHandle, p->appContext);
  const uint32_t room = AAC_WINDOW_SIZE - p->carryBytes;
  const int32_t count = ReadFully(p->stream, p->fileHandle, p->readBuffer + p->carryBytes, room,
                                  BytesFrom(p->windowFilePos, p->fileSize), p->appContext);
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
  return aacp::DeliverFrames(parser, {trackOut, bufferOut, privateOut, sizeOut, timestampOut,
                                      durationOut, flagsOut});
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
  const aacp::Outputs out{trackOut, bufferOut, privateOut, sizeOut,
                          timestampOut, durationOut, flagsOut};
  if (handle->adtsStream != 0) return aacp::DeliverFrames(handle, out);
  return aacp::DeliverChunk(handle, out);
}
