// The fourteen-slot metadata store and the host's metadata queries.
#pragma once

#include <cstdint>

#include "id3/id3_parser.h"

extern "C" {

// Files a value under key, taking ownership of text values (see the rules in
// metadata_store.cpp).
AACP_EXPORT void AddMetaData(ID3Parser* parser, const char* key, void* value, uint32_t size,
                             uint32_t type);
AACP_EXPORT int32_t ID3ParserGetMetaData(const ID3Parser* parser, uint32_t id, uint32_t* typeOut,
                                         const void** valueOut, uint32_t* sizeOut);

}  // extern "C"

namespace aacp {
// Releases every text value of the store and empties those slots.
void MetaDataStoreRelease(ID3Parser* parser);
}  // namespace aacp
