/*
 * Tests the tray menu and the settings window configuration for different language and theme
 * strings. tray_menu_entries returns twelve entries, two of them separators, with labels in
 * English, Chinese or Japanese. setting_window_config builds the settings window's title, theme,
 * background and fixed shape from a theme and a language.
 */
#include <gtest/gtest.h>

#include "app/tray/tray.hpp"
#include "app/utils/settings_window.hpp"

using namespace velkamo;

namespace {

// Flattens the menu into one comparable string: "id=label|" for each item and "---|" for each
// separator.
std::string render(const std::vector<shell::MenuEntry>& menu) {
  std::string out;
  for (auto& e : menu) out += e.separator ? std::string("---|") : e.id + "=" + e.label + "|";
  return out;
}

TEST(TrayMenu, TwelveEntriesInEachLanguage) {
  const std::string en =
      "show=Show sprite|toggle_pause=Pause / Resume|toggle_quiet=Quiet mode|hide15=Hide for 15 min|---|"
      "recall=Call to cursor|go_home=Send home|switch_sprite=Switch sprite|---|"
      "setting=Settings|restart=Restart client|quit=Quit client|";
  const std::string zh =
      "show=显示精灵|toggle_pause=暂停 / 继续|toggle_quiet=安静模式|hide15=隐藏 15 分钟|---|"
      "recall=召回到鼠标旁|go_home=回家|switch_sprite=切换精灵|---|"
      "setting=设置|restart=重启客户端|quit=退出客户端|";
  const std::string ja =
      "show=精霊を表示|toggle_pause=一時停止 / 再開|toggle_quiet=サイレントモード|hide15=15分間隠す|---|"
      "recall=カーソルの側へ呼ぶ|go_home=おうちへ帰す|switch_sprite=精霊を切り替え|---|"
      "setting=設定|restart=クライアントを再起動|quit=クライアントを終了|";
  // Only lower-case "zh" or "ja", alone or followed by a region, picks a translation. "ZH",
  // "Zh-CN", "JA", "z" and the empty string all fall back to English.
  const std::vector<std::pair<std::string, const std::string*>> cases = {
      {"", &en},   {"z", &en},      {"en", &en},     {"en-US", &en}, {"ZH", &en}, {"Zh-CN", &en}, {"JA", &en},
      {"fr", &en}, {"zh", &zh},     {"zh-CN", &zh},  {"zh-TW", &zh}, {"ja", &ja}, {"ja-JP", &ja},
  };
  for (auto& [language, expected] : cases) {
    auto menu = tray::tray_menu_entries(language);
    EXPECT_EQ(menu.size(), 12u) << language;
    EXPECT_EQ(render(menu), *expected) << language;
  }
}

TEST(SettingWindow, TitleFromTheLanguageAndFixedShape) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"zh", "维卡莫设置"},           {"zh-CN", "维卡莫设置"},        {"ja", "Velkamo Settings"},
      {"en", "Velkamo Settings"},     {"Zh", "Velkamo Settings"},     {"z", "Velkamo Settings"},
  };
  for (auto& [language, title] : cases) {
    // Whatever the language, the label, route, 1000×650 size and lack of window decorations stay
    // the same.
    auto c = utils::setting_window_config({"dark", language});
    EXPECT_EQ(c.title, title) << language;
    EXPECT_EQ(c.label, "setting");
    EXPECT_EQ(c.url, "/setting");
    EXPECT_EQ(c.width, 1000);
    EXPECT_EQ(c.height, 650);
    EXPECT_FALSE(c.decorations);
  }
}

TEST(SettingWindow, DarkOnlyForExactlyDark) {
  const std::vector<std::pair<std::string, shell::Theme>> cases = {
      {"dark", shell::Theme::Dark}, {"light", shell::Theme::Light}, {"Dark", shell::Theme::Light},
      {"", shell::Theme::Light},    {"dark ", shell::Theme::Light},
  };
  for (auto& [theme, expected] : cases) EXPECT_EQ(utils::setting_window_config({theme, "en"}).theme, expected) << theme;
}

TEST(SettingWindow, ShowsThePagesPaperFromTheFirstFrameInEitherTheme) {
  // The page is drawn light whatever the theme; the window waits in its colour.
  for (const char* theme : {"dark", "light"}) {
    auto c = utils::setting_window_config({theme, "en"});
    ASSERT_TRUE(c.background.has_value()) << theme;
    // Both themes get the same opaque background colour, so the window never starts out
    // transparent.
    EXPECT_EQ(*c.background, "#fff8e8") << theme;
    EXPECT_FALSE(c.transparent);
  }
}

}  // namespace
