// Sample delivery: the frame pump over the 4096-byte read window (ADTS), and
// raw 4096-byte chunks (ADIF).
#include <cstring>

#include "common/bytes.h"
#include "common/stream_read.h"
#include "id3/id3v2_header.h"
#include "parser/aac_parser.h"
#include "parser/duration.h"
#include "parser/window.h"

namespace aacp {
namespace {

// The size of the ID3v2 tag whose header starts at p (10 bytes readable),
// header and footer included; 0 unless it is a valid header: "ID3", major
// version 2 to 4, a revision below 0xFF and a synchsafe size.
[[nodiscard]] uint64_t Id3v2SizeAt(const uint8_t* p) {
  const Id3v2Header h = DecodeId3v2Header({p, kId3v2HeaderSize});
  if (h.mark != Id3v2Mark::kHeader || h.version < 2 || h.version > 4 || h.revision == 0xFF ||
      !h.sizeSynchsafe)
    return 0;
  return h.totalSize;
}

// Fills frame for the frame that `header` decodes at window offset
// bufferPos + j, which resumes the search at `next` (window offset).
[[gnu::always_inline]] inline void Describe(const AacParser* p, const AdtsHeader& header,
                                            uint32_t j, uint64_t next, WindowFrame* frame) {
  AacStreamInfo info;
  DescribeAdtsFrame(header, j, &info);
  frame->start = p->bufferPos + j;
  frame->end = p->bufferPos + info.headerEnd + info.bodyLength;
  frame->next = next;
  frame->bitRate = info.bitRate;
  frame->sampleRate = info.sampleRate;
  frame->channels = info.channels;
}

[[nodiscard]] bool OnlyZeros(const uint8_t* p, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i)
    if (p[i] != 0) return false;
  return true;
}

// The file offset of byte i of the window: the carried-over bytes lie in
// front of the position the window's read began at.
[[nodiscard]] inline uint64_t FileOffsetOf(const AacParser* p, uint64_t i) {
  return p->windowFilePos - p->carryBytes + i;
}

// The file offset one past the window's last byte. The stream stands there
// after a refill.
[[nodiscard]] uint64_t WindowEnd(const AacParser* p) { return FileOffsetOf(p, p->bufferFill); }

[[nodiscard]] bool WindowEndsAudio(const AacParser* p) {
  return p->carryBytes <= p->bufferFill && WindowEnd(p) == p->audioEnd;
}

// Whether a candidate the search refused at window offset j (`available`
// bytes from it on) is refused in every window: its next-frame check had
// its bytes, and, for a frame at least a header long, the 10 bytes behind
// it for an ID3v2 header were there too and not all zeros, so that no rule
// for the final frame can take it either.
[[nodiscard]] bool RefusedForGood(const uint8_t* c, uint32_t available, const AdtsHeader& header) {
  const uint32_t length = header.frameLength;
  const uint32_t headerSize = AdtsHeaderSize(header);
  if (available - headerSize < length) return false;
  if (length < headerSize) return true;
  return available - length >= kId3v2HeaderSize && !OnlyZeros(c + length, kId3v2HeaderSize);
}

// The frame search of ParserADTS over the rest of the window, on the same
// candidates, where a candidate that fails the next-frame check is still
// accepted as the final frame when nothing but zero bytes (or nothing at
// all) lies between its end and the end of the audio data, or when a valid
// ID3v2 tag header follows it.
// A search that finds nothing notes how far from the front every candidate
// is refused for good; when a later window starts at the same front (the
// rest carried over, more bytes behind), the search resumes there instead
// of walking the front's frame and the junk behind it again.
// Kept out of line: it runs about once per window.
[[gnu::noinline]] bool SearchWindowFrame(AacParser* p, WindowFrame* frame) {
  const uint32_t rest = p->bufferFill - p->bufferPos;
  const uint8_t* base = p->readBuffer + p->bufferPos;
  const bool windowEndsAudio = WindowEndsAudio(p);
  const uint64_t front = WindowEnd(p) - rest;  // the file offset of base[0]
  uint32_t from = 0;
  if (front == p->searchFront && p->searchResume - front < rest)
    from = static_cast<uint32_t>(p->searchResume - front);
  // Where the search goes on behind the accepted frame, in window offsets.
  uint64_t next = 0;
  // The first candidate that more bytes could still make acceptable.
  uint32_t open = UINT32_MAX;
  const auto accept = [&](uint32_t j, const AdtsHeader& header) {
    const uint8_t* c = base + j;
    const uint32_t available = rest - j;
    const uint32_t length = header.frameLength;
    if (AdtsNextFrameFollows(c, available, header)) {
      // Complete in the window: the check leaves room for the next header.
      next = uint64_t{p->bufferPos} + j + (length < kAdtsHeaderLength ? kAdtsHeaderLength : length);
      return true;
    }
    if (open == UINT32_MAX && !RefusedForGood(c, available, header)) open = j;
    if (length < AdtsHeaderSize(header) || length > available) return false;
    // Encoders and cutters pad the end of the audio data with zeros.
    if (windowEndsAudio && OnlyZeros(c + length, available - length)) {
      next = p->bufferFill;
      return true;
    }
    if (available - length < kId3v2HeaderSize) return false;
    const uint64_t tag = Id3v2SizeAt(c + length);
    if (tag == 0) return false;
    next = uint64_t{p->bufferPos} + j + length + tag;
    return true;
  };
  uint32_t j = 0;
  AdtsHeader header;
  if (!WalkAdtsCandidates(base, rest, accept, &j, &header, from)) {
    // The walk stopped where it ran out of bytes: a point on its path.
    p->searchFront = front;
    p->searchResume = front + (open < j ? open : j);
    return false;
  }
  Describe(p, header, j, next, frame);
  return true;
}

// Finds the next complete frame from bufferPos on. Besides frames followed
// by a sync word, this accepts the final frame of the audio data, one that
// ends at audioEnd or is followed only by zero bytes up to there, and a
// frame followed at once by an ID3v2 tag (timed metadata between frames),
// which is then skipped whole. It runs once per frame, and a call for it
// from the delivery loop or the scan costs more than the frame's own work.
[[gnu::always_inline]] inline bool NextWindowFrame(AacParser* p, WindowFrame* frame) {
  // Between frames the window almost always starts on the next one: accept
  // it in place, which is what the search would do with its first
  // candidate, and search only when that fails. This runs once per frame.
  const uint32_t rest = p->bufferFill - p->bufferPos;
  if (AdtsHeader header; AdtsFrameAtFront(p->readBuffer + p->bufferPos, rest, &header) &&
                         header.frameLength >= kAdtsHeaderLength) {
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

// How a candidate of a full window, in which the search accepted nothing,
// could still be accepted once more bytes are in.
enum class Openness {
  kClosed,  // never: refused whatever follows, or too long for any window
  kOpen,    // its frame or the header behind it is not yet all in the window
  kZeros,   // complete, and only zeros follow it up to the window's end
};

// The candidate at `c`, `available` bytes of the window from it on.
[[nodiscard]] Openness CandidateOpenness(const uint8_t* c, uint32_t available,
                                         const AdtsHeader& header) {
  const uint32_t length = header.frameLength;
  const uint32_t headerSize = AdtsHeaderSize(header);
  // With the next frame's header behind it a frame must fit one window.
  if (length < headerSize || length > kWindowSize - headerSize) return Openness::kClosed;
  if (length > available) return Openness::kOpen;
  const uint32_t behind = available - length;
  if (OnlyZeros(c + length, behind)) return Openness::kZeros;
  // Room for the next frame's header or an ID3v2 header yet to come.
  return behind < kId3v2HeaderSize ? Openness::kOpen : Openness::kClosed;
}

// Whether the file holds nothing but zero bytes from where the window ends
// up to the end of the audio data. Reads them in pieces of its own and puts
// the stream back. ST_OK, or ST_IO_ERROR for a failed read.
[[nodiscard]] int32_t OnlyZerosToAudioEnd(AacParser* p, bool* zeros) {
  const uint64_t from = WindowEnd(p);
  uint8_t piece[1024];
  int32_t status = ST_OK;
  *zeros = true;
  for (uint64_t at = from; at < p->audioEnd;) {
    const uint64_t left = p->audioEnd - at;
    const auto want = static_cast<uint32_t>(left < sizeof piece ? left : sizeof piece);
    const int32_t n = ReadFully(p->stream, p->fileHandle, piece, want, at, left, p->appContext);
    if (n < 0) status = ST_IO_ERROR;
    // A file that ends before its size holds nothing more either.
    if (n <= 0) break;
    if (!OnlyZeros(piece, static_cast<uint32_t>(n))) {
      *zeros = false;
      break;
    }
    at += static_cast<uint32_t>(n);
  }
  // A failed seek goes unreported (the status tells of the reads only): the
  // next refill then reads on from where these reads stopped.
  (void)SeekTo(p->stream, p->fileHandle, from, p->appContext);
  return status;
}

// A run of headers a few bytes apart, each claiming a frame of about a
// window (a damaged stretch, or a file made to be slow): in each full window
// nothing is accepted and the front moves on by a few bytes only, so that
// each refill would read a few bytes, move the 4 KiB of the window and walk
// its hundreds of candidates again. Instead the windows that follow are
// played through on a view of the window and up to kSkimAhead bytes behind
// it: every candidate on the search's path is looked at once, for the window
// end from which the search would accept it, and from window to window only
// the front and the candidate that the next front would be are looked at.
// That gives the same windows, front after front, and the same frame
// accepted in the end, for one read of the bytes behind the view instead of
// a read per window.
constexpr uint32_t kSkimAhead = 1024;
// A front that moves on by less than this is worth a look ahead.
constexpr uint32_t kSkimBelow = 256;
constexpr uint32_t kSkimView = kWindowSize + kSkimAhead;
// Candidates lie at least a header apart on the path.
constexpr uint32_t kSkimCandidates = kSkimView / kAdtsHeaderLength + 1;
constexpr uint16_t kNever = UINT16_MAX;
// Plays through the full windows that follow the current one, whose front
// would move on to `front`. True when it has set the window and the stream
// as the pump would have left them: at a window that needs the ordinary
// search (a frame is accepted there, or its front may be the final frame,
// or no next front is found), or with the bytes from a front carried over
// when the bytes behind run out; false when it has changed nothing (the
// stream stands at the window's end).
[[nodiscard]] bool SkimFullWindows(AacParser* p, uint32_t front) {
  uint8_t view[kSkimView];
  std::memcpy(view, p->readBuffer, kWindowSize);
  uint64_t viewStart = WindowEnd(p) - kWindowSize;  // the file offset of view[0]
  uint32_t viewEnd = kWindowSize;
  uint64_t streamAt = viewStart + viewEnd;  // UINT64_MAX after a failed read
  bool moved = false;                       // whether a window was played through
  // A failed seek goes unreported: the next refill reads on from where the
  // stream stands, a window's file offset being where it stood then.
  const auto seekTo = [&](uint64_t at) {
    if (at != streamAt) (void)SeekTo(p->stream, p->fileHandle, at, p->appContext);
  };
  // The window is full from `f` on: as a refill of the pump leaves it.
  const auto windowAt = [&](uint32_t f) {
    std::memcpy(p->readBuffer, view + f, kWindowSize);
    p->bufferFill = kWindowSize;
    p->bufferPos = 0;
    p->carryBytes = 0;
    p->windowFilePos = viewStart + f;
    seekTo(viewStart + f + kWindowSize);
    return true;
  };
  // The bytes from `f` on are carried over, the stream stands behind them,
  // and the refill reads on from there. Before any window was played
  // through, nothing is changed but the stream put back.
  const auto carryFrom = [&](uint32_t f) {
    seekTo(viewStart + (moved ? viewEnd : kWindowSize));
    if (!moved) return false;
    std::memcpy(p->readBuffer, view + f, viewEnd - f);
    p->carryBytes = viewEnd - f;
    p->bufferFill = 0;
    p->bufferPos = 0;
    return true;
  };
  for (;;) {
    // The bytes behind the view. Every window played through ends before
    // the end of the audio data, where the search's rules for the final
    // frame apply; a failed read is met again by the refill.
    const uint64_t at = viewStart + viewEnd;
    if (at + 1 >= p->audioEnd) return carryFrom(front);
    const uint64_t room = p->audioEnd - at - 1;
    const uint32_t space = kSkimView - viewEnd;
    const auto want = static_cast<uint32_t>(room < space ? room : space);
    const int32_t n = ReadFully(p->stream, p->fileHandle, view + viewEnd, want, at,
                                BytesFrom(at, p->audioEnd), p->appContext);
    streamAt = n < 0 ? UINT64_MAX : at + static_cast<uint32_t>(n);
    if (n <= 0) return carryFrom(front);
    viewEnd += static_cast<uint32_t>(n);
    if (front + kWindowSize > viewEnd) return carryFrom(front);

    // The candidates on the search's path from the front, with the window
    // end from which the search accepts each: a frame followed by a sync
    // word once its next header is in, one followed by a valid ID3v2 header
    // once those 10 bytes are in (the rules of SearchWindowFrame, whose
    // rules for the final frame the view never reaches). A candidate is
    // accepted in the window from f to f + 4096 when it lies at or after f,
    // leaves the 9 bytes of a candidate before the window's end, and its
    // end has come: when f reaches lo = max(accepted from, position + 9) -
    // 4096.
    uint16_t position[kSkimCandidates];
    uint16_t lowest[kSkimCandidates];  // the least lo from this candidate on
    uint32_t count = 0;
    const auto record = [&](uint32_t j, const AdtsHeader& header) {
      // Candidates lie a header apart at least: never more than fit.
      if (count == kSkimCandidates) return true;
      const uint32_t c = front + j;
      const uint32_t length = header.frameLength;
      const uint32_t headerSize = AdtsHeaderSize(header);
      uint32_t from = UINT32_MAX;
      if (c + length + headerSize <= viewEnd && IsAdtsSyncword(view + c + length))
        from = c + length + headerSize;
      else if (length >= headerSize && c + length + kId3v2HeaderSize <= viewEnd &&
               Id3v2SizeAt(view + c + length) != 0)
        from = c + length + kId3v2HeaderSize;
      const uint32_t visited = c + kAdtsMinCandidateBytes;
      const uint32_t due = from == UINT32_MAX ? UINT32_MAX : (from > visited ? from : visited);
      position[count] = static_cast<uint16_t>(c);
      lowest[count] = due == UINT32_MAX    ? kNever
                      : due <= kWindowSize ? 0
                                           : static_cast<uint16_t>(due - kWindowSize);
      ++count;
      return false;
    };
    uint32_t stop = 0;
    AdtsHeader header;
    if (WalkAdtsCandidates(view + front, viewEnd - front, record, &stop, &header) || count == 0 ||
        position[0] != front)
      return moved ? windowAt(front) : carryFrom(front);
    for (uint32_t i = count; i-- > 1;)
      if (lowest[i] < lowest[i - 1]) lowest[i - 1] = lowest[i];

    uint32_t f = front;
    uint32_t i = 0;
    for (;;) {
      const uint32_t e = f + kWindowSize;
      if (lowest[i] <= f) return windowAt(f);  // a frame is accepted here
      // The search accepts nothing, and the front goes, unless it is the
      // final frame: when only zeros follow it in the window, the pump
      // looks whether they run to the end of the audio data, which a byte
      // other than zero behind the window denies.
      AdtsHeader h{};
      (void)DecodeAdtsHeader(view + f, &h);
      if (CandidateOpenness(view + f, kWindowSize, h) == Openness::kZeros &&
          OnlyZeros(view + e, viewEnd - e))
        return windowAt(f);
      // The next front: the first candidate behind it that the search keeps
      // waiting for (CandidateOpenness not kClosed); one closed now stays
      // closed in every later window.
      uint32_t k = i + 1;
      for (; k < count && position[k] + kAdtsMinCandidateBytes <= e; ++k) {
        const uint32_t c = position[k];
        (void)DecodeAdtsHeader(view + c, &h);
        if (CandidateOpenness(view + c, e - c, h) != Openness::kClosed) break;
      }
      // None: the pump goes on from where the search stops.
      if (k == count || position[k] + kAdtsMinCandidateBytes > e) return windowAt(f);
      f = position[k];
      i = k;
      moved = true;
      if (f + kWindowSize > viewEnd) break;
    }
    // The view ends inside the next window: it moves on to that front.
    std::memmove(view, view + f, viewEnd - f);
    viewStart += f;
    viewEnd -= f;
    front = 0;
  }
}

// A full window without an acceptable frame, none of it consumed: no byte
// more fits in, so carrying it all over would end the stream here, at a
// damaged stretch or a frame too long for the window. Keeps only what may
// still begin an acceptable frame: the bytes from the first candidate past
// the front that waits for more bytes, or else from where the search
// stopped. The front candidate cannot get more bytes in any window and goes
// like junk, unless only zeros follow it: if they run to the end of the
// audio data it is the final frame, and the audio data end with this
// window, so that the search takes it. ST_OK, or ST_IO_ERROR when reading
// those zeros failed; the window is then as it was.
// Kept out of line: damaged data only.
[[gnu::noinline]] int32_t LeaveFullWindow(AacParser* p) {
  uint32_t keepFrom = kWindowSize;  // the window ends the audio: nothing more comes
  bool zeroPadded = false;
  if (!WindowEndsAudio(p)) {
    const auto open = [&](uint32_t j, const AdtsHeader& header) {
      const Openness o = CandidateOpenness(p->readBuffer + j, kWindowSize - j, header);
      if (j == 0) {
        zeroPadded = o == Openness::kZeros;
        return false;
      }
      return o != Openness::kClosed;
    };
    AdtsHeader header;
    (void)WalkAdtsCandidates(p->readBuffer, kWindowSize, open, &keepFrom, &header);
  }
  if (zeroPadded) {
    bool padding = false;
    if (const int32_t status = OnlyZerosToAudioEnd(p, &padding); status != ST_OK) return status;
    if (padding) {
      p->audioEnd = WindowEnd(p);
      return ST_OK;
    }
  }
  if (keepFrom < kSkimBelow && SkimFullWindows(p, keepFrom)) return ST_OK;
  p->bufferPos = keepFrom;
  CarryOver(p);
  return ST_OK;
}

// The search found no acceptable frame in the rest of the window.
[[nodiscard]] inline int32_t MoveOnFromMiss(AacParser* p) {
  if (p->bufferPos == 0 && p->bufferFill == kWindowSize) return LeaveFullWindow(p);
  CarryOver(p);
  return ST_OK;
}

// Refills and searches the window until it holds a complete frame from
// bufferPos on: ST_OK with the frame, ST_END_OF_STREAM at the end of the
// data, ST_IO_ERROR for a failed read. A stretch without an acceptable frame
// costs refills, never the rest of the stream.
[[gnu::always_inline]] inline int32_t FindFrame(AacParser* p, WindowFrame* frame) {
  for (;;) {
    if (p->bufferFill == 0) {
      const int32_t n = RefillWindow(p);
      if (n < 0) return ST_IO_ERROR;
      if (n == 0) return ST_END_OF_STREAM;
    }
    if (NextWindowFrame(p, frame)) return ST_OK;
    if (const int32_t status = MoveOnFromMiss(p); status != ST_OK) return status;
  }
}

// Asks the host for one output buffer. A refusal (null, or fewer than 4096
// bytes granted) hands a granted buffer back and gives null.
uint8_t* RequestBuffer(AacParser* p) {
  uint32_t size = kOutputBufferSize;
  uint8_t* buffer = p->buffers.requestBuffer(0, &size, &p->bufferPrivate, p->appContext);
  if (buffer == nullptr) return nullptr;
  if (size < kOutputBufferSize) {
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
  WindowFrame frame;
  if (const int32_t status = FindFrame(p, &frame); status != ST_OK) return status;
  // The frame stays unconsumed until there is a buffer for it, so a refusal
  // loses nothing: the next call delivers it.
  uint8_t* buffer = RequestBuffer(p);
  if (buffer == nullptr) return ST_NO_MEMORY;
  const uint64_t firstTimestamp = p->nextTimestamp;
  // The sample rate stays as opening set it, so one division serves the
  // whole window, and the clock moves once for all its frames.
  const uint64_t frameDuration = FrameDuration(p);
  const uint8_t* window = p->readBuffer;
  uint32_t frames = 0;
  uint32_t fill = 0;
  // Frames that lie back to back in the window are copied in one piece:
  // [runStart, runEnd) of the window is still to go to buffer + copied.
  uint32_t copied = 0;
  uint32_t runStart = frame.start;
  uint32_t runEnd = frame.start;
  for (;;) {
    const uint32_t frameSize = frame.end - frame.start;
    if (fill + frameSize > kOutputBufferSize) {
      // Frames of one window never add up to more than the window; never
      // write past 4096 bytes whatever was granted.
      p->nextTimestamp += frames * frameDuration;
      p->buffers.releaseBuffer(0, buffer, p->bufferPrivate, p->appContext);
      return ST_NO_MEMORY;
    }
    if (frame.start != runEnd) {
      // Skipped bytes lie before this frame: the run ends here.
      std::memcpy(buffer + copied, window + runStart, runEnd - runStart);
      copied += runEnd - runStart;
      runStart = frame.start;
    }
    runEnd = frame.end;
    fill += frameSize;
    ++frames;
    ConsumeFrame(p, frame);
    if (p->bufferPos == runEnd) {
      // The frames behind it, back to back, as the search would take them
      // one by one; they lie inside the window, so the run stays within
      // the 4096 bytes.
      const InPlaceRun run(window + frame.start);
      uint32_t pos = runEnd;
      while (const uint32_t length = run.FrameAt(window, pos, p->bufferFill)) {
        pos += length;
        ++frames;
      }
      fill += pos - runEnd;
      runEnd = pos;
      p->bufferPos = pos;
    }
    // The run goes out before the search looks further: the copy needs only
    // bytes at hand, while the bytes at the window's end, which the search
    // needs, may still be on their way from the host's read.
    std::memcpy(buffer + copied, window + runStart, runEnd - runStart);
    copied += runEnd - runStart;
    runStart = runEnd;
    if (!NextWindowFrame(p, &frame)) break;
  }
  CarryOver(p);
  const uint64_t duration = frames * frameDuration;
  p->nextTimestamp += duration;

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
  const int32_t count = ReadFully(p->stream, p->fileHandle, buffer, kOutputBufferSize, position,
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

namespace {

// Counts a frame of the scan that starts at window offset `start`: the
// bit-rate sum and the frame count, and for the first frame the stream's
// channels, sample rate and start of audio data. Returns its file offset.
[[gnu::always_inline]] inline uint64_t CountFrame(AacParser* p, uint32_t start, uint32_t bitRate,
                                                  uint32_t sampleRate, uint32_t channels) {
  const uint64_t position = FileOffsetOf(p, start);
  p->bitRateSum += bitRate;
  if (p->frameCount++ == 0) {
    p->channels = channels;
    p->sampleRate = sampleRate;
    // Bytes in front of the first frame are not audio data.
    p->dataStart = position;
  }
  return position;
}

}  // namespace

int32_t ScanToEnd(AacParser* p) {
  constexpr uint64_t kMicrosPerSecond = 1000000;
  // The timestamp from which the next second's index entry is due: one
  // division per second of audio rather than one per frame.
  uint64_t nextEntryAt = 0;
  const auto index = [&](uint64_t t, uint64_t position) {
    // A refused entry is skipped; the table keeps later seconds in place.
    (void)AudioIndexTableAddItem(p->index, position);
    nextEntryAt = (t / kMicrosPerSecond + 1) * kMicrosPerSecond;
  };
  // The sample rate is the first frame's from then on, and so is the frame
  // time.
  uint64_t frameDuration = 0;
  InPlaceRun run;
  for (;;) {
    {
      // The frames back to back, with the counts in registers.
      const uint8_t* window = p->readBuffer;
      const uint32_t fill = p->bufferFill;
      uint32_t pos = p->bufferPos;
      uint64_t t = p->nextTimestamp;
      uint64_t bitRateSum = p->bitRateSum;
      uint32_t frames = p->frameCount;
      const uint64_t sampleRate = run.sampleRate();
      while (const uint32_t length = run.FrameAt(window, pos, fill)) {
        // frame_length * 8 bits per 1024 samples, as AdtsBitRate.
        bitRateSum += length * sampleRate / 128;
        ++frames;
        if (t >= nextEntryAt) [[unlikely]]
          index(t, FileOffsetOf(p, pos));
        t += frameDuration;
        pos += length;
      }
      p->bufferPos = pos;
      p->nextTimestamp = t;
      p->bitRateSum = bitRateSum;
      p->frameCount = frames;
    }
    // Then the search, as FindFrame runs it: a refill of an empty window,
    // the frame found, or the move past a window without one.
    if (p->bufferFill == 0) {
      const int32_t n = RefillWindow(p);
      if (n < 0) return ST_IO_ERROR;
      if (n == 0) {
        SettleBitRate(p);
        return ST_END_OF_STREAM;
      }
      // The frames at the front of the new window go in place.
      continue;
    }
    WindowFrame frame;
    if (!NextWindowFrame(p, &frame)) {
      if (const int32_t status = MoveOnFromMiss(p); status != ST_OK) return status;
      continue;
    }
    run = InPlaceRun(p->readBuffer + frame.start);
    ConsumeFrame(p, frame);
    const uint64_t position =
        CountFrame(p, frame.start, frame.bitRate, frame.sampleRate, frame.channels);
    frameDuration = FrameDuration(p);
    if (p->nextTimestamp >= nextEntryAt) index(p->nextTimestamp, position);
    p->nextTimestamp += frameDuration;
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
  const uint64_t behind = FileOffsetOf(p, frame.next);
  // A failed seek goes unreported: the refill then reads the tag's bytes,
  // and the frame search skips them as it skips any bytes between frames.
  (void)SeekTo(p->stream, p->fileHandle, behind, p->appContext);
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
  uint32_t room = kWindowSize - p->carryBytes;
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
