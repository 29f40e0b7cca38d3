#include "json_writer.h"

#include "text_escape.h"

namespace aacprobe {

void JsonWriter::newline() {
  write("\n");
  for (size_t i = 0; i < levels_.size(); ++i) write("  ");
}

void JsonWriter::beforeValue() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (levels_.empty()) return;
  Level& level = levels_.back();
  if (!level.empty) write(level.compact ? ", " : ",");
  if (!level.compact) newline();
  level.empty = false;
}

void JsonWriter::key(std::string_view name) {
  beforeValue();
  write(json_quote(name));
  write(": ");
  after_key_ = true;
}

void JsonWriter::open(char bracket, bool compact) {
  beforeValue();
  write(std::string_view(&bracket, 1));
  // Inside a compact container everything stays on the one line.
  bool inherited = !levels_.empty() && levels_.back().compact;
  levels_.push_back(Level{compact || inherited});
}

void JsonWriter::close(char bracket) {
  Level level = levels_.back();
  levels_.pop_back();
  if (!level.compact && !level.empty) newline();
  write(std::string_view(&bracket, 1));
  if (levels_.empty()) write("\n");
}

void JsonWriter::string(std::string_view text) {
  beforeValue();
  write(json_quote(text));
}

void JsonWriter::number(uint64_t value) {
  beforeValue();
  write(std::to_string(value));
}

void JsonWriter::signedNumber(int64_t value) {
  beforeValue();
  write(std::to_string(value));
}

void JsonWriter::raw(std::string_view number) {
  beforeValue();
  write(number);
}

void JsonWriter::boolean(bool value) {
  beforeValue();
  write(value ? "true" : "false");
}

void JsonWriter::null() {
  beforeValue();
  write("null");
}

}  // namespace aacprobe
