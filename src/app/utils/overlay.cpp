#include "app/utils/overlay.hpp"

namespace velkamo::utils {

std::optional<std::string> configure_overlay_window(shell::App&, shell::Window& main) {
  return main.set_ignore_cursor_events(true);
}

void reopen_main_window(shell::App&, std::function<void(std::optional<std::string>)> done) {
  if (done) done(std::nullopt);
}

}  // namespace velkamo::utils
