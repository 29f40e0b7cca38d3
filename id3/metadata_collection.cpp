#include "id3/metadata_collection.h"

// Placeholder until metadata collection lands.
namespace aacp {
char* CollectMetaData(ID3Parser*) { return nullptr; }
}  // namespace aacp
