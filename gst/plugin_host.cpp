/*
 * Asks the dynamic linker which file this code was loaded from, and returns the library's path one
 * folder above it only if that exists.
 */
#include "plugin_host.h"

#include <dlfcn.h>
#include <glib.h>

namespace aacgst {

char* LibraryBesideElement() {
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(&LibraryBesideElement), &info) == 0 ||
      info.dli_fname == nullptr) {
    return nullptr;
  }
  gchar* dir = g_path_get_dirname(info.dli_fname);
  gchar* path = g_build_filename(dir, "..", kDefaultLibrary, nullptr);
  g_free(dir);
  if (!g_file_test(path, G_FILE_TEST_EXISTS)) {
    g_free(path);
    return nullptr;
  }
  return path;
}

}  // namespace aacgst
