/*
 * Decodes PNG bytes through gdk-pixbuf into packed RGBA rows. The bytes are read from a memory
 * stream, decoded, given a fully opaque alpha channel when they have none, and then copied row by
 * row.
 */
#include "shell/image.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <stdexcept>
#include <string>

namespace velkamo::shell {

RgbaImage decode_png(std::string_view png) {
  GInputStream* in = g_memory_input_stream_new_from_data(png.data(), static_cast<gssize>(png.size()), nullptr);
  GError* err = nullptr;
  GdkPixbuf* pb = gdk_pixbuf_new_from_stream(in, nullptr, &err);
  g_object_unref(in);
  if (!pb) {
    std::string msg = err ? err->message : "unknown error";
    if (err) g_error_free(err);
    throw std::runtime_error(msg);
  }
  if (!gdk_pixbuf_get_has_alpha(pb)) {
    GdkPixbuf* with_alpha = gdk_pixbuf_add_alpha(pb, FALSE, 0, 0, 0);
    g_object_unref(pb);
    pb = with_alpha;
  }
  RgbaImage img;
  img.width = gdk_pixbuf_get_width(pb);
  img.height = gdk_pixbuf_get_height(pb);
  // A pixbuf row may be padded past width * 4 bytes, so only that many bytes of each stride are
  // copied. For example, width 3 with stride 16 keeps 12 bytes per row.
  int stride = gdk_pixbuf_get_rowstride(pb);
  const guchar* px = gdk_pixbuf_read_pixels(pb);
  img.rgba.reserve(static_cast<std::size_t>(img.width) * img.height * 4);
  for (int y = 0; y < img.height; ++y)
    img.rgba.insert(img.rgba.end(), px + y * stride, px + y * stride + img.width * 4);
  g_object_unref(pb);
  return img;
}

}  // namespace velkamo::shell
