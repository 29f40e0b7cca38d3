/*
 * Writes JSON text straight to the output as the calls arrive, keeping only a stack of open
 * containers and one flag. Values and keys pass through BeforeValue, which adds the comma and line
 * break; Key sets afterKey_ so that its value adds neither. Each opened container must be closed,
 * innermost first.
 */
#include "json_writer.h"

#include "text_escape.h"

namespace aacprobe {

void JsonWriter::Newline() {
  Write("\n");
  for (size_t i = 0; i < levels_.size(); ++i) Write("  ");
}

void JsonWriter::BeforeValue() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (levels_.empty()) return;
  Level& level = levels_.back();
  if (!level.empty) Write(level.compact ? ", " : ",");
  if (!level.compact) Newline();
  level.empty = false;
}

void JsonWriter::Key(std::string_view name) {
  BeforeValue();
  Write(JsonQuote(name));
  Write(": ");
  afterKey_ = true;
}

void JsonWriter::Open(char bracket, bool compact) {
  BeforeValue();
  Write(std::string_view(&bracket, 1));
  // Inside a compact container everything stays on the one line.
  bool inherited = !levels_.empty() && levels_.back().compact;
  levels_.push_back(Level{compact || inherited});
}

void JsonWriter::Close(char bracket) {
  // Popped before Newline, so that the bracket is indented one level less than the contents. An
  // empty container closes on the same line.
  Level level = levels_.back();
  levels_.pop_back();
  if (!level.compact && !level.empty) Newline();
  Write(std::string_view(&bracket, 1));
  if (levels_.empty()) Write("\n");
}

void JsonWriter::String(std::string_view text) {
  BeforeValue();
  Write(JsonQuote(text));
}

void JsonWriter::Number(uint64_t value) {
  BeforeValue();
  Write(std::to_string(value));
}

void JsonWriter::SignedNumber(int64_t value) {
  BeforeValue();
  Write(std::to_string(value));
}

void JsonWriter::Raw(std::string_view number) {
  BeforeValue();
  Write(number);
}

void JsonWriter::Boolean(bool value) {
  BeforeValue();
  Write(value ? "true" : "false");
}

void JsonWriter::Null() {
  BeforeValue();
  Write("null");
}

}  // namespace aacprobe
