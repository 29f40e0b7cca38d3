// The ID3v2 tag in front of the audio, by its 10-byte header, as the plug-in
// sizes it: hosts need its size to find where the audio data begins.
#pragma once

#include <cstdint>
#include <span>

namespace hostkit {

// Size of the ID3v2 tag whose 10-byte header begins `header`: 10 + its
// synchsafe size field, bit 7 of each byte ignored as the plug-in ignores it
// (a footer is not counted); 0 when `header` does not begin with "ID3".
uint64_t Id3v2TagSize(std::span<const uint8_t> header);

// Whether the size field of that header is synchsafe: no byte has bit 7 set.
// The plug-in refuses a tag whose size is not.
bool Id3v2SizeIsSynchsafe(std::span<const uint8_t> header);

}  // namespace hostkit
