#include "plugin.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include "aacparser.h"

namespace aacprobe {

namespace {

// Where `bin/aacprobe` finds the plug-in relative to its own prefix comes
// from the build. No path of the build tree is compiled in: a build tree is a
// prefix too (bin/ and lib/ side by side).
#ifndef AACP_INSTALL_LIBDIR
#define AACP_INSTALL_LIBDIR "lib"
#endif

const char kPluginEnv[] = "AACPROBE_PLUGIN";

std::string DirnameOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool Exists(const std::string& path) { return !path.empty() && access(path.c_str(), R_OK) == 0; }

// <prefix>/<libdir>/<soname> for the prefix that holds bin/aacprobe, and
// <prefix>/lib/<soname>, where a build tree keeps it; the first that exists,
// else the first.
std::string PrefixPlugin() {
  char self[PATH_MAX];
  if (realpath("/proc/self/exe", self) == nullptr) return {};
  std::string libdir = AACP_INSTALL_LIBDIR;
  if (!libdir.empty() && libdir[0] == '/') return libdir + "/" AAC_PLUGIN_SONAME;
  std::string prefix = DirnameOf(DirnameOf(self));
  std::string installed = prefix + "/" + libdir + "/" AAC_PLUGIN_SONAME;
  std::string buildTree = prefix + "/lib/" AAC_PLUGIN_SONAME;
  return !Exists(installed) && Exists(buildTree) ? buildTree : installed;
}

}  // namespace

bool FindAndLoadPlugin(const std::string& requested, Plugin& plugin, std::string& error) {
  std::string path = requested;
  if (path.empty()) {
    const char* env = std::getenv(kPluginEnv);
    if (env != nullptr && env[0] != '\0') path = env;
  }
  bool bySoname = false;
  if (path.empty()) {
    std::string beside = PrefixPlugin();
    if (Exists(beside)) {
      path = beside;
    } else {
      // The installed plug-in, found by the dynamic loader's search
      // (ld.so.cache, LD_LIBRARY_PATH) under its soname.
      path = AAC_PLUGIN_SONAME;
      bySoname = true;
    }
  } else if (path.find('/') == std::string::npos) {
    // dlopen searches the library path for a bare name; a path given on the
    // command line is meant as a file.
    path = "./" + path;
  }

  hostkit::LoadFailure failure;
  if (!hostkit::LoadPlugin(path, plugin, failure)) {
    error = hostkit::DescribeLoadFailure(failure, "plug-in " + path);
    if (bySoname && failure.step == hostkit::LoadFailure::Step::kOpen) {
      error += "; none beside this program (" + PrefixPlugin() +
               ") either: name one with --plugin PATH or " + kPluginEnv;
    }
    return false;
  }
  // The file the loader took, for a plug-in found by its soname.
  plugin.path = hostkit::PluginFile(plugin);
  if (plugin.path.empty()) plugin.path = path;
  return true;
}

}  // namespace aacprobe
