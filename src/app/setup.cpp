#include "app/setup.hpp"

#include "app/conf/settings.hpp"
#include "app/tray/tray.hpp"
#include "app/utils/overlay.hpp"
#include "shell/log.hpp"

namespace velkamo::app {

std::optional<std::string> setup_app(shell::App& app) {
  // Our windows have no application menu to take away.
  conf::create_default_config(app, "settings.json");
  conf::create_default_config(app, "pets.json");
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
