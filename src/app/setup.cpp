#include "app/setup.hpp"

#include "app/conf/settings.hpp"
#include "app/tray/tray.hpp"
#include "app/utils/overlay.hpp"
#include "app/utils/settings_window.hpp"
#include "shell/log.hpp"

namespace velkamo::app {

std::optional<std::string> setup_app(shell::App& app) {
  // Our windows have no application menu to take away.
  conf::create_default_config(app, "settings.json");
  conf::create_default_config(app, "pets.json");
  // One theme from the start: the tray menu must not change its colours
  // when the settings window, which wears the theme, first opens.
  app.set_theme(utils::window_theme(conf::read_app_config()));
  if (auto err = tray::create_tray(app)) return err;

  if (auto* main = app.get_window("main")) {
    if (auto err = utils::configure_overlay_window(app, *main)) {
      // A full-screen window that takes the clicks would lock the user out
      // of the desktop: better no overlay than that.
      main->hide();
      log::error("velkamo::app::utils", "cannot let clicks through the overlay, hiding it: {}", *err);
    }
  }
  log::info("velkamo", "app started");
  return std::nullopt;
}

}  // namespace velkamo::app
