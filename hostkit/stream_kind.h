// What aacprobe itself reads from the bytes of a stream: the fields of an
// ADTS frame header (ISO/IEC 14496-3, 1.A.2.2), and, for a file the plug-in
// cannot play, a short description of what the file is instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace aacprobe {

inline constexpr uint32_t kSamplesPerRawBlock = 1024;

// The fixed and variable header of one ADTS frame.
struct AdtsHeader {
  uint32_t id = 0;               // 0 MPEG-4, 1 MPEG-2
  uint32_t layer = 0;
  bool crc = false;              // protection_absent == 0
  uint32_t profile = 0;          // object type - 1: 0 Main, 1 LC, 2 SSR, 3 LTP
  uint32_t samplingIndex = 0;
  uint32_t channelConfig = 0;
  uint32_t frameLength = 0;      // header included
  uint32_t bufferFullness = 0;   // 0x7FF marks a variable-rate stream
  uint32_t rawBlocks = 1;        // number_of_raw_data_blocks_in_frame + 1
};

// Decodes the 7 bytes at the start of `bytes` when they begin with the
// 12-bit syncword and layer 0; the fields are not otherwise judged.
std::optional<AdtsHeader> decode_adts_header(std::span<const uint8_t> bytes);

// Sampling frequency of an index, 0 for the indexes 12 to 15.
uint32_t sampling_frequency(uint32_t index);

// "AAC LC", "AAC Main", ... for the ADTS profile field.
const char* profile_name(uint32_t profile);

// "mono", "stereo", "5.1", ... for a channel_configuration; configuration 0
// leaves the layout to a program configuration inside the stream.
const char* channel_layout_name(uint32_t config);

// The layout that a channel count names by itself, for a stream whose layout
// comes from program configurations (ADIF): one channel is "mono" whatever
// element carries it. Any other count fits several layouts (two channels
// are a pair, two single channels, one channel with an LFE, or two mono
// programs added up), so it gives null.
const char* ChannelCountLayoutName(uint32_t channels);

// Size of the ID3v2 tag whose 10-byte header begins `header`: 10 + its
// synchsafe size field (a footer is not counted), as the plug-in skips it;
// 0 when `header` does not begin with "ID3".
uint64_t Id3v2TagSize(std::span<const uint8_t> header);

// What a stream is that holds no AAC LC frame the plug-in can deliver, read
// from its first bytes `head` (the audio data after any leading ID3v2 tag;
// 64 KiB are plenty): for example "not AAC: MPEG-1 Layer III frames", "an
// MP4 file, not a raw AAC stream" or "damaged audio data: ...". A kind of
// frame is named only from several frames in a row, each where the one
// before ends. Always gives a description.
std::string describe_unplayable(std::span<const uint8_t> head);

// The same for a whole file, which also tells an empty file and a tag that
// runs past the end of the file, and reads the audio data as following a
// tag: `tagSize` is the leading tag's size by its header (Id3v2TagSize of
// the file's first 10 bytes, 0 without a tag), `fileSize` the file's size,
// `head` the bytes from offset `tagSize` on.
std::string describe_unplayable(std::span<const uint8_t> head, uint64_t tagSize, uint64_t fileSize);

}  // namespace aacprobe
