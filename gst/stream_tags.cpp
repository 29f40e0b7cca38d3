/*
 * Builds a tag list from the metadata a parser reports. MakeStreamTags queries one item at a time,
 * mostly through MetaText, and an item that is missing or fails a check is left out without
 * stopping the others. The container, codec and bit rate do not come from the metadata but from
 * the caller's arguments.
 */
#include "stream_tags.h"

#include <gst/pbutils/pbutils.h>
#include <gst/tag/tag.h>
#include <stdio.h>

#include <optional>
#include <string>

#include "genres.h"

namespace aacgst {

namespace {

// Borrows both the function table and the parser; it lives only as long as one MakeStreamTags
// call.
struct Metadata {
  const hostkit::PluginApi& api;
  AacParser* parser;
};

// Null stands for a failed query, a value that is not text and an empty one alike, so callers need
// one test. The pointer is handed on uncopied, and callers read it up to its terminating NUL.
const char* MetaText(const Metadata& meta, uint32_t id) {
  uint32_t type = 0, size = 0;
  const void* value = nullptr;
  if (meta.api.getMetaData(meta.parser, id, &type, &value, &size) != ST_OK) return nullptr;
  if (type != MDT_TEXT || value == nullptr || size == 0) return nullptr;
  return static_cast<const char*>(value);
}

void AddText(const Metadata& meta, GstTagList* tags, uint32_t id, const char* tag) {
  const char* text = MetaText(meta, id);
  // GStreamer string tags must be UTF-8, so text in another encoding is dropped, not converted.
  if (text != nullptr && g_utf8_validate(text, -1, nullptr)) {
    gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, tag, text, nullptr);
  }
}

// "n/m" or "n": number and count.
void AddNumbers(const Metadata& meta, GstTagList* tags, uint32_t id, const char* numberTag,
                const char* countTag) {
  const char* text = MetaText(meta, id);
  if (text == nullptr) return;
  unsigned number = 0, count = 0;
  // "3/12" reads 2 numbers, "3" reads 1 and sets no count, "/12" reads 0 and adds nothing.
  int got = sscanf(text, "%u/%u", &number, &count);
  // Zero means unknown, and each half is judged alone: "0/12" still gives a count of 12.
  if (got >= 1 && number > 0) {
    gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, numberTag, number, nullptr);
  }
  if (got == 2 && count > 0) {
    gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, countTag, count, nullptr);
  }
}

}  // namespace

GstTagList* MakeStreamTags(const hostkit::PluginApi& api, AacParser* parser, bool adts,
                           uint32_t bitRate, GstCaps* caps) {
  const Metadata meta{api, parser};
  GstTagList* tags = gst_tag_list_new_empty();
  // The tags of this one stream: playbin and decodebin3 tell stream tags
  // apart from a container's.
  gst_tag_list_set_scope(tags, GST_TAG_SCOPE_STREAM);
  AddText(meta, tags, MDID_TITLE, GST_TAG_TITLE);
  AddText(meta, tags, MDID_ARTIST, GST_TAG_ARTIST);
  AddText(meta, tags, MDID_ALBUM, GST_TAG_ALBUM);
  AddText(meta, tags, MDID_ALBUM_ARTIST, GST_TAG_ALBUM_ARTIST);
  AddText(meta, tags, MDID_COMPOSER, GST_TAG_COMPOSER);
  if (const char* genre = MetaText(meta, MDID_GENRE)) {
    // ID3v1 genre numbers and ID3v2 references such as "(13)" by name.
    std::optional<std::string> name = hostkit::GenreReference(genre);
    // `text` may point into `name`, so `name` has to outlive the add below. A plain genre name, or
    // a number off the list, is shown as stored.
    const char* text = name ? name->c_str() : genre;
    if (g_utf8_validate(text, -1, nullptr)) {
      gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_GENRE, text, nullptr);
    }
  }
  AddText(meta, tags, MDID_COPYRIGHT, GST_TAG_COPYRIGHT);
  if (const char* year = MetaText(meta, MDID_YEAR)) {
    unsigned y = 0;
    // The width keeps the year of a longer date: "20040512" gives 2004. %u also accepts a minus
    // sign and wraps, which the upper bound catches.
    if (sscanf(year, "%4u", &y) == 1 && y > 0 && y <= 9999) {
      // A year alone: GST_TAG_DATE would need a day that the tag does not
      // give.
      GstDateTime* dt = gst_date_time_new_y(static_cast<gint>(y));
      gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_DATE_TIME, dt, nullptr);
      // The list holds its own reference, so ours is released here, as for the image below.
      gst_date_time_unref(dt);
    }
  }
  AddNumbers(meta, tags, MDID_TRACK_NUMBER, GST_TAG_TRACK_NUMBER, GST_TAG_TRACK_COUNT);
  AddNumbers(meta, tags, MDID_DISC_NUMBER, GST_TAG_ALBUM_VOLUME_NUMBER, GST_TAG_ALBUM_VOLUME_COUNT);

  uint32_t type = 0, size = 0;
  const void* value = nullptr;
  // Asked for directly because MetaText turns away whatever is not MDT_TEXT.
  if (api.getMetaData(parser, MDID_ARTWORK, &type, &value, &size) == ST_OK && value != nullptr &&
      size > 0) {
    // The sample's caps come from the picture bytes themselves.
    GstSample* image = gst_tag_image_data_to_image_sample(static_cast<const guint8*>(value), size,
                                                          GST_TAG_IMAGE_TYPE_FRONT_COVER);
    if (image != nullptr) {
      gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_IMAGE, image, nullptr);
      gst_sample_unref(image);
    }
  }
  gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_CONTAINER_FORMAT, adts ? "ADTS" : "ADIF",
                   nullptr);
  gst_pb_utils_add_codec_description_to_tag_list(tags, GST_TAG_AUDIO_CODEC, caps);
  // 0 stands for an unknown bit rate and gets no tag.
  if (bitRate != 0) {
    gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_NOMINAL_BITRATE, bitRate, nullptr);
  }
  return tags;
}

}  // namespace aacgst
