#pragma once
// What the updater decides without the network: versions, addresses, the
// update document, where the running program is installed, and the swap.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "shell/json.hpp"

namespace velkamo::shell::update {

// Semantic versions (major.minor.patch, optional "-pre" and "+build"):
// negative, zero or positive like strcmp; nothing when either is not one.
std::optional<int> compare_versions(const std::string& a, const std::string& b);

// Nothing when the updater may fetch `url`: https anywhere, plain http only
// from a loopback address. Else why not.
std::optional<std::string> refuse_url(const std::string& url);

// The document at the update endpoint.
struct Release {
  std::string version;
  std::string notes;
  std::string date;
  std::string url;
  long long size = 0;
  std::string signature;  // the minisign signature file's text
};
// Largest archive the updater downloads, whatever the document says.
inline constexpr long long kMaxArchiveBytes = 256ll << 20;
// Throws std::runtime_error with a message for the settings page.
Release parse_release(const Json& doc);

// A user-writable installation made from the release archive:
// <root>/bin/velkamo, <root>/share/..., and the marker below.
inline constexpr const char* kInstallMarker = "share/velkamo/installation";
struct Installation {
  std::filesystem::path root;
};
// Throws std::runtime_error saying why the program at `exe` cannot replace
// itself. `writable` answers whether this user may change a folder.
Installation find_installation(const std::filesystem::path& exe,
                               const std::function<bool(const std::filesystem::path&)>& writable);
bool user_can_write(const std::filesystem::path& dir);

// Where the previous installation waits until the new one has started.
std::filesystem::path previous_path(const Installation& inst);
// Unpacks the archive beside the installation, checks the result, then
// exchanges the two folders in one step. Throws std::runtime_error; the
// installation is unchanged then.
void install_archive(const Installation& inst, const std::filesystem::path& archive);
// Called by a program that has started from `inst`: the previous one goes.
void remove_previous(const Installation& inst);

}  // namespace velkamo::shell::update
