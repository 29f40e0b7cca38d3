#include "plugin_host.h"

#include <dlfcn.h>
#include <glib.h>
#include <stdio.h>

namespace aacgst {

bool LoadPlugin(const char* path, PluginApi* api, char* error, unsigned errorSize) {
  *api = PluginApi{};
  void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* why = dlerror();
    snprintf(error, errorSize, "cannot load %s: %s", path, why != nullptr ? why : "unknown error");
    return false;
  }
  auto query =
      reinterpret_cast<KivParserQueryInterfaceFn>(dlsym(library, "KivParserQueryInterface"));
  if (query == nullptr) {
    snprintf(error, errorSize, "%s has no KivParserQueryInterface", path);
    dlclose(library);
    return false;
  }

  struct Wanted {
    int32_t number;
    KivParserFunction* slot;
  };
  auto slot = [](auto& fn) { return reinterpret_cast<KivParserFunction*>(&fn); };
  const Wanted wanted[] = {
      {AAC_FN_VERSION_INFO, slot(api->versionInfo)},
      {AAC_FN_CREATE_PARSER, slot(api->createParser)},
      {AAC_FN_DELETE_PARSER, slot(api->deleteParser)},
      {AAC_FN_INITIALIZE_INDEX, slot(api->initializeIndex)},
      {AAC_FN_IMPORT_INDEX, slot(api->importIndex)},
      {AAC_FN_EXPORT_INDEX, slot(api->exportIndex)},
      {AAC_FN_IS_SEEKABLE, slot(api->isSeekable)},
      {AAC_FN_GET_MOVIE_DURATION, slot(api->getMovieDuration)},
      {AAC_FN_GET_META_DATA, slot(api->getMetaData)},
      {AAC_FN_GET_NUM_TRACKS, slot(api->getNumTracks)},
      {AAC_FN_GET_TRACK_TYPE, slot(api->getTrackType)},
      {AAC_FN_GET_TRACK_DURATION, slot(api->getTrackDuration)},
      {AAC_FN_GET_BIT_RATE, slot(api->getBitRate)},
      {AAC_FN_GET_AUDIO_NUM_CHANNELS, slot(api->getAudioNumChannels)},
      {AAC_FN_GET_AUDIO_SAMPLE_RATE, slot(api->getAudioSampleRate)},
      {AAC_FN_GET_AUDIO_BITS_PER_SAMPLE, slot(api->getAudioBitsPerSample)},
      {AAC_FN_GET_READ_MODE, slot(api->getReadMode)},
      {AAC_FN_SET_READ_MODE, slot(api->setReadMode)},
      {AAC_FN_ENABLE_TRACK, slot(api->enableTrack)},
      {AAC_FN_GET_FILE_NEXT_SAMPLE, slot(api->getFileNextSample)},
      {AAC_FN_SEEK, slot(api->seek)},
  };
  for (const Wanted& w : wanted) {
    if (query(w.number, w.slot) != ST_OK || *w.slot == nullptr) {
      snprintf(error, errorSize, "%s does not provide function %d", path,
               static_cast<int>(w.number));
      *api = PluginApi{};
      dlclose(library);
      return false;
    }
  }
  api->library = library;
  return true;
}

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

void UnloadPlugin(PluginApi* api) {
  if (api->library != nullptr) dlclose(api->library);
  *api = PluginApi{};
}

const char* StatusName(int32_t status) {
  switch (status) {
    case ST_OK:
      return "ST_OK";
    case ST_END_OF_STREAM:
      return "ST_END_OF_STREAM";
    case ST_ERROR:
      return "ST_ERROR";
    case ST_BAD_PARAMETER:
      return "ST_BAD_PARAMETER";
    case ST_NO_MEMORY:
      return "ST_NO_MEMORY";
    case ST_IO_ERROR:
      return "ST_IO_ERROR";
    case ST_NOT_SEEKABLE:
      return "ST_NOT_SEEKABLE";
    case ST_TRACK_DISABLED:
      return "ST_TRACK_DISABLED";
    default:
      return "unknown status";
  }
}

}  // namespace aacgst
