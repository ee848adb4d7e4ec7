/*
 * Builds the permission catalogues from fixed command lists, expands qualified identifiers through
 * nested sets down to rules, and turns the single window capability into a grant table that
 * decides each page call. expand_into walks sets recursively and gathers allowed and denied
 * commands plus tagged scope values. resolve_grants files those commands under
 * "plugin:<facility>|<command>" keys and pools the scope values per facility.
 * grant_secret_commands must run after resolve_grants because it adds to the same table.
 * install_permissions shares one const Permissions object between the manifest's call gate and its
 * scope query.
 */
#include "manifest/permissions.hpp"

#include <fnmatch.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace velkamo::manifest {
namespace {

using Names = std::vector<std::string>;

// Rule identifiers use dashes where command names use underscores, e.g. "read_text_file" becomes
// "read-text-file".
std::string dashed(std::string command) {
  std::replace(command.begin(), command.end(), '_', '-');
  return command;
}

// The identifier always comes from `command`. A non-empty `allowed` replaces the default
// single-command list, so one rule can admit several commands.
PermissionRule allow_rule(const std::string& command, Names allowed = {}) {
  PermissionRule r;
  r.identifier = "allow-" + dashed(command);
  r.commands_allow = allowed.empty() ? Names{command} : std::move(allowed);
  return r;
}

// The deny counterpart: identifier "deny-<dashed>" and the command in commands_deny only.
PermissionRule deny_rule(const std::string& command) {
  PermissionRule r;
  r.identifier = "deny-" + dashed(command);
  r.commands_deny = {command};
  return r;
}

// The key is copied before the rule is moved in. emplace ignores a duplicate identifier, so the
// first rule added under a name wins.
void add_rule(PermissionCatalogue& c, PermissionRule rule) {
  std::string id = rule.identifier;
  c.rules.emplace(std::move(id), std::move(rule));
}

// Sets get an empty description. As with rules, a second set with the same id is silently dropped.
void add_set(PermissionCatalogue& c, std::string id, Names members) {
  c.sets.emplace(id, PermissionSetEntry{id, "", std::move(members)});
}

// A catalogue whose rules are exactly the allow and deny rule of every
// command; the default set lists the allow rules of `defaults` in that order.
PermissionCatalogue command_catalogue(const Names& commands, const Names& defaults) {
  PermissionCatalogue c;
  for (auto& cmd : commands) {
    add_rule(c, allow_rule(cmd));
    add_rule(c, deny_rule(cmd));
  }
  Names members;
  // Every name in `defaults` must also be in `commands`; otherwise expanding "<catalogue>:default"
  // throws an unknown-identifier error.
  for (auto& cmd : defaults) members.push_back("allow-" + dashed(cmd));
  c.default_set = PermissionSetEntry{"default", "", std::move(members)};
  return c;
}

// Every command is also a default. The default set keeps the caller's order, and the sorted copy
// only feeds rule creation.
PermissionCatalogue all_default(const Names& commands_in_default_order) {
  Names sorted = commands_in_default_order;
  std::sort(sorted.begin(), sorted.end());
  return command_catalogue(sorted, commands_in_default_order);
}

// Builds a scope value in the {"path": pattern} form that every scope rule here uses.
ScopeValue path_value(std::string pattern) { return Json{{"path", std::move(pattern)}}; }

// The file-system catalogue. It has the usual allow/deny pair per command, command-group rules,
// three scope rules per directory key, six sets per key pairing a group with a scope, and a
// default set.
PermissionCatalogue fs_catalogue() {
  const Names commands = {"copy_file", "create", "exists", "fstat", "ftruncate", "lstat", "mkdir",
                          "open", "read", "read_dir", "read_file", "read_text_file", "read_text_file_lines",
                          "read_text_file_lines_next", "remove", "rename", "seek", "size",
                          "start_accessing_security_scoped_resource", "stat",
                          "stop_accessing_security_scoped_resource", "truncate", "unwatch", "watch", "write",
                          "write_file", "write_text_file"};
  PermissionCatalogue c;
  for (auto& cmd : commands) {
    // These two allow rules admit companion commands as well. For example, "allow-write-file" also
    // allows "open" and "write".
    if (cmd == "read_text_file_lines")
      add_rule(c, allow_rule(cmd, {"read_text_file_lines", "read_text_file_lines_next"}));
    else if (cmd == "write_file")
      add_rule(c, allow_rule(cmd, {"write_file", "open", "write"}));
    else
      add_rule(c, allow_rule(cmd));
    add_rule(c, deny_rule(cmd));
  }
  // These three rules carry no commands and no scopes, so expanding them adds nothing. A
  // capability reference to "fs:scope" is useful only for its extra values.
  for (const char* id : {"deny-webview-data-linux", "deny-webview-data-windows", "scope"}) {
    PermissionRule r;
    r.identifier = id;
    add_rule(c, r);
  }

  // Rules that allow a group of commands under one identifier. The sets below combine them with a
  // directory scope.
  const std::pair<const char*, Names> composites[] = {
      {"read-all",
       {"read_dir", "read_file", "read", "open", "read_text_file", "read_text_file_lines",
        "read_text_file_lines_next", "seek", "stat", "lstat", "fstat", "exists", "watch", "unwatch"}},
      {"read-files",
       {"read_file", "read", "open", "read_text_file", "read_text_file_lines", "read_text_file_lines_next", "seek",
        "stat", "lstat", "fstat", "exists"}},
      {"read-dirs", {"read_dir", "stat", "lstat", "fstat", "exists"}},
      {"read-meta", {"read_dir", "stat", "lstat", "fstat", "exists", "size"}},
      {"write-all",
       {"mkdir", "create", "copy_file", "remove", "rename", "truncate", "ftruncate", "write", "write_file",
        "write_text_file"}},
      {"write-files",
       {"create", "copy_file", "remove", "rename", "truncate", "ftruncate", "write", "write_file",
        "write_text_file"}},
      {"create-app-specific-dirs", {"mkdir"}},
      {"read-app-specific-dirs-recursive",
       {"read_dir", "read_file", "read_text_file", "read_text_file_lines", "read_text_file_lines_next", "exists"}},
  };
  for (auto& [id, allowed] : composites) {
    PermissionRule r;
    r.identifier = id;
    r.commands_allow = allowed;
    add_rule(c, r);
  }

  // Each key yields the rules scope-<key>, scope-<key>-index and scope-<key>-recursive, plus six
  // allow sets.
  const Names keys = {"app",     "appcache", "appconfig", "appdata",  "applocaldata", "applog",   "audio",
                      "cache",   "config",   "data",      "desktop",  "document",     "download", "exe",
                      "font",    "home",     "localdata", "log",      "picture",      "public",   "resource",
                      "runtime", "temp",     "template",  "video"};
  for (auto& k : keys) {
    Names vars;
    // "app" covers five application directories at once, so its scope rules list each of the five
    // variables.
    if (k == "app") {
      vars = {"$APPCONFIG", "$APPDATA", "$APPLOCALDATA", "$APPCACHE", "$APPLOG"};
    } else {
      // Other keys map to one variable in upper case: "appconfig" becomes "$APPCONFIG".
      std::string v = "$" + k;
      std::transform(v.begin(), v.end(), v.begin(), [](unsigned char ch) { return std::toupper(ch); });
      vars = {v};
    }
    PermissionRule plain, index, recursive;
    plain.identifier = "scope-" + k;
    index.identifier = "scope-" + k + "-index";
    recursive.identifier = "scope-" + k + "-recursive";
    plain.scope_allow.emplace();
    index.scope_allow.emplace();
    recursive.scope_allow.emplace();
    for (auto& v : vars) {
      plain.scope_allow->push_back(path_value(v));
      plain.scope_allow->push_back(path_value(v + "/*"));
      index.scope_allow->push_back(path_value(v));
      recursive.scope_allow->push_back(path_value(v));
      recursive.scope_allow->push_back(path_value(v + "/**"));
    }
    add_rule(c, plain);
    add_rule(c, index);
    add_rule(c, recursive);

    // Read and write sets use the one-level scope, meta uses the directory alone, and the
    // -recursive variants use the whole subtree.
    add_set(c, "allow-" + k + "-read", {"read-all", "scope-" + k});
    add_set(c, "allow-" + k + "-write", {"write-all", "scope-" + k});
    add_set(c, "allow-" + k + "-meta", {"read-meta", "scope-" + k + "-index"});
    add_set(c, "allow-" + k + "-read-recursive", {"read-all", "scope-" + k + "-recursive"});
    add_set(c, "allow-" + k + "-write-recursive", {"write-all", "scope-" + k + "-recursive"});
    add_set(c, "allow-" + k + "-meta-recursive", {"read-meta", "scope-" + k + "-recursive"});
  }
  // deny-default only gathers the two empty rules above, so expanding it contributes no commands
  // or scopes.
  add_set(c, "deny-default", {"deny-webview-data-linux", "deny-webview-data-windows"});
  // The fs default contains no directory scope, so it admits commands but no paths unless some
  // other reference supplies scope values.
  c.default_set = PermissionSetEntry{"default", "", {"create-app-specific-dirs", "read-app-specific-dirs-recursive",
                                                     "deny-default"}};
  return c;
}

PermissionCatalogue window_catalogue() {
  const Names commands = {
      "activity_name", "available_monitors", "center", "close", "create", "current_monitor", "cursor_position",
      "destroy", "get_all_windows", "hide", "inner_position", "inner_size", "internal_toggle_maximize",
      "is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused", "is_fullscreen",
      "is_maximizable", "is_maximized", "is_minimizable", "is_minimized", "is_resizable", "is_visible", "maximize",
      "minimize", "monitor_from_point", "outer_position", "outer_size", "primary_monitor",
      "request_user_attention", "scale_factor", "scene_identifier", "set_always_on_bottom", "set_always_on_top",
      "set_background_color", "set_badge_count", "set_badge_label", "set_closable", "set_content_protected",
      "set_cursor_grab", "set_cursor_icon", "set_cursor_position", "set_cursor_visible", "set_decorations",
      "set_effects", "set_enabled", "set_focus", "set_focusable", "set_fullscreen", "set_icon",
      "set_ignore_cursor_events", "set_max_size", "set_maximizable", "set_min_size", "set_minimizable",
      "set_overlay_icon", "set_position", "set_progress_bar", "set_resizable", "set_shadow",
      "set_simple_fullscreen", "set_size", "set_size_constraints", "set_skip_taskbar", "set_theme", "set_title",
      "set_title_bar_style", "set_visible_on_all_workspaces", "show", "start_dragging", "start_resize_dragging",
      "theme", "title", "toggle_maximize", "unmaximize", "unminimize"};
  // Only these read-only queries form the default set; the other commands are admitted only by
  // naming their allow rule.
  const Names defaults = {
      "get_all_windows", "scale_factor", "inner_position", "outer_position", "inner_size", "outer_size",
      "is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated", "is_resizable",
      "is_maximizable", "is_minimizable", "is_closable", "is_visible", "is_enabled", "title", "current_monitor",
      "primary_monitor", "monitor_from_point", "available_monitors", "cursor_position", "theme",
      "is_always_on_top", "activity_name", "scene_identifier", "internal_toggle_maximize"};
  return command_catalogue(commands, defaults);
}

PermissionCatalogue webview_catalogue() {
  const Names commands = {"clear_all_browsing_data", "create_webview", "create_webview_window", "get_all_webviews",
                          "internal_toggle_devtools", "print", "reparent", "set_webview_auto_resize",
                          "set_webview_background_color", "set_webview_focus", "set_webview_position",
                          "set_webview_size", "set_webview_zoom", "webview_close", "webview_hide",
                          "webview_position", "webview_show", "webview_size"};
  return command_catalogue(commands,
                           {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"});
}

PermissionCatalogue app_catalogue() {
  Names commands = {"app_hide", "app_show", "bundle_type", "default_window_icon", "fetch_data_store_identifiers",
                    "identifier", "name", "register_listener", "remove_data_store", "remove_listener",
                    "set_app_theme", "set_dock_visibility", "supports_multiple_windows", "version",
                    kShellVersionCommand};
  // Sorting here also places kShellVersionCommand among the other names before the rules are
  // built.
  std::sort(commands.begin(), commands.end());
  return command_catalogue(commands, {"version", "name", kShellVersionCommand, "identifier", "bundle_type",
                                      "register_listener", "remove_listener", "supports_multiple_windows"});
}

// One step of an expansion: `stack` guards against sets that contain themselves.
void expand_into(const PermissionCatalogues& catalogues, const std::string& catalogue, const std::string& entry,
                 Expansion& out, std::vector<std::string>& stack) {
  // An unknown catalogue throws. The message repeats the full catalogue:entry pair being resolved.
  auto cat = catalogues.find(catalogue);
  if (cat == catalogues.end())
    throw std::invalid_argument("unknown permission catalogue `" + catalogue + "` (in `" + catalogue + ":" + entry +
                                "`)");
  // `stack` holds only the sets on the current path. A set that reaches itself again, directly or
  // through others, is rejected rather than recursing forever.
  std::string qualified = catalogue + ":" + entry;
  if (std::find(stack.begin(), stack.end(), qualified) != stack.end())
    throw std::invalid_argument("permission set `" + qualified + "` contains itself");

  const PermissionSetEntry* set = nullptr;
  // "default" always means the catalogue's default set, never a rule or set that happens to be
  // named "default".
  if (entry == "default") {
    if (!cat->second.default_set) throw std::invalid_argument("catalogue `" + catalogue + "` has no default set");
    set = &*cat->second.default_set;
  } else if (auto s = cat->second.sets.find(entry); s != cat->second.sets.end()) {
    set = &s->second;
  }
  // A set takes precedence over a rule with the same name. Only when no set exists is the entry
  // looked up as a rule.
  if (set) {
    stack.push_back(qualified);
    for (auto& member : set->members) {
      // Members are split at the last colon. "core:window:default" resolves to catalogue
      // "core:window", entry "default"; a bare member stays in the current catalogue.
      auto colon = member.rfind(':');
      if (colon == std::string::npos)
        expand_into(catalogues, catalogue, member, out, stack);
      else
        expand_into(catalogues, member.substr(0, colon), member.substr(colon + 1), out, stack);
    }
    // Popping after the members means the same set reached along two separate branches expands
    // twice without being mistaken for a cycle.
    stack.pop_back();
    return;
  }
  // Not a set and not a rule, so the whole expansion fails with the qualified name.
  auto rule = cat->second.rules.find(entry);
  if (rule == cat->second.rules.end())
    throw std::invalid_argument("unknown permission identifier `" + qualified + "`");
  const PermissionRule& r = rule->second;
  // The command sets remove duplicates, so the same command reached through several sets is
  // recorded once per catalogue.
  for (auto& c : r.commands_allow) out.commands_allow.emplace(catalogue, c);
  for (auto& c : r.commands_deny) out.commands_deny.emplace(catalogue, c);
  // Scope values are tagged with the catalogue they came from. The linear search keeps the first
  // occurrence and drops exact repeats within this expansion.
  auto add_scopes = [&](const std::optional<std::vector<ScopeValue>>& values, std::vector<TaggedScope>& into) {
    if (!values) return;
    for (auto& v : *values) {
      TaggedScope tagged{catalogue, v};
      if (std::find(into.begin(), into.end(), tagged) == into.end()) into.push_back(std::move(tagged));
    }
  };
  add_scopes(r.scope_allow, out.scope_allow);
  add_scopes(r.scope_deny, out.scope_deny);
}

// Splits at the last colon: "core:window:allow-close" gives ("core:window", "allow-close"). A
// missing colon, a leading colon or a trailing colon all throw, so "fs" alone is rejected.
std::pair<std::string, std::string> split_qualified(std::string_view qualified) {
  auto colon = qualified.rfind(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == qualified.size())
    throw std::invalid_argument("permission identifier `" + std::string(qualified) + "` names no catalogue");
  return {std::string(qualified.substr(0, colon)), std::string(qualified.substr(colon + 1))};
}

// A local grant admits only local calls. A remote grant needs a non-local call whose URL matches
// the pattern; with flags 0, '*' also crosses '/'.
bool origin_matches(const GrantOrigin& origin, const shell::CallContext& call) {
  if (origin.local) return call.local;
  return !call.local && fnmatch(origin.url_pattern.c_str(), call.url.c_str(), 0) == 0;
}

// One matching web-view or window label is enough. A grant with no patterns at all never matches.
bool labels_match(const CommandGrant& grant, const shell::CallContext& call) {
  for (auto& p : grant.webview_patterns)
    if (p.matches(call.webview_label)) return true;
  for (auto& p : grant.window_patterns)
    if (p.matches(call.window_label)) return true;
  return false;
}

}  // namespace

PermissionCatalogues permission_catalogues() {
  PermissionCatalogues all;
  // The catalogue names are the keys later turned into facility keys, so "core:window" grants
  // become "plugin:window|…".
  all["autostart"] = command_catalogue({"disable", "enable", "is_enabled"}, {"enable", "disable", "is_enabled"});

  // "core" has no rules of its own. Its default set only pulls in the default sets of nine core
  // sub-catalogues.
  PermissionCatalogue core;
  core.default_set = PermissionSetEntry{
      "default",
      "",
      {"core:path:default", "core:event:default", "core:window:default", "core:webview:default", "core:app:default",
       "core:image:default", "core:resources:default", "core:menu:default", "core:tray:default"}};
  all["core"] = std::move(core);

  all["core:app"] = app_catalogue();
  all["core:event"] = all_default({"listen", "unlisten", "emit", "emit_to"});
  all["core:image"] = all_default({"new", "from_bytes", "from_path", "rgba", "size"});
  all["core:menu"] = all_default({"new",
                                  "append",
                                  "prepend",
                                  "insert",
                                  "remove",
                                  "remove_at",
                                  "items",
                                  "get",
                                  "popup",
                                  "create_default",
                                  "set_as_app_menu",
                                  "set_as_window_menu",
                                  "text",
                                  "set_text",
                                  "is_enabled",
                                  "set_enabled",
                                  "set_accelerator",
                                  "set_as_windows_menu_for_nsapp",
                                  "set_as_help_menu_for_nsapp",
                                  "is_checked",
                                  "set_checked",
                                  "set_icon"});
  all["core:path"] =
      all_default({"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute"});
  all["core:resources"] = all_default({"close"});
  all["core:tray"] = all_default({"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title",
                                  "set_visible", "set_temp_dir_path", "set_icon_as_template",
                                  "set_icon_with_as_template", "set_show_menu_on_left_click"});
  all["core:webview"] = webview_catalogue();
  all["core:window"] = window_catalogue();
  all["fs"] = fs_catalogue();
  all["log"] = all_default({"log"});
  all["store"] = all_default({"load", "get_store", "set", "get", "has", "delete", "clear", "reset", "keys", "values",
                              "entries", "length", "reload", "save"});
  all["updater"] = all_default({"check", "download", "install", "download_and_install"});
  return all;
}

// Each call starts with an empty result and an empty cycle stack, so expansions never share state.
Expansion expand(const PermissionCatalogues& catalogues, std::string_view qualified) {
  auto [catalogue, entry] = split_qualified(qualified);
  Expansion out;
  std::vector<std::string> stack;
  expand_into(catalogues, catalogue, entry, out, stack);
  return out;
}

// Only a leading "core:" is removed: "core:window" becomes "window", while "fs" and "autostart"
// stay unchanged.
std::string facility_key(std::string_view catalogue) {
  constexpr std::string_view core = "core:";
  if (catalogue.substr(0, core.size()) == core) catalogue.remove_prefix(core.size());
  return std::string(catalogue);
}

// The label is copied to get a terminated string for fnmatch, which returns 0 on a match.
bool LabelPattern::matches(std::string_view label) const {
  return fnmatch(text.c_str(), std::string(label).c_str(), 0) == 0;
}

// Every reference is a qualified identifier with no extra values, except "fs:scope". Its two paths
// become fs scope values through resolve_grants.
Capability window_capability() {
  Capability c;
  c.windows = {"main", "setting"};
  auto refs = [&](const std::string& catalogue, std::initializer_list<const char*> ids) {
    for (const char* id : ids) c.permissions.push_back({catalogue + ":" + id, {}});
  };
  refs("core", {"default"});
  refs("core:app", {"default", "allow-version"});
  refs("core:event", {"default", "allow-emit", "allow-listen", "allow-unlisten"});
  for (const char* cat : {"core:menu", "core:path", "core:resources", "core:tray"}) refs(cat, {"default"});
  refs("core:webview", {"default", "allow-webview-position", "allow-webview-size"});
  refs("core:window",
       {"default", "allow-available-monitors", "allow-current-monitor", "allow-inner-size", "allow-outer-position",
        "allow-primary-monitor", "allow-scale-factor", "allow-theme", "allow-close", "allow-create", "allow-hide",
        "allow-minimize", "allow-set-always-on-top", "allow-set-focus", "allow-set-ignore-cursor-events",
        "allow-set-position", "allow-set-size", "allow-show", "allow-start-dragging"});
  refs("autostart", {"default", "allow-enable", "allow-disable", "allow-is-enabled"});
  refs("fs", {"allow-exists", "allow-mkdir", "allow-read-file", "allow-read-text-file", "allow-remove",
              "allow-write-file", "scope-appconfig-recursive"});
  // These paths name the configuration folder, which the "$APPCONFIG" variable of
  // scope-appconfig-recursive does not.
  c.permissions.push_back(
      {"fs:scope", {Json{{"path", "$CONFIG/Velkamo"}}, Json{{"path", "$CONFIG/Velkamo/**"}}}});
  for (const char* cat : {"log", "store", "updater"}) refs(cat, {"default"});
  return c;
}

// A single grant (local origin, the capability's window patterns) is copied into every entry. A
// command reached by two references therefore holds two identical grants.
CommandGrantTable resolve_grants(const PermissionCatalogues& catalogues, const Capability& capability) {
  CommandGrant grant;
  grant.origin.local = true;
  for (auto& w : capability.windows) {
    // Label patterns use the wildcard syntax of file names; an unbalanced
    // bracket is the one thing that can be malformed.
    if (std::count(w.begin(), w.end(), '[') != std::count(w.begin(), w.end(), ']'))
      throw std::invalid_argument("window pattern `" + w + "` does not compile");
    grant.window_patterns.push_back({w});
  }

  CommandGrantTable table;
  for (auto& ref : capability.permissions) {
    Expansion e = expand(catalogues, ref.identifier);
    for (auto& [catalogue, command] : e.commands_allow)
      table.granted["plugin:" + facility_key(catalogue) + "|" + command].push_back(grant);
    for (auto& [catalogue, command] : e.commands_deny)
      table.denied["plugin:" + facility_key(catalogue) + "|" + command].push_back(grant);
    // Values of rules without commands belong to the facility as a whole.
    auto [catalogue, entry] = split_qualified(ref.identifier);
    // Scope values are pooled per facility rather than per command. They are not de-duplicated
    // across references, so the same path can appear several times.
    for (auto& [cat, value] : e.scope_allow) table.global_scopes[facility_key(cat)].allow.push_back(value);
    for (auto& [cat, value] : e.scope_deny) table.global_scopes[facility_key(cat)].deny.push_back(value);
    // Extra values go to the facility of the reference itself: "fs:scope" adds to "fs".
    for (auto& value : ref.extra_allow) table.global_scopes[facility_key(catalogue)].allow.push_back(value);
  }
  // The application's own commands stay unenforced but limited to the capability's windows; see
  // decide_call.
  table.app_permissions_declared = false;
  table.app_command_windows = grant.window_patterns;
  return table;
}

// Looks up the command key exactly. The returned pointers point into `table` and stay valid only
// while it is unchanged and alive.
std::vector<const CommandGrant*> matching_grants(const CommandGrantTable& table, const shell::CallContext& call) {
  std::vector<const CommandGrant*> out;
  auto it = table.granted.find(call.command);
  if (it == table.granted.end()) return out;
  for (auto& g : it->second)
    if (origin_matches(g.origin, call) && labels_match(g, call)) out.push_back(&g);
  return out;
}

// Secret commands are keyed by bare name, without the "plugin:" prefix, and marked as guarded so
// decide_call enforces them. Unlike resolve_grants, this does not check the window patterns.
void grant_secret_commands(CommandGrantTable& table, const Capability& capability) {
  CommandGrant grant;
  grant.origin.local = true;
  for (auto& w : capability.windows) grant.window_patterns.push_back({w});
  for (const char* name : kSecretCommands) {
    table.guarded_app_commands.insert(name);
    table.granted[name].push_back(grant);
  }
}

// A call is enforced when it names a facility command, when permissions are declared, when it is
// remote, or when the command is guarded.
std::optional<std::string> decide_call(const CommandGrantTable& table, const shell::CallContext& call) {
  bool enforced = call.command.rfind("plugin:", 0) == 0 || table.app_permissions_declared || !call.local ||
                  table.guarded_app_commands.count(call.command);
  if (!enforced) {
    // Without declared permissions the application's commands still answer
    // only the windows the capability is for, not any window a page made.
    if (table.app_command_windows.empty()) return std::nullopt;
    for (auto& p : table.app_command_windows)
      if (p.matches(call.window_label)) return std::nullopt;
    return "Command " + call.command + " not allowed by ACL";
  }
  // A denial entry rejects the call even if a grant matches. For example, a local
  // "plugin:window|close" from "main" passes, while the same call from window "popup" has no
  // matching grant and is rejected.
  if (table.denied.count(call.command) || matching_grants(table, call).empty()) return "Command " + call.command + " not allowed by ACL";
  return std::nullopt;
}

// Any exception from an unknown identifier or a bad pattern propagates out before the manifest is
// touched.
void install_permissions(shell::AppManifest& manifest) {
  auto p = std::make_shared<Permissions>();
  p->catalogues = permission_catalogues();
  Capability capability = window_capability();
  p->grants = resolve_grants(p->catalogues, capability);
  grant_secret_commands(p->grants, capability);
  std::shared_ptr<const Permissions> data = p;
  manifest.permissions = data;
  // Both closures capture the same shared const data, so the table outlives this function and
  // cannot be changed through the manifest.
  manifest.call_gate = [data](const shell::CallContext& call) { return decide_call(data->grants, call); };
  // Returns a copy of the facility's pooled scope. An unknown facility gets a default AccessScope.
  manifest.scope_of = [data](const std::string& facility) {
    auto it = data->grants.global_scopes.find(facility);
    return it == data->grants.global_scopes.end() ? shell::AccessScope{} : it->second;
  };
}

}  // namespace velkamo::manifest
