// A small JSON reader for the end-to-end tests: enough to check aacprobe's
// documents field by field, and strict, so that a malformed document fails.
// Strings come back as bytes; \udcXX escapes of aacprobe turn back into the
// byte XX.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace aacprobe::test {

struct Json {
  enum class Kind { Null, Bool, Number, String, Array, Object };
  Kind kind = Kind::Null;
  // Number: its digits; String: its bytes; Bool: "true" or "false".
  std::string text;
  std::vector<Json> items;
  std::map<std::string, Json> fields;

  // The value at a dotted path ("metadata.title", "samples.0.size"), or null.
  const Json* At(std::string_view path) const;
  uint64_t Number() const { return std::stoull(text); }
};

// The document, or nullopt when `text` is not exactly one JSON value.
std::optional<Json> ParseJson(std::string_view text);

}  // namespace aacprobe::test
