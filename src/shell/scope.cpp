/*
 * Decides which file paths a page may touch, from the "fs" scope of the app's manifest. Each
 * pattern is compiled when a PathScope is built: a leading $APPCONFIG, $CONFIG or "/" picks a base
 * folder, the literal components before the first wildcard are joined to it and resolved, and the
 * remaining components are matched with fnmatch, with "**" spanning several. A requested path is
 * resolved the same way, refused if any deny pattern matches, and admitted only if an allow
 * pattern does.
 */
#include "shell/scope.hpp"

#include <fnmatch.h>

#include "shell/paths.hpp"
#include "shell/shell.hpp"

namespace velkamo::shell {
namespace fs = std::filesystem;

namespace {

bool has_wildcard(std::string_view part) { return part.find_first_of("*?[") != std::string_view::npos; }

// Matches path components against pattern components; "**" takes any number.
bool match_parts(const std::vector<std::string>& pat, std::size_t i, const std::vector<std::string>& parts,
                 std::size_t j) {
  if (i == pat.size()) return j == parts.size();
  // Every split from j+1 is tried, so "**" takes at least one component: under base x, parts []
  // fail, so x itself is refused, while ["a","b"] match at k=2.
  if (pat[i] == "**") {
    // "x/**" admits what lies below x, not x itself.
    for (std::size_t k = j + 1; k <= parts.size(); ++k)
      if (match_parts(pat, i + 1, parts, k)) return true;
    return false;
  }
  if (j == parts.size()) return false;
  // A component that fnmatch rejects may still match as the same text. With no flags, "*" also
  // matches names that begin with a dot.
  if (fnmatch(pat[i].c_str(), parts[j].c_str(), 0) != 0 && pat[i] != parts[j]) return false;
  return match_parts(pat, i + 1, parts, j + 1);
}

}  // namespace

ScopeDirs scope_dirs(const App& app) { return {app.app_config_dir(), config_base_dir()}; }

std::optional<fs::path> admit_file_path(const App& app, std::string_view path) {
  const auto& manifest = app.manifest();
  // A manifest without scope_of gives a default scope; with no allow patterns, admits refuses
  // every path.
  AccessScope scope = manifest.scope_of ? manifest.scope_of("fs") : AccessScope{};
  return PathScope(scope, scope_dirs(app)).admit(path);
}

std::optional<BeneathPath> admit_file_beneath(const App& app, std::string_view path) {
  const auto& manifest = app.manifest();
  AccessScope scope = manifest.scope_of ? manifest.scope_of("fs") : AccessScope{};
  return PathScope(scope, scope_dirs(app)).admit_beneath(path);
}

fs::path resolve_path(const fs::path& path) {
  std::error_code ec;
  // A relative path is made absolute against the working folder; if that fails, the current path
  // is joined by hand.
  fs::path abs = path.is_absolute() ? path : fs::absolute(path, ec);
  if (ec) abs = fs::current_path(ec) / path;
  abs = abs.lexically_normal();
  // Symlinks in the existing part are resolved; on error the lexically normal path is kept.
  fs::path canon = fs::weakly_canonical(abs, ec);
  fs::path out = ec ? abs : canon;
  // Keep no trailing separator, so a folder compares equal to its pattern.
  if (out.has_relative_path() && !out.has_filename()) out = out.parent_path();
  return out;
}

std::optional<PathScope::Pattern> PathScope::compile(const std::string& pattern, const ScopeDirs& dirs) {
  fs::path base;
  std::string_view rest = pattern;
  auto take_var = [&](std::string_view var, const fs::path& dir) {
    if (rest.substr(0, var.size()) != var) return false;
    std::string_view after = rest.substr(var.size());
    // The variable must be followed by "/" or by nothing, so "$CONFIGX/..." takes neither
    // variable.
    if (!after.empty() && after[0] != '/') return false;
    base = dir;
    rest = after;
    return true;
  };
  if (!take_var("$APPCONFIG", dirs.app_config) && !take_var("$CONFIG", dirs.config)) {
    // Only absolute patterns without a variable; any other variable stands
    // for a folder the pages get nothing from.
    if (rest.empty() || rest[0] != '/') return std::nullopt;
    base = "/";
  }
  // An empty or relative configuration folder makes the pattern unusable.
  if (base.empty() || !base.is_absolute()) return std::nullopt;
  Pattern p;
  bool literal = true;
  for (auto& part : fs::path(std::string(rest)).relative_path()) {
    std::string s = part.string();
    if (s.empty() || s == ".") continue;
    // ".." is refused anywhere, so a pattern cannot climb above its base.
    if (s == "..") return std::nullopt;
    if (literal && !has_wildcard(s)) {
      base /= s;
    } else {
      // Once a wildcard appears, every later component goes to rest, literal or not.
      literal = false;
      p.rest.push_back(s);
    }
  }
  // The base is resolved as requested paths are, so a symlinked configuration folder still
  // compares equal.
  p.base = resolve_path(base);
  return p;
}

bool PathScope::matches(const Pattern& p, const fs::path& resolved) {
  auto rel = resolved.lexically_relative(p.base);
  // lexically_relative gives an empty path when the roots differ and starts with ".." when the
  // path lies outside the base.
  if (rel.empty() || *rel.begin() == "..") return false;
  std::vector<std::string> parts;
  for (auto& part : rel)
    if (part != ".") parts.push_back(part.string());
  // A pattern with no wildcard has an empty rest, so it admits only its base itself, nothing below
  // it.
  return match_parts(p.rest, 0, parts, 0);
}

PathScope::PathScope(const AccessScope& scope, const ScopeDirs& dirs) {
  auto add = [&](const std::vector<Json>& values, std::vector<Pattern>& into) {
    for (auto& v : values) {
      // Entries that are not objects with a string "path", and patterns that do not compile, are
      // skipped without error.
      if (!v.is_object() || !v.contains("path") || !v["path"].is_string()) continue;
      if (auto p = compile(v["path"].get<std::string>(), dirs)) into.push_back(std::move(*p));
    }
  };
  add(scope.allow, allow_);
  add(scope.deny, deny_);
}

PathScope::PathScope(const std::vector<std::string>& allow_patterns, const ScopeDirs& dirs) {
  for (auto& s : allow_patterns)
    if (auto p = compile(s, dirs)) allow_.push_back(std::move(*p));
}

bool PathScope::admits(const fs::path& resolved) const {
  // Deny is checked first, so it wins over any allow.
  for (auto& p : deny_)
    if (matches(p, resolved)) return false;
  for (auto& p : allow_)
    if (matches(p, resolved)) return true;
  return false;
}

std::optional<fs::path> PathScope::admit(std::string_view path) const {
  // An empty path, or one holding NUL, is refused before it is resolved.
  if (path.empty() || path.find('\0') != std::string_view::npos) return std::nullopt;
  fs::path resolved = resolve_path(fs::path(std::string(path)));
  if (!admits(resolved)) return std::nullopt;
  return resolved;
}

std::optional<BeneathPath> PathScope::admit_beneath(std::string_view path) const {
  auto resolved = admit(path);
  if (!resolved) return std::nullopt;
  // The first allow pattern that matches and for which beneath gives a result supplies the base.
  for (auto& p : allow_)
    if (matches(p, *resolved))
      if (auto b = beneath(p.base, *resolved)) return b;
  return std::nullopt;
}

std::string forbidden_path(std::string_view path) {
  // The text travels as an exception's C string: a NUL in the page's path
  // would cut it short.
  std::string out = "forbidden path: ";
  for (char c : path) {
    if (c == '\0') out += "\\0";
    else out += c;
  }
  return out;
}

}  // namespace velkamo::shell
