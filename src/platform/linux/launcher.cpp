// The system launcher: GIO picks the desktop's default handler for the
// address's scheme or type and starts it directly, never through a shell.
#include <gio/gio.h>

#include "platform/platform.hpp"

namespace velkamo::platform {

std::optional<std::string> launch_default_handler(const std::string& uri) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return std::nullopt;
  std::string text = error ? error->message : "the launcher gave no reason";
  if (error) g_error_free(error);
  return text;
}

std::string file_uri(const std::filesystem::path& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (!uri) return {};
  std::string out = uri;
  g_free(uri);
  return out;
}

}  // namespace velkamo::platform
