// Loads the AAC parser plug-in the way a media framework does: dlopen by
// soname or path, one dlsym of KivParserQueryInterface, then each of the 21
// API functions by number.
#pragma once

#include "aacparser.h"

namespace aacgst {

// The soname the element loads when no library path is set.
inline constexpr char kDefaultLibrary[] = AAC_PLUGIN_SONAME;

struct PluginApi {
  void* library = nullptr;
  AACVersionInfoFn versionInfo = nullptr;
  AACCreateParserFn createParser = nullptr;
  AACDeleteParserFn deleteParser = nullptr;
  AACInitializeIndexFn initializeIndex = nullptr;
  AACImportIndexFn importIndex = nullptr;
  AACExportIndexFn exportIndex = nullptr;
  AACIsSeekableFn isSeekable = nullptr;
  AACGetMovieDurationFn getMovieDuration = nullptr;
  AACGetMetaDataFn getMetaData = nullptr;
  AACGetNumTracksFn getNumTracks = nullptr;
  AACGetTrackTypeFn getTrackType = nullptr;
  AACGetTrackDurationFn getTrackDuration = nullptr;
  AACGetBitRateFn getBitRate = nullptr;
  AACGetAudioNumChannelsFn getAudioNumChannels = nullptr;
  AACGetAudioSampleRateFn getAudioSampleRate = nullptr;
  AACGetAudioBitsPerSampleFn getAudioBitsPerSample = nullptr;
  AACGetReadModeFn getReadMode = nullptr;
  AACSetReadModeFn setReadMode = nullptr;
  AACEnableTrackFn enableTrack = nullptr;
  AACGetFileNextSampleFn getFileNextSample = nullptr;
  AACSeekFn seek = nullptr;
};

// Loads `path` (a soname searched on the library path, or a file path) into
// `api`. On failure returns false, leaves nothing loaded and writes a
// one-line reason of at most `errorSize` bytes into `error`.
bool LoadPlugin(const char* path, PluginApi* api, char* error, unsigned errorSize);

// The plug-in's path in the folder above the one that holds this element
// (<libdir>/libaacparser.so.3 for <libdir>/gstreamer-1.0/libgstaacparser.so),
// or null when it is not there. The caller frees it with g_free.
char* LibraryBesideElement();

// Unloads what LoadPlugin loaded; `api` is cleared.
void UnloadPlugin(PluginApi* api);

// The name of a status code, for messages ("ST_ERROR").
const char* StatusName(int32_t status);

}  // namespace aacgst
