// Loads the plug-in the way a host media framework does: dlopen by soname or
// path, one dlsym of KivParserQueryInterface, then each of the 21 API
// functions by its number.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "aacparser.h"

namespace hostkit {

// POSIX guarantees that dlsym's object pointer converts to a function
// pointer and back; copying the representation says so without a cast that
// -pedantic would question.
template <typename To, typename From>
To SameBits(From from) {
  static_assert(sizeof(To) == sizeof(From));
  To to;
  std::memcpy(&to, &from, sizeof to);
  return to;
}

// The loaded plug-in: its library handle and its functions. All null while
// nothing is loaded.
struct PluginApi {
  void* library = nullptr;
  KivParserQueryInterfaceFn queryInterface = nullptr;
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

// Why a load failed: the step that failed, with dlerror's reason when the
// library would not load and the number of a function the plug-in lacks.
struct LoadFailure {
  enum class Step { kOpen, kEntryPoint, kFunction };
  Step step = Step::kOpen;
  std::string reason;
  int32_t functionNumber = 0;
};

// Loads `path` (a soname, which the dynamic loader searches for, or a file
// path) into `api`. On failure returns false, leaves nothing loaded and says
// why in `failure`.
[[nodiscard]] bool LoadPlugin(const std::string& path, PluginApi& api, LoadFailure& failure);

// Unloads what LoadPlugin loaded and clears `api`.
void UnloadPlugin(PluginApi& api);

// A load failure in one line, `name` standing for the plug-in: "cannot load
// NAME: <reason>", "NAME has no KivParserQueryInterface" or "NAME does not
// provide function 12".
std::string DescribeLoadFailure(const LoadFailure& failure, const std::string& name);

// The file the dynamic loader took the loaded plug-in from (for one loaded
// by its soname); empty when it cannot tell.
std::string PluginFile(const PluginApi& api);

}  // namespace hostkit
