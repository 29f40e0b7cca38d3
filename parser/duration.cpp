// Duration: the full scan (exact duration and the seek index), the three-block
// sampling of large files, and the ADIF duration from the header's bit rate.
#include "parser/duration.h"

#include "common/stream_read.h"
#include "parser/aac_parser.h"
#include "parser/window.h"

namespace aacp {
namespace {

constexpr uint64_t kMicrosPerByteBit = 8000000;  // 8 bits per byte x 1000000

[[nodiscard]] uint64_t DurationFromBitRate(uint64_t bytes, uint32_t bitRate) {
  return bytes * kMicrosPerByteBit / bitRate;
}

// Walks one 4096-byte block of the file, adding up the frames' bit rates.
// Only a frame of the first block, at dataStart, can say where the audio
// data begin: when that block holds none (a damaged stretch), a frame of a
// later one says nothing about it.
void SampleBlock(AacParser* p, uint64_t position, bool firstBlock) {
  // A failed seek goes unreported: the block is then read from where the
  // stream stands, and its frames count as this block's.
  (void)SeekTo(p->stream, p->fileHandle, position, p->appContext);
  const int32_t count = ReadFully(p->stream, p->fileHandle, p->readBuffer, kWindowSize, position,
                                  BytesFrom(position, p->fileSize), p->appContext);
  const uint32_t n = count <= 0 ? 0 : static_cast<uint32_t>(count);
  uint32_t walk = 0;
  for (;;) {
    AacFrameInfo info{};
    AacParserFrame(&info, p->readBuffer + walk, n - walk);
    if (info.found == 0) return;
    p->bitRateSum += info.bitRate;
    const bool first = p->frameCount++ == 0;
    const uint64_t advance = uint64_t{info.headerEnd} + info.bodyLength;
    if (advance > n - walk || advance == 0) return;
    if (first) {
      p->channels = info.stream.channels;
      p->sampleRate = info.sampleRate;
      if (firstBlock && info.headerEnd >= p->fileHeader.headerLength)
        p->dataStart += info.headerEnd - p->fileHeader.headerLength;
    }
    walk += static_cast<uint32_t>(advance);
  }
}

// Large files: the frames of three blocks (start, middle, end of the audio
// data) give an average bit rate, and the audio bytes over it the estimate.
void SampleDuration(AacParser* p) {
  for (int k = 0; k < 3; ++k) {
    uint64_t position = p->dataStart;
    if (k == 1) position = p->dataStart + AudioBytes(p) / 2;
    if (k == 2) {
      position = p->fileSize > kWindowSize ? p->fileSize - kWindowSize : 0;
      if (position < p->dataStart) position = p->dataStart;
    }
    SampleBlock(p, position, k == 0);
  }
  SettleBitRate(p);
  if (p->bitRate != 0) p->estimatedDuration = DurationFromBitRate(AudioBytes(p), p->bitRate);
}

// What the full scan changes besides the window, the clock and the stream
// position, which it restores in any case.
struct ScanState {
  uint64_t exactDuration;
  uint64_t dataStart;
  uint64_t bitRateSum;
  uint32_t frameCount;
  uint32_t channels;
  uint32_t sampleRate;
  uint32_t bitRate;
  uint32_t indexReady;
  IndexMark index;
};

ScanState SaveScanState(const AacParser* p) {
  return {p->exactDuration, p->dataStart,  p->bitRateSum,
          p->frameCount,    p->channels,   p->sampleRate,
          p->bitRate,       p->indexReady, AudioIndexTableMark(p->index)};
}

void RestoreScanState(AacParser* p, const ScanState& s) {
  p->exactDuration = s.exactDuration;
  p->dataStart = s.dataStart;
  p->bitRateSum = s.bitRateSum;
  p->frameCount = s.frameCount;
  p->channels = s.channels;
  p->sampleRate = s.sampleRate;
  p->bitRate = s.bitRate;
  p->indexReady = s.indexReady;
  AudioIndexTableRollBack(p->index, s.index);
}

}  // namespace

void SettleBitRate(AacParser* p) {
  if (p->frameCount != 0) p->bitRate = static_cast<uint32_t>(p->bitRateSum / p->frameCount);
}

int32_t SettleDuration(AacParser* p) {
  if (p->adtsStream == 0) {
    if (p->bitRate != 0) {
      p->estimatedDuration = DurationFromBitRate(AudioBytes(p), p->bitRate);
      p->exactDuration = p->estimatedDuration;
    }
    return ST_OK;
  }
  if (p->fileSize <= kFullScanLimit) {
    uint64_t duration = 0;
    const int32_t status = AacScanDuration(p, 0, &duration);
    if (status != ST_OK) return status;
    p->estimatedDuration = duration;
  } else {
    SampleDuration(p);
  }
  // A stream that opens with twelve one bits is taken for ADTS at once; when
  // not one frame is found (MP3, AAC Main, SSR or LTP frames, sampling
  // indices above 11) the plug-in cannot play it, and saying so lets the
  // host try another plug-in.
  return p->frameCount == 0 ? ST_ERROR : ST_OK;
}

}  // namespace aacp

extern "C" int32_t AacScanDuration(AacParser* parser, uint32_t track, uint64_t* durationOut) {
  if (parser == nullptr || durationOut == nullptr || track != 0) return ST_BAD_PARAMETER;
  AacParser* p = parser;
  if (p->exactDuration != 0 || p->adtsStream == 0) {
    *durationOut = p->exactDuration;
    return ST_OK;
  }
  const aacp::ScanState before = aacp::SaveScanState(p);

  // Delivery resumes afterwards with the first byte it has not consumed, so
  // a scan in the middle of playback loses no frame.
  const uint32_t unconsumed = p->bufferFill != 0 ? p->bufferFill - p->bufferPos : p->carryBytes;
  const uint64_t position = p->stream.tell(p->fileHandle, p->appContext);
  const uint64_t resume = position >= unconsumed ? position - unconsumed : 0;
  const uint64_t savedTimestamp = p->nextTimestamp;

  p->bitRateSum = 0;
  p->frameCount = 0;
  p->nextTimestamp = 0;
  aacp::EmptyWindow(p);
  // A failed seek goes unreported: the scan then counts the frames from
  // where the stream stands.
  (void)aacp::SeekTo(p->stream, p->fileHandle, p->dataStart, p->appContext);

  const int32_t status = aacp::ScanToEnd(p);
  // The end time of the last frame counted.
  if (p->frameCount != 0) p->exactDuration = p->nextTimestamp;

  p->nextTimestamp = savedTimestamp;
  // A failed seek goes unreported: delivery then resumes where the scan left
  // the stream (the end of the data, or where a read failed).
  (void)aacp::SeekTo(p->stream, p->fileHandle, resume, p->appContext);
  aacp::EmptyWindow(p);
  if (status == ST_IO_ERROR) {
    // What was read before the error is no duration and no complete index:
    // everything stays as it was, and a later call scans again.
    aacp::RestoreScanState(p, before);
    return ST_IO_ERROR;
  }
  *durationOut = p->exactDuration;
  p->indexReady = 1;
  return ST_OK;
}
