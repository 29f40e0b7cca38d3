#include "id3/artwork.h"

#include <cstring>

#include "id3/text_decoding.h"

namespace {

// ID3v2.2 PIC image formats and the MIME texts they stand for. "-->" marks a
// picture given as a link instead of image bytes.
struct ImageFormat {
  char format[4];
  const char* mime;
};
constexpr ImageFormat kImageFormats[] = {
    {"PNG", "image/png"},
    {"JPG", "image/jpeg"},
    {"-->", "text/plain"},
};

// APIC: encoding byte, then the MIME text at data byte 1.
constexpr uint32_t kApicMimeOffset = 1;
// PIC: encoding byte, 3-byte image format, picture type, then the description.
constexpr uint32_t kPicFormatOffset = 1;
constexpr uint32_t kPicDescriptionOffset = 5;

const char* Id3v22Mime(std::span<const uint8_t> data) {
  if (data.size() < kPicFormatOffset + 3) return nullptr;
  for (const ImageFormat& f : kImageFormats) {
    if (std::memcmp(data.data() + kPicFormatOffset, f.format, 3) == 0) return f.mime;
  }
  return nullptr;
}

// Where the picture bytes begin: after the description that starts at
// `description`. 0 when the description has no terminator in the frame.
uint32_t PictureStart(std::span<const uint8_t> data, uint32_t description) {
  if (description > data.size()) return 0;
  uint32_t d = EncodedStrSize(data.data() + description, data[0],
                              static_cast<uint32_t>(data.size() - description));
  return d == 0 ? 0 : description + d;
}

// The picture of the frame the walk stands on, or null. *mimeOut receives
// the MIME text whenever one was found, even without a picture.
const uint8_t* PictureOfFrame(FrameIterator* iterator, uint32_t* sizeOut, char** mimeOut) {
  std::span<uint8_t> data;
  if (!aacp::CurrentFrameData(iterator, &data) || data.empty()) return nullptr;
  ID3Core* core = &iterator->parser->core;
  uint32_t start = 0;
  if (core->version == ID3V2_2) {
    const char* mime = Id3v22Mime(data);
    if (mime == nullptr) return nullptr;
    CopyString(core, mimeOut, mime);
    if (*mimeOut == nullptr) return nullptr;
    start = PictureStart(data, kPicDescriptionOffset);
  } else {
    // APIC: MIME text and its terminator, picture type, description.
    const uint8_t* mime = data.data() + kApicMimeOffset;
    const void* end = std::memchr(mime, 0, data.size() - kApicMimeOffset);
    if (end == nullptr) return nullptr;
    CopyString(core, mimeOut, reinterpret_cast<const char*>(mime));
    if (*mimeOut == nullptr) return nullptr;
    uint32_t m = static_cast<uint32_t>(static_cast<const uint8_t*>(end) - mime);
    start = PictureStart(data, kApicMimeOffset + m + 2);
  }
  if (start == 0 || data.size() <= start) return nullptr;
  *sizeOut = static_cast<uint32_t>(data.size() - start);
  return data.data() + start;
}

}  // namespace

const uint8_t* GetArtWork(ID3Parser* parser, uint32_t* sizeOut, char** mimeOut) {
  if (sizeOut == nullptr || mimeOut == nullptr) return nullptr;
  *sizeOut = 0;
  *mimeOut = nullptr;
  if (parser == nullptr) return nullptr;
  uint32_t version = parser->core.version;
  if (version != ID3V2_2 && version != ID3V2_3 && version != ID3V2_4) return nullptr;

  // Only the first picture frame of the tag is looked at.
  FrameIterator iterator;
  IteratorInit(&iterator, parser, version == ID3V2_2 ? "PIC" : "APIC");
  const uint8_t* picture = Miss(&iterator) ? nullptr : PictureOfFrame(&iterator, sizeOut, mimeOut);
  IteratorExit(&iterator);
  return picture;
}

uint32_t EncodedStrSize(const uint8_t* text, uint32_t encoding, uint32_t length) {
  if (text == nullptr) return 0;
  if (encoding == 0 || encoding == 3) {
    // ISO-8859-1 and UTF-8: up to and including one zero byte.
    const void* zero = std::memchr(text, 0, length);
    return zero == nullptr ? 0
                           : static_cast<uint32_t>(static_cast<const uint8_t*>(zero) - text) + 1;
  }
  // UTF-16: up to and including one zero 16-bit unit.
  for (uint32_t i = 0; i + 1 < length; i += 2) {
    if (text[i] == 0 && text[i + 1] == 0) return i + 2;
  }
  return 0;
}

// Nothing in the library calls this, and the host's function lookup does not
// hand it out: it is exported because the plug-in's contract names it among
// the exported internals, for hosts that walk a tag's frames by symbol name.
// The tests reach it through that export.
const uint8_t* FetchArtWorkFrame(const FrameIterator* iterator, uint32_t* sizeOut) {
  if (sizeOut == nullptr) return nullptr;
  *sizeOut = 0;
  std::span<uint8_t> data;
  if (!aacp::CurrentFrameData(iterator, &data)) return nullptr;
  *sizeOut = static_cast<uint32_t>(data.size());
  return data.data();
}
