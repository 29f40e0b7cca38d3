#include "plugin.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>

namespace aacprobe {

namespace {

// Where `bin/aacprobe` finds the plug-in relative to its own prefix comes
// from the build. No path of the build tree is compiled in: a build tree is a
// prefix too (bin/ and lib/ side by side).
#ifndef AACP_INSTALL_LIBDIR
#define AACP_INSTALL_LIBDIR "lib"
#endif

const char kPluginEnv[] = "AACPROBE_PLUGIN";

std::string dirname_of(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool exists(const std::string& path) { return !path.empty() && access(path.c_str(), R_OK) == 0; }

// <prefix>/<libdir>/<soname> for the prefix that holds bin/aacprobe, and
// <prefix>/lib/<soname>, where a build tree keeps it; the first that exists,
// else the first.
std::string prefix_plugin() {
  char self[PATH_MAX];
  if (realpath("/proc/self/exe", self) == nullptr) return {};
  std::string libdir = AACP_INSTALL_LIBDIR;
  if (!libdir.empty() && libdir[0] == '/') return libdir + "/" AAC_PLUGIN_SONAME;
  std::string prefix = dirname_of(dirname_of(self));
  std::string installed = prefix + "/" + libdir + "/" AAC_PLUGIN_SONAME;
  std::string build_tree = prefix + "/lib/" AAC_PLUGIN_SONAME;
  return !exists(installed) && exists(build_tree) ? build_tree : installed;
}

}  // namespace

Plugin::~Plugin() {
  if (library != nullptr) dlclose(library);
}

bool load_plugin(const std::string& requested, Plugin& plugin, std::string& error) {
  std::string path = requested;
  if (path.empty()) {
    const char* env = std::getenv(kPluginEnv);
    if (env != nullptr && env[0] != '\0') path = env;
  }
  bool by_soname = false;
  if (path.empty()) {
    std::string beside = prefix_plugin();
    if (exists(beside)) {
      path = beside;
    } else {
      // The installed plug-in, found by the dynamic loader's search
      // (ld.so.cache, LD_LIBRARY_PATH) under its soname.
      path = AAC_PLUGIN_SONAME;
      by_soname = true;
    }
  } else if (path.find('/') == std::string::npos) {
    // dlopen searches the library path for a bare name; a path given on the
    // command line is meant as a file.
    path = "./" + path;
  }

  plugin.library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (plugin.library == nullptr) {
    const char* why = dlerror();
    error = "cannot load plug-in " + path + ": " + (why != nullptr ? why : "unknown error");
    if (by_soname) {
      error += "; none beside this program (" + prefix_plugin() +
               ") either: name one with --plugin PATH or " + kPluginEnv;
    }
    return false;
  }
  plugin.path = path;

  void* symbol = dlsym(plugin.library, "KivParserQueryInterface");
  if (symbol == nullptr) {
    error = "plug-in " + path + " has no KivParserQueryInterface";
    return false;
  }
  // POSIX guarantees that dlsym's object pointer converts to a function
  // pointer; copying the representation says so without a cast.
  KivParserQueryInterfaceFn query = nullptr;
  static_assert(sizeof query == sizeof symbol);
  std::memcpy(&query, &symbol, sizeof query);
  // The file the loader took, for a plug-in found by its soname.
  Dl_info info{};
  if (dladdr(symbol, &info) != 0 && info.dli_fname != nullptr) plugin.path = info.dli_fname;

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
