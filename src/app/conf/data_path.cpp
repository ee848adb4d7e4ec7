#include "app/conf/data_path.hpp"

#include <cstdio>
#include <cstdlib>

#include "app/conf/data_dir.hpp"
#include "shell/atomic_file.hpp"
#include "shell/json.hpp"
#include "shell/log.hpp"
#include "shell/paths.hpp"
#include "shell/store.hpp"

namespace velkamo::conf {
namespace {

namespace fs = std::filesystem;
constexpr const char* kTarget = "velkamo::app::conf";

bool entry_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec) && !ec;
}

// Only a plain relative name is carried over: an absolute name or one that
// climbs out with ".." would make the copy read and write outside the two
// folders.
bool migratable(const fs::path& name) {
  if (name.empty() || name.is_absolute()) return false;
  for (auto& part : name)
    if (part == "..") return false;
  return true;
}

void print_line(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

void migrate(const fs::path& name, const fs::path& target) {
  fs::path legacy = legacy_data_dir() / name;
  if (!entry_exists(legacy)) return;

  fs::path parent = target.parent_path();
  if (auto err = shell::create_private_dirs(parent)) {
    print_line(fmt::format("Error creating config dir {}: {}", parent.string(), *err));
    return;
  }
  std::error_code ec;
  std::string bytes;
  std::optional<std::string> err;
  if (fs::is_directory(legacy, ec)) err = "the legacy entry is a folder";
  else err = shell::read_file(legacy, bytes);
  if (!err && name == "settings.json") bytes = migrated_settings_text(bytes, detect_language());
  // The copy never replaces a file that appeared in the meantime: that one
  // is newer than anything the legacy folder holds.
  if (!err) err = shell::write_file_exclusive(target, bytes);
  if (err && *err == "exists") return;
  if (err) {
    print_line(fmt::format("Error migrating legacy config {} to {}: {}", legacy.string(), target.string(), *err));
    return;
  }
  log::info(kTarget, "Migrated legacy config {} to {}", legacy.string(), target.string());
}

}  // namespace

std::string resolve_data_path(std::string_view name_text) {
  fs::path name{std::string(name_text)};
  fs::path target = app_data_dir() / name;
  if (!entry_exists(target) && migratable(name)) migrate(name, target);
  return target.string();
}

std::string language_from_locale(std::string_view locale) {
  std::string lower(locale);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (lower.rfind("zh", 0) == 0) return "zh";
  if (lower.rfind("ja", 0) == 0) return "ja";
  return "en";
}

std::string detect_language() {
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(var);
    if (value && *value && shell::is_valid_utf8(value)) return language_from_locale(value);
  }
  return "en";
}

std::string migrated_settings_text(const std::string& legacy_text, std::string_view system_language) {
  if (system_language != "zh") return legacy_text;
  // A file that begins with a byte-order mark is carried over untouched (the
  // parser would skip the mark, so look for it first).
  if (legacy_text.rfind("\xEF\xBB\xBF", 0) == 0) return legacy_text;
  Json doc = Json::parse(legacy_text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return legacy_text;
  auto app = doc.find("app");
  if (app == doc.end() || !app->is_object()) return legacy_text;
  auto lang = app->find("language");
  if (lang == app->end() || !lang->is_string() || lang->get<std::string>() != "en") return legacy_text;
  *lang = "auto";
  return shell::Store::serialize(doc);
}

}  // namespace velkamo::conf
