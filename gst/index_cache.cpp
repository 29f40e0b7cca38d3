/*
 * Names, builds and checks cache files, each a fixed 24-byte header followed by the blob
 * unchanged. Encoding and lookup must agree on the header's offsets, and a mismatch in any field
 * gives an empty span. The lookup copies nothing, so its result is valid only as long as the
 * caller's file bytes are.
 */
#include "index_cache.h"

#include <glib.h>
#include <string.h>

namespace aacgst {

namespace {

// The header: magic, the file's size, its modification time, little-endian.
constexpr char kMagic[8] = {'A', 'A', 'C', 'P', 'I', 'D', 'X', '1'};
constexpr size_t kHeaderSize = 8 + 8 + 8;

void PutLe64(uint8_t* at, uint64_t value) {
  for (int i = 0; i < 8; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint64_t Le64(const uint8_t* at) {
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | at[i];
  return value;
}

}  // namespace

std::string IndexCacheName(const char* uri) {
  gchar* key = g_compute_checksum_for_string(G_CHECKSUM_SHA256, uri, -1);
  std::string name = std::string(key) + ".aacidx";
  g_free(key);
  return name;
}

std::vector<uint8_t> EncodeIndexCache(uint64_t size, int64_t mtime, std::span<const uint8_t> blob) {
  std::vector<uint8_t> file(kHeaderSize + blob.size());
  memcpy(file.data(), kMagic, sizeof kMagic);
  PutLe64(file.data() + 8, size);
  PutLe64(file.data() + 16, static_cast<uint64_t>(mtime));
  if (!blob.empty()) memcpy(file.data() + kHeaderSize, blob.data(), blob.size());
  return file;
}

std::span<const uint8_t> IndexCacheBlob(std::span<const uint8_t> file, uint64_t size,
                                        int64_t mtime) {
  // Testing the length first keeps the header reads in bounds; a file of just 24 bytes holds no
  // blob and counts as a miss.
  if (file.size() <= kHeaderSize || memcmp(file.data(), kMagic, sizeof kMagic) != 0) return {};
  if (Le64(file.data() + 8) != size) return {};
  if (Le64(file.data() + 16) != static_cast<uint64_t>(mtime)) return {};
  return file.subspan(kHeaderSize);
}

}  // namespace aacgst
