#pragma once
// The window `setting` that hosts the settings page.
#include "app/conf/settings.hpp"
#include "shell/shell.hpp"

namespace velkamo::utils {

// The colour the settings page is drawn on.
inline constexpr const char* kSettingsBackground = "#fff8e8";

// Builds the window `setting` (main thread); callers have checked that none
// exists. A failure is logged, never returned.
void create_setting_window(shell::App& app);

// Focuses the window `setting`, or builds it when there is none. Callable
// from any thread: on the main thread it acts at once, elsewhere it hands the
// work to the main thread and returns without waiting.
void open_settings_window(shell::App& app);

// The theme the settings ask for: Dark for exactly "dark", else Light.
shell::Theme window_theme(const conf::NativeSettings& settings);

// What `setting` is built with, for these settings.
shell::WindowConfig setting_window_config(const conf::NativeSettings& settings);

}  // namespace velkamo::utils
