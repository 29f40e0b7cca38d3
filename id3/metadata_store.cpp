#include "id3/metadata_store.h"

#include <array>
#include <cstring>

namespace {

// The store's keys, in slot order.
constexpr std::array<const char*, kMetadataSlotCount> kSlotKeys = {
    "album",   "artist",      "copyright",     "band",           "composer",
    "genre",   "title",       "year",          "tracknumber",    "discnumber",
    "artwork", "albumartist", "encoder-delay", "encoder-padding"};

// Slots whose values the store does not own: the picture lives inside the
// tag, the gapless numbers inside the ID3Parser record.
constexpr uint32_t kArtworkSlot = 10;
constexpr uint32_t kEncoderDelaySlot = 12;
constexpr uint32_t kEncoderPaddingSlot = 13;

constexpr bool OwnsValue(uint32_t slot) {
  return slot != kArtworkSlot && slot != kEncoderDelaySlot && slot != kEncoderPaddingSlot;
}

struct HostId {
  uint32_t id;
  uint32_t slot;
};

// Host metadata identifiers that reach a slot. "band" has none.
constexpr std::array<HostId, 13> kHostIds = {{{MDID_ALBUM, 0},
                                              {MDID_ARTIST, 1},
                                              {MDID_COPYRIGHT, 2},
                                              {MDID_COMPOSER, 4},
                                              {MDID_GENRE, 5},
                                              {MDID_TITLE, 6},
                                              {MDID_YEAR, 7},
                                              {MDID_TRACK_NUMBER, 8},
                                              {MDID_DISC_NUMBER, 9},
                                              {MDID_ARTWORK, 10},
                                              {MDID_ALBUM_ARTIST, 11},
                                              {MDID_ENCODER_DELAY, 12},
                                              {MDID_ENCODER_PADDING, 13}}};

constexpr uint32_t kNoSlot = kMetadataSlotCount;

uint32_t SlotOfKey(const char* key) {
  for (uint32_t i = 0; i < kSlotKeys.size(); ++i) {
    if (std::strcmp(key, kSlotKeys[i]) == 0) return i;
  }
  return kNoSlot;
}

void Release(ID3Parser* parser, void* value) {
  if (value != nullptr && parser->memory.free != nullptr) parser->memory.free(value);
}

}  // namespace

void AddMetaData(ID3Parser* parser, const char* key, void* value, uint32_t size, uint32_t type) {
  if (parser == nullptr || key == nullptr || value == nullptr) return;
  const uint32_t slot = SlotOfKey(key);
  if (size == 0) {
    // An empty value is dropped. Only values the store would own are
    // released: the others point into the tag or into this record. A key
    // outside the store still hands its value over.
    if (slot == kNoSlot || OwnsValue(slot)) Release(parser, value);
    return;
  }
  if (slot == kNoSlot) return;  // the value stays with the caller
  MetaDataSlot& s = parser->slots[slot];
  if (OwnsValue(slot) && s.value != value) Release(parser, s.value);
  s.size = size;
  s.type = type;
  s.value = value;
}

int32_t ID3ParserGetMetaData(const ID3Parser* parser, uint32_t id, uint32_t* typeOut,
                             const void** valueOut, uint32_t* sizeOut) {
  if (parser == nullptr || typeOut == nullptr || valueOut == nullptr || sizeOut == nullptr)
    return ST_BAD_PARAMETER;
  for (const HostId& h : kHostIds) {
    if (h.id == id) {
      const MetaDataSlot& s = parser->slots[h.slot];
      *typeOut = s.type;
      *valueOut = s.value;
      *sizeOut = s.size;
      return ST_OK;
    }
  }
  *typeOut = 0;
  *valueOut = nullptr;
  *sizeOut = 0;
  return ST_OK;
}

namespace aacp {

void MetaDataStoreRelease(ID3Parser* parser) {
  if (parser == nullptr) return;
  for (uint32_t i = 0; i < kMetadataSlotCount; ++i) {
    if (!OwnsValue(i)) continue;
    MetaDataSlot& s = parser->slots[i];
    Release(parser, s.value);
    s = MetaDataSlot{};
  }
}

}  // namespace aacp
