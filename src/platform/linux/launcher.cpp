// The system launcher: GIO picks the desktop's default handler for the
// address's scheme or type and starts it directly, never through a shell.
#include <gio/gio.h>

#include <set>
#include <string_view>

#include "platform/platform.hpp"

namespace velkamo::platform {

namespace {

// A launch context whose children get exactly `environment`: GIO starts
// from this process's environment and takes changes only name by name.
GAppLaunchContext* context_with(const std::vector<std::string>& environment) {
  GAppLaunchContext* context = g_app_launch_context_new();
  std::set<std::string_view> wanted;
  for (const auto& entry : environment) {
    auto eq = entry.find('=');
    if (eq == std::string::npos) continue;
    std::string_view name(entry.data(), eq);
    wanted.insert(name);
    g_app_launch_context_setenv(context, std::string(name).c_str(), entry.c_str() + eq + 1);
  }
  gchar** own = g_get_environ();
  for (gchar** e = own; *e; ++e) {
    std::string_view entry(*e);
    std::string name(entry.substr(0, entry.find('=')));
    if (!wanted.count(name)) g_app_launch_context_unsetenv(context, name.c_str());
  }
  g_strfreev(own);
  return context;
}

}  // namespace

std::optional<std::string> launch_default_handler(const std::string& uri,
                                                  const std::vector<std::string>& environment) {
  GAppLaunchContext* context = context_with(environment);
  GError* error = nullptr;
  bool launched = g_app_info_launch_default_for_uri(uri.c_str(), context, &error);
  g_object_unref(context);
  if (launched) return std::nullopt;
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
