#pragma once
// The overlay, settings-window and tray operations the commands call. They
// live with the window and tray code; while that code is not part of the
// build, the commands that need it are left to the shell ("not found"), and
// these placeholders only keep the dispatcher compiling.
#include <functional>
#include <optional>
#include <string>

#include "shell/shell.hpp"

#if __has_include("app/utils/overlay.hpp")
#include "app/utils/overlay.hpp"
inline constexpr bool kHaveOverlayCode = true;
#else
inline constexpr bool kHaveOverlayCode = false;
namespace velkamo::utils {
inline void reopen_main_window(shell::App&, std::function<void(std::optional<std::string>)> done = {}) {
  if (done) done(std::string("the overlay window code is not part of this build"));
}
}  // namespace velkamo::utils
#endif

#if __has_include("app/utils/settings_window.hpp")
#include "app/utils/settings_window.hpp"
inline constexpr bool kHaveSettingsWindowCode = true;
#else
inline constexpr bool kHaveSettingsWindowCode = false;
namespace velkamo::utils {
inline void open_settings_window(shell::App&) {}
}  // namespace velkamo::utils
#endif

#if __has_include("app/tray/tray.hpp")
#include "app/tray/tray.hpp"
inline constexpr bool kHaveTrayCode = true;
#else
inline constexpr bool kHaveTrayCode = false;
namespace velkamo::tray {
inline void set_tray_tooltip(shell::App&, const std::string&) {}
}  // namespace velkamo::tray
#endif
