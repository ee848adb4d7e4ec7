#include "app/utils/settings_window.hpp"

#include "shell/log.hpp"

namespace velkamo::utils {
namespace {
constexpr const char* kTarget = "velkamo::app::utils";
}  // namespace

shell::Theme window_theme(const conf::NativeSettings& settings) {
  return settings.theme == "dark" ? shell::Theme::Dark : shell::Theme::Light;
}

shell::WindowConfig setting_window_config(const conf::NativeSettings& settings) {
  shell::WindowConfig c;
  c.label = "setting";
  c.url = "/setting";
  c.title = conf::is_chinese(settings.language) ? "维卡莫设置" : "Velkamo Settings";
  c.width = 1000;
  c.height = 650;
  c.decorations = false;
  c.shadow = true;
  c.theme = window_theme(settings);
  // The settings page's paper colour (its style sheet's --vlk-cream), light
  // in both themes: the page is drawn light whatever the theme.
  c.background = std::string(kSettingsBackground);
  return c;
}

void create_setting_window(shell::App& app) {
  // Read afresh: a language changed since start-up titles the next window.
  shell::WindowConfig config = setting_window_config(conf::read_app_config());
  try {
    // The shell gives every window the program's icon.
    app.create_window(config);
  } catch (const std::exception& e) {
    log::error(kTarget, "Failed to create setting window (ignored, user can retry): {}", e.what());
    return;
  }
  log::info(kTarget, "open setting window");
}

void open_settings_window(shell::App& app) {
  auto open = [&app] {
    if (auto* w = app.get_window("setting")) w->set_focus();
    else create_setting_window(app);
  };
  if (shell::App::on_main_thread()) open();
  else app.run_on_main_thread(open);
}

}  // namespace velkamo::utils
