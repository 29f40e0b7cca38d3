/*
 * Lists the ID3 tags of an input through functions looked up by name in the loaded plug-in.
 * ListTags resolves those functions, opens a TagSession at offset 0 and, by the version code it
 * reports, hands it to ListV2 or ListV1. Both walk the frames and fill the TagListing, with text
 * decoded partly by the library and partly by the helpers here. After anything but an ID3v1
 * result, a second session near the end of the file looks for an ID3v1 block. The sessions share
 * one function table, which has to outlive them.
 */
#include "tag_listing.h"

#include <dlfcn.h>

#include <cstring>
#include <span>
#include <string_view>

#include "genres.h"

namespace aacprobe {

namespace {

// The records of the ID3 walk as the library lays them out. aacprobe owns
// the iterator, so it needs its layout; the parser stays opaque, but for the
// fact that its tag record (ID3Core) comes first, which ID3Ver reads.
extern "C" {
struct TagIterator {
  void* parser;
  char* wantedId;
  uint32_t position;
  uint8_t* frameData;  // the current frame's data, after its header
  uint32_t frameSize;  // header included
  MemoryOps memory;
};
}

// ID3 version codes of the loaded tag.
enum : uint32_t { kNone = 0, kId3v1_0 = 1, kId3v1_1 = 2, kId3v2_2 = 3, kId3v2_3 = 4, kId3v2_4 = 5 };

// dlsym returns an untyped address, so the compiler cannot check these signatures against the
// library. A wrong parameter or return type here shows up only when the call is made.
struct Id3Functions {
  int32_t (*create2)(const StreamOps*, const MemoryOps*, void* fileHandle, void* appContext,
                     void** parserOut, uint32_t convertLatin1, uint64_t startPosition);
  int32_t (*destroy)(void* parser);
  void (*iteratorInit)(TagIterator*, void* parser, const char* id);
  void (*iteratorNext)(TagIterator*);
  void (*iteratorExit)(TagIterator*);
  uint32_t (*miss)(const TagIterator*);
  void (*fetchFrameId)(TagIterator*, char** idOut);
  uint32_t (*getHeadSize)(const TagIterator*);
  uint32_t (*id3Ver)(const void* core);
  void (*fetchFrameVal)(TagIterator*, char** valueOut, uint32_t selector);
};

// Fn is deduced from the table field, so the address takes that field's exact pointer type. On a
// missing symbol the field is left as it was and `error` names the symbol.
template <typename Fn>
bool Resolve(void* library, const char* name, Fn& fn, std::string& error) {
  void* symbol = dlsym(library, name);
  if (symbol == nullptr) {
    error = std::string("the plug-in does not export ") + name;
    return false;
  }
  fn = hostkit::SameBits<Fn>(symbol);
  return true;
}

// The && chain stops at the first missing symbol, so `error` names that one and the later fields
// stay null. The table is usable only when this returns true.
bool ResolveAll(void* library, Id3Functions& f, std::string& error) {
  return Resolve(library, "ID3ParserCreate2", f.create2, error) &&
         Resolve(library, "ID3ParserDelete", f.destroy, error) &&
         Resolve(library, "IteratorInit", f.iteratorInit, error) &&
         Resolve(library, "IteratorNext", f.iteratorNext, error) &&
         Resolve(library, "IteratorExit", f.iteratorExit, error) &&
         Resolve(library, "Miss", f.miss, error) &&
         Resolve(library, "FetchFrameID", f.fetchFrameId, error) &&
         Resolve(library, "GetHeadSize", f.getHeadSize, error) &&
         Resolve(library, "ID3Ver", f.id3Ver, error) &&
         Resolve(library, "FetchFrameVal", f.fetchFrameVal, error);
}

// ---- ID3v2 text in its four encodings --------------------------------------

void AppendUtf8(std::string& out, uint32_t cp) {
  // Each branch puts the high bits in the lead byte and six bits in each byte that follows. U+00E9
  // takes the second branch: 0xE9 >> 6 is 3, giving C3, and 0xE9 & 0x3F is 0x29, giving A9. There
  // is no range check: DecodeFrameText replaces lone surrogates first and cannot form a value
  // above U+10FFFF.
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool IsUtf16(uint8_t encoding) { return encoding == 1 || encoding == 2; }

// Text in `encoding` (0 ISO-8859-1, 1 UTF-16 with byte order mark, 2 UTF-16BE,
// 3 UTF-8) as UTF-8, up to its terminator. Unpaired surrogates become U+FFFD.
std::string DecodeFrameText(uint8_t encoding, std::span<const uint8_t> bytes) {
  std::string out;
  // Any encoding byte other than 1 and 2 lands here, and one above 3 is read as ISO-8859-1.
  if (!IsUtf16(encoding)) {
    for (uint8_t b : bytes) {
      if (b == 0) break;
      // UTF-8 bytes are copied without validation, so malformed sequences reach the listing as
      // they are in the tag. In ISO-8859-1 a byte is its own code point, so only those from 0x80
      // up need converting.
      if (encoding == 3 || b < 0x80) {
        out += static_cast<char>(b);
      } else {
        AppendUtf8(out, b);
      }
    }
    return out;
  }
  // Encoding 1 without a byte order mark keeps this false and is read as little-endian. When a
  // mark is found, i starts behind it so that it does not become part of the text.
  bool bigEndian = encoding == 2;
  size_t i = 0;
  if (encoding == 1 && bytes.size() >= 2) {
    if (bytes[0] == 0xFE && bytes[1] == 0xFF) {
      bigEndian = true;
      i = 2;
    } else if (bytes[0] == 0xFF && bytes[1] == 0xFE) {
      i = 2;
    }
  }
  // Reads bytes[at] and bytes[at + 1], so each caller has to check that both exist.
  auto UnitAt = [&](size_t at) -> uint32_t {
    return bigEndian ? (uint32_t{bytes[at]} << 8) | bytes[at + 1]
                     : (uint32_t{bytes[at + 1]} << 8) | bytes[at];
  };
  // The bound leaves out an odd last byte, which cannot form a unit.
  for (; i + 1 < bytes.size(); i += 2) {
    uint32_t unit = UnitAt(i);
    if (unit == 0) break;
    // The low half sits at i + 2 and i + 3, hence the extra bound. A high surrogate at the very
    // end fails it and is replaced below.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < bytes.size()) {
      uint32_t low = UnitAt(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // Each half carries ten bits. For D83D DE00 that is 0x10000 + (0x3D << 10) + 0x200 =
        // 0x1F600.
        AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        // Together with the loop's own step this skips both units of the pair.
        i += 2;
        continue;
      }
    }
    // Only the unpaired unit is replaced; the unit after it is decoded on its own in the next
    // pass.
    AppendUtf8(out, unit >= 0xD800 && unit <= 0xDFFF ? 0xFFFD : unit);
  }
  return out;
}

// Bytes of the terminated text at the start of `bytes`, terminator
// included: one zero byte, or a zero unit at an even offset in UTF-16.
size_t TerminatedSize(uint8_t encoding, std::span<const uint8_t> bytes) {
  // Without a terminator the result is the whole size. It therefore never exceeds bytes.size(),
  // and callers can pass it to first() and subspan() unchecked; the part after the text is then
  // empty.
  if (!IsUtf16(encoding)) {
    for (size_t i = 0; i < bytes.size(); ++i) {
      if (bytes[i] == 0) return i + 1;
    }
    return bytes.size();
  }
  // Stepping by whole units keeps zeros of two neighbouring units from passing as a terminator. In
  // 41 00 00 01 00 00 the zeros at offsets 1 and 2 are skipped, and the pair at offset 4 gives a
  // size of 6.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    if (bytes[i] == 0 && bytes[i + 1] == 0) return i + 2;
  }
  return bytes.size();
}

// The picture type byte is the index, so the order of the names matters: 3 gives "Cover (front)",
// and 21 or more gives "unknown".
const char* PictureTypeName(uint8_t type) {
  static const char* const kNames[] = {"Other",
                                       "32x32 file icon",
                                       "Other file icon",
                                       "Cover (front)",
                                       "Cover (back)",
                                       "Leaflet page",
                                       "Media",
                                       "Lead artist",
                                       "Artist",
                                       "Conductor",
                                       "Band",
                                       "Composer",
                                       "Lyricist",
                                       "Recording location",
                                       "During recording",
                                       "During performance",
                                       "Movie/video screen capture",
                                       "A bright coloured fish",
                                       "Illustration",
                                       "Band/artist logotype",
                                       "Publisher/studio logotype"};
  return type < std::size(kNames) ? kNames[type] : "unknown";
}

TagField TextTagField(std::string name, std::string text) {
  return TagField{std::move(name), std::move(text), false, 0};
}

// Stores the number in decimal as text too, so a report can print `text` for every field without
// looking at isNumber.
TagField NumberTagField(std::string name, uint64_t n) {
  return TagField{std::move(name), std::to_string(n), true, n};
}

// Frame data, by the structures of the ID3v2 standard: the description and
// text of comments, lyrics and user texts, and the fields of a picture.
void DecodeStructured(std::string_view id, std::span<const uint8_t> data,
                      std::vector<TagField>& fields) {
  // Fields are appended as they are decoded, so a frame that is too short keeps those found before
  // the data ran out. A COMM frame of 00, "eng", 00, "Hi" gives language "eng", an empty
  // description and text "Hi".
  if (data.empty()) return;
  uint8_t encoding = data[0];
  std::span<const uint8_t> rest = data.subspan(1);
  if (id == "COMM" || id == "COM" || id == "USLT" || id == "ULT") {
    // encoding, language (3), description, text
    if (rest.size() < 3) return;
    fields.push_back(TextTagField("language", DecodeFrameText(0, rest.first(3))));
    rest = rest.subspan(3);
    // The description's terminator depends on the encoding, and d includes it, so the text starts
    // exactly at d.
    size_t d = TerminatedSize(encoding, rest);
    fields.push_back(TextTagField("description", DecodeFrameText(encoding, rest.first(d))));
    fields.push_back(TextTagField("text", DecodeFrameText(encoding, rest.subspan(d))));
  } else if (id == "TXXX" || id == "TXX" || id == "WXXX" || id == "WXX") {
    // encoding, description, value (a URL is always ISO-8859-1)
    size_t d = TerminatedSize(encoding, rest);
    fields.push_back(TextTagField("description", DecodeFrameText(encoding, rest.first(d))));
    bool url = id[0] == 'W';
    fields.push_back(
        TextTagField(url ? "url" : "text", DecodeFrameText(url ? 0 : encoding, rest.subspan(d))));
  } else if (id == "APIC" || id == "PIC") {
    // APIC: encoding, MIME (ISO-8859-1, terminated), picture type,
    // description, data. PIC: encoding, image format (3), picture type, ...
    std::string mime;
    // The two forms differ only up to the picture type: APIC has a terminated string of any
    // length, PIC exactly three bytes. From there on both share the code below.
    if (id == "APIC") {
      size_t m = TerminatedSize(0, rest);
      mime = DecodeFrameText(0, rest.first(m));
      rest = rest.subspan(m);
    } else {
      if (rest.size() < 3) return;
      mime = DecodeFrameText(0, rest.first(3));
      rest = rest.subspan(3);
    }
    fields.push_back(TextTagField(id == "APIC" ? "mime" : "format", mime));
    // The type byte is read next, so the data must not end here.
    if (rest.empty()) return;
    fields.push_back(NumberTagField("picture_type", rest[0]));
    fields.push_back(TextTagField("picture_type_name", PictureTypeName(rest[0])));
    rest = rest.subspan(1);
    size_t d = TerminatedSize(encoding, rest);
    fields.push_back(TextTagField("description", DecodeFrameText(encoding, rest.first(d))));
    // What remains after the description is the picture; only its length is listed. The
    // subtraction cannot wrap, as d is at most rest.size().
    fields.push_back(NumberTagField("picture_size", rest.size() - d));
  }
}

// Must name the same identifiers as the branches of DecodeStructured. One that is listed only here
// would give a frame without fields.
bool IsStructured(std::string_view id) {
  for (std::string_view s :
       {"COMM", "COM", "USLT", "ULT", "TXXX", "TXX", "WXXX", "WXX", "APIC", "PIC"}) {
    if (id == s) return true;
  }
  return false;
}

// One ID3 parser of the library over its own stream of the input.
class TagSession {
 public:
  // A failed open or create leaves parser_ null instead of reporting an error. Version() then
  // returns kNone and Walk() visits nothing, so callers need no separate check.
  TagSession(const Id3Functions& f, std::shared_ptr<const Input> input, uint64_t start)
      : f_(f), host_(std::move(input)) {
    handle_ = host_.StreamCallbacks()->open(nullptr, "rb", host_.Context());
    if (handle_ == nullptr) return;
    if (f_.create2(host_.StreamCallbacks(), host_.MemoryCallbacks(), handle_, host_.Context(),
                   &parser_, 1, start) != ST_OK) {
      // Drops whatever a failed call may have stored, so that the destructor does not destroy it.
      parser_ = nullptr;
    }
  }
  ~TagSession() {
    // The parser was created on this handle, so it goes first, while the stream is still open.
    if (parser_ != nullptr) f_.destroy(parser_);
    if (handle_ != nullptr) host_.StreamCallbacks()->close(handle_, host_.Context());
  }
  // A copy would destroy the same parser and close the same handle a second time.
  TagSession(const TagSession&) = delete;
  TagSession& operator=(const TagSession&) = delete;

  uint32_t Version() const { return parser_ == nullptr ? kNone : f_.id3Ver(parser_); }

  // Calls `visit(iterator, id)` for every frame the walk stands on.
  template <typename Visit>
  void Walk(Visit visit) {
    if (parser_ == nullptr) return;
    TagIterator it{};
    f_.iteratorInit(&it, parser_, nullptr);
    while (f_.miss(&it) == 0) {
      char* id = nullptr;
      f_.fetchFrameId(&it, &id);
      // The visitor gets its own string, so it does not depend on the library's buffer, which is
      // freed right after. A null identifier becomes an empty string. The visit has to come before
      // iteratorNext, because `it` describes the current frame only until then.
      visit(it, std::string(id != nullptr ? id : ""));
      if (id != nullptr) host_.MemoryCallbacks()->free(id);
      f_.iteratorNext(&it);
    }
    f_.iteratorExit(&it);
  }

  // The library's own decoding of the text frame the walk stands on.
  std::optional<std::string> Value(TagIterator& it) {
    char* text = nullptr;
    TagIterator copy = it;  // the decoder may move frameData
    f_.fetchFrameVal(&copy, &text, 0);
    // Null means the library gave no text; both listings turn that into an empty string.
    if (text == nullptr) return std::nullopt;
    std::string value(text);
    host_.MemoryCallbacks()->free(text);
    return value;
  }

  uint32_t HeadSize(const TagIterator& it) const { return f_.getHeadSize(&it); }

 private:
  // Held by reference: ListTags declares its table before the sessions, so it is still there when
  // their destructors call destroy.
  const Id3Functions& f_;
  FileHost host_;
  void* handle_ = nullptr;
  void* parser_ = nullptr;
};

// Adds the name beside the frame's own text, and adds nothing when the text yields no genre.
void AddGenreName(std::vector<TagField>& fields, const std::string& text) {
  if (std::optional<std::string> name = hostkit::GenreReference(text)) {
    fields.push_back(TextTagField("genre_name", *name));
  }
}

void ListV2(TagSession& session, TagListing& listing) {
  // ID3v2.2 frame headers are six bytes long and have no flag bytes. As ListTags calls this for
  // ID3v2 only, every other version here has the ten-byte form.
  const bool tenByteHeaders = session.Version() != kId3v2_2;
  session.Walk([&](TagIterator& it, const std::string& id) {
    TagFrame frame;
    frame.id = id;
    uint32_t head = session.HeadSize(it);
    // frameSize counts the header: a frame of 25 bytes with a 10-byte header holds 15 bytes of
    // data.
    frame.size = it.frameSize - head;
    std::span<const uint8_t> data(it.frameData, frame.size);
    if (tenByteHeaders) {
      // status and format flag bytes close the 10-byte frame header
      const uint8_t* header = it.frameData - head;
      frame.hasFlags = true;
      // Header bytes 40 and 02 give 0x4002.
      frame.flags = (uint32_t{header[8]} << 8) | header[9];
    }
    // This test must come first, as TXXX and WXXX also begin with T and W but carry a description
    // before their value. A frame that fits no branch is still listed, without fields.
    if (IsStructured(id)) {
      DecodeStructured(id, data, frame.fields);
    } else if (!id.empty() && id[0] == 'T') {
      std::string text = session.Value(it).value_or("");
      frame.fields.push_back(TextTagField("text", text));
      if (id == "TCON" || id == "TCO") AddGenreName(frame.fields, text);
    } else if (!id.empty() && id[0] == 'W') {
      // Plain URL frames have no encoding byte, so the text starts at the first byte of data.
      frame.fields.push_back(TextTagField("url", DecodeFrameText(0, data)));
    }
    listing.v2Frames.push_back(std::move(frame));
  });
}

void ListV1(TagSession& session, TagListing& listing) {
  // Relies on the caller having checked for an ID3v1 code, since any other version would be
  // labelled "ID3v1.0" too.
  listing.v1Version = session.Version() == kId3v1_1 ? "ID3v1.1" : "ID3v1.0";
  // The walk presents the ID3v1 fields under ID3v2.2 identifiers.
  struct Name {
    const char* id;
    const char* field;
  };
  static const Name kNames[] = {{"TT2", "title"}, {"TP1", "artist"},  {"TAL", "album"},
                                {"TYE", "year"},  {"COM", "comment"}, {"TRK", "track"},
                                {"TCO", "genre"}};
  session.Walk([&](TagIterator& it, const std::string& id) {
    for (const Name& n : kNames) {
      // Frames whose identifier is not in the table are left out of the listing.
      if (id != n.id) continue;
      std::string text = session.Value(it).value_or("");
      if (id == "TRK" || id == "TCO") {
        // strtoull gives 0 for text without leading digits, so an empty track is listed as 0. For
        // the genre the number is then looked up, and "none" stands for one without a name.
        uint64_t number = std::strtoull(text.c_str(), nullptr, 10);
        listing.v1Fields.push_back(NumberTagField(n.field, number));
        if (id == "TCO") {
          std::optional<std::string_view> name = hostkit::GenreName(static_cast<uint32_t>(number));
          listing.v1Fields.push_back(
              TextTagField("genre_name", name ? std::string(*name) : std::string("none")));
        }
      } else {
        listing.v1Fields.push_back(TextTagField(n.field, text));
      }
    }
  });
}

}  // namespace

bool ListTags(const Plugin& plugin, std::shared_ptr<const Input> input, TagListing& listing,
              std::string& error) {
  Id3Functions f{};
  // A missing function is the only failure. An input without tags still returns true, with the
  // version strings left untouched.
  if (!ResolveAll(plugin.library, f, error)) return false;

  InputReader reader(input);
  uint8_t magic[3] = {};
  // Fewer than three bytes read counts as no tag.
  const bool startsWithTag = reader.ReadAt(0, magic, 3) == 3 && std::memcmp(magic, "ID3", 3) == 0;

  TagSession first(f, input, 0);
  uint32_t version = first.Version();
  // The comparison and the index below rely on the order of the enum: kId3v2_3 is 4, and 4 - 3
  // picks "ID3v2.3". A new ID3v2 code needs a name at the matching place.
  if (version >= kId3v2_2) {
    static const char* const kNames[] = {"ID3v2.2", "ID3v2.3", "ID3v2.4"};
    listing.v2Version = kNames[version - kId3v2_2];
    ListV2(first, listing);
  } else {
    // The file begins with "ID3", yet the parser reported no ID3v2 version.
    listing.v2Refused = startsWithTag;
  }
  if (version == kId3v1_0 || version == kId3v1_1) {
    // The first session has already found the ID3v1 tag, so a second search would list its fields
    // twice.
    ListV1(first, listing);
    return true;
  }
  // The library reads an ID3v1 tag only when there is no usable ID3v2 tag.
  // A second parser that starts its search 128 bytes before the end finds no
  // "ID3" there and turns to the ID3v1 block.
  const uint64_t size = reader.Size();
  // Also keeps size - 128 from wrapping. A file of 137 bytes stops here; one of 138 is searched
  // from offset 10.
  if (size < 128 + 10) return true;
  TagSession last(f, input, size - 128);
  uint32_t v1 = last.Version();
  if (v1 == kId3v1_0 || v1 == kId3v1_1) ListV1(last, listing);
  return true;
}

}  // namespace aacprobe
