#include "id3/metadata_store.h"

// Placeholder until the metadata store lands.
void AddMetaData(ID3Parser*, const char*, void*, uint32_t, uint32_t) {}
int32_t ID3ParserGetMetaData(const ID3Parser*, uint32_t, uint32_t*, const void**, uint32_t*) {
  return ST_BAD_PARAMETER;
}
namespace aacp {
void MetaDataStoreRelease(ID3Parser*) {}
}  // namespace aacp
