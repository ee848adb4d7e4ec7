// Where the pointer is, what is in front, and which monitor the overlay covers.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <limits>

#include "app/cmd/commands.hpp"
#include "app/system_metrics/system_metrics.hpp"
#include "shell/log.hpp"

namespace velkamo::cmd {
namespace {

// Gives 0 when no window has that label; the desktop calls then get 0 in place of a native handle.
unsigned long handle_of(shell::App& app, const std::string& label) {
  shell::Window* w = app.get_window(label);
  return w ? w->native_handle() : 0;
}

// Turns an origin and size into edge coordinates. Example: x 1920, width 1920 gives left 1920 and
// right 3840.
platform::Bounds bounds_of(const shell::Rect& r) { return {r.x, r.y, r.x + r.width, r.y + r.height}; }

// Widens to long long before subtracting so large coordinates cannot overflow int. Windows that
// merely touch give 0. Example: a window spanning 0 to 100 and a monitor spanning 50 to 200
// overlap by 50 horizontally.
long long overlap_area(const platform::Bounds& a, const platform::Bounds& b) {
  long long w = static_cast<long long>(std::min(a.right, b.right)) - std::max(a.left, b.left);
  long long h = static_cast<long long>(std::min(a.bottom, b.bottom)) - std::max(a.top, b.top);
  return (w > 0 && h > 0) ? w * h : 0;
}

// The gap on each axis is zero where the two spans overlap. Example: a window whose left is 4000
// and a monitor whose right is 3840 are 160 apart, giving dx of 160.
long long gap_squared(const platform::Bounds& a, const platform::Bounds& b) {
  long long dx = std::max({0LL, static_cast<long long>(b.left) - a.right, static_cast<long long>(a.left) - b.right});
  long long dy = std::max({0LL, static_cast<long long>(b.top) - a.bottom, static_cast<long long>(a.top) - b.bottom});
  return dx * dx + dy * dy;
}

// The window in front that the covering test looks at, with its verdict
// (nothing when no monitor is known).
struct Front {
  // Always has an outer rectangle, because countable_foreground drops any window without one.
  platform::ForegroundWindow window;
  std::optional<bool> covering;
};

// The process id keeps this program's own windows, such as its overlay, out of the test.
std::optional<Front> foreground_covers_monitor(shell::App& app) {
  auto fw = countable_foreground(platform::desktop().foreground_window(), static_cast<std::uint32_t>(::getpid()));
  if (!fw) return std::nullopt;
  std::vector<platform::Bounds> monitors;
  for (const auto& m : app.monitors()) monitors.push_back(bounds_of(m.geometry));
  Front front{*fw, std::nullopt};
  // Monitors that cannot be matched leave covering empty, so callers can tell "no monitor known"
  // apart from "not covering".
  if (auto mon = nearest_monitor(*fw->outer, monitors)) front.covering = covers(*fw->outer, *mon);
  return front;
}

}  // namespace

std::optional<platform::ForegroundWindow> countable_foreground(const std::optional<platform::ForegroundWindow>& fw,
                                                               std::uint32_t self_pid) {
  // Returns a copy of the window only when every one of these checks passes.
  if (!fw || fw->pid == self_pid || fw->desktop_or_dock || !fw->outer) return std::nullopt;
  return fw;
}

std::optional<platform::Bounds> nearest_monitor(const platform::Bounds& window,
                                                const std::vector<platform::Bounds>& monitors) {
  const platform::Bounds* best = nullptr;
  long long best_area = 0;
  for (const auto& m : monitors) {
    long long a = overlap_area(window, m);
    // A strict comparison lets the earliest monitor win a tie, and a zero overlap never selects
    // one.
    if (a > best_area) best_area = a, best = &m;
  }
  if (best) return *best;
  long long best_gap = std::numeric_limits<long long>::max();
  // This pass runs only when no monitor overlaps at all; it takes the smallest squared gap, again
  // keeping the earliest on a tie.
  for (const auto& m : monitors) {
    long long g = gap_squared(window, m);
    if (g < best_gap) best_gap = g, best = &m;
  }
  if (best) return *best;
  // Reached only for an empty monitor list.
  return std::nullopt;
}

bool covers(const platform::Bounds& w, const platform::Bounds& m) {
  // Edges compare inclusively, so a window exactly the monitor's size covers it.
  return w.left <= m.left && w.top <= m.top && w.right >= m.right && w.bottom >= m.bottom;
}

Json get_mouse_position(shell::App& app, const std::string& window_label) {
  auto p = platform::desktop().cursor_position(handle_of(app, window_label));
  if (!p) {
    log::error(kTarget, "Error getting mouse position");
    std::puts("Error getting mouse position");
    // A failure answers with a null value rather than a rejection.
    return nullptr;
  }
  return Json{{"clientX", p->x}, {"clientY", p->y}};
}

std::optional<std::string> set_click_through(shell::App& app, bool ignore) {
  shell::Window* main = app.get_window("main");
  // Without a main window nothing changes and the call resolves as a success.
  if (!main) return std::nullopt;
  return main->set_ignore_cursor_events(ignore);
}

std::optional<std::string> list_monitors(shell::App& app, Json& out) {
  if (!app.get_window("main")) return std::string("main window not found");
  // out is written only on success; a rejection leaves it as it was.
  out = system_metrics::monitors_json(app.monitors());
  return std::nullopt;
}

std::optional<std::string> move_overlay_to_monitor(shell::App& app, std::uint64_t index) {
  shell::Window* main = app.get_window("main");
  if (!main) return std::string("main window not found");
  auto monitors = app.monitors();
  // The index counts into app.monitors() in the order it returns them.
  if (index >= monitors.size()) return fmt::format("monitor {} out of range", index);
  const auto& g = monitors[index].geometry;
  main->set_position(g.x, g.y);
  main->set_size(g.width, g.height);
  return std::nullopt;
}

bool is_foreground_fullscreen(shell::App& app) {
  auto front = foreground_covers_monitor(app);
  // False both when no countable window exists and when no monitor could be matched.
  return front && front->covering.value_or(false);
}

Json get_foreground_window_info(shell::App& app, const std::string& window_label) {
  auto front = foreground_covers_monitor(app);
  // Answers null when the front window covers its monitor, but still answers when no monitor is
  // known. Example: a left edge of 500 with a client origin x of 100 is reported as 400.
  if (!front || front->covering.value_or(false)) return nullptr;
  // Relative to the caller's client area; the screen's origin when unknown.
  auto origin = platform::desktop().client_origin(handle_of(app, window_label)).value_or(platform::Point{});
  const auto& b = *front->window.outer;
  return Json{{"left", b.left - origin.x},
              {"top", b.top - origin.y},
              {"right", b.right - origin.x},
              {"bottom", b.bottom - origin.y},
              {"maximized", front->window.maximized}};
}

}  // namespace velkamo::cmd
