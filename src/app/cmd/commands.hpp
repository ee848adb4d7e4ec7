#pragma once
// The program's commands and the pure rules behind them.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/cmd/dispatch.hpp"
#include "platform/platform.hpp"
#include "shell/json.hpp"
#include "shell/shell.hpp"

namespace velkamo::cmd {

inline constexpr const char* kTarget = "velkamo::app::cmd";

// ---- Desktop and window queries ------------------------------------------------

Json get_mouse_position(shell::App& app, const std::string& window_label);
std::optional<std::string> set_click_through(shell::App& app, bool ignore);
// The monitors of the window `main`, or the rejection text.
std::optional<std::string> list_monitors(shell::App& app, Json& out);
std::optional<std::string> move_overlay_to_monitor(shell::App& app, std::uint64_t index);
bool is_foreground_fullscreen(shell::App& app);
Json get_foreground_window_info(shell::App& app, const std::string& window_label);

// The window in front when it counts as one for the covering test: not this
// process's own, not the desktop or a panel, with a readable rectangle.
std::optional<platform::ForegroundWindow> countable_foreground(const std::optional<platform::ForegroundWindow>& fw,
                                                               std::uint32_t self_pid);
// The monitor with the largest overlap with `window`, else the closest one.
std::optional<platform::Bounds> nearest_monitor(const platform::Bounds& window,
                                                const std::vector<platform::Bounds>& monitors);
// Covers every pixel of the monitor's full rectangle (a larger window too).
bool covers(const platform::Bounds& window, const platform::Bounds& monitor);

// ---- Files and addresses ---------------------------------------------------------

// Only absolute http and https addresses go to the launcher.
bool is_web_address(std::string_view url);
// Launches the address (or logs why not); never fails.
void open_url(const std::string& url);
// An existing folder inside one of `roots` (symbolic links resolved).
bool folder_inside(const std::filesystem::path& folder, const std::vector<std::filesystem::path>& roots);
void open_folder(shell::App& app, const std::string& path);
std::string convert_path(std::string path);
// Refuses names that would leave the data folder; the text says why.
std::optional<std::string> check_config_name(std::string_view name);
std::string combine_config_path(const std::string& name);

// ---- Render mode, process and windows ------------------------------------------

bool get_software_render();
void set_software_render(bool enabled);
void restart_app(shell::App& app);
void quit_app(shell::App& app);
// The first `max_chars` characters of a UTF-8 text, never splitting one.
std::string cut_chars(std::string text, std::size_t max_chars);
inline constexpr std::size_t kFrontendErrorMaxChars = 2000;
void report_frontend_error(std::string message, std::optional<std::string> source);

// ---- Speech ------------------------------------------------------------------

inline constexpr std::size_t kSpeakMaxChars = 1000;
// The speech program's command line for "zh" or "ja" at a volume in percent
// (0 to 100) and a rate in percent of the normal speed; none for any other language.
std::optional<std::vector<std::string>> speech_command(std::string_view lang, std::uint64_t volume_percent,
                                                       std::uint64_t rate_percent);
// Starts reading the text aloud, cutting off the line before; the rejection text when it cannot.
std::optional<std::string> speak_line(const std::string& text, const std::string& lang, std::uint64_t volume_percent,
                                      std::uint64_t rate_percent);

}  // namespace velkamo::cmd
