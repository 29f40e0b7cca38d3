// Reading from the host's stream until the bytes wanted are there, and
// moving it. Hosts on pipes, FUSE, network file systems and Android input
// streams return short counts in the middle of a file, so one short count
// is not the end.
#pragma once

#include <algorithm>
#include <cstdint>

#include "aacparser.h"

namespace aacp {

// The `whence` values of the host's seek.
inline constexpr uint32_t kSeekSet = 0;  // from the start of the file
inline constexpr uint32_t kSeekEnd = 2;  // from its end: only the ID3v1 block is reached so

// Moves the host's stream by `offset` from `whence`. The contract gives the
// answer of a host's seek no meaning, and opening, delivery and seeking go
// on whatever it is, so every caller says what a failure means where it
// seeks. Hosts answer as fseeko does: true unless the answer is negative.
[[nodiscard]] inline bool Seek(const StreamOps& stream, void* handle, int64_t offset,
                               uint32_t whence, void* appContext) {
  return stream.seek(handle, offset, whence, appContext) >= 0;
}

// Moves the host's stream to file offset `position`.
[[nodiscard]] inline bool SeekTo(const StreamOps& stream, void* handle, uint64_t position,
                                 void* appContext) {
  return Seek(stream, handle, static_cast<int64_t>(position), kSeekSet, appContext);
}

// Puts the stream back at `position` on a path that already reports a
// failure to its caller: a failed seek there changes nothing the caller is
// told, and a retry meets the stream wherever it stands, as after any
// failed read.
inline void PutBackAfterFailure(const StreamOps& stream, void* handle, uint64_t position,
                                void* appContext) {
  (void)SeekTo(stream, handle, position, appContext);
}

// Reads up to `count` bytes into `buffer` from file offset `start`, where the
// stream stands, asking again for the rest after a short count for as long
// as fewer than min(count, `available`) bytes are in, `available` being how
// many bytes the stream still holds from `start` (0 when unknown: then one
// read is made, as a host's single call). A host that returns full counts
// therefore sees exactly one call. Returns the bytes read (never more than
// `count`), or a negative count when a read fails. A failure after some
// bytes came in is a failure too, never a short count that could pass for
// the end of the data; the stream is then put back at `start`, so that a
// retry reads the same bytes.
// A count above what was asked can only be a host fault, and which of the
// bytes it wrote is unknown: taking even the bytes asked for would deliver
// whatever the buffer held before. It fails the read like a negative count.
[[nodiscard]] inline int32_t ReadFully(const StreamOps& stream, void* handle, uint8_t* buffer,
                                       uint32_t count, uint64_t start, uint64_t available,
                                       void* appContext) {
  constexpr int32_t kFailed = -1;
  const auto fail = [&] {
    PutBackAfterFailure(stream, handle, start, appContext);
    return kFailed;
  };
  const int32_t first = stream.read(handle, buffer, count, appContext);
  if (first <= 0) return first;
  if (static_cast<uint32_t>(first) > count) return fail();
  uint32_t got = static_cast<uint32_t>(first);
  const uint64_t wanted = std::min<uint64_t>(count, available);
  while (got < wanted) {
    const int32_t more = stream.read(handle, buffer + got, count - got, appContext);
    if (more == 0) break;
    if (more < 0 || static_cast<uint32_t>(more) > count - got) return fail();
    got += static_cast<uint32_t>(more);
  }
  return static_cast<int32_t>(got);
}

// Bytes of a file of `fileSize` bytes from `position` on.
[[nodiscard]] constexpr uint64_t BytesFrom(uint64_t position, uint64_t fileSize) {
  return position < fileSize ? fileSize - position : 0;
}

}  // namespace aacp
