#pragma once
// Tray icons: an image in the desktop's notification area with a menu of
// items and separators, and callbacks for menu choices and mouse events.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/manifest.hpp"
#include "shell/shell.hpp"

namespace velkamo::shell {

struct MenuEntry {
  bool separator = false;
  std::string id;     // what the menu-event callback receives
  std::string label;  // plain text, no mnemonics

  static MenuEntry item(std::string id, std::string label) { return {false, std::move(id), std::move(label)}; }
  static MenuEntry make_separator() { return {true, {}, {}}; }
};

enum class MouseButton { Left, Right, Middle, Other };

struct TrayIconEvent {
  // Activate: the desktop's own primary action on the icon (a left click on
  // StatusNotifier hosts, which report no separate clicks or double clicks).
  enum class Kind { Click, DoubleClick, Activate };
  Kind kind = Kind::Click;
  MouseButton button = MouseButton::Left;
  bool down = true;  // Click only: press or release
};

struct TrayIconConfig {
  std::string id;
  std::optional<RgbaImage> icon;
  std::optional<std::string> tooltip;
  std::vector<MenuEntry> menu;
  // The menu opens when the button is released over the icon: the right
  // button always, the left one only when this is on.
  bool menu_on_left_click = true;
  // Both run on the main thread, one event at a time.
  std::function<void(App&, const std::string& item_id)> on_menu_event;
  std::function<void(App&, const TrayIconEvent&)> on_icon_event;
};

// Lives until the process ends. Main thread only.
class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  const std::string& id() const { return id_; }
  const std::vector<MenuEntry>& menu() const { return menu_; }
  const std::optional<std::string>& tooltip() const { return tooltip_; }

  void set_tooltip(std::optional<std::string> text) {
    tooltip_ = std::move(text);
    apply_tooltip();
  }
  // Docked in a tray host. Without a host the icon waits and docks as soon
  // as one appears.
  virtual bool embedded() const = 0;
  virtual bool menu_open() const = 0;
  // The icon's own native window (0 while not docked as a window).
  virtual unsigned long native_handle() const = 0;
  // How the desktop shows the icon now: "status-notifier", "xembed", or ""
  // while no host shows it.
  virtual std::string host_protocol() const = 0;

 protected:
  TrayIcon(std::string id, std::vector<MenuEntry> menu, std::optional<std::string> tooltip)
      : id_(std::move(id)), menu_(std::move(menu)), tooltip_(std::move(tooltip)) {}
  virtual void apply_tooltip() = 0;

 private:
  std::string id_;
  std::vector<MenuEntry> menu_;
  std::optional<std::string> tooltip_;
};

}  // namespace velkamo::shell
