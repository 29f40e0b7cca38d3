// ID3v2.2 / 2.3 / 2.4 tag header checks, unsynchronisation, extended header
// and the ID3v2.4 frame clean-up.
#pragma once

#include <cstdint>

#include "id3/id3_parser.h"
#include "id3/id3v2_header.h"

extern "C" {

// buffer: the 10-byte tag header followed by at least the body size in bytes.
// 1 when the tag is loaded into the core, 0 when refused (nothing left behind).
AACP_EXPORT uint32_t ID3V2Parse(ID3Core* core, const uint8_t* buffer);
AACP_EXPORT void UnsyncRemove(ID3Core* core);
AACP_EXPORT uint32_t UnsyncRemoveV2_4(ID3Core* core, uint32_t plainSizes);

}  // extern "C"

namespace aacp {

// What loading a tag came to. A tag refused for want of memory is not a
// damaged one: its header still tells how much of the file it takes.
enum class TagLoad { kAccepted, kRefused, kNoMemory };

// ID3V2Parse, telling a failed allocation apart from a refusal.
[[nodiscard]] TagLoad LoadTagV2(ID3Core* core, const uint8_t* buffer);

// The checks on the 10-byte tag header that need no body: "ID3", the major
// version and revision, the flags the version allows and the synchsafe size
// bytes. The 3 MiB cap on the body is not checked.
[[nodiscard]] bool TagHeaderUsable(const Id3v2Header& header);
[[nodiscard]] bool TagHeaderUsable(const uint8_t* header);

// The ID3v2.4 frame clean-up behind UnsyncRemoveV2_4: removes data length
// indicators and undoes unsynchronisation within each frame's bounds, for
// frames flagged 0x02 or, with unsyncAll (tag header flag 0x80), for all.
[[nodiscard]] bool CleanFramesV24(ID3Core* core, bool plainSizes, bool unsyncAll);
}  // namespace aacp
