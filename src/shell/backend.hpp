#pragma once
// What the shell needs of a windowing toolkit. The GTK/WebKitGTK backend
// lives in gtk/; another toolkit can sit beside it.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/shell.hpp"
#include "shell/tray.hpp"

namespace velkamo::shell {

struct AssetRequest {
  std::string path;  // decoded file path
  std::optional<std::string> range;  // the Range header, when sent
};

struct AssetReply {
  int status = 200;
  std::string mime;
  std::string body;
  std::map<std::string, std::string> headers;
};

class Backend {
 public:
  virtual ~Backend() = default;
  // Runs on the main thread before any window exists. Throws on failure.
  virtual void init(App& app) = 0;
  virtual std::unique_ptr<Window> create_window(App& app, const WindowConfig& config) = 0;
  virtual bool post(std::function<void()> task) = 0;
  virtual void run_loop() = 0;
  virtual void quit_loop() = 0;
  virtual bool loop_running() const = 0;
  virtual std::vector<MonitorInfo> monitors() const = 0;
  // The toolkit's theme for the whole process (main thread).
  virtual void set_theme(Theme theme) = 0;
  // Throws std::runtime_error when the icon cannot be made.
  virtual std::unique_ptr<TrayIcon> create_tray_icon(App& app, TrayIconConfig config) = 0;
  // Serves local files for the asset scheme.
  virtual void set_asset_handler(std::function<AssetReply(const AssetRequest&)> handler) = 0;
  // Opens the test automation socket when the environment asks for one.
  virtual void start_automation(App& app) = 0;
};

}  // namespace velkamo::shell
