// Where the element finds the AAC parser plug-in when no library path is
// set: by its soname on the library path, else beside the element. Loading
// it is the host kit's.
#pragma once

#include "aacparser.h"

namespace aacgst {

// The soname the element loads when no library path is set.
inline constexpr char kDefaultLibrary[] = AAC_PLUGIN_SONAME;

// The plug-in's path in the folder above the one that holds this element
// (<libdir>/libaacparser.so.3 for <libdir>/gstreamer-1.0/libgstaacparser.so),
// or null when it is not there. The caller frees it with g_free.
char* LibraryBesideElement();

}  // namespace aacgst
