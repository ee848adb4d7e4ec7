/*
 * Tests the permission catalogues, how a permission identifier expands, and the grant table built
 * from the window capability. catalogues() and grants() each build their result once and share it;
 * tests that change a catalogue or table work on a copy. expand turns "catalogue:identifier" into
 * tagged allowed and denied commands and scope values. resolve_grants gathers these per invoked
 * command name, and decide_call checks a call's command, window, web view and origin against that
 * table, returning a refusal text or nothing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "manifest/app_manifest.hpp"
#include "manifest/permissions.hpp"

using namespace velkamo;
using namespace velkamo::manifest;

namespace {

// Built on first use and kept for the whole run.
const PermissionCatalogues& catalogues() {
  static const PermissionCatalogues c = permission_catalogues();
  return c;
}

// Calls catalogues(), so the catalogues are built before the grants.
const CommandGrantTable& grants() {
  static const CommandGrantTable t = resolve_grants(catalogues(), window_capability());
  return t;
}

// Flattens an expansion's (catalogue, command) pairs into command names, flagging any pair tagged
// with another catalogue.
std::set<std::string> commands_of(const Expansion& e, const std::string& catalogue) {
  std::set<std::string> out;
  for (auto& [cat, cmd] : e.commands_allow) {
    EXPECT_EQ(cat, catalogue) << cmd;
    out.insert(cmd);
  }
  return out;
}

// Takes the path field of each tagged scope value, keeping their order.
std::vector<std::string> scope_paths(const std::vector<TaggedScope>& values) {
  std::vector<std::string> out;
  for (auto& [cat, v] : values) out.push_back(v["path"].get<std::string>());
  return out;
}

// Same as scope_paths for scope values without a catalogue tag.
std::vector<std::string> paths_of(const std::vector<Json>& values) {
  std::vector<std::string> out;
  for (auto& v : values) out.push_back(v["path"].get<std::string>());
  return out;
}

}  // namespace

// Pins, for each catalogue, its counts of commands, rules, sets and default members; the totals at
// the end are the column sums, e.g. rules 6 + 0 + 30 + … + 8 = 510.
TEST(PermissionCatalogues, CountsPerCatalogue) {
  struct Row {
    const char* name;
    std::size_t commands, rules, sets, defaults;
  };
  const Row table[] = {
      {"autostart", 3, 6, 0, 3},   {"core", 0, 0, 0, 9},        {"core:app", 15, 30, 0, 8},
      {"core:event", 4, 8, 0, 4},  {"core:image", 5, 10, 0, 5}, {"core:menu", 22, 44, 0, 22},
      {"core:path", 8, 16, 0, 8},  {"core:resources", 1, 2, 0, 1}, {"core:tray", 12, 24, 0, 12},
      {"core:webview", 18, 36, 0, 4}, {"core:window", 78, 156, 0, 28}, {"fs", 27, 140, 151, 3},
      {"log", 1, 2, 0, 1},         {"store", 14, 28, 0, 14},    {"updater", 4, 8, 0, 4},
  };
  const auto& all = catalogues();
  ASSERT_EQ(all.size(), 15u);
  std::size_t rules = 0, sets = 0, defaults = 0, commands = 0;
  for (const Row& row : table) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(all.count(row.name));
    const PermissionCatalogue& c = all.at(row.name);
    // The commands are those that have a deny rule.
    std::size_t n = 0;
    // rfind from position 0 is a prefix test; the bool adds 0 or 1, so n counts deny- rules that
    // name a command.
    for (auto& [id, rule] : c.rules) n += id.rfind("deny-", 0) == 0 && !rule.commands_deny.empty();
    EXPECT_EQ(n, row.commands);
    // Most catalogues have exactly one allow and one deny rule per command, twice the command
    // count; fs has 140 rules for 27 commands.
    EXPECT_EQ(c.rules.size(), row.rules);
    EXPECT_EQ(c.sets.size(), row.sets);
    ASSERT_TRUE(c.default_set);
    EXPECT_EQ(c.default_set->identifier, "default");
    EXPECT_EQ(c.default_set->description, "");
    EXPECT_EQ(c.default_set->members.size(), row.defaults);
    // The default set is kept in default_set, never in the rules or sets maps.
    EXPECT_FALSE(c.scope_schema);
    EXPECT_FALSE(c.rules.count("default"));
    EXPECT_FALSE(c.sets.count("default"));
    for (auto& [id, rule] : c.rules) {
      EXPECT_EQ(id, rule.identifier);
      EXPECT_FALSE(rule.description);
      EXPECT_FALSE(rule.scope_deny);
      EXPECT_FALSE(rule.platforms);
      EXPECT_FALSE(rule.version);
      // A rule that grants scope grants no commands.
      if (rule.scope_allow) {
        EXPECT_TRUE(rule.commands_allow.empty()) << id;
      }
    }
    for (auto& [id, set] : c.sets) EXPECT_EQ(id, set.identifier);
    rules += c.rules.size();
    sets += c.sets.size();
    defaults += c.default_set->members.size();
    commands += n;
  }
  EXPECT_EQ(rules, 510u);
  EXPECT_EQ(sets, 151u);
  EXPECT_EQ(defaults, 126u);
  EXPECT_EQ(commands, 212u);
}

// The deny rule names exactly one command, and its id is deny- plus the command with underscores
// turned to dashes. So read_text_file_lines gives deny-read-text-file-lines and is granted by
// allow-read-text-file-lines.
TEST(PermissionCatalogues, EveryCommandHasItsAllowAndDenyRule) {
  for (auto& [name, c] : catalogues()) {
    for (auto& [id, rule] : c.rules) {
      if (id.rfind("deny-", 0) != 0 || rule.commands_deny.empty()) continue;
      ASSERT_EQ(rule.commands_deny.size(), 1u) << name << " " << id;
      std::string command = rule.commands_deny[0];
      std::string dashed = command;
      std::replace(dashed.begin(), dashed.end(), '_', '-');
      EXPECT_EQ(id, "deny-" + dashed);
      ASSERT_TRUE(c.rules.count("allow-" + dashed)) << name << " " << command;
      const auto& allow = c.rules.at("allow-" + dashed);
      EXPECT_TRUE(allow.commands_deny.empty());
      std::vector<std::string> expected{command};
      // Two fs allow rules grant more than their own command: the line reader also grants its
      // _next command, and write_file also grants open and write.
      if (name == "fs" && command == "read_text_file_lines") expected.push_back("read_text_file_lines_next");
      if (name == "fs" && command == "write_file") expected = {"write_file", "open", "write"};
      EXPECT_EQ(allow.commands_allow, expected) << name << " " << command;
    }
  }
  // The rules of "core:app" include the one for the shell's own version.
  EXPECT_TRUE(catalogues().at("core:app").rules.count("allow-shell-version"));
}

TEST(PermissionCatalogues, DefaultSetsNameTheirCommandsInOrder) {
  const auto& all = catalogues();
  // Vector comparison, so member order counts; core's members are full identifiers of the other
  // catalogues' default sets, while the others name rules of their own catalogue.
  EXPECT_EQ(all.at("core").default_set->members,
            (std::vector<std::string>{"core:path:default", "core:event:default", "core:window:default",
                                      "core:webview:default", "core:app:default", "core:image:default",
                                      "core:resources:default", "core:menu:default", "core:tray:default"}));
  EXPECT_EQ(all.at("core:app").default_set->members,
            (std::vector<std::string>{"allow-version", "allow-name", "allow-shell-version", "allow-identifier",
                                      "allow-bundle-type", "allow-register-listener", "allow-remove-listener",
                                      "allow-supports-multiple-windows"}));
  EXPECT_EQ(all.at("core:webview").default_set->members,
            (std::vector<std::string>{"allow-get-all-webviews", "allow-webview-position", "allow-webview-size",
                                      "allow-internal-toggle-devtools"}));
  EXPECT_EQ(all.at("fs").default_set->members,
            (std::vector<std::string>{"create-app-specific-dirs", "read-app-specific-dirs-recursive",
                                      "deny-default"}));
  EXPECT_EQ(all.at("autostart").default_set->members,
            (std::vector<std::string>{"allow-enable", "allow-disable", "allow-is-enabled"}));
}

TEST(PermissionExpansion, Examples) {
  const auto& c = catalogues();
  {
    // An fs set expands to its rules' commands plus two scope values: the folder itself and
    // everything below it.
    Expansion e = expand(c, "fs:allow-appconfig-read-recursive");
    EXPECT_EQ(commands_of(e, "fs"),
              (std::set<std::string>{"read_dir", "read_file", "read", "open", "read_text_file", "read_text_file_lines",
                                     "read_text_file_lines_next", "seek", "stat", "lstat", "fstat", "exists", "watch",
                                     "unwatch"}));
    EXPECT_EQ(scope_paths(e.scope_allow), (std::vector<std::string>{"$APPCONFIG", "$APPCONFIG/**"}));
    EXPECT_TRUE(e.commands_deny.empty());
  }
  {
    Expansion e = expand(c, "core:default");
    // 92 is 8 + 4 + 5 + 22 + 8 + 1 + 12 + 4 + 28, the nine default member counts in the catalogue
    // table.
    EXPECT_EQ(e.commands_allow.size(), 92u);
    std::map<std::string, int> per;
    for (auto& [cat, cmd] : e.commands_allow) per[cat]++;
    EXPECT_EQ(per, (std::map<std::string, int>{{"core:app", 8},
                                               {"core:event", 4},
                                               {"core:image", 5},
                                               {"core:menu", 22},
                                               {"core:path", 8},
                                               {"core:resources", 1},
                                               {"core:tray", 12},
                                               {"core:webview", 4},
                                               {"core:window", 28}}));
    EXPECT_TRUE(e.scope_allow.empty());
  }
  // These two identifiers expand to nothing at all: no commands and no scope, allowed or denied.
  for (const char* nothing : {"fs:scope", "fs:deny-default"}) {
    Expansion e = expand(c, nothing);
    EXPECT_TRUE(e.commands_allow.empty() && e.commands_deny.empty() && e.scope_allow.empty() &&
                e.scope_deny.empty())
        << nothing;
  }
  {
    Expansion e = expand(c, "fs:allow-app-meta");
    EXPECT_EQ(commands_of(e, "fs"),
              (std::set<std::string>{"read_dir", "stat", "lstat", "fstat", "exists", "size"}));
    EXPECT_EQ(scope_paths(e.scope_allow),
              (std::vector<std::string>{"$APPCONFIG", "$APPDATA", "$APPLOCALDATA", "$APPCACHE", "$APPLOG"}));
  }
  {
    Expansion e = expand(c, "fs:allow-home-write");
    EXPECT_EQ(commands_of(e, "fs").size(), 10u);
    EXPECT_EQ(scope_paths(e.scope_allow), (std::vector<std::string>{"$HOME", "$HOME/*"}));
  }
  {
    // Ten values, two for each application folder.
    Expansion e = expand(c, "fs:allow-app-read-recursive");
    // Scope values keep their order; the tenth is the log folder's recursive pattern.
    EXPECT_EQ(e.scope_allow.size(), 10u);
    EXPECT_EQ(scope_paths(e.scope_allow)[9], "$APPLOG/**");
  }
  {
    Expansion e = expand(c, "core:window:deny-set-title");
    EXPECT_TRUE(e.commands_allow.empty());
    // A deny rule fills only commands_deny, tagged with its catalogue.
    EXPECT_EQ(e.commands_deny, (std::set<TaggedCommand>{{"core:window", "set_title"}}));
  }
}

TEST(PermissionExpansion, SetOrderDoesNotChangeTheResult) {
  // A copy, so reversing the members leaves the shared catalogues untouched.
  PermissionCatalogues c = catalogues();
  Expansion before = expand(c, "fs:allow-download-meta-recursive");
  auto& members = c.at("fs").sets.at("allow-download-meta-recursive").members;
  std::reverse(members.begin(), members.end());
  Expansion after = expand(c, "fs:allow-download-meta-recursive");
  // Equal after reversal: neither the command set nor the order of scope values follows the set's
  // member order.
  EXPECT_EQ(before.commands_allow, after.commands_allow);
  EXPECT_EQ(before.scope_allow, after.scope_allow);
}

TEST(PermissionExpansion, UnknownIdentifiersAreErrors) {
  // Each is rejected: an unknown rule or catalogue, a bare default with no catalogue, an empty
  // rule part, window without its core: prefix, and a differently cased rule, since matching is
  // exact.
  for (const char* bad : {"fs:allow-everything", "nope:default", "core:window:allow-teleport", "default",
                          "core:", "window:default", "fs:Allow-exists"}) {
    EXPECT_THROW(expand(catalogues(), bad), std::invalid_argument) << bad;
  }
  // A set that names a missing entry fails when it is expanded, not later.
  PermissionCatalogues c = catalogues();
  // The unknown member is caught when core:default is expanded.
  c.at("core").default_set->members.push_back("core:clipboard:default");
  EXPECT_THROW(expand(c, "core:default"), std::invalid_argument);
  Capability cap = window_capability();
  // An unknown permission in the capability makes resolve_grants throw as well.
  cap.permissions.push_back({"store:allow-everything", {}});
  EXPECT_THROW(resolve_grants(catalogues(), cap), std::invalid_argument);
  // A set that contains itself is refused instead of recursing for ever.
  c = catalogues();
  // deny-default made a member of itself; expansion throws rather than recursing.
  c.at("fs").sets.at("deny-default").members.push_back("deny-default");
  EXPECT_THROW(expand(c, "fs:deny-default"), std::invalid_argument);
}

// 133 command names, each with one, two or three grants: 43 × 1 + 77 × 2 + 13 × 3 = 236 grants in
// all.
TEST(CommandGrants, NamesAndGrantCounts) {
  const auto& t = grants();
  ASSERT_EQ(t.granted.size(), 133u);
  // First and last names in the table's iteration order.
  EXPECT_EQ(t.granted.begin()->first, "plugin:app|bundle_type");
  EXPECT_EQ(t.granted.rbegin()->first, "plugin:window|title");
  std::map<std::size_t, int> by_count;
  std::size_t total = 0;
  for (auto& [name, list] : t.granted) {
    by_count[list.size()]++;
    total += list.size();
    for (auto& g : list) {
      // Every grant carries the capability's terms: local origin, windows main and setting in that
      // order, no web-view pattern and no scope id.
      EXPECT_TRUE(g.origin.local);
      ASSERT_EQ(g.window_patterns.size(), 2u);
      EXPECT_EQ(g.window_patterns[0].text, "main");
      EXPECT_EQ(g.window_patterns[1].text, "setting");
      EXPECT_TRUE(g.webview_patterns.empty());
      EXPECT_FALSE(g.scope_id);
    }
  }
  EXPECT_EQ(by_count, (std::map<std::size_t, int>{{1, 43}, {2, 77}, {3, 13}}));
  EXPECT_EQ(total, 236u);
  EXPECT_TRUE(t.denied.empty());
  EXPECT_TRUE(t.command_scopes.empty());
  EXPECT_FALSE(t.app_permissions_declared);
  // The only global scope is fs, whose allow list holds two folders, each as itself and
  // recursively.
  ASSERT_EQ(t.global_scopes.size(), 1u);
  const auto& fs = t.global_scopes.at("fs");
  EXPECT_EQ(paths_of(fs.allow),
            (std::vector<std::string>{"$APPCONFIG", "$APPCONFIG/**", "$CONFIG/Velkamo", "$CONFIG/Velkamo/**"}));
  EXPECT_TRUE(fs.deny.empty());
}

TEST(CommandGrants, GrantsPerCommand) {
  // facility → commands with three grants and with one grant; every other
  // granted command of the facility has two.
  const std::map<std::string, std::pair<std::set<std::string>, std::set<std::string>>> three_and_one = {
      {"app", {{"version"}, {}}},
      {"event", {{"emit", "listen", "unlisten"}, {}}},
      {"fs", {{}, {"exists", "mkdir", "open", "read_file", "read_text_file", "remove", "write", "write_file"}}},
      {"image", {{}, {"from_bytes", "from_path", "new", "rgba", "size"}}},
      {"log", {{}, {"log"}}},
      {"store",
       {{},
        {"clear", "delete", "entries", "get", "get_store", "has", "keys", "length", "load", "reload", "reset", "save",
         "set", "values"}}},
      {"updater", {{}, {"check", "download", "download_and_install", "install"}}},
      {"webview", {{"webview_position", "webview_size"}, {}}},
      {"window",
       {{"available_monitors", "current_monitor", "inner_size", "outer_position", "primary_monitor", "scale_factor",
         "theme"},
        {"close", "create", "hide", "minimize", "set_always_on_top", "set_focus", "set_ignore_cursor_events",
         "set_position", "set_size", "show", "start_dragging"}}},
  };
  std::map<std::string, int> per_facility;
  for (auto& [name, list] : grants().granted) {
    auto bar = name.find('|');
    // Names look like plugin:<facility>|<command>; 7 is the length of "plugin:", so plugin:fs|open
    // gives facility fs and command open.
    std::string facility = name.substr(7, bar - 7), command = name.substr(bar + 1);
    per_facility[facility]++;
    std::size_t expected = 2;
    if (auto it = three_and_one.find(facility); it != three_and_one.end()) {
      if (it->second.first.count(command)) expected = 3;
      if (it->second.second.count(command)) expected = 1;
    }
    EXPECT_EQ(list.size(), expected) << name;
  }
  // The facility counts add up to the 133 names; window's 39 are 7 with three grants, 11 with one
  // and 21 with two.
  EXPECT_EQ(per_facility, (std::map<std::string, int>{{"app", 8},
                                                       {"autostart", 3},
                                                       {"event", 4},
                                                       {"fs", 8},
                                                       {"image", 5},
                                                       {"log", 1},
                                                       {"menu", 22},
                                                       {"path", 8},
                                                       {"resources", 1},
                                                       {"store", 14},
                                                       {"tray", 12},
                                                       {"updater", 4},
                                                       {"webview", 4},
                                                       {"window", 39}}));
}

TEST(CallDecision, Table) {
  struct Case {
    const char* command;
    const char* window;
    bool local;
    bool allowed;
  };
  // Window labels match exactly, so main-2 and an empty label are refused, and a non-local origin
  // is refused everything. Unknown plugin commands and an empty command after the bar are refused.
  // An unknown application command from main is let through to the handler.
  const Case cases[] = {
      {"plugin:store|get", "setting", true, true},
      {"plugin:store|get", "main", true, true},
      {"plugin:window|set_title", "main", true, false},
      {"plugin:fs|open", "main", true, true},
      {"plugin:fs|write", "main", true, true},
      {"plugin:fs|read", "main", true, false},
      {"plugin:fs|seek", "main", true, false},
      {"plugin:fs|read_text_file", "setting", true, true},
      {"plugin:fs|write_text_file", "main", true, false},
      {"plugin:store|get", "other", true, false},
      {"plugin:store|get", "main-2", true, false},
      {"plugin:store|get", "", true, false},
      // The application's own commands answer only the capability's windows.
      {"combine_config_path", "other", true, false},
      {"combine_config_path", "", true, false},
      {"combine_config_path", "setting", true, true},
      {"combine_config_path", "main", true, true},
      {"no_such_command", "main", true, true},  // the command handler answers "not found"
      {"no_such_command", "other", true, false},
      {"combine_config_path", "main", false, false},
      {"plugin:store|get", "main", false, false},
      {"plugin:window|theme", "main", true, true},
      {"plugin:window|show", "main", true, true},
      {"plugin:window|theme", "other", true, false},
      {"plugin:window|show", "other", true, false},
      {"plugin:nothing|here", "main", true, false},
      {"plugin:window|", "main", true, false},
  };
  for (const Case& c : cases) {
    // Fields: command, window label, web-view label (here the same as the window's), whether the
    // origin is local, and the page URL to match.
    shell::CallContext call{c.command, c.window, c.window, c.local, c.local ? "velkamo://localhost/" : "http://127.0.0.1/"};
    auto refused = decide_call(grants(), call);
    // An empty result means allowed; otherwise it holds the refusal text.
    if (c.allowed) {
      EXPECT_FALSE(refused) << c.command << " from " << c.window << ": " << refused.value_or("");
    } else {
      ASSERT_TRUE(refused) << c.command << " from " << c.window;
      // Every refusal uses the same text, naming the command.
      EXPECT_EQ(*refused, std::string("Command ") + c.command + " not allowed by ACL");
    }
  }
}

TEST(CallDecision, DeniedNamesAndDeclaredAppPermissions) {
  CommandGrantTable t = grants();
  shell::CallContext call{"plugin:store|get", "main", "main", true, "velkamo://localhost/"};
  // A denied entry refuses the command even though it is also granted.
  t.denied["plugin:store|get"] = t.granted["plugin:store|get"];
  EXPECT_EQ(decide_call(t, call), "Command plugin:store|get not allowed by ACL");
  // Once the app declares its own permissions, an application command needs a grant of its own.
  t.app_permissions_declared = true;
  call.command = "combine_config_path";
  EXPECT_EQ(decide_call(t, call), "Command combine_config_path not allowed by ACL");
  // A web-view pattern admits a call from another window's view of that label.
  CommandGrant g;
  // This grant has only a web-view pattern; setting* matches settings-view, so a call from the
  // window labelled other is let through.
  g.webview_patterns.push_back({"setting*"});
  t.granted["combine_config_path"] = {g};
  call.window_label = "other";
  call.webview_label = "settings-view";
  EXPECT_FALSE(decide_call(t, call));
}

TEST(CallDecision, InstalledInTheManifest) {
  // create_app_context puts the gate, the scope lookup and the permissions into the manifest.
  auto m = create_app_context(embedded_page_assets());
  ASSERT_TRUE(m.call_gate);
  ASSERT_TRUE(m.scope_of);
  ASSERT_TRUE(m.permissions);
  EXPECT_EQ(m.call_gate({"plugin:window|set_title", "main", "main", true, "velkamo://localhost/"}),
            "Command plugin:window|set_title not allowed by ACL");
  EXPECT_FALSE(m.call_gate({"plugin:store|get", "setting", "setting", true, "velkamo://localhost/setting"}));
  // scope_of gives the same fs scope as the grant table; a facility without one gives an empty
  // allow list.
  EXPECT_EQ(paths_of(m.scope_of("fs").allow),
            (std::vector<std::string>{"$APPCONFIG", "$APPCONFIG/**", "$CONFIG/Velkamo", "$CONFIG/Velkamo/**"}));
  EXPECT_TRUE(m.scope_of("store").allow.empty());
  // The asset scope is the same list as the fs allow paths.
  EXPECT_EQ(m.security.asset_scope,
            (std::vector<std::string>{"$APPCONFIG", "$APPCONFIG/**", "$CONFIG/Velkamo", "$CONFIG/Velkamo/**"}));
}
