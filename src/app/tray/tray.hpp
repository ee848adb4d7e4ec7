#pragma once
// The tray icon "main-tray", its menu and what the menu's items do.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/shell.hpp"
#include "shell/tray.hpp"

namespace velkamo::tray {

inline constexpr const char* kTrayId = "main-tray";

// The twelve menu entries in the language of `language` (the stored
// settings language: "zh…" Chinese, "ja…" Japanese, else English).
std::vector<shell::MenuEntry> tray_menu_entries(std::string_view language);

// Builds the tray icon with its menu in the user's language (main thread).
std::optional<std::string> create_tray(shell::App& app);

// Sets the tooltip of "main-tray"; nothing when the icon does not exist.
// Callable from any thread.
void set_tray_tooltip(shell::App& app, const std::string& text);

// Carries out the action of one menu item id; other ids are ignored.
void handle_tray_menu_event(shell::App& app, const std::string& id);

// Opens the settings window on a double click with any button, or when the
// desktop activates the icon, unless one exists.
void on_tray_icon_event(shell::App& app, const shell::TrayIconEvent& event);

}  // namespace velkamo::tray
