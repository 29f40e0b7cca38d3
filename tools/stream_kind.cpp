/*
 * Decodes ADTS headers, names their fields and puts into one phrase why a stream will not play.
 * The explanation first compares the head with known signatures at fixed offsets, then moves
 * through it byte by byte looking for a frame sync, where an ADTS header is tried before an MPEG
 * audio one. The first header that gives a reason ends the search; an acceptable AAC LC header is
 * only remembered, and used when nothing else turns up.
 */
#include "stream_kind.h"

#include <array>
#include <cstring>

namespace aacprobe {

namespace {

// The position is the header's sampling frequency index, so the order matters: index 4 is 44100.
// describe_unplayable has the last index, 11, written out as a number.
constexpr std::array<uint32_t, 12> kSamplingFrequencies = {
    96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};

bool starts_with(std::span<const uint8_t> bytes, size_t at, const char* text) {
  size_t n = std::strlen(text);
  // The length is tested first, so a head too short for the text gives false and memcmp stays
  // inside the span.
  return bytes.size() >= at + n && std::memcmp(bytes.data() + at, text, n) == 0;
}

// MPEG-1/2/2.5 audio frame header (ISO/IEC 11172-3, 13818-3): the 11-bit
// frame sync, then version and layer. Gives the description of a plausible
// header (bit-rate index not 15, sampling index not 3), or nothing.
std::optional<std::string> mpeg_audio_frame(std::span<const uint8_t> b) {
  if (b.size() < 4 || b[0] != 0xFF || (b[1] & 0xE0) != 0xE0) return std::nullopt;
  uint32_t version = (b[1] >> 3) & 3;  // 0 MPEG-2.5, 1 reserved, 2 MPEG-2, 3 MPEG-1
  uint32_t layer = (b[1] >> 1) & 3;    // 1 Layer III, 2 Layer II, 3 Layer I
  uint32_t bitrate_index = b[2] >> 4;
  uint32_t sampling_index = (b[2] >> 2) & 3;
  if (version == 1 || layer == 0 || bitrate_index == 15 || sampling_index == 3) {
    return std::nullopt;
  }
  // The empty entries stand for the reserved values refused above and keep the others at their
  // index.
  static const char* const kVersions[] = {"2.5", "", "2", "1"};
  static const char* const kLayers[] = {"", "III", "II", "I"};
  return std::string("not AAC: MPEG-") + kVersions[version] + " Layer " + kLayers[layer] +
         " frames";
}

}  // namespace

std::optional<AdtsHeader> decode_adts_header(std::span<const uint8_t> b) {
  // syncword (12 bits) and layer (2 bits, always 0 in ADTS)
  if (b.size() < 7 || b[0] != 0xFF || (b[1] & 0xF6) != 0xF0) return std::nullopt;
  AdtsHeader h;
  h.id = (b[1] >> 3) & 1;
  h.layer = (b[1] >> 1) & 3;
  // The bit is inverted: 0 means that a CRC is present.
  h.crc = (b[1] & 1) == 0;
  h.profile = b[2] >> 6;
  h.samplingIndex = (b[2] >> 2) & 0xF;
  h.channelConfig = ((b[2] & 1) << 2) | (b[3] >> 6);
  // Thirteen bits over three bytes: with the low bits of b[3] zero, b[4] = 0x2E and b[5] = 0x60
  // give 368 + 3 = 371 bytes.
  h.frameLength = ((b[3] & 3u) << 11) | (uint32_t{b[4]} << 3) | (b[5] >> 5);
  h.bufferFullness = ((b[5] & 0x1Fu) << 6) | (b[6] >> 2);
  // The field holds one less than the count, so the result is 1 to 4.
  h.rawBlocks = (b[6] & 3u) + 1;
  return h;
}

uint32_t sampling_frequency(uint32_t index) {
  return index < kSamplingFrequencies.size() ? kSamplingFrequencies[index] : 0;
}

const char* profile_name(uint32_t profile) {
  switch (profile) {
    case 0: return "AAC Main";
    case 1: return "AAC LC";
    case 2: return "AAC SSR";
    case 3: return "AAC LTP";
    default: return "unknown";
  }
}

const char* channel_layout_name(uint32_t config) {
  switch (config) {
    case 0: return "set by a program configuration in the stream";
    case 1: return "mono";
    case 2: return "stereo";
    case 3: return "3.0";
    case 4: return "4.0";
    case 5: return "5.0";
    case 6: return "5.1";
    case 7: return "7.1";
    default: return "unknown";
  }
}

// Null for every count but 1, so a caller has to test the result.
const char* ChannelCountLayoutName(uint32_t channels) {
  return channels == 1 ? channel_layout_name(1) : nullptr;
}

std::string describe_unplayable(std::span<const uint8_t> head) {
  if (head.empty()) return "no audio data (the stream is empty after its tags)";
  if (starts_with(head, 4, "ftyp")) return "an MP4 file, not a raw AAC stream";
  if (starts_with(head, 0, "RIFF") && starts_with(head, 8, "WAVE")) {
    return "a WAV file, not a raw AAC stream";
  }
  if (starts_with(head, 0, "OggS")) return "an Ogg file, not a raw AAC stream";
  if (starts_with(head, 0, "fLaC")) return "a FLAC file, not AAC";
  if (starts_with(head, 0, "ID3")) return "an ID3v2 tag that cannot be read, then no AAC stream";
  if (starts_with(head, 0, "ADIF")) {
    return "an ADIF header that is malformed or not AAC LC; only AAC LC is played";
  }
  bool lone_lc_frame = false;
  for (size_t j = 0; j + 1 < head.size(); ++j) {
    // This looser sync test admits both header kinds; bytes that then fit neither are passed over
    // and the search goes on.
    if (head[j] != 0xFF || (head[j + 1] & 0xE0) != 0xE0) continue;
    std::span<const uint8_t> at = head.subspan(j);
    if (std::optional<AdtsHeader> h = decode_adts_header(at)) {
      if (h->samplingIndex > 11) {
        return "ADTS frames with sampling frequency index " + std::to_string(h->samplingIndex) +
               ", which is out of range (0 to 11)";
      }
      if (h->profile != 1) {
        return std::string(profile_name(h->profile)) + " profile frames; only AAC LC is played";
      }
      // The plug-in takes a frame only when the frame and the next one's
      // header (7 bytes, 9 with a CRC) fit in its 4096-byte read window.
      uint32_t longest = 4096 - (h->crc ? 9 : 7);
      // Without a CRC, 4089 bytes pass and 4090 are refused; with one the limit is 4087.
      if (h->frameLength > longest) {
        return "AAC LC frames of " + std::to_string(h->frameLength) +
               " bytes; the plug-in plays frames of at most " + std::to_string(longest) +
               " bytes";
      }
      // No reason in itself: a later header may still give one, so the search continues.
      lone_lc_frame = true;
      continue;
    }
    if (std::optional<std::string> mpeg = mpeg_audio_frame(at)) return *mpeg;
  }
  if (lone_lc_frame) {
    return "AAC LC frame headers, but no frame that is followed by the next one's syncword";
  }
  return "not AAC: no ADTS or ADIF stream found";
}

}  // namespace aacprobe
