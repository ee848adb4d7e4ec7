#pragma once
// The overlay, settings-window and tray operations the commands call. They
// live with the window and tray code; until that code is part of the build
// the commands fall back to answers that change nothing.
#include <functional>
#include <optional>
#include <string>

#include "shell/shell.hpp"

#if __has_include("app/utils/overlay.hpp")
#include "app/utils/overlay.hpp"
#else
namespace velkamo::utils {
inline void reopen_main_window(shell::App&, std::function<void(std::optional<std::string>)> done = {}) {
  if (done) done(std::string("the overlay window cannot be re-created in this build"));
}
}  // namespace velkamo::utils
#endif

#if __has_include("app/utils/settings_window.hpp")
#include "app/utils/settings_window.hpp"
#else
namespace velkamo::utils {
inline void open_settings_window(shell::App&) {}
}  // namespace velkamo::utils
#endif

#if __has_include("app/tray/tray.hpp")
#include "app/tray/tray.hpp"
#else
namespace velkamo::tray {
inline void set_tray_tooltip(shell::App&, const std::string&) {}
}  // namespace velkamo::tray
#endif
