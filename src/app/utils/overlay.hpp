#pragma once
// The window `main` as the desktop overlay: no frame, on top, out of the
// taskbar, covering one monitor and letting every click through.
#include <functional>
#include <optional>
#include <string>

#include "shell/shell.hpp"

namespace velkamo::utils {

// Applies the overlay configuration to `main` (main thread). Every step's
// failure is dropped except that of click-through, whose error text is
// returned.
std::optional<std::string> configure_overlay_window(shell::App& app, shell::Window& main);

// Makes sure `main` exists and is configured as the overlay, and focuses it
// when it already existed. Callable from any thread; the work runs on the
// main thread and `done` (when given) receives the failure text, or nothing
// on success, from there.
void reopen_main_window(shell::App& app, std::function<void(std::optional<std::string>)> done = {});

}  // namespace velkamo::utils
