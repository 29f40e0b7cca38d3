// The bitstream functions on arbitrary buffers: ParserADTS, AacParserFrame,
// Aac_FindFileType, AacParserFileHeader, ParserADIF, the element lists and
// the bit reader. Each gets a heap copy of exactly the input, so that any
// read outside it is caught, and its results are checked against the
// ISO/IEC 14496-3 rules they decode.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bitstream/adif.h"
#include "bitstream/adts.h"
#include "bitstream/bit_reader.h"

namespace {

// Aborting turns a broken expectation into a crash, which is how libFuzzer learns of it and keeps
// the input.
[[noreturn]] void Finding(const char* what) {
  std::fprintf(stderr, "bitstream_fuzzer: %s\n", what);
  std::abort();
}

bool InTable(uint32_t rate) {
  return std::find(SAMPLING_FREQUENCIES.begin(), SAMPLING_FREQUENCIES.end(), rate) !=
         SAMPLING_FREQUENCIES.end();
}

bool StartsSync(const uint8_t* p, size_t length) {
  return length >= 2 && p[0] == 0xFF && p[1] >= 0xF0;
}

void CheckAdts(const uint8_t* buffer, uint32_t length) {
  AacStreamInfo info;
  // The fill pattern exposes fields the parser leaves unwritten: an untouched notFound, for
  // instance, is neither 0 nor 1.
  std::memset(&info, 0xA5, sizeof info);
  ParserADTS(&info, buffer, length);
  if (info.notFound == 1) {
    if (info.headerEnd != length || info.bodyLength != 0 || info.bitRate != 0 ||
        info.sampleRate != 0 || info.channels != 0)
      Finding("not-found result with fields set");
  } else {
    if (info.notFound != 0) Finding("notFound neither 0 nor 1");
    // The frame and the syncword of the frame after it lie in the buffer.
    const uint64_t start = uint64_t{info.headerEnd} - kAdtsHeaderLength;
    // The first test also catches a start that wrapped below zero. Nine bytes are the 7-byte
    // header and the next syncword's two, so the reads up to start + 5 below stay inside the
    // buffer.
    if (info.headerEnd < kAdtsHeaderLength || start + 9 > length) Finding("frame start");
    if (uint64_t{info.headerEnd} + info.bodyLength > length) Finding("frame beyond the buffer");
    if (buffer[start] != 0xFF || buffer[start + 1] < 0xF0) Finding("frame without syncword");
    if (!InTable(info.sampleRate)) Finding("sample rate outside the table");
    if (info.channels < 1 || info.channels > 8) Finding("channel count");
    if (info.samplesPerFrame != 1024) Finding("samples per frame");
    // The 13-bit frame length takes 2 bits from byte 3, 8 from byte 4 and 3 from byte 5. With 0,
    // 0x2E and 0x60 there, it is 46 x 8 + 3 = 371, which leaves a body of 364.
    const uint32_t frameLength = (uint32_t{buffer[start + 3] & 3u} << 11) |
                                 (uint32_t{buffer[start + 4]} << 3) | (buffer[start + 5] >> 5);
    if (info.bodyLength != (frameLength < 7 ? 0 : frameLength - 7)) Finding("body length");
    // Length x 8 bits x rate / 1024 samples reduces to a division by 128: 371 bytes at 44100 Hz
    // give 127821, rounded down.
    if (info.bitRate != uint64_t{frameLength} * info.sampleRate / 128) Finding("bit rate");
  }

  AacFrameInfo frame;
  std::memset(&frame, 0, sizeof frame);
  if (AacParserFrame(&frame, buffer, length) != 0) Finding("AacParserFrame result");
  // The two structs started from different fills, 0xA5 and 0, so a byte that neither call writes
  // differs here too.
  if (std::memcmp(&frame.stream, &info, sizeof info) != 0) Finding("frame stream copy");
  if (frame.found != (info.notFound == 0 ? 1u : 0u)) Finding("found flag");
  if (frame.found && (frame.headerEnd != info.headerEnd || frame.bodyLength != info.bodyLength ||
                      frame.bitRate != info.bitRate || frame.sampleRate != info.sampleRate))
    Finding("frame fields");

  const uint32_t type = Aac_FindFileType(buffer, length);
  const bool adif = length >= 4 && std::memcmp(buffer, "ADIF", 4) == 0;
  // The ADIF signature wins over everything else. Otherwise a syncword at the very start is enough
  // for ADTS, even when ParserADTS accepted no frame.
  if (adif ? type != AAC_FILE_ADIF
           : type != (StartsSync(buffer, length) || info.notFound == 0 ? AAC_FILE_ADTS
                                                                       : AAC_FILE_UNKNOWN))
    Finding("file type");

  AacFileHeader header = {77, 77, 77};
  const uint32_t recognised = AacParserFileHeader(&header, buffer, length);
  // The result is 0 for a known type and 1 for an unknown one.
  if (recognised != (type == AAC_FILE_UNKNOWN ? 1u : 0u)) Finding("file header result");
  if (type == AAC_FILE_ADTS &&
      (header.isAdts != 1 || header.headerLength != 7 || header.adifBitRate != 0))
    Finding("ADTS file header");
  // All ones is let through because it is what the bit reader returns for a failed read; a real
  // value has 23 bits, at most 8388607.
  if (type == AAC_FILE_ADIF && header.adifBitRate != 0xFFFFFFFFu &&
      header.adifBitRate >= (1u << 23))
    Finding("ADIF bit rate wider than its field");
}

void CheckAdif(const uint8_t* buffer, uint32_t length) {
  AacStreamInfo info;
  std::memset(&info, 0xA5, sizeof info);
  AdifHeader header = {0x5A5A5A5A, 0x5A5A5A5A, 0x5A5A5A5A};
  ParserADIF(&info, &header, buffer, length);
  if (info.notFound == 0) {
    if (info.headerEnd > length) Finding("ADIF header end beyond the buffer");
    // Unlike in ADTS, a rate of 0 is accepted here.
    if (info.sampleRate != 0 && !InTable(info.sampleRate)) Finding("ADIF sample rate");
    if (header.programCount > 16) Finding("ADIF program count");
    if (info.channels > 11 * header.programCount) Finding("ADIF channel count");
  } else if (info.notFound != 1) {
    Finding("ADIF notFound neither 0 nor 1");
  }
}

// The bits of the buffer from `bit` on, MSB first, as the reader must
// deliver them.
uint32_t BitsAt(const uint8_t* buffer, uint64_t bit, uint32_t count) {
  uint32_t value = 0;
  // Bit 0 is the top bit of byte 0: in 0xA5 (10100101), three bits from bit 2 are 100, so 4.
  for (uint32_t i = 0; i < count; ++i, ++bit)
    value = (value << 1) | ((buffer[bit / 8] >> (7 - bit % 8)) & 1);
  return value;
}

// Reads a sequence of fields whose widths come from the input itself, and
// checks every successful read against the buffer's bits.
void CheckBitReader(const uint8_t* buffer, uint32_t length) {
  BitReader reader;
  BitReaderInit(&reader, buffer, length);
  // The same bytes serve twice: buffer[i] chooses the step, while the reader moves through the
  // buffer at its own pace.
  for (uint32_t i = 0; i < length && i < 256; ++i) {
    const uint32_t before = reader.bitCount;
    if (buffer[i] == 0) {
      BitReaderByteAlign(&reader);
      if (reader.bitCount % 8 != 0 || reader.bitCount - before > 7) Finding("byte align");
      continue;
    }
    // Widths run from 1 to 25; a byte of 30 gives 6. A real value thus stays below 2^25 and cannot
    // be mistaken for the all ones of a failed read.
    const uint32_t n = 1 + buffer[i] % 25;
    const uint32_t value = BitReaderGetBits(&reader, n);
    if (reader.bitCount == before) {
      if (value != 0xFFFFFFFFu) Finding("failed read without all ones");
      continue;
    }
    if (reader.bitCount != before + n) Finding("bit count");
    if (uint64_t{reader.bitCount} > uint64_t{length} * 8) Finding("read past the end");
    if (value != BitsAt(buffer, before, n)) Finding("bits differ from the buffer");
  }

  // An element list with a stated count from -1 (a failed read) to 16,
  // read from the same bits.
  ElementList list;
  std::memset(&list, 0, sizeof list);
  // The cast comes before the subtraction, so that a length of 18 gives -1 and not a huge unsigned
  // count.
  list.count = static_cast<int32_t>(length % 18) - 1;
  BitReaderInit(&reader, buffer, length);
  ParserElementList(&list, length & 1, &reader);

  AacRawConfig config;
  int32_t rate = 0;
  // Inputs shorter than four bytes leave the other bytes of the rate zero. The value is otherwise
  // arbitrary, negative ones included.
  std::memcpy(&rate, buffer, std::min<uint32_t>(length, sizeof rate));
  (void)AacDec_InitRaw(&config, length, rate);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The cap keeps the cast to 32 bits exact and bit positions small, at most 524288.
  if (size > 65536) return 0;
  std::vector<uint8_t> copy(data, data + size);
  const uint8_t* buffer = copy.empty() ? nullptr : copy.data();
  const auto length = static_cast<uint32_t>(size);
  if (length > 0) {
    CheckAdts(buffer, length);
    CheckBitReader(buffer, length);
  }
  // This check also runs on empty input, where the parser gets a null buffer and length 0; the
  // other two read the buffer themselves and need at least one byte.
  CheckAdif(buffer, length);
  return 0;
}
