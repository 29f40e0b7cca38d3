#include "id3/metadata_collection.h"

#include <cstdio>
#include <cstring>

#include "id3/artwork.h"
#include "id3/metadata_store.h"
#include "id3/text_decoding.h"

namespace {

// Store key, ID3v2.3/2.4 frame identifier, ID3v2.2 frame identifier (null
// when ID3v2.2 has none). ID3v1 fields are walked under their ID3v2.2
// identifiers.
struct TextKey {
  const char* key;
  const char* id;
  const char* id22;
};
constexpr TextKey kTextKeys[] = {
    {"album", "TALB", "TAL"},       {"artist", "TPE1", "TP1"},      {"band", "TPE2", "TP2"},
    {"composer", "TCOM", "TCM"},    {"genre", "TCON", "TCO"},       {"title", "TIT2", "TT2"},
    {"year", "TYER", "TYE"},        {"tracknumber", "TRCK", "TRK"}, {"discnumber", "TPOS", "TPA"},
    {"copyright", "TCOP", nullptr}, {"albumartist", "TPE2", "TP2"},
};

// MIME texts of the pictures the host can show. "image/jpg" is not a
// registered type but taggers write it for JPEG often enough.
struct PictureType {
  const char* mime;
  uint32_t type;
};
constexpr PictureType kPictureTypes[] = {
    {"image/jpeg", MDT_JPEG}, {"image/jpg", MDT_JPEG}, {"image/png", MDT_PNG},
    {"image/bmp", MDT_BMP},   {"image/gif", MDT_GIF},
};

constexpr char kGaplessDescription[] = "iTunSMPB";
// COMM / COM frame data: encoding byte, 3-byte language code, description.
constexpr uint32_t kCommentDescription = 4;

void ReleaseText(ID3Parser* parser, char* text) {
  if (text != nullptr && parser->core.memory.free != nullptr) parser->core.memory.free(text);
}

// Starts a walk on the first frame with `id`, or with `fallback` when no
// frame has `id`. The caller ends the walk with IteratorExit.
void FindFirst(FrameIterator* iterator, ID3Parser* parser, const char* id, const char* fallback) {
  IteratorInit(iterator, parser, id);
  if (Miss(iterator) && fallback != nullptr) {
    IteratorExit(iterator);
    IteratorInit(iterator, parser, fallback);
  }
}

// The decoded text of the first frame with `id` (or `fallback`), or null.
char* FirstText(ID3Parser* parser, const char* id, const char* fallback) {
  FrameIterator iterator;
  FindFirst(&iterator, parser, id, fallback);
  char* text = nullptr;
  if (!Miss(&iterator)) FetchFrameVal(&iterator, &text, 0);
  IteratorExit(&iterator);
  return text;
}

bool HasValue(const ID3Parser* parser, uint32_t id) {
  uint32_t type = 0;
  uint32_t size = 0;
  const void* value = nullptr;
  return ID3ParserGetMetaData(parser, id, &type, &value, &size) == ST_OK && value != nullptr;
}

// ID3v2.4 has no TYER: its recording time TDRC is an ISO 8601 time stamp
// ("2023", "2023-04-01T10:00") whose first four characters are the year.
// Taken only when TYER or TYE gave none, from tags of any version.
void CollectRecordingYear(ID3Parser* parser) {
  if (HasValue(parser, MDID_YEAR)) return;
  char* text = FirstText(parser, "TDRC", nullptr);
  if (text == nullptr) return;
  constexpr size_t kYearDigits = 4;
  bool year = std::strlen(text) >= kYearDigits;
  for (size_t i = 0; year && i < kYearDigits; ++i) year = text[i] >= '0' && text[i] <= '9';
  if (!year) {
    ReleaseText(parser, text);
    return;
  }
  text[kYearDigits] = '\0';
  AddMetaData(parser, "year", text, kYearDigits, MDT_TEXT);
}

// Pass 1: the first matching frame of each key, stored as decoded.
void CollectTextKeys(ID3Parser* parser) {
  for (const TextKey& row : kTextKeys) {
    char* text = FirstText(parser, row.id, row.id22);
    // The store takes the text over, and releases an empty one.
    if (text != nullptr)
      AddMetaData(parser, row.key, text, static_cast<uint32_t>(std::strlen(text)), MDT_TEXT);
  }
  CollectRecordingYear(parser);
}

// The description and text of the comment frame the walk stands on, each
// decoded from the frame's own encoding: the description ends at one zero
// byte (ISO-8859-1, UTF-8) or one zero 16-bit unit (UTF-16). False, with
// nothing allocated, when the frame holds no description terminator or no
// text after it.
bool ReadComment(FrameIterator* iterator, char** description, char** text) {
  *description = nullptr;
  *text = nullptr;
  std::span<uint8_t> data;
  if (!aacp::CurrentFrameData(iterator, &data) || data.size() <= kCommentDescription) return false;
  uint32_t encoding = data[0];
  std::span<const uint8_t> rest = data.subspan(kCommentDescription);
  uint32_t d = EncodedStrSize(rest.data(), encoding, static_cast<uint32_t>(rest.size()));
  if (d == 0 || d == rest.size()) return false;
  uint32_t terminator = (encoding == 0 || encoding == 3) ? 1 : 2;
  aacp::DecodeText(iterator, encoding, rest.first(d - terminator), description);
  aacp::DecodeText(iterator, encoding, rest.subspan(d), text);
  if (*description != nullptr && *text != nullptr && (*text)[0] != '\0') return true;
  ReleaseText(iterator->parser, *description);
  ReleaseText(iterator->parser, *text);
  *description = nullptr;
  *text = nullptr;
  return false;
}

// The iTunSMPB text: after optional white space, hexadecimal fields; the
// second is the encoder delay and the third the padding, in samples.
void StoreGapless(ID3Parser* parser, const char* text) {
  unsigned int delay = 0;
  unsigned int padding = 0;
  if (std::sscanf(text, " %*x %x %x %*x", &delay, &padding) != 2) return;
  parser->encoderDelay = delay;
  parser->encoderPadding = padding;
  AddMetaData(parser, "encoder-delay", &parser->encoderDelay, sizeof parser->encoderDelay,
              MDT_INT32);
  AddMetaData(parser, "encoder-padding", &parser->encoderPadding, sizeof parser->encoderPadding,
              MDT_INT32);
}

// Pass 2: the first comment described "iTunSMPB" (whatever its language)
// that has a text ends the pass, whether or not its numbers can be read.
// An ID3v1 comment has no description and is never one.
void CollectGapless(ID3Parser* parser) {
  uint32_t version = parser->core.version;
  if (version != ID3V2_2 && version != ID3V2_3 && version != ID3V2_4) return;
  FrameIterator iterator;
  FindFirst(&iterator, parser, "COM", "COMM");
  for (; !Miss(&iterator); IteratorNext(&iterator)) {
    char* description = nullptr;
    char* text = nullptr;
    if (!ReadComment(&iterator, &description, &text)) continue;
    bool gapless = std::strcmp(description, kGaplessDescription) == 0;
    if (gapless) StoreGapless(parser, text);
    ReleaseText(parser, description);
    ReleaseText(parser, text);
    if (gapless) break;
  }
  IteratorExit(&iterator);
}

// Pass 3: the first attached picture, stored in place inside the tag when
// its MIME text names a picture type the host knows.
char* CollectPicture(ID3Parser* parser) {
  uint32_t size = 0;
  char* mime = nullptr;
  const uint8_t* picture = GetArtWork(parser, &size, &mime);
  if (picture == nullptr) return mime;
  for (const PictureType& t : kPictureTypes) {
    if (std::strcmp(mime, t.mime) != 0) continue;
    AddMetaData(parser, "artwork", const_cast<uint8_t*>(picture), size, t.type);
    break;
  }
  return mime;
}

}  // namespace

namespace aacp {

char* CollectMetaData(ID3Parser* parser) {
  if (parser == nullptr) return nullptr;
  CollectTextKeys(parser);
  CollectGapless(parser);
  return CollectPicture(parser);
}

}  // namespace aacp
