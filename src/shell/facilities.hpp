#pragma once
// Facilities that belong to the shell itself.
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "shell/shell.hpp"

namespace velkamo::shell {

// The shell's own facilities, in the order they are registered: "event",
// "window", "path", "app", "resources", then "webview", "menu", "tray" and
// "image", whose commands nothing here uses and which answer that they are
// not available.
std::vector<std::unique_ptr<Facility>> make_core_facilities();

// "event": listen, unlisten, emit, emit_to.
std::unique_ptr<Facility> make_event_facility();

// "log": the page side of the log; `init` attaches the file, standard
// output and the "log://log" event.
std::unique_ptr<Facility> make_log_facility(std::filesystem::path file);

// "autostart": an XDG autostart entry that starts this executable with `args`.
std::unique_ptr<Facility> make_autostart_facility(std::vector<std::string> args);

// "store": key-value stores held by number, inside the "fs" scope of the manifest.
std::unique_ptr<Facility> make_store_facility();

// "fs": file access inside the "fs" scope of the manifest.
std::unique_ptr<Facility> make_fs_facility();

// "updater": check, download_and_install (progress as "updater://progress").
std::unique_ptr<Facility> make_updater_facility();

// "resources": close of the numbered handles (open files, stores).
std::unique_ptr<Facility> make_resources_facility();

// Limits of the window setters for a screen whose monitors span `screen`.
inline constexpr int kFallbackScreenExtent = 8192;
struct WindowBounds {
  int max_width = 0, max_height = 0;
  int min_x = 0, max_x = 0, min_y = 0, max_y = 0;
};
WindowBounds window_bounds_for(const Rect& screen);
// Throws std::runtime_error for a size below one pixel (or not a number);
// larger sizes are cut to the bounds.
std::pair<int, int> bounded_size(double width, double height, const WindowBounds& bounds, const std::string& command);
std::pair<int, int> bounded_position(double x, double y, const WindowBounds& bounds);

// A facility whose every command answers that it is not available.
std::unique_ptr<Facility> make_unavailable_facility(std::string key);

// The XDG autostart entry for `exe` with `args` (the file's whole text).
std::string autostart_entry(const std::string& name, const std::string& exe, const std::vector<std::string>& args);

}  // namespace velkamo::shell
