// The plug-in as aacprobe loads it: by the path asked for, or where an
// installed aacprobe finds it. Loading itself is the host kit's.
#pragma once

#include <string>

#include "plugin_loader.h"

namespace aacprobe {

// A loaded plug-in, unloaded when it goes: its functions, and the file it
// was taken from.
struct Plugin : hostkit::PluginApi {
  std::string path;

  Plugin() = default;
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;
  ~Plugin() { hostkit::UnloadPlugin(*this); }
};

// Loads `path`, or when it is empty the default plug-in: the one named by
// the environment variable AACPROBE_PLUGIN, else PREFIX/LIBDIR/<soname>
// beside this executable's PREFIX/bin, else the soname through the dynamic
// loader's search. On failure returns false with a one-line reason in `error`.
bool FindAndLoadPlugin(const std::string& path, Plugin& plugin, std::string& error);

}  // namespace aacprobe
