// Tags appended behind the ADTS audio data (ID3v1, APEv2, Lyrics3 v2, an
// ID3v2 tag with a footer): where the frames end.
#pragma once

#include <cstdint>

#include "parser/aac_parser.h"

namespace aacp {

// Where the tags appended behind the audio data begin, from the last
// `length` bytes of the file (`tail`); fileSize when there are none, and
// never before dataStart.
[[nodiscard]] uint64_t TrailingTagsStart(const uint8_t* tail, uint32_t length, uint64_t fileSize,
                                         uint64_t dataStart);

// Sets audioEnd (fileSize when no tag is found there) from the end of the
// file. Called at creation for ADTS; the stream is positioned afterwards.
// ST_OK, or ST_IO_ERROR when the read of the file's end failed.
[[nodiscard]] int32_t LocateTrailingTags(AacParser* p);

}  // namespace aacp
