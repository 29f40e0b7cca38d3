// A streaming JSON writer: objects and arrays are written as they are built,
// so that a long list of samples never has to be held in memory.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace aacprobe {

class JsonWriter {
 public:
  explicit JsonWriter(std::FILE* out) : out_(out) {}

  // A compact container is written on one line, elements separated by ", ".
  void beginObject(bool compact = false) { open('{', compact); }
  void endObject() { close('}'); }
  void beginArray(bool compact = false) { open('[', compact); }
  void endArray() { close(']'); }

  // Inside an object every value is preceded by its key.
  void key(std::string_view name);

  void string(std::string_view text);
  void number(uint64_t value);
  void signedNumber(int64_t value);
  // A number already formatted, such as "0.023220".
  void raw(std::string_view number);
  void boolean(bool value);
  void null();

  // A key and its value in one call.
  void textField(std::string_view name, std::string_view text) {
    key(name);
    string(text);
  }
  void numberField(std::string_view name, uint64_t value) {
    key(name);
    number(value);
  }
  void boolField(std::string_view name, bool value) {
    key(name);
    boolean(value);
  }
  // A number, or null when there is none.
  void numberOrNull(std::string_view name, bool present, uint64_t value) {
    key(name);
    if (present) {
      number(value);
    } else {
      null();
    }
  }

 private:
  struct Level {
    bool compact;
    bool empty = true;
  };
  void open(char bracket, bool compact);
  void close(char bracket);
  void beforeValue();
  void newline();
  void write(std::string_view text) { std::fwrite(text.data(), 1, text.size(), out_); }

  std::FILE* out_;
  std::vector<Level> levels_;
  bool after_key_ = false;
};

}  // namespace aacprobe
