// Reading from the host's stream until the bytes wanted are there. Hosts on
// pipes, FUSE, network file systems and Android input streams return short
// counts in the middle of a file, so one short count is not the end.
#pragma once

#include <algorithm>
#include <cstdint>

#include "aacparser.h"

namespace aacp {

// Reads up to `count` bytes into `buffer`, asking again for the rest after a
// short count for as long as fewer than min(count, `available`) bytes are in,
// `available` being how many bytes the stream still holds from where the
// read starts (0 when unknown: then one read is made, as a host's single
// call). A host that returns full counts therefore sees exactly one call.
// Returns the bytes read (never more than `count`), or the host's negative
// count when its first read fails. A failure after some bytes came in
// returns those bytes: they are good data, and the next read meets the
// failure again.
[[nodiscard]] inline int32_t ReadFully(const StreamOps& stream, void* handle, uint8_t* buffer,
                                       uint32_t count, uint64_t available, void* appContext) {
  const int32_t first = stream.read(handle, buffer, count, appContext);
  if (first <= 0) return first;
  uint32_t got = std::min(static_cast<uint32_t>(first), count);
  const uint64_t wanted = std::min<uint64_t>(count, available);
  while (got < wanted) {
    const int32_t more = stream.read(handle, buffer + got, count - got, appContext);
    if (more <= 0) break;
    got += std::min(static_cast<uint32_t>(more), count - got);
  }
  return static_cast<int32_t>(got);
}

// Bytes of a file of `fileSize` bytes from `position` on.
[[nodiscard]] constexpr uint64_t BytesFrom(uint64_t position, uint64_t fileSize) {
  return position < fileSize ? fileSize - position : 0;
}

}  // namespace aacp
