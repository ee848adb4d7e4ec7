// Addresses and folders handed to the desktop, and paths in the data folder.
#include <algorithm>

#include "app/cmd/commands.hpp"
#include "app/conf/data_dir.hpp"
#include "app/conf/data_path.hpp"
#include "shell/environment.hpp"
#include "shell/log.hpp"
#include "shell/uri.hpp"

namespace velkamo::cmd {
namespace fs = std::filesystem;

namespace {

// Sign-in addresses carry codes in their query and credentials in their
// userinfo; the log keeps the scheme, host and path (and redacts the tokens
// in it, as it does in every record).
std::string address_for_log(const std::string& url) {
  std::string shown = url;
  auto cut = shown.find_first_of("?#");
  bool had_query = cut != std::string::npos;
  if (had_query) shown.resize(cut);
  if (auto scheme_end = shown.find("://"); scheme_end != std::string::npos) {
    auto host_start = scheme_end + 3;
    auto authority_end = shown.find('/', host_start);
    // Looks for the last @ before the first slash after the host, so an @ inside the path is never
    // mistaken for userinfo.
    auto at = shown.rfind('@', authority_end == std::string::npos ? std::string::npos : authority_end);
    if (at != std::string::npos && at >= host_start) shown.erase(host_start, at + 1 - host_start);
  }
  return had_query ? shown + "?[redacted]" : shown;
}

// Returns false after logging the launcher's error; shown is the form that is safe to log, used in
// place of the real address.
bool launch(const std::string& uri, const std::string& shown) {
  if (auto error = platform::launch_default_handler(uri, shell::user_environment())) {
    log::error(kTarget, "An error occurred when opening '{}': {}", shown, *error);
    return false;
  }
  return true;
}

}  // namespace

bool is_web_address(std::string_view url) {
  // Blanks and control characters never belong in an address (a launcher
  // could read them as separate arguments).
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7f) return false;
  auto uri = shell::parse_uri(url);
  // The scheme must be exactly http or https, and the host must be non-empty.
  return uri && (uri->scheme == "http" || uri->scheme == "https") && !uri->host.empty();
}

void open_url(const std::string& url) {
  std::string shown = address_for_log(url);
  if (!is_web_address(url)) {
    log::error(kTarget, "An error occurred when opening '{}': {}", shown,
               "only http and https addresses are opened");
    return;
  }
  if (launch(url, shown)) log::info(kTarget, "Open url: {}", shown);
}

bool folder_inside(const fs::path& folder, const std::vector<fs::path>& roots) {
  // Relative paths are refused before anything is resolved against the working directory.
  if (!folder.is_absolute()) return false;
  std::error_code ec;
  fs::path real = fs::canonical(folder, ec);
  if (ec || !fs::is_directory(real, ec) || ec) return false;
  for (const auto& root : roots) {
    fs::path r = fs::canonical(root, ec);
    if (ec) continue;
    // Compares whole path components, so a root of /data/app accepts /data/app/logs and the root
    // itself but not /data/application. A path shorter than the root stops the match early and is
    // refused.
    auto [ri, fi] = std::mismatch(r.begin(), r.end(), real.begin(), real.end());
    if (ri == r.end()) return true;
  }
  return false;
}

void open_folder(shell::App& app, const std::string& path) {
  // Both data folders count as roots; a root that cannot be resolved is skipped.
  if (!folder_inside(path, {conf::app_data_dir(), app.app_config_dir()})) {
    log::error(kTarget, "An error occurred when opening '{}': {}", path,
               "only existing folders inside the data folders are opened");
    return;
  }
  std::error_code ec;
  // The launcher gets the resolved path as a file address, while the log shows the path as given.
  if (launch(platform::file_uri(fs::canonical(path, ec)), path)) log::info(kTarget, "Open folder: {}", path);
}

std::string convert_path(std::string path) {
  // On systems whose separator is already a slash, the text comes back unchanged.
  std::replace(path.begin(), path.end(), '/', static_cast<char>(fs::path::preferred_separator));
  return path;
}

std::optional<std::string> check_config_name(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return std::string("config name must not contain a NUL character");
  fs::path p{std::string(name)};
  // has_root_path also catches paths that carry a root without being absolute.
  if (p.is_absolute() || p.has_root_path())
    return std::string("config name must be relative to the data folder, not an absolute path");
  // The check is per component, so a name like a..b passes while sub/../x is refused.
  for (const auto& part : p)
    if (part == "..") return std::string("config name must not contain \"..\"");
  return std::nullopt;
}

// Expects a name that has already passed check_config_name.
std::string combine_config_path(const std::string& name) { return convert_path(conf::resolve_data_path(name)); }

}  // namespace velkamo::cmd
