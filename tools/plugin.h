// Loads the plug-in the way a host media framework does: dlopen by file name,
// one dlsym of KivParserQueryInterface, then every API function by number.
#pragma once

#include <string>

#include "aacparser.h"

namespace aacprobe {

struct Plugin {
  void* library = nullptr;
  std::string path;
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

  Plugin() = default;
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;
  ~Plugin();
};

// Loads `path`, or when it is empty the default plug-in: the one named by
// the environment variable AACPROBE_PLUGIN, else PREFIX/LIBDIR/<soname>
// beside this executable's PREFIX/bin, else the soname through the dynamic
// loader's search. On failure returns false with a one-line reason in `error`.
bool load_plugin(const std::string& path, Plugin& plugin, std::string& error);

}  // namespace aacprobe
