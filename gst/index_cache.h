// The element's cache of seek indexes: one file per scanned stream, named by
// a SHA-256 of its URI, holding the index blob the plug-in exports behind a
// header that ties it to the file's size and modification time, so that a
// file that changed is scanned again.
#pragma once

#include <stdint.h>

#include <span>
#include <string>
#include <vector>

namespace aacgst {

// The cache file's name, in the cache folder, for the stream at `uri`.
std::string IndexCacheName(const char* uri);

// A cache file holding `blob` for a file of `size` bytes last modified at
// `mtime` (nanoseconds).
std::vector<uint8_t> EncodeIndexCache(uint64_t size, int64_t mtime, std::span<const uint8_t> blob);

// The blob of cache file `file` when it was made for a file of `size` bytes
// modified at `mtime`; empty for any other file, or for one that is no cache
// file of ours.
std::span<const uint8_t> IndexCacheBlob(std::span<const uint8_t> file, uint64_t size,
                                        int64_t mtime);

}  // namespace aacgst
