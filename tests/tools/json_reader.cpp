/*
 * Parses JSON text into a tree of Json nodes by recursive descent and looks values up in that tree
 * by dotted path. ParseJson runs one Reader over the text; Value picks the parser from the next
 * character, and Object and Array call Value again for what they hold. The methods share the
 * position i_, which only moves forward. A false from Value ends the whole parse, and ParseJson
 * then drops the half-filled tree.
 */
#include "json_reader.h"

namespace aacprobe::test {

namespace {

class Reader {
 public:
  explicit Reader(std::string_view text) : s_(text) {}

  bool Document(Json& out) {
    if (!Value(out)) return false;
    Space();
    // Only whitespace may follow the value: "1 2" stops at the 2 and fails.
    return i_ == s_.size();
  }

 private:
  void Space() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\t' || s_[i_] == '\r'))
      ++i_;
  }
  // Moves past the word only on a match, so after a false the caller can try another word at the
  // same place. substr stops at the end of the text, so a cut-off "tru" compares unequal.
  bool Literal(std::string_view word) {
    if (s_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    return true;
  }
  // Expects a fresh node: null returns without setting kind, and String appends to text.
  bool Value(Json& out) {
    Space();
    if (i_ >= s_.size()) return false;
    char c = s_[i_];
    if (c == '{') return Object(out);
    if (c == '[') return Array(out);
    if (c == '"') {
      out.kind = Json::Kind::String;
      return String(out.text);
    }
    if (Literal("null")) return true;
    for (const char* word : {"true", "false"}) {
      if (Literal(word)) {
        out.kind = Json::Kind::Bool;
        out.text = word;
        return true;
      }
    }
    size_t start = i_;
    if (s_[i_] == '-') ++i_;
    while (i_ < s_.size() && ((s_[i_] >= '0' && s_[i_] <= '9') || s_[i_] == '.' || s_[i_] == 'e' ||
                              s_[i_] == 'E' || s_[i_] == '+' || s_[i_] == '-'))
      ++i_;
    // Nothing consumed means that no value starts here; this also refuses the "]" after the comma
    // in "[1,]".
    if (i_ == start) return false;
    out.kind = Json::Kind::Number;
    // The number stays text, so a 64-bit integer loses no digits to a double before Number()
    // converts it.
    out.text = std::string(s_.substr(start, i_ - start));
    return true;
  }
  bool Object(Json& out) {
    out.kind = Json::Kind::Object;
    ++i_;
    Space();
    if (i_ < s_.size() && s_[i_] == '}') return ++i_, true;
    for (;;) {
      Space();
      std::string key;
      if (i_ >= s_.size() || s_[i_] != '"' || !String(key)) return false;
      Space();
      if (i_ >= s_.size() || s_[i_++] != ':') return false;
      if (out.fields.count(key) != 0) return false;  // duplicate keys are a fault
      // The duplicate check makes this a new, empty node, as Value needs.
      if (!Value(out.fields[key])) return false;
      Space();
      if (i_ >= s_.size()) return false;
      char c = s_[i_++];
      if (c == '}') return true;
      if (c != ',') return false;
    }
  }
  bool Array(Json& out) {
    out.kind = Json::Kind::Array;
    ++i_;
    Space();
    if (i_ < s_.size() && s_[i_] == ']') return ++i_, true;
    for (;;) {
      out.items.emplace_back();
      // The reference stays valid through the recursion, since nested values grow only their own
      // items.
      if (!Value(out.items.back())) return false;
      Space();
      if (i_ >= s_.size()) return false;
      char c = s_[i_++];
      if (c == ']') return true;
      if (c != ',') return false;
    }
  }
  // From 0x80 up, a lead byte is followed by six bits per continuation byte: U+00E9 becomes 0xC3
  // 0xA9.
  static void Utf8(std::string& out, uint32_t cp) {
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
  bool Hex4(uint32_t& v) {
    if (i_ + 4 > s_.size()) return false;
    v = 0;
    for (int k = 0; k < 4; ++k) {
      char c = s_[i_++];
      v <<= 4;
      if (c >= '0' && c <= '9')
        v |= static_cast<uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f')
        v |= static_cast<uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        v |= static_cast<uint32_t>(c - 'A' + 10);
      else
        return false;
    }
    return true;
  }
  bool String(std::string& out) {
    ++i_;  // opening quote
    while (i_ < s_.size()) {
      auto c = static_cast<unsigned char>(s_[i_++]);
      if (c == '"') return true;
      if (c < 0x20) return false;  // raw control characters are not JSON
      if (c != '\\') {
        out += static_cast<char>(c);
        continue;
      }
      if (i_ >= s_.size()) return false;
      char e = s_[i_++];
      switch (e) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          uint32_t v;
          if (!Hex4(v)) return false;
          if (v >= 0xDC80 && v <= 0xDCFF) {
            out += static_cast<char>(v - 0xDC00);  // an escaped raw byte
          } else if (v >= 0xD800 && v <= 0xDBFF) {
            uint32_t low;
            if (!Literal("\\u") || !Hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            Utf8(out, 0x10000 + ((v - 0xD800) << 10) + (low - 0xDC00));
          } else if (v >= 0xDC00 && v <= 0xDFFF) {
            return false;
          } else {
            Utf8(out, v);
          }
          break;
        }
        default:
          return false;
      }
    }
    return false;
  }

  std::string_view s_;
  size_t i_ = 0;
};

}  // namespace

// Takes one part of the path per round: "samples.0.size" goes to the field samples, its item 0,
// then the field size. An empty path gives this node itself; a missing field, an index past the
// end or a step into a scalar gives null. The result points into this tree and is valid only while
// the tree is.
const Json* Json::At(std::string_view path) const {
  const Json* node = this;
  while (!path.empty()) {
    size_t dot = path.find('.');
    std::string part(path.substr(0, dot));
    path = dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
    if (node->kind == Kind::Object) {
      auto it = node->fields.find(part);
      if (it == node->fields.end()) return nullptr;
      node = &it->second;
    } else if (node->kind == Kind::Array) {
      size_t index = std::stoul(part);
      if (index >= node->items.size()) return nullptr;
      node = &node->items[index];
    } else {
      return nullptr;
    }
  }
  return node;
}

std::optional<Json> ParseJson(std::string_view text) {
  Json doc;
  Reader reader(text);
  if (!reader.Document(doc)) return std::nullopt;
  return doc;
}

}  // namespace aacprobe::test
