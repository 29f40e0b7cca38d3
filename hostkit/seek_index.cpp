#include "seek_index.h"

#include <utility>

namespace hostkit {

bool DurationIsExact(const PluginApi& api, AacParser* parser) {
  // The export's size query succeeds only for a complete index (an ADIF
  // stream answers ST_NOT_SEEKABLE, an incomplete index ST_BAD_PARAMETER).
  uint32_t size = 0;
  return api.exportIndex(parser, nullptr, &size) == ST_OK && size != 0;
}

int32_t ExportIndex(const PluginApi& api, AacParser* parser, std::vector<uint8_t>& blob) {
  blob.clear();
  uint32_t size = 0;
  int32_t status = api.exportIndex(parser, nullptr, &size);
  if (status != ST_OK) return status;
  std::vector<uint8_t> bytes(size, 0);
  uint32_t capacity = size;
  status = api.exportIndex(parser, bytes.data(), &capacity);
  if (status == ST_OK) blob = std::move(bytes);
  return status;
}

}  // namespace hostkit
