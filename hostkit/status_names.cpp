/*
 * Maps each status code to the spelling of its constant, for messages; the strings are literals,
 * so callers never free them.
 */
#include "status_names.h"

#include "aacparser.h"

namespace hostkit {

const char* StatusName(int32_t status) {
  switch (status) {
    case ST_OK:
      return "ST_OK";
    case ST_END_OF_STREAM:
      return "ST_END_OF_STREAM";
    case ST_ERROR:
      return "ST_ERROR";
    case ST_BAD_PARAMETER:
      return "ST_BAD_PARAMETER";
    case ST_NO_MEMORY:
      return "ST_NO_MEMORY";
    case ST_IO_ERROR:
      return "ST_IO_ERROR";
    case ST_NOT_SEEKABLE:
      return "ST_NOT_SEEKABLE";
    case ST_TRACK_DISABLED:
      return "ST_TRACK_DISABLED";
    default:
      // Callers must test for null before printing, and can then show the number instead.
      return nullptr;
  }
}

}  // namespace hostkit
