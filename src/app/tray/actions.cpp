// What the items of the tray menu do.
#include "app/diag/diag.hpp"
#include "app/tray/tray.hpp"
#include "app/utils/overlay.hpp"
#include "app/utils/settings_window.hpp"
#include "shell/log.hpp"

namespace velkamo::tray {
namespace {

constexpr const char* kTarget = "velkamo::app::tray";

// The overlay page learns the command as the event "tray-command"; only the
// window `main` gets it. Without that window nobody listens and it succeeds.
std::optional<std::string> emit_tray_command_to_main(shell::App& app, const std::string& id) {
  try {
    app.emit_to("main", "tray-command", Json(id));
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
  return std::nullopt;
}

// Shows the overlay first, so a hidden sprite comes back before its page
// acts on the command.
void emit_tray_command(shell::App& app, const std::string& id) {
  if (auto* main = app.get_window("main")) main->show();
  if (auto err = emit_tray_command_to_main(app, id))
    log::error(kTarget, "failed to emit tray command {}: {}", id, *err);
}

}  // namespace

void handle_tray_menu_event(shell::App& app, const std::string& id) {
  if (id == "show") {
    if (auto* main = app.get_window("main")) {
      main->show();
      emit_tray_command_to_main(app, id);
    } else {
      // The rebuilt page starts afresh; it needs no command.
      app.spawn([&app] { utils::reopen_main_window(app); });
    }
  } else if (id == "toggle_pause" || id == "toggle_quiet" || id == "recall" || id == "go_home") {
    emit_tray_command(app, id);
  } else if (id == "hide15") {
    // The page does the hiding; showing the window first would flash it.
    if (auto err = emit_tray_command_to_main(app, id)) log::error(kTarget, "failed to emit hide15: {}", *err);
  } else if (id == "switch_sprite" || id == "setting") {
    utils::open_settings_window(app);
  } else if (id == "restart") {
    log::info(kTarget, "Restart Velkamo");
    diag::clear_session_marker();
    app.restart();
  } else if (id == "quit") {
    log::info(kTarget, "Quit Velkamo");
    app.exit(0);
  }
}

}  // namespace velkamo::tray
