// Seeking: through the per-second index when it is complete, otherwise in
// proportion to the estimated duration. A seek makes one seek call and no
// read, and empties the read window.
#include "common/mul_div.h"
#include "common/stream_read.h"
#include "parser/aac_parser.h"
#include "parser/window.h"

namespace {

constexpr uint64_t kMicrosPerSecond = 1000000;

// Time of the frame that the index entry of `second` points at: the scan
// stamps the n-th frame n x d, and the entry of second s is the first frame
// whose time reaches s seconds, n = ceil(s x 1000000 / d).
uint64_t IndexedFrameTime(const AacParser* p, uint32_t second) {
  const uint64_t d = aacp::FrameDuration(p);
  if (d == 0) return uint64_t{second} * kMicrosPerSecond;
  const uint64_t n = (uint64_t{second} * kMicrosPerSecond + d - 1) / d;
  return n * d;
}

// time x audio bytes / estimate + dataStart, with the exact product so that
// long files at late times do not wrap; saturates at UINT64_MAX, which the
// caller clamps to the file size.
uint64_t ProportionalPosition(const AacParser* p, uint64_t time) {
  const uint64_t offset = aacp::MulDivU64(time, aacp::AudioBytes(p), p->estimatedDuration);
  return offset > UINT64_MAX - p->dataStart ? UINT64_MAX : offset + p->dataStart;
}

}  // namespace

extern "C" int32_t AACSeek(AacParser* handle, uint32_t track, uint64_t* timeInOut) {
  if (handle == nullptr || timeInOut == nullptr || track != 0) return ST_BAD_PARAMETER;
  AacParser* p = handle;

  if (p->fileHeader.isAdts == 0) {
    if (*timeInOut != 0) return ST_NOT_SEEKABLE;
    p->nextTimestamp = 0;
    // A failed seek goes unreported: delivery goes on where the stream
    // stands, its chunks unstamped unless that is the start.
    (void)aacp::SeekTo(p->stream, p->fileHandle, p->dataStart, p->appContext);
    return ST_OK;
  }

  uint64_t position = 0;
  uint64_t time = *timeInOut;
  if (p->indexReady != 0) {
    const auto second = static_cast<uint32_t>(time / kMicrosPerSecond);
    const int32_t status = AudioIndexTableGetItem(p->index, second, &position);
    if (status != ST_OK) return status;
    time = IndexedFrameTime(p, second);
  } else {
    if (p->estimatedDuration == 0) return ST_BAD_PARAMETER;
    position = ProportionalPosition(p, time);
  }
  if (position > p->fileSize) {
    position = p->fileSize;
    time = p->exactDuration != 0 ? p->exactDuration : p->estimatedDuration;
  }

  // A failed seek goes unreported: delivery goes on where the stream
  // stands, stamped from the time asked for.
  (void)aacp::SeekTo(p->stream, p->fileHandle, position, p->appContext);
  aacp::EmptyWindow(p);
  p->nextTimestamp = time;
  *timeInOut = time;
  return ST_OK;
}
