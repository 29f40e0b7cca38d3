/*
 * Opens the plug-in library, gets its one exported entry point and asks that for each function by
 * number, filling a PluginApi. Loading is all or nothing: a failure at any step closes the library
 * again, leaves `api` cleared and records the step in a LoadFailure, which DescribeLoadFailure
 * turns into text.
 */
#include "plugin_loader.h"

#include <dlfcn.h>

#include <cstring>

namespace hostkit {

bool LoadPlugin(const std::string& path, PluginApi& api, LoadFailure& failure) {
  // A handle still held in `api` is overwritten here, not closed, so a loaded one goes through
  // UnloadPlugin first.
  api = PluginApi{};
  // RTLD_NOW makes unresolved function symbols fail here and not at a first call later; RTLD_LOCAL
  // keeps the plug-in's symbols from resolving those of libraries loaded later.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    // Read before any other dl call, which could replace the message.
    const char* why = dlerror();
    failure = LoadFailure{LoadFailure::Step::kOpen, why != nullptr ? why : "unknown error", 0};
    return false;
  }
  auto query = SameBits<KivParserQueryInterfaceFn>(dlsym(library, "KivParserQueryInterface"));
  if (query == nullptr) {
    failure = LoadFailure{LoadFailure::Step::kEntryPoint, {}, 0};
    dlclose(library);
    return false;
  }

  // Every function a host uses, by its number.
  struct Wanted {
    int32_t number;
    KivParserFunction* slot;
  };
  // Gives members of different function types one slot type, so that the query writes straight
  // into `api`.
  auto slot = [](auto& fn) { return reinterpret_cast<KivParserFunction*>(&fn); };
  const Wanted wanted[] = {
      {AAC_FN_VERSION_INFO, slot(api.versionInfo)},
      {AAC_FN_CREATE_PARSER, slot(api.createParser)},
      {AAC_FN_DELETE_PARSER, slot(api.deleteParser)},
      {AAC_FN_INITIALIZE_INDEX, slot(api.initializeIndex)},
      {AAC_FN_IMPORT_INDEX, slot(api.importIndex)},
      {AAC_FN_EXPORT_INDEX, slot(api.exportIndex)},
      {AAC_FN_IS_SEEKABLE, slot(api.isSeekable)},
      {AAC_FN_GET_MOVIE_DURATION, slot(api.getMovieDuration)},
      {AAC_FN_GET_META_DATA, slot(api.getMetaData)},
      {AAC_FN_GET_NUM_TRACKS, slot(api.getNumTracks)},
      {AAC_FN_GET_TRACK_TYPE, slot(api.getTrackType)},
      {AAC_FN_GET_TRACK_DURATION, slot(api.getTrackDuration)},
      {AAC_FN_GET_BIT_RATE, slot(api.getBitRate)},
      {AAC_FN_GET_AUDIO_NUM_CHANNELS, slot(api.getAudioNumChannels)},
      {AAC_FN_GET_AUDIO_SAMPLE_RATE, slot(api.getAudioSampleRate)},
      {AAC_FN_GET_AUDIO_BITS_PER_SAMPLE, slot(api.getAudioBitsPerSample)},
      {AAC_FN_GET_READ_MODE, slot(api.getReadMode)},
      {AAC_FN_SET_READ_MODE, slot(api.setReadMode)},
      {AAC_FN_ENABLE_TRACK, slot(api.enableTrack)},
      {AAC_FN_GET_FILE_NEXT_SAMPLE, slot(api.getFileNextSample)},
      {AAC_FN_SEEK, slot(api.seek)},
  };
  for (const Wanted& w : wanted) {
    // A success status with a null function counts as missing too.
    if (query(w.number, w.slot) != ST_OK || *w.slot == nullptr) {
      failure = LoadFailure{LoadFailure::Step::kFunction, {}, w.number};
      // The slots filled so far point into the library about to be closed.
      api = PluginApi{};
      dlclose(library);
      return false;
    }
  }
  // Set only once every function is there, so a non-null `library` means a complete table.
  api.library = library;
  api.queryInterface = query;
  return true;
}

void UnloadPlugin(PluginApi& api) {
  // The null check makes a second call, or one after a failed load, harmless.
  if (api.library != nullptr) dlclose(api.library);
  api = PluginApi{};
}

std::string DescribeLoadFailure(const LoadFailure& failure, const std::string& name) {
  switch (failure.step) {
    case LoadFailure::Step::kOpen:
      return "cannot load " + name + ": " + failure.reason;
    case LoadFailure::Step::kEntryPoint:
      return name + " has no KivParserQueryInterface";
    case LoadFailure::Step::kFunction:
      return name + " does not provide function " + std::to_string(failure.functionNumber);
  }
  return name + ": cannot load";
}

std::string PluginFile(const PluginApi& api) {
  Dl_info info{};
  // Looks up the file by an address inside the library, here its entry point.
  if (api.queryInterface == nullptr || dladdr(SameBits<void*>(api.queryInterface), &info) == 0 ||
      info.dli_fname == nullptr) {
    return {};
  }
  // Copied into a string, as the loader's own text may go when the library is unloaded.
  return info.dli_fname;
}

}  // namespace hostkit
