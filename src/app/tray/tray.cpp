/*
 * Builds the tray icon and its localized menu from a fixed label table. create_tray reads the
 * stored language once, turns the table into menu entries and registers handle_tray_menu_event and
 * on_tray_icon_event as callbacks. set_tray_tooltip later reaches the same icon by its id, from
 * any thread.
 */
#include "app/tray/tray.hpp"

#include <array>

#include "app/conf/settings.hpp"
#include "app/utils/settings_window.hpp"

namespace velkamo::tray {
namespace {

// One menu row: its id and its label in each supported language.
struct ItemLabels {
  const char* id;
  const char* en;
  const char* zh;
  const char* ja;
};

// Display order; a null id is a separator.
constexpr std::array<ItemLabels, 12> kMenu{{
    {"show", "Show sprite", "显示精灵", "精霊を表示"},
    {"toggle_pause", "Pause / Resume", "暂停 / 继续", "一時停止 / 再開"},
    {"toggle_quiet", "Quiet mode", "安静模式", "サイレントモード"},
    {"hide15", "Hide for 15 min", "隐藏 15 分钟", "15分間隠す"},
    {nullptr, nullptr, nullptr, nullptr},
    {"recall", "Call to cursor", "召回到鼠标旁", "カーソルの側へ呼ぶ"},
    {"go_home", "Send home", "回家", "おうちへ帰す"},
    {"switch_sprite", "Switch sprite", "切换精灵", "精霊を切り替え"},
    {nullptr, nullptr, nullptr, nullptr},
    {"setting", "Settings", "设置", "設定"},
    {"restart", "Restart client", "重启客户端", "クライアントを再起動"},
    {"quit", "Quit client", "退出客户端", "クライアントを終了"},
}};

}  // namespace

std::vector<shell::MenuEntry> tray_menu_entries(std::string_view language) {
  // Chinese is tested before Japanese; any other language falls back to English.
  bool zh = conf::is_chinese(language), ja = conf::is_japanese(language);
  std::vector<shell::MenuEntry> out;
  for (const auto& item : kMenu) {
    if (!item.id) out.push_back(shell::MenuEntry::make_separator());
    else out.push_back(shell::MenuEntry::item(item.id, zh ? item.zh : ja ? item.ja : item.en));
  }
  return out;
}

std::optional<std::string> create_tray(shell::App& app) {
  shell::TrayIconConfig config;
  config.id = kTrayId;
  config.icon = app.manifest().default_window_icon;
  // The language is read only here, so a later change leaves this menu as it was built.
  config.menu = tray_menu_entries(conf::read_app_config().language);
  // Left clicks do not pop up the menu, which leaves double clicks to on_tray_icon_event.
  config.menu_on_left_click = false;
  config.on_menu_event = &handle_tray_menu_event;
  config.on_icon_event = &on_tray_icon_event;
  try {
    app.add_tray_icon(std::move(config));
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
  return std::nullopt;
}

void set_tray_tooltip(shell::App& app, const std::string& text) {
  // The text is captured by copy because apply may run later on the main thread, after the
  // caller's string is gone.
  auto apply = [&app, text] {
    if (auto* icon = app.tray_icon(kTrayId)) icon->set_tooltip(text);
  };
  if (shell::App::on_main_thread()) apply();
  else app.run_on_main_thread(apply);
}

void on_tray_icon_event(shell::App& app, const shell::TrayIconEvent& event) {
  using Kind = shell::TrayIconEvent::Kind;
  // StatusNotifier hosts have no double click; their activation stands for it.
  if (event.kind != Kind::DoubleClick && event.kind != Kind::Activate) return;
  // An existing window is left alone, neither shown nor focused.
  if (!app.get_window("setting")) utils::create_setting_window(app);
}

}  // namespace velkamo::tray
