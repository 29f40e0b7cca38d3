// A streaming JSON writer: objects and arrays are written as they are built,
// so that a long list of samples never has to be held in memory.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace aacprobe {

class JsonWriter {
 public:
  explicit JsonWriter(std::FILE* out) : out_(out) {}

  // A compact container is written on one line, elements separated by ", ".
  void BeginObject(bool compact = false) { Open('{', compact); }
  void EndObject() { Close('}'); }
  void BeginArray(bool compact = false) { Open('[', compact); }
  void EndArray() { Close(']'); }

  // Inside an object every value is preceded by its key.
  void Key(std::string_view name);

  void String(std::string_view text);
  void Number(uint64_t value);
  void SignedNumber(int64_t value);
  // A number already formatted, such as "0.023220".
  void Raw(std::string_view number);
  void Boolean(bool value);
  void Null();

  // A key and its value in one call.
  void TextField(std::string_view name, std::string_view text) {
    Key(name);
    String(text);
  }
  void NumberField(std::string_view name, uint64_t value) {
    Key(name);
    Number(value);
  }
  void BoolField(std::string_view name, bool value) {
    Key(name);
    Boolean(value);
  }
  // A number, or null when there is none.
  void NumberOrNull(std::string_view name, bool present, uint64_t value) {
    Key(name);
    if (present) {
      Number(value);
    } else {
      Null();
    }
  }
  // A text, or null for a null pointer.
  void TextOrNull(std::string_view name, const char* text) {
    Key(name);
    if (text != nullptr) {
      String(text);
    } else {
      Null();
    }
  }
  // A number given by its digits, or null when there is none.
  void RawOrNull(std::string_view name, const std::optional<std::string>& number) {
    Key(name);
    if (number) {
      Raw(*number);
    } else {
      Null();
    }
  }

 private:
  struct Level {
    bool compact;
    bool empty = true;
  };
  void Open(char bracket, bool compact);
  void Close(char bracket);
  void BeforeValue();
  void Newline();
  void Write(std::string_view text) { std::fwrite(text.data(), 1, text.size(), out_); }

  std::FILE* out_;
  std::vector<Level> levels_;
  bool afterKey_ = false;
};

}  // namespace aacprobe
