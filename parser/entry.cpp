// The plug-in's single entry point and its table of function numbers.
#include <cstdint>

#include "aacparser.h"
#include "parser/api.h"

namespace {

template <typename F>
KivParserFunction AsEntry(F* f) {
  return reinterpret_cast<KivParserFunction>(f);
}

// A switch rather than a table of pointers: it needs no relocated data and no
// initialisation, and the compiler turns it into a jump table.
KivParserFunction Lookup(int32_t number) {
  switch (number) {
    case AAC_FN_VERSION_INFO:
      return AsEntry(&AACVersionInfo);
    case AAC_FN_CREATE_PARSER:
      return AsEntry(&AACCreateParser);
    case AAC_FN_DELETE_PARSER:
      return AsEntry(&AACDeleteParser);
    case AAC_FN_INITIALIZE_INDEX:
      return AsEntry(&AACInitializeIndex);
    case AAC_FN_IMPORT_INDEX:
      return AsEntry(&AACImportIndex);
    case AAC_FN_EXPORT_INDEX:
      return AsEntry(&AACExportIndex);
    case AAC_FN_IS_SEEKABLE:
      return AsEntry(&AACIsSeekable);
    case AAC_FN_GET_MOVIE_DURATION:
      return AsEntry(&AACGetMovieDuration);
    case AAC_FN_GET_META_DATA:
      return AsEntry(&AACGetMetaData);
    case AAC_FN_GET_NUM_TRACKS:
      return AsEntry(&AACGetNumTracks);
    case AAC_FN_GET_TRACK_TYPE:
      return AsEntry(&AACGetTrackType);
    case AAC_FN_GET_TRACK_DURATION:
      return AsEntry(&AACGetTrackDuration);
    case AAC_FN_GET_BIT_RATE:
      return AsEntry(&AACGetBitRate);
    case AAC_FN_GET_AUDIO_NUM_CHANNELS:
      return AsEntry(&AACGetAudioNumChannels);
    case AAC_FN_GET_AUDIO_SAMPLE_RATE:
      return AsEntry(&AACGetAudioSampleRate);
    case AAC_FN_GET_AUDIO_BITS_PER_SAMPLE:
      return AsEntry(&AACGetAudioBitsPerSample);
    case AAC_FN_GET_READ_MODE:
      return AsEntry(&AACGetReadMode);
    case AAC_FN_SET_READ_MODE:
      return AsEntry(&AACSetReadMode);
    case AAC_FN_ENABLE_TRACK:
      return AsEntry(&AACEnableTrack);
    case AAC_FN_GET_FILE_NEXT_SAMPLE:
      return AsEntry(&AACGetFileNextSample);
    case AAC_FN_SEEK:
      return AsEntry(&AACSeek);
    default:
      return nullptr;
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
  *functionOut = Lookup(functionNumber);
  return ST_OK;
}
