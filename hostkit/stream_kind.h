// What a file that the plug-in cannot play is instead, read from its bytes:
// hosts name it in their refusal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace hostkit {

// How much of the audio data a host reads to tell what a refused file is.
inline constexpr size_t kRefusedHeadBytes = 65536;

// What a stream is that holds no AAC LC frame the plug-in can deliver, read
// from its first bytes `head` (the audio data after any leading ID3v2 tag,
// kRefusedHeadBytes of it): for example "not AAC: MPEG-1 Layer III frames", "an
// MP4 file, not a raw AAC stream" or "damaged audio data: ...". A kind of
// frame is named only from several frames in a row, each where the one
// before ends. Always gives a description.
std::string DescribeUnplayable(std::span<const uint8_t> head);

// The same for a whole file, which also tells an empty file and a tag that
// runs past the end of the file, and reads the audio data as following a
// tag: `tagSize` is the leading tag's size by its header (Id3v2TagSize of
// the file's first 10 bytes, 0 without a tag), `fileSize` the file's size,
// `head` the bytes from offset `tagSize` on.
std::string DescribeUnplayable(std::span<const uint8_t> head, uint64_t tagSize, uint64_t fileSize);

}  // namespace hostkit
