// Fills the metadata store from the loaded tag: the text keys, the gapless
// comment and the attached picture.
#pragma once

#include "id3/id3_parser.h"

namespace aacp {
// Runs the three passes. Returns the MIME text obtained by the picture pass
// (or null); the caller releases it through the core's memory.
char* CollectMetaData(ID3Parser* parser);
}  // namespace aacp
