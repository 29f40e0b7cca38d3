#include "bitstream/adif.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t kReadFailed = 0xFFFFFFFFu;
constexpr uint32_t kMinHeaderBytes = 7;
constexpr int32_t kMaxListElements = 16;
constexpr int32_t kSamplingIndexCount = static_cast<int32_t>(SAMPLING_FREQUENCIES.size());
constexpr int32_t kAacLcObjectType = 1;
constexpr uint8_t kAdifId[4] = {0x41, 0x44, 0x49, 0x46};  // "ADIF"

// Limits of the program configurations we accept.
constexpr int32_t kMaxFrontElements = 3;
constexpr int32_t kMaxBackElements = 2;
constexpr int32_t kMaxLfeElements = 1;

// A field read as signed: -1 when the read failed.
[[nodiscard]] int32_t ReadField(BitReader* reader, uint32_t bits) {
  return static_cast<int32_t>(BitReaderGetBits(reader, bits));
}

// The temporary ProgramConfig array; it comes from the C heap because this
// parser has no MemoryOps, and goes back on every path.
class ConfigArray {
 public:
  explicit ConfigArray(uint32_t count)
      : configs_(count == 0
                     ? nullptr
                     : static_cast<ProgramConfig*>(std::malloc(count * sizeof(ProgramConfig)))) {}
  ConfigArray(const ConfigArray&) = delete;
  ConfigArray& operator=(const ConfigArray&) = delete;
  ~ConfigArray() { std::free(configs_); }

  [[nodiscard]] ProgramConfig* get() const { return configs_; }

 private:
  ProgramConfig* configs_;
};

[[nodiscard]] int32_t StoredElements(const ElementList& list) {
  if (list.count < 0) return 0;
  return list.count < kMaxListElements ? list.count : kMaxListElements;
}

// A channel pair element carries two channels, every other element one.
[[nodiscard]] uint32_t CountChannels(const ProgramConfig& config) {
  uint32_t channels = 0;
  const ElementList* const channelLists[] = {&config.front, &config.side, &config.back};
  for (const ElementList* list : channelLists) {
    for (int32_t i = 0; i < StoredElements(*list); ++i) channels += list->flag[i] == 1 ? 2 : 1;
  }
  return channels + static_cast<uint32_t>(StoredElements(config.lfe));
}

// program_config_element. False when it describes something other than AAC LC
// within our element limits; counts that could not be read are not judged.
[[nodiscard]] bool ReadProgramConfig(BitReader* reader, ProgramConfig* config) {
  std::memset(config, 0, sizeof(*config));
  config->elementInstanceTag = ReadField(reader, 4);
  config->objectType = ReadField(reader, 2);
  config->samplingIndex = ReadField(reader, 4);
  if (config->objectType != kAacLcObjectType || config->samplingIndex >= kSamplingIndexCount) {
    return false;
  }

  config->front.count = ReadField(reader, 4);
  config->side.count = ReadField(reader, 4);
  config->back.count = ReadField(reader, 4);
  config->lfe.count = ReadField(reader, 2);
  config->assocData.count = ReadField(reader, 3);
  config->validCc.count = ReadField(reader, 4);
  if (config->front.count > kMaxFrontElements || config->side.count > 0 ||
      config->back.count > kMaxBackElements || config->lfe.count > kMaxLfeElements ||
      config->validCc.count > 0) {
    return false;
  }

  config->monoMixdownPresent = ReadField(reader, 1);
  if (config->monoMixdownPresent == 1) config->monoMixdownElement = ReadField(reader, 4);
  config->stereoMixdownPresent = ReadField(reader, 1);
  if (config->stereoMixdownPresent == 1) config->stereoMixdownElement = ReadField(reader, 4);
  config->matrixMixdownPresent = ReadField(reader, 1);
  if (config->matrixMixdownPresent == 1) {
    config->matrixMixdownIdx = ReadField(reader, 2);
    config->pseudoSurroundEnable = ReadField(reader, 1);
  }

  ParserElementList(&config->front, 1, reader);
  ParserElementList(&config->side, 1, reader);
  ParserElementList(&config->back, 1, reader);
  ParserElementList(&config->lfe, 0, reader);
  ParserElementList(&config->assocData, 0, reader);
  ParserElementList(&config->validCc, 1, reader);

  // byte_alignment, then comment_field_bytes and the comment, which we drop.
  BitReaderByteAlign(reader);
  const uint32_t commentBytes = BitReaderGetBits(reader, 8);
  if (commentBytes != kReadFailed) {
    for (uint32_t i = 0; i < commentBytes; ++i) (void)BitReaderGetBits(reader, 8);
  }
  return true;
}

}  // namespace

namespace aacp {

bool ReadAdifFixedFields(BitReader* reader, AdifFixedFields* fields) {
  // adif_id
  for (uint8_t expected : kAdifId) {
    if (BitReaderGetBits(reader, 8) != expected) return false;
  }
  // copyright_id_present, then the 72-bit copyright_id.
  if (BitReaderGetBits(reader, 1) == 1) {
    for (int i = 0; i < 9; ++i) (void)BitReaderGetBits(reader, 8);
  }
  (void)BitReaderGetBits(reader, 1);  // original_copy
  (void)BitReaderGetBits(reader, 1);  // home
  fields->bitstreamType = BitReaderGetBits(reader, 1);
  fields->bitRate = BitReaderGetBits(reader, 23);
  return true;
}

}  // namespace aacp

namespace {

// ParserADIF, with the header record left alone when `header` is null.
void ParseAdif(AacStreamInfo* info, AdifHeader* header, const uint8_t* buffer, uint32_t length) {
  BitReader reader;
  BitReaderInit(&reader, buffer, length);
  *info = AacStreamInfo{};
  info->headerEnd = length;
  info->notFound = 1;
  if (length < kMinHeaderBytes) return;

  aacp::AdifFixedFields fixed;
  if (!aacp::ReadAdifFixedFields(&reader, &fixed)) return;
  // num_program_config_elements + 1; an unreadable count wraps to 0, so that
  // no configuration is parsed.
  const uint32_t programCount = BitReaderGetBits(&reader, 4) + 1;

  ConfigArray configs(programCount);
  if (programCount != 0 && configs.get() == nullptr) return;
  for (uint32_t i = 0; i < programCount; ++i) {
    if (fixed.bitstreamType == 0) (void)BitReaderGetBits(&reader, 20);  // adif_buffer_fullness
    if (!ReadProgramConfig(&reader, &configs.get()[i])) return;
    info->channels += CountChannels(configs.get()[i]);
  }

  BitReaderByteAlign(&reader);
  info->headerEnd = reader.bitCount / 8;
  if (programCount != 0 && configs.get()[0].samplingIndex >= 0) {
    info->sampleRate = SAMPLING_FREQUENCIES[static_cast<uint32_t>(configs.get()[0].samplingIndex)];
  }
  if (header != nullptr) {
    header->programCount = programCount;
    header->bitstreamType = fixed.bitstreamType;
    header->bitRate = fixed.bitRate;
  }
  info->notFound = 0;
}

}  // namespace

namespace aacp {

void ReadAdifStreamInfo(AacStreamInfo* info, const uint8_t* buffer, uint32_t length) {
  ParseAdif(info, nullptr, buffer, length);
}

}  // namespace aacp

void ParserADIF(AacStreamInfo* info, AdifHeader* header, const uint8_t* buffer, uint32_t length) {
  ParseAdif(info, header, buffer, length);
}

void ParserElementList(ElementList* list, int32_t withFlag, BitReader* reader) {
  // Every stated element is read so that the reader stays on the layout, but
  // only as many as the arrays hold are kept.
  for (int32_t i = 0; i < list->count; ++i) {
    const int32_t flag = withFlag != 0 ? ReadField(reader, 1) : 0;
    const int32_t tag = ReadField(reader, 4);
    if (i < kMaxListElements) {
      list->flag[i] = flag;
      list->tag[i] = tag;
    }
  }
}

// Nothing in the library calls this, and the host's function lookup does not
// hand it out: it is exported because the plug-in's contract names it among
// the exported internals, for hosts that set up a raw AAC stream by symbol
// name. The tests and the bitstream fuzzer reach it through that export.
uint32_t AacDec_InitRaw(AacRawConfig* config, uint32_t value, int32_t sampleRate) {
  for (uint32_t index = 0; index < SAMPLING_FREQUENCIES.size(); ++index) {
    if (static_cast<int64_t>(SAMPLING_FREQUENCIES[index]) != sampleRate) continue;
    config->field[0] = 0;
    config->field[2] = value;
    config->field[3] = index;
    config->field[4] = 0;
    config->field[5] = 0;
    config->field[6] = 0;
    config->field[7] = 1;
    config->field[8] = 0;
    return 0;
  }
  return 1;
}
