#include "plugin.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

namespace aacprobe {

namespace {

const char kPluginName[] = "libaacparser.so";

// Where `bin/aacprobe` finds the plug-in relative to its own prefix, and the
// plug-in of the tree it was built in; both come from the build.
#ifndef AACP_INSTALL_LIBDIR
#define AACP_INSTALL_LIBDIR "lib"
#endif
#ifndef AACP_BUILD_PLUGIN
#define AACP_BUILD_PLUGIN ""
#endif

std::string dirname_of(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool exists(const std::string& path) { return !path.empty() && access(path.c_str(), R_OK) == 0; }

// <prefix>/<libdir>/libaacparser.so for the prefix that holds bin/aacprobe.
std::string installed_plugin() {
  char self[PATH_MAX];
  if (realpath("/proc/self/exe", self) == nullptr) return {};
  std::string libdir = AACP_INSTALL_LIBDIR;
  if (!libdir.empty() && libdir[0] == '/') return libdir + "/" + kPluginName;
  std::string prefix = dirname_of(dirname_of(self));
  return prefix + "/" + libdir + "/" + kPluginName;
}

}  // namespace

Plugin::~Plugin() {
  if (library != nullptr) dlclose(library);
}

bool load_plugin(const std::string& requested, Plugin& plugin, std::string& error) {
  std::string path = requested;
  if (path.empty()) {
    std::string installed = installed_plugin();
    if (exists(installed)) {
      path = installed;
    } else if (exists(AACP_BUILD_PLUGIN)) {
      path = AACP_BUILD_PLUGIN;
    } else {
      error = "no plug-in found (looked for " + installed +
              (std::string(AACP_BUILD_PLUGIN).empty() ? std::string()
                                                      : " and " AACP_BUILD_PLUGIN) +
              "); name one with --plugin PATH";
      return false;
    }
  }
  // dlopen searches the library path for a bare name; a path given on the
  // command line is meant as a file.
  if (path.find('/') == std::string::npos) path = "./" + path;

  plugin.library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (plugin.library == nullptr) {
    const char* why = dlerror();
    error = "cannot load plug-in " + path + ": " + (why != nullptr ? why : "unknown error");
    return false;
  }
  plugin.path = path;

  using QueryFn = int32_t (*)(int32_t, KivParserFunction*);
  auto query = reinterpret_cast<QueryFn>(dlsym(plugin.library, "KivParserQueryInterface"));
  if (query == nullptr) {
    error = "plug-in " + path + " has no KivParserQueryInterface";
    return false;
  }

  // Every function the host uses, by its number.
  struct Wanted {
    int32_t number;
    KivParserFunction* slot;
  };
  auto slot = [](auto& fn) { return reinterpret_cast<KivParserFunction*>(&fn); };
  const Wanted wanted[] = {
      {AAC_FN_VERSION_INFO, slot(plugin.versionInfo)},
      {AAC_FN_CREATE_PARSER, slot(plugin.createParser)},
      {AAC_FN_DELETE_PARSER, slot(plugin.deleteParser)},
      {AAC_FN_INITIALIZE_INDEX, slot(plugin.initializeIndex)},
      {AAC_FN_IMPORT_INDEX, slot(plugin.importIndex)},
      {AAC_FN_EXPORT_INDEX, slot(plugin.exportIndex)},
      {AAC_FN_IS_SEEKABLE, slot(plugin.isSeekable)},
      {AAC_FN_GET_MOVIE_DURATION, slot(plugin.getMovieDuration)},
      {AAC_FN_GET_META_DATA, slot(plugin.getMetaData)},
      {AAC_FN_GET_NUM_TRACKS, slot(plugin.getNumTracks)},
      {AAC_FN_GET_TRACK_TYPE, slot(plugin.getTrackType)},
      {AAC_FN_GET_TRACK_DURATION, slot(plugin.getTrackDuration)},
      {AAC_FN_GET_BIT_RATE, slot(plugin.getBitRate)},
      {AAC_FN_GET_AUDIO_NUM_CHANNELS, slot(plugin.getAudioNumChannels)},
      {AAC_FN_GET_AUDIO_SAMPLE_RATE, slot(plugin.getAudioSampleRate)},
      {AAC_FN_GET_AUDIO_BITS_PER_SAMPLE, slot(plugin.getAudioBitsPerSample)},
      {AAC_FN_GET_READ_MODE, slot(plugin.getReadMode)},
      {AAC_FN_SET_READ_MODE, slot(plugin.setReadMode)},
      {AAC_FN_ENABLE_TRACK, slot(plugin.enableTrack)},
      {AAC_FN_GET_FILE_NEXT_SAMPLE, slot(plugin.getFileNextSample)},
      {AAC_FN_SEEK, slot(plugin.seek)},
  };
  for (const Wanted& w : wanted) {
    int32_t status = query(w.number, w.slot);
    if (status != ST_OK || *w.slot == nullptr) {
      error = "plug-in " + path + " does not provide function " + std::to_string(w.number);
      return false;
    }
  }
  return true;
}

}  // namespace aacprobe
