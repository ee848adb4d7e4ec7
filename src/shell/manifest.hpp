#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/json.hpp"

namespace velkamo::shell {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre, build;
  // Throws std::invalid_argument on text that is not a semantic version.
  static SemVer parse(std::string_view text);
  std::string to_string() const;
  friend bool operator<(const SemVer& a, const SemVer& b);
};

// How the shell creates a window by itself or on request.
enum class Theme { Light, Dark };

struct WindowConfig {
  std::string label;
  std::string url = "index.html";
  std::string title = "Velkamo";
  double width = 800, height = 600;
  std::optional<double> x, y;
  bool center = false;
  bool resizable = true;
  bool closable = true;
  bool fullscreen = false;
  bool focus = true;
  bool transparent = false;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool shadow = true;
  std::optional<Theme> theme;  // none: the desktop's
  // A CSS colour that the window and its web view show from the first frame
  // until the page draws (an opaque window; a transparent one stays clear).
  std::optional<std::string> background;
};

struct ScriptHash {
  enum class Kind { Script, Style } kind = Kind::Script;
  std::string source;  // "'sha256-…'"
};

// The pages embedded in the program. Each file is a brotli stream decoded on
// every look-up; nothing decoded is kept.
class PageAssets {
 public:
  struct Entry {
    std::string_view path;
    const unsigned char* data;
    std::size_t size;
  };
  PageAssets(std::vector<Entry> entries, std::vector<ScriptHash> global_hashes);

  std::optional<std::string> get(std::string_view key) const;
  const std::vector<Entry>& list() const { return entries_; }
  std::vector<ScriptHash> script_hashes(std::string_view page) const;
  const std::vector<ScriptHash>& global_script_hashes() const { return global_; }

 private:
  std::vector<Entry> entries_;  // sorted by path
  std::vector<ScriptHash> global_;
};

struct SecuritySettings {
  std::string content_security_policy;
  bool dangerous_disable_asset_csp_modification = false;
  std::vector<std::string> asset_scope;  // path patterns, as in AccessScope
};

struct PackageInfo {
  std::string name;
  SemVer version;
};

struct RgbaImage {
  std::vector<std::uint8_t> rgba;
  int width = 0, height = 0;
};

// Decides facility calls; filled by the permission layer. Answers the
// rejection text, or nothing when the call may go on.
struct CallContext {
  std::string command;
  std::string window_label;
  std::string webview_label;
  bool local = false;
  std::string url;
};
using CallGate = std::function<std::optional<std::string>(const CallContext&)>;

// What a facility may touch: values it admits and values it refuses. The file
// facilities read maps {"path": pattern}, the pattern starting with a
// base-directory variable ("$APPCONFIG", "$CONFIG").
struct AccessScope {
  std::vector<Json> allow;
  std::vector<Json> deny;
};
// The scope of a facility by its key; an empty scope admits nothing.
using ScopeQuery = std::function<AccessScope(const std::string& facility)>;

struct AppManifest {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowConfig> windows;
  SecuritySettings security;
  Json facility_settings = Json::object();
  PackageInfo package_info;
  std::optional<RgbaImage> default_window_icon;
  // Scripts placed in every page before its own, after the shell's.
  std::vector<std::string> init_scripts;
  // Permission data: the layer that owns it installs the gate used on every
  // facility call.
  std::shared_ptr<const void> permissions;
  CallGate call_gate;
  ScopeQuery scope_of;
  std::shared_ptr<const PageAssets> page_assets;
};

// Builds the text of the policy header for an HTML page: the stored policy
// with the page's script and style hashes added.
std::string csp_header_for(const SecuritySettings& security, const PageAssets& assets,
                           std::string_view page);

}  // namespace velkamo::shell
