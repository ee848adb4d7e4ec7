#pragma once
// Path scopes of the file facilities and the asset protocol. A path is made
// absolute, cleared of "." and "..", and resolved through symlinks (for the
// part that exists) before it is matched, so neither ".." nor a link can lead
// out of an admitted folder.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/beneath.hpp"
#include "shell/manifest.hpp"

namespace velkamo::shell {

class App;

// What the base-directory variables of scope values stand for.
struct ScopeDirs {
  std::filesystem::path app_config;  // "$APPCONFIG"
  std::filesystem::path config;      // "$CONFIG"
};
ScopeDirs scope_dirs(const App& app);

// Absolute (against the working folder), normalised, symlinks resolved.
std::filesystem::path resolve_path(const std::filesystem::path& path);

class PathScope {
 public:
  PathScope(const AccessScope& scope, const ScopeDirs& dirs);
  PathScope(const std::vector<std::string>& allow_patterns, const ScopeDirs& dirs);

  // True when the resolved path matches an allowed value and no denied one.
  bool admits(const std::filesystem::path& resolved) const;

  // The resolved path when admitted, else nothing.
  std::optional<std::filesystem::path> admit(std::string_view path) const;

  // The admitted path split against the folder of the allowed value that
  // admits it, for work that must not leave that folder.
  std::optional<BeneathPath> admit_beneath(std::string_view path) const;

 private:
  struct Pattern {
    std::filesystem::path base;  // literal head, resolved
    std::vector<std::string> rest;  // remaining components, with wildcards
  };
  static std::optional<Pattern> compile(const std::string& pattern, const ScopeDirs& dirs);
  static bool matches(const Pattern& p, const std::filesystem::path& resolved);
  std::vector<Pattern> allow_, deny_;
};

// `path` resolved, when the file facility's scope admits it.
std::optional<std::filesystem::path> admit_file_path(const App& app, std::string_view path);
std::optional<BeneathPath> admit_file_beneath(const App& app, std::string_view path);

// The text every refusal of a path outside the scope carries.
std::string forbidden_path(std::string_view path);

}  // namespace velkamo::shell
