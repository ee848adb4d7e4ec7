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

// Keeps the frames off `window` and every other window of the program. On
// X11 a frame is the window manager's decoration, asked away through the
// window's hints; there is no parent or root window of ours to treat.
void strip_window_frames(shell::App& app, shell::Window& window);

// Waits 500 ms on a thread of its own, then strips the frames of the window
// labelled `label` again on the main thread.
void restrip_after_delay(shell::App& app, std::string label);

// The overlay steps on one window, in order. `strip` strips the frames and
// starts the delayed re-strip, after the window requests; `primary` is asked
// only when the window cannot tell its own monitor. The monitor is read, and
// the window placed on it, once the window is placed (which may be after
// this returns).
std::optional<std::string> apply_overlay_steps(shell::Window& window, const std::function<void()>& strip,
                                               const std::function<std::optional<shell::MonitorInfo>()>& primary);

}  // namespace velkamo::utils
