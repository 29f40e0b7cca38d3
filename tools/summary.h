// What the plug-in reports about an opened stream, through the API
// functions: properties, duration and metadata.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "aacparser.h"
#include "file_host.h"
#include "plugin.h"
#include "status.h"

namespace aacprobe {

struct MetadataKey {
  uint32_t id;
  const char* key;    // JSON field
  const char* label;  // text output
};

// Summarize queries in this order, so it is also the order of Summary::metadata. The first entry
// has a special part there: its refusal stands for all metadata being unavailable.
inline constexpr MetadataKey kMetadataKeys[] = {
    {MDID_TITLE, "title", "title"},
    {MDID_ARTIST, "artist", "artist"},
    {MDID_ALBUM, "album", "album"},
    {MDID_ALBUM_ARTIST, "albumartist", "album artist"},
    {MDID_COMPOSER, "composer", "composer"},
    {MDID_GENRE, "genre", "genre"},
    {MDID_YEAR, "year", "year"},
    {MDID_TRACK_NUMBER, "tracknumber", "track number"},
    {MDID_DISC_NUMBER, "discnumber", "disc number"},
    {MDID_COPYRIGHT, "copyright", "copyright"},
    {MDID_ENCODER_DELAY, "encoder_delay", "encoder delay"},
    {MDID_ENCODER_PADDING, "encoder_padding", "encoder padding"},
    {MDID_ARTWORK, "artwork", "artwork"},
};

// One item as received: value is a borrowed pointer to size bytes whose meaning depends on type,
// and key points into kMetadataKeys.
struct MetadataValue {
  const MetadataKey* key;
  uint32_t type;
  const void* value;
  uint32_t size;
};

// Null marks a type that is no picture. IsPicture relies on that, so a new picture type needs a
// case only here.
inline const char* PictureMime(uint32_t type) {
  switch (type) {
    case MDT_JPEG:
      return "image/jpeg";
    case MDT_PNG:
      return "image/png";
    case MDT_BMP:
      return "image/bmp";
    case MDT_GIF:
      return "image/gif";
    default:
      return nullptr;
  }
}

inline bool IsPicture(uint32_t type) { return PictureMime(type) != nullptr; }

struct Summary {
  std::string format;
  bool adts = false;
  bool seekable = false;
  uint32_t tracks = 0;
  uint32_t sampleRate = 0;
  uint32_t channels = 0;
  uint32_t bitsPerSample = 0;
  uint32_t bitRate = 0;
  // When false, duration holds a placeholder and is not to be shown as a length.
  bool durationKnown = false;
  uint64_t duration = 0;
  // Set only for seekable streams; otherwise it stays false, as the duration is an estimate.
  bool durationExact = false;
  std::vector<MetadataValue> metadata;
  int32_t metadataStatus = ST_OK;  // not ST_OK when the plug-in offers none
};

// Owns an opened parser instance.
class Parser {
 public:
  // Does not throw on failure, so Status() has to be checked before Get() is used.
  Parser(const Plugin& plugin, FileHost& host) : plugin_(plugin) {
    status_ = plugin.createParser(0, host.StreamCallbacks(), host.MemoryCallbacks(),
                                  host.BufferCallbacks(), host.Context(), &handle_);
    // Whatever a failed call left in the handle is dropped, so the destructor does not try to
    // delete it.
    if (status_ != ST_OK) handle_ = nullptr;
  }
  ~Parser() {
    if (handle_ != nullptr) plugin_.deleteParser(handle_);
  }
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  int32_t Status() const { return status_; }
  AacParser* Get() const { return handle_; }

  // Deletes the instance and reports a failure to do so.
  void Close() {
    AacParser* handle = handle_;
    // Cleared before Check can throw, so the destructor does not delete the same instance again.
    // Close expects an open instance, as it has no null test of its own.
    handle_ = nullptr;
    Check(plugin_.deleteParser(handle), "cannot close the parser");
  }

 private:
  // Held by reference and used in the destructor, so the plug-in must stay loaded for longer than
  // the parser lives.
  const Plugin& plugin_;
  AacParser* handle_ = nullptr;
  int32_t status_ = ST_OK;
};

Summary Summarize(const Plugin& plugin, AacParser* parser, const std::string& file);

std::string_view TextOf(const MetadataValue& v);
uint32_t IntegerOf(const MetadataValue& v);
// The integer value of `id`, or null.
const MetadataValue* FindMetadata(const Summary& s, uint32_t id);

}  // namespace aacprobe
