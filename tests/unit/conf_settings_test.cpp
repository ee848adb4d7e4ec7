#include <gtest/gtest.h>

#include "app/conf/settings.hpp"
#include "test_support.hpp"
#include "shell/json.hpp"

using namespace velkamo;
using velkamo::testing::spit;
using velkamo::testing::TempAppData;

namespace {

TEST(NativeSettingsRecord, FromTheDocument) {
  struct Case {
    const char* what;
    std::optional<std::string> file;
    std::string theme, language;
  };
  // The system language is Japanese in every case.
  const std::vector<Case> cases = {
      {"missing file", std::nullopt, "dark", "ja"},
      {"empty file", "", "dark", "ja"},
      {"not UTF-8", "{\"app\":{\"language\":\"zh\xff\"}}", "dark", "ja"},
      {"byte-order marks", "\xEF\xBB\xBF\xEF\xBB\xBF{\"app\":{\"theme\":\"light\",\"language\":\"zh-CN\"}}", "light",
       "zh-CN"},
      {"empty theme stays, AUTO is not auto", R"({"app":{"theme":"","language":"AUTO"}})", "", "AUTO"},
      {"wrong types fall back", R"({"app":{"theme":null,"language":5}})", "dark", "ja"},
      {"auto is detected", R"({"app":{"language":"auto","theme":"dark"}})", "dark", "ja"},
      {"empty language is detected", R"({"app":{"language":""}})", "dark", "ja"},
      {"app is an array", R"({"app":[]})", "dark", "ja"},
      {"document is an array", "[1]", "dark", "ja"},
      {"no app", R"({"other":{"theme":"light"}})", "dark", "ja"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempAppData t;
    t.env.locale("ja_JP.UTF-8");
    if (c.file) spit(t.data() / "settings.json", *c.file);
    conf::NativeSettings s = conf::read_app_config();
    EXPECT_EQ(s.theme, c.theme);
    EXPECT_EQ(s.language, c.language);
  }
}

TEST(NativeSettingsRecord, ParseFailureIsReported) {
  std::string error;
  conf::NativeSettings s = conf::settings_from_text("{broken", &error);
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(s.theme, "dark");
  error.clear();
  conf::settings_from_text(R"({"app":{}})", &error);
  EXPECT_TRUE(error.empty());
}

TEST(DefaultDocuments, SettingsHoldTheTwentySevenKeys) {
  Json doc = Json::parse(conf::default_config_text("settings.json"));
  const std::vector<std::string> sorted = {
      "allowAutoStartUp", "allowPetInteraction", "allowReminders", "allowRoaming", "allowTelemetry",
      "anniversary",      "birthday",            "customReminderMins", "customReminderText", "followMouse",
      "followMouseGaze",  "homeX",               "hourlyChime",    "language",     "lockPosition",
      "monitorIndex",     "nickname",            "personality",    "petOpacity",   "petScale",
      "secondSpriteId",   "sfxVolume",           "speakLines",     "theme",        "voiceVolume",
      "weatherCity",      "windowPerch"};
  std::vector<std::string> keys;
  for (auto& [k, _] : doc.items()) keys.push_back(k);
  EXPECT_EQ(keys, sorted);
  // Integers stay integers in the written file.
  EXPECT_TRUE(doc["petOpacity"].is_number_integer());
  EXPECT_TRUE(doc["monitorIndex"].is_number_integer());
  EXPECT_TRUE(doc["customReminderMins"].is_number_integer());
  EXPECT_TRUE(doc["petScale"].is_number_float());
  EXPECT_EQ(Json::parse(conf::default_config_text("pets.json")), Json::array());
  EXPECT_TRUE(conf::default_config_text("auth.json").empty());
}

TEST(LanguageFamilies, FirstTwoBytesCaseSensitive) {
  EXPECT_TRUE(conf::is_chinese("zh"));
  EXPECT_TRUE(conf::is_chinese("zh-TW"));
  EXPECT_FALSE(conf::is_chinese("Zh"));
  EXPECT_FALSE(conf::is_chinese("z"));
  EXPECT_FALSE(conf::is_chinese(""));
  EXPECT_TRUE(conf::is_japanese("ja-JP"));
  EXPECT_FALSE(conf::is_japanese("JA"));
}

}  // namespace
