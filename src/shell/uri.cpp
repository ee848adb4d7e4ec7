/*
 * Parses text as an absolute address with GLib and returns its scheme and host, or nothing when
 * GLib rejects it; the copy gives GLib a NUL-terminated string.
 */
#include "shell/uri.hpp"

#include <glib.h>

namespace velkamo::shell {

std::optional<UriParts> parse_uri(std::string_view text) {
  std::string copy(text);
  GUri* uri = g_uri_parse(copy.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return std::nullopt;
  UriParts parts;
  parts.scheme = g_uri_get_scheme(uri);
  if (const char* host = g_uri_get_host(uri)) parts.host = host;
  g_uri_unref(uri);
  return parts;
}

}  // namespace velkamo::shell
