// The plug-in's single entry point and its table of function numbers.
#include <cstdint>

#include "aacparser.h"
#include "parser/api.h"

namespace {

template <typename F>
KivParserFunction as_entry(F* f) {
  return reinterpret_cast<KivParserFunction>(f);
}

// A switch rather than a table of pointers: it needs no relocated data and no
// initialisation, and the compiler turns it into a jump table.
KivParserFunction lookup(int32_t number) {
  switch (number) {
    case AAC_FN_VERSION_INFO: return as_entry(&AACVersionInfo);
    case AAC_FN_CREATE_PARSER: return as_entry(&AACCreateParser);
    case AAC_FN_DELETE_PARSER: return as_entry(&AACDeleteParser);
    case AAC_FN_INITIALIZE_INDEX: return as_entry(&AACInitializeIndex);
    case AAC_FN_IMPORT_INDEX: return as_entry(&AACImportIndex);
    case AAC_FN_EXPORT_INDEX: return as_entry(&AACExportIndex);
    case AAC_FN_IS_SEEKABLE: return as_entry(&AACIsSeekable);
    case AAC_FN_GET_MOVIE_DURATION: return as_entry(&AACGetMovieDuration);
    case AAC_FN_GET_META_DATA: return as_entry(&AACGetMetaData);
    case AAC_FN_GET_NUM_TRACKS: return as_entry(&AACGetNumTracks);
    case AAC_FN_GET_TRACK_TYPE: return as_entry(&AACGetTrackType);
    case AAC_FN_GET_TRACK_DURATION: return as_entry(&AACGetTrackDuration);
    case AAC_FN_GET_BIT_RATE: return as_entry(&AACGetBitRate);
    case AAC_FN_GET_AUDIO_NUM_CHANNELS: return as_entry(&AACGetAudioNumChannels);
    case AAC_FN_GET_AUDIO_SAMPLE_RATE: return as_entry(&AACGetAudioSampleRate);
    case AAC_FN_GET_AUDIO_BITS_PER_SAMPLE: return as_entry(&AACGetAudioBitsPerSample);
    case AAC_FN_GET_READ_MODE: return as_entry(&AACGetReadMode);
    case AAC_FN_SET_READ_MODE: return as_entry(&AACSetReadMode);
    case AAC_FN_ENABLE_TRACK: return as_entry(&AACEnableTrack);
    case AAC_FN_GET_FILE_NEXT_SAMPLE: return as_entry(&AACGetFileNextSample);
    case AAC_FN_SEEK: return as_entry(&AACSeek);
    default: return nullptr;
  }
}

}  // namespace

// A reproducible build passes its date in (from SOURCE_DATE_EPOCH), in the
// form of __DATE__ " " __TIME__.
#ifndef AACP_BUILD_DATE
#define AACP_BUILD_DATE __DATE__ " " __TIME__
#endif

// The project's version, two digits a part ("03.01.10"), from the build.
#ifndef AACP_VERSION_DIGITS
#error "AACP_VERSION_DIGITS is set by the build from the project's version"
#endif

extern "C" const char* AACVersionInfo(void) {
  return "TEV_ORA-VOXTIER_AACPARSER_" AACP_VERSION_DIGITS "_LINUX  build on " AACP_BUILD_DATE;
}

extern "C" int32_t KivParserQueryInterface(int32_t functionNumber, KivParserFunction* functionOut) {
  if (functionOut == nullptr) return ST_BAD_PARAMETER;
  *functionOut = lookup(functionNumber);
  return ST_OK;
}
