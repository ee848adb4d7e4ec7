#include "app/utils/overlay.hpp"

#include <chrono>
#include <thread>

#include "shell/log.hpp"

namespace velkamo::utils {
namespace {

constexpr const char* kTarget = "velkamo::app::utils";

void restrip_on_main_thread(shell::App& app, const std::string& label) {
  if (auto* w = app.get_window(label)) strip_window_frames(app, *w);
}

// The overlay is rebuilt exactly as the application declares it.
shell::WindowConfig main_window_config(const shell::App& app) {
  for (const auto& w : app.manifest().windows)
    if (w.label == "main") return w;
  throw std::runtime_error("no window `main` is declared");
}

}  // namespace

void strip_window_frames(shell::App& app, shell::Window& window) {
  window.set_decorations(false);
  for (const auto& label : app.window_labels())
    if (auto* w = app.get_window(label); w && w != &window) w->set_decorations(false);
}

void restrip_after_delay(shell::App& app, std::string label) {
  std::thread([&app, label = std::move(label)] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // Fails only once the loop has ended; nothing is left to strip then.
    app.run_on_main_thread([&app, label] { restrip_on_main_thread(app, label); });
  }).detach();
}

std::optional<std::string> apply_overlay_steps(shell::Window& window, const std::function<void()>& strip,
                                               const std::function<std::optional<shell::MonitorInfo>()>& primary) {
  // Our windows carry no menu bar, so there is no menu to take off.
  window.set_fullscreen(false);
  window.set_decorations(false);
  window.set_shadow(false);
  window.set_resizable(false);
  window.set_always_on_top(true);
  window.set_skip_taskbar(true);
  if (strip) strip();

  // A window just shown has no monitor of its own until the window manager
  // has placed it.
  window.when_placed([&window, primary] {
    std::optional<shell::MonitorInfo> monitor = window.current_monitor();
    if (!monitor && primary) monitor = primary();
    if (monitor) {
      // The whole monitor, the panels' area included, in physical pixels.
      window.set_position(monitor->geometry.x, monitor->geometry.y);
      window.set_size(monitor->geometry.width, monitor->geometry.height);
    }
  });
  return window.set_ignore_cursor_events(true);
}

std::optional<std::string> configure_overlay_window(shell::App& app, shell::Window& main) {
  return apply_overlay_steps(
      main,
      [&app, &main] {
        strip_window_frames(app, main);
        restrip_after_delay(app, main.label());
      },
      [&app] { return app.primary_monitor(); });
}

void reopen_main_window(shell::App& app, std::function<void(std::optional<std::string>)> done) {
  auto work = [&app, done] {
    std::optional<std::string> result;
    shell::Window* main = app.get_window("main");
    if (!main) {
      try {
        main = &app.create_window(main_window_config(app));
      } catch (const std::exception& e) {
        result = e.what();
      }
      if (main) {
        result = configure_overlay_window(app, *main);
        if (!result) log::info(kTarget, "Reopened main window");
      }
    } else {
      result = configure_overlay_window(app, *main);
      if (!result) {
        main->set_focus();
        log::info(kTarget, "Main window already exists, brought to focus");
      }
    }
    if (done) done(result);
  };
  if (!app.run_on_main_thread(work) && done) done(std::string("the event loop has ended"));
}

}  // namespace velkamo::utils
