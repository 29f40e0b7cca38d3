// Status codes of the plug-in as aacprobe reports them, and the failure
// that ends a run.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "aacparser.h"
#include "status_names.h"

namespace aacprobe {

// A failure that ends the run: printed as one line, exit status 1. `status`
// is the plug-in's status behind it, when there is one.
struct Failure {
  explicit Failure(std::string text, std::optional<int32_t> code = std::nullopt)
      : message(std::move(text)), status(code) {}
  std::string message;
  std::optional<int32_t> status;
};

// ---- Status codes ---------------------------------------------------------

inline const char* StatusMeaning(int32_t status) {
  switch (status) {
    case ST_OK:
      return "success";
    case ST_END_OF_STREAM:
      return "no further sample";
    case ST_ERROR:
      return "not an ADTS or ADIF stream";
    case ST_BAD_PARAMETER:
      return "argument refused";
    case ST_NO_MEMORY:
      return "out of memory or no output buffer";
    case ST_IO_ERROR:
      return "cannot open or read the file";
    case ST_NOT_SEEKABLE:
      return "the stream is not seekable";
    case ST_TRACK_DISABLED:
      return "the track is not enabled";
    default:
      return "unknown status";
  }
}

// "ST_ERROR: not an ADTS or ADIF stream", with the system's reason for an
// I/O failure when the host saw one.
inline std::string Describe(int32_t status, int systemError = 0) {
  const char* name = hostkit::StatusName(status);
  std::string text = name != nullptr ? name : "status " + std::to_string(status);
  text += ": ";
  text += StatusMeaning(status);
  if (status == ST_IO_ERROR && systemError != 0) {
    text += " (";
    text += std::strerror(systemError);
    text += ")";
  }
  return text;
}

inline void Check(int32_t status, const std::string& what, int systemError = 0) {
  if (status != ST_OK) throw Failure{what + ": " + Describe(status, systemError), status};
}

}  // namespace aacprobe
