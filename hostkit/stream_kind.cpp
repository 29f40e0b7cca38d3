#include "stream_kind.h"

#include <cstring>
#include <optional>

#include "aacparser.h"
#include "adts_header.h"

namespace hostkit {

namespace {

bool StartsWith(std::span<const uint8_t> bytes, size_t at, const char* text) {
  size_t n = std::strlen(text);
  return bytes.size() >= at + n && std::memcmp(bytes.data() + at, text, n) == 0;
}

// ---- Frames of ADTS and MPEG audio ----------------------------------------
//
// Both begin with a run of set sync bits, and one stray header is easily
// found in any data: a cover picture, random bytes, damaged audio. So a kind
// is named only from a run of frames: headers of one kind, each where the
// one before ends by its stated length.

// Frames of one kind in a row that make a run; fewer do when the last of
// them ends exactly where the data ends.
constexpr int kRunFrames = 3;

// Bit rates in kbit/s by bit-rate index (ISO/IEC 11172-3 and 13818-3): for
// MPEG-1 [Layer I, II, III], for MPEG-2 and 2.5 [Layer I, Layers II and III].
// Index 0 (free format) gives no frame length, index 15 is forbidden.
constexpr uint16_t kMpeg1BitRates[3][15] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}};
constexpr uint16_t kMpeg2BitRates[2][15] = {
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}};
// Sampling frequencies by the version field (0 MPEG-2.5, 2 MPEG-2, 3 MPEG-1).
constexpr uint32_t kMpegSamplingFrequencies[4][3] = {
    {11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};

// One frame header as far as a run needs it: its kind and its length.
struct FrameHeader {
  bool adts = false;
  uint32_t version = 0;  // ADTS: ID; MPEG audio: 0 MPEG-2.5, 2 MPEG-2, 3 MPEG-1
  uint32_t layer = 0;    // MPEG audio: 1 Layer III, 2 Layer II, 3 Layer I
  uint32_t profile = 0;  // ADTS only
  uint32_t samplingIndex = 0;
  uint32_t length = 0;  // the whole frame, header included
  AdtsHeader fields;    // ADTS only
};

// MPEG-1/2/2.5 audio frame header: the 11-bit frame sync, version, layer,
// protection, bit-rate index, sampling index, padding. Only headers whose
// frame length follows from them.
std::optional<FrameHeader> DecodeMpegAudioHeader(std::span<const uint8_t> b) {
  if (b.size() < 4 || b[0] != 0xFF || (b[1] & 0xE0) != 0xE0) return std::nullopt;
  FrameHeader h;
  h.version = (b[1] >> 3) & 3;
  h.layer = (b[1] >> 1) & 3;
  const uint32_t bitRateIndex = b[2] >> 4;
  h.samplingIndex = (b[2] >> 2) & 3;
  const uint32_t padding = (b[2] >> 1) & 1;
  if (h.version == 1 || h.layer == 0 || bitRateIndex == 0 || bitRateIndex == 15 ||
      h.samplingIndex == 3) {
    return std::nullopt;
  }
  const bool mpeg1 = h.version == 3;
  const uint32_t kbits = mpeg1 ? kMpeg1BitRates[3 - h.layer][bitRateIndex]
                               : kMpeg2BitRates[h.layer == 3 ? 0 : 1][bitRateIndex];
  const uint32_t bitRate = kbits * 1000;
  const uint32_t rate = kMpegSamplingFrequencies[h.version][h.samplingIndex];
  if (h.layer == 3) {
    h.length = (12 * bitRate / rate + padding) * 4;  // slots of 4 bytes
  } else {
    // Samples a frame / 8: 1152 / 8, or 576 / 8 for Layer III below MPEG-1.
    const uint32_t factor = h.layer == 1 && !mpeg1 ? 72 : 144;
    h.length = factor * bitRate / rate + padding;
  }
  return h;
}

// An ADTS header (layer 0) or an MPEG audio header at the start of `at`.
std::optional<FrameHeader> DecodeFrameHeader(std::span<const uint8_t> at) {
  if (std::optional<AdtsHeader> a = ReadAdtsHeader(at)) {
    // A frame shorter than its own header cannot be followed to the next.
    if (a->frameLength < (a->crc ? 9u : 7u)) return std::nullopt;
    FrameHeader h;
    h.adts = true;
    h.version = a->id;
    h.profile = a->profile;
    h.samplingIndex = a->samplingIndex;
    h.length = a->frameLength;
    h.fields = *a;
    return h;
  }
  return DecodeMpegAudioHeader(at);
}

// Frames of one stream share these fields; bit rate, padding, channel mode
// and frame length may change from frame to frame.
bool SameKind(const FrameHeader& a, const FrameHeader& b) {
  return a.adts == b.adts && a.version == b.version && a.layer == b.layer &&
         a.profile == b.profile && a.samplingIndex == b.samplingIndex;
}

// The number of frames of the kind of `first` in a row from `at`, each
// where the one before ends, counting at most kRunFrames; `endsAtEnd` tells
// whether the last one counted ends exactly at the end of `data`.
int FramesInARow(std::span<const uint8_t> data, size_t at, const FrameHeader& first,
                 bool& endsAtEnd) {
  int count = 1;
  uint64_t next = at + uint64_t{first.length};
  endsAtEnd = next == data.size();
  while (count < kRunFrames && next < data.size()) {
    std::optional<FrameHeader> h = DecodeFrameHeader(data.subspan(next));
    if (!h || !SameKind(*h, first)) break;
    ++count;
    next += h->length;
    endsAtEnd = next == data.size();
  }
  return count;
}

struct Run {
  size_t offset = 0;  // of its first frame in the data
  FrameHeader first;
};

// The first run of frames in `data`; `fragment` tells whether two ADTS
// frames of one kind follow one another somewhere outside any run, as in
// AAC whose damage leaves no run.
std::optional<Run> FindFirstRun(std::span<const uint8_t> data, bool& fragment) {
  fragment = false;
  for (size_t j = 0; j + 1 < data.size(); ++j) {
    if (data[j] != 0xFF || (data[j + 1] & 0xE0) != 0xE0) continue;
    std::optional<FrameHeader> h = DecodeFrameHeader(data.subspan(j));
    if (!h) continue;
    bool endsAtEnd = false;
    const int count = FramesInARow(data, j, *h, endsAtEnd);
    if (count >= kRunFrames || (count >= 2 && endsAtEnd)) return Run{j, *h};
    if (count >= 2 && h->adts) fragment = true;
  }
  return std::nullopt;
}

std::string MpegAudioName(const FrameHeader& h) {
  static const char* const kVersions[] = {"2.5", "", "2", "1"};
  static const char* const kLayers[] = {"", "III", "II", "I"};
  return std::string("MPEG-") + kVersions[h.version] + " Layer " + kLayers[h.layer];
}

bool IsFrameIdCharacter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Whether `data` starts with an ID3v2 frame header: an identifier of
// capitals and digits that starts with a capital (four characters in
// ID3v2.3 and 2.4, three in ID3v2.2), then a size that is not 0 and, for
// four characters, below 16 MiB (which "APETAGEX" is not).
bool StartsWithId3v2Frame(std::span<const uint8_t> data) {
  if (data.size() < 10 || data[0] < 'A' || data[0] > 'Z' || !IsFrameIdCharacter(data[1]) ||
      !IsFrameIdCharacter(data[2])) {
    return false;
  }
  if (IsFrameIdCharacter(data[3])) {
    const uint32_t size =
        uint32_t{data[4]} << 24 | uint32_t{data[5]} << 16 | uint32_t{data[6]} << 8 | data[7];
    return size != 0 && size < (1u << 24);
  }
  return (uint32_t{data[3]} << 16 | uint32_t{data[4]} << 8 | data[5]) != 0;
}

// What the audio data `head` is, the bytes after any leading ID3v2 tag;
// `tagSize` is that tag's size by its header, 0 when there is none or when
// the caller does not know.
std::string DescribeAudio(std::span<const uint8_t> head, uint64_t tagSize) {
  if (head.empty()) return "no audio data (the stream is empty after its tags)";
  if (StartsWith(head, 4, "ftyp")) return "an MP4 file, not a raw AAC stream";
  if (StartsWith(head, 0, "RIFF") && StartsWith(head, 8, "WAVE")) {
    return "a WAV file, not a raw AAC stream";
  }
  if (StartsWith(head, 0, "OggS")) return "an Ogg file, not a raw AAC stream";
  if (StartsWith(head, 0, "fLaC")) return "a FLAC file, not AAC";
  if (StartsWith(head, 0, "ID3")) return "an ID3v2 tag that cannot be read, then no AAC stream";
  if (StartsWith(head, 0, "ADIF")) {
    return "an ADIF header that is malformed or not AAC LC; only AAC LC is played";
  }
  // An ID3v1 tag and nothing else.
  if (head.size() == 128 && StartsWith(head, 0, "TAG")) {
    return "no audio data (the stream is empty after its tags)";
  }
  bool fragment = false;
  std::optional<Run> run = FindFirstRun(head, fragment);
  if (run && !run->first.adts) return "not AAC: " + MpegAudioName(run->first) + " frames";
  if (run) {
    const AdtsHeader& h = run->first.fields;
    if (h.samplingIndex > 11) {
      return "ADTS frames with sampling frequency index " + std::to_string(h.samplingIndex) +
             ", which is out of range (0 to 11)";
    }
    if (h.profile != 1) {
      return std::string(ProfileName(h.profile)) + " profile frames; only AAC LC is played";
    }
    // The plug-in takes a frame only when the frame and the next one's
    // header (7 bytes, 9 with a CRC) fit in its read window.
    const uint32_t longest = AAC_READ_WINDOW_BYTES - (h.crc ? 9 : 7);
    if (h.frameLength > longest) {
      return "AAC LC frames of " + std::to_string(h.frameLength) +
             " bytes; the plug-in plays frames of at most " + std::to_string(longest) + " bytes";
    }
  }
  // A tag that ends before its frames do leaves the rest of them where the
  // audio should begin.
  if (tagSize != 0 && StartsWithId3v2Frame(head)) {
    return "a damaged ID3v2 tag: its frames go on past the " + std::to_string(tagSize) +
           " bytes its size field gives";
  }
  if (run && run->offset != 0) {
    return "damaged audio data: " + std::to_string(run->offset) +
           " bytes that are not AAC we can recognise before the first AAC LC frames";
  }
  if (run && tagSize != 0) {
    // A tag the plug-in refuses is not skipped: it looks for the audio
    // in the tag's bytes.
    return "an ID3v2 tag that the plug-in cannot read, in front of AAC LC frames";
  }
  if (run) return "AAC LC frames that the plug-in does not accept";
  if (fragment) {
    return "damaged audio data: AAC frame headers, but never " + std::to_string(kRunFrames) +
           " frames in a row";
  }
  if (tagSize != 0) return "damaged audio data after the ID3v2 tag: no AAC we can recognise";
  return "not AAC: no ADTS or ADIF stream found";
}

}  // namespace

std::string DescribeUnplayable(std::span<const uint8_t> head) { return DescribeAudio(head, 0); }

std::string DescribeUnplayable(std::span<const uint8_t> head, uint64_t tagSize, uint64_t fileSize) {
  if (fileSize == 0) return "an empty file";
  if (tagSize > fileSize) {
    return "an ID3v2 tag of " + std::to_string(tagSize) + " bytes in a file of " +
           std::to_string(fileSize) +
           " bytes: the tag runs past the end of the file (cut off, or its size field is "
           "damaged)";
  }
  return DescribeAudio(head, tagSize);
}

}  // namespace hostkit
