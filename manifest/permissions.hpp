#pragma once
// The permission catalogues the program is built with, their expansion into
// commands and scope values, the grants of the window capability, and the
// decision on every page call.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/json.hpp"
#include "shell/manifest.hpp"

namespace velkamo::manifest {

// Every scope value here is {"path": pattern}; the facility interprets it.
using ScopeValue = Json;

struct PermissionRule {
  std::string identifier;
  std::optional<std::string> description;
  std::vector<std::string> commands_allow;
  std::vector<std::string> commands_deny;
  std::optional<std::vector<ScopeValue>> scope_allow;
  std::optional<std::vector<ScopeValue>> scope_deny;
  std::optional<std::vector<std::string>> platforms;
  std::optional<std::uint32_t> version;
};

struct PermissionSetEntry {
  std::string identifier;
  std::string description;
  std::vector<std::string> members;  // bare (same catalogue) or qualified identifiers
};

struct PermissionCatalogue {
  std::optional<PermissionSetEntry> default_set;
  std::map<std::string, PermissionRule> rules;
  std::map<std::string, PermissionSetEntry> sets;
  std::optional<Json> scope_schema;
};

using PermissionCatalogues = std::map<std::string, PermissionCatalogue>;

// The name of the "core:app" command that reports the shell's own version.
inline constexpr const char* kShellVersionCommand = "shell_version";

// All fifteen catalogues, built from constants.
PermissionCatalogues permission_catalogues();

// A command or scope value together with the catalogue it came from.
using TaggedCommand = std::pair<std::string, std::string>;  // catalogue, command
using TaggedScope = std::pair<std::string, ScopeValue>;      // catalogue, value

struct Expansion {
  std::set<TaggedCommand> commands_allow;
  std::set<TaggedCommand> commands_deny;
  std::vector<TaggedScope> scope_allow;  // first occurrence order, no duplicates
  std::vector<TaggedScope> scope_deny;
};

// Expands a qualified identifier ("core:window:default", "fs:allow-home-read")
// down to rules. Throws std::invalid_argument when a catalogue or entry it
// reaches does not exist.
Expansion expand(const PermissionCatalogues& catalogues, std::string_view qualified);

// The facility key of a catalogue: its name without a leading "core:".
std::string facility_key(std::string_view catalogue);

// ---- Grants ----------------------------------------------------------------

// A glob over window or web-view labels (file-name wildcard syntax).
struct LabelPattern {
  std::string text;
  bool matches(std::string_view label) const;
};

struct GrantOrigin {
  bool local = true;
  std::string url_pattern;  // remote only
};

struct CommandGrant {
  GrantOrigin origin;
  std::vector<LabelPattern> window_patterns;
  std::vector<LabelPattern> webview_patterns;
  std::optional<std::uint64_t> scope_id;
};

struct CommandGrantTable {
  std::map<std::string, std::vector<CommandGrant>> granted;
  std::map<std::string, std::vector<CommandGrant>> denied;
  std::map<std::uint64_t, shell::AccessScope> command_scopes;
  std::map<std::string, shell::AccessScope> global_scopes;
  bool app_permissions_declared = false;
  // The windows the capability names: the application's own commands answer
  // only these (empty: any window of ours).
  std::vector<LabelPattern> app_command_windows;
  // Program commands that answer only calls their grants admit, whether or
  // not the program declares permissions for the rest.
  std::set<std::string> guarded_app_commands;
};

struct CapabilityReference {
  std::string identifier;                // qualified
  std::vector<ScopeValue> extra_allow;   // values added to the referenced entry
};

struct Capability {
  std::vector<std::string> windows;
  std::vector<CapabilityReference> permissions;
};

// The one capability of the program: what the windows "main" and "setting" hold.
Capability window_capability();

// Expands every reference of `capability` by itself and collects one grant
// per allowed command and reference. Throws std::invalid_argument on an
// unknown identifier or a label pattern that does not compile.
CommandGrantTable resolve_grants(const PermissionCatalogues& catalogues, const Capability& capability);

// The grants of a call that match its origin and labels (empty: none).
std::vector<const CommandGrant*> matching_grants(const CommandGrantTable& table, const shell::CallContext& call);

// The program commands that hand out or take credentials.
inline constexpr const char* kSecretCommands[] = {"protect_text", "reveal_protected_text", "forget_protected_text"};

// Guards the credential commands and grants them to the capability's windows
// (our own pages only).
void grant_secret_commands(CommandGrantTable& table, const Capability& capability);

// Nothing when the call may go on; otherwise the rejection text.
std::optional<std::string> decide_call(const CommandGrantTable& table, const shell::CallContext& call);

struct Permissions {
  PermissionCatalogues catalogues;
  CommandGrantTable grants;
};

// Builds both and installs them into the manifest with its call gate and scope query.
void install_permissions(shell::AppManifest& manifest);

}  // namespace velkamo::manifest
