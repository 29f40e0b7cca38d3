// The full tag listing of --tags: every frame of the ID3v2 tag and the
// fields of an ID3v1 tag, found by the plug-in's own frame walk, which the
// library exports by symbol name beside its lookup function.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "file_host.h"
#include "plugin.h"

namespace aacprobe {

// One decoded part of a frame: a text, or a number when isNumber.
struct TagField {
  std::string name;
  std::string text;
  bool isNumber = false;
  uint64_t number = 0;
};

struct TagFrame {
  std::string id;
  uint32_t size = 0;      // data bytes after the frame header
  bool hasFlags = false;  // ID3v2.3 and 2.4 frame headers carry two flag bytes
  uint32_t flags = 0;     // status byte << 8 | format byte, as loaded
  std::vector<TagField> fields;
};

struct TagListing {
  std::string v2Version;   // "ID3v2.3", or empty without a loaded ID3v2 tag
  bool v2Refused = false;  // the file begins with an ID3v2 tag the plug-in refused
  std::vector<TagFrame> v2Frames;
  std::string v1Version;  // "ID3v1.1", or empty without an ID3v1 tag
  std::vector<TagField> v1Fields;
};

// Walks the tags of `input` with the plug-in's ID3 functions. On failure
// (a plug-in without them) returns false with a reason in `error`.
bool ListTags(const Plugin& plugin, std::shared_ptr<const Input> input, TagListing& listing,
              std::string& error);

}  // namespace aacprobe
