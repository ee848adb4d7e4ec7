/*
 * Tests how a config name resolves to a path in the data folder, with a copy from a legacy folder,
 * and how the system language is read from locale names and variables. resolve_data_path copies a
 * legacy entry only when the data copy is missing, and it never alters the legacy file. For
 * settings.json under a zh locale, the copy rewrites an exact "en" language to "auto". Copy
 * failures are printed to standard output, and the path is still returned. Each test works in its
 * own TempAppData with its own locale.
 */
#include <gtest/gtest.h>

#include "app/conf/data_path.hpp"
#include "test_support.hpp"

namespace fs = std::filesystem;
using namespace velkamo;
using velkamo::testing::slurp;
using velkamo::testing::spit;
using velkamo::testing::TempAppData;

namespace {

// Legacy settings whose language is exactly "en", the value the zh rewrite looks for.
const std::string kLegacyEn = R"({"app":{"theme":"dark","language":"en"}})";

struct MigrationCase {
  const char* what;
  std::string name;
  std::string locale;
  std::string legacy;                 // bytes in the legacy folder
  std::optional<std::string> target;  // bytes already in the data folder
  std::string expected;               // bytes in the data folder afterwards
};

// A rewritten file is pretty-printed with two-space indents and sorted keys. Every other case
// keeps the bytes exactly, including a file with a leading byte-order mark, which is not
// rewritten.
TEST(LegacyMigration, Table) {
  const std::vector<MigrationCase> cases = {
      {"zh resets en to auto in the store form", "settings.json", "zh_TW.UTF-8", kLegacyEn, std::nullopt,
       "{\n  \"app\": {\n    \"language\": \"auto\",\n    \"theme\": \"dark\"\n  }\n}"},
      {"ja copies byte for byte", "settings.json", "ja_JP.UTF-8", kLegacyEn, std::nullopt, kLegacyEn},
      {"en copies byte for byte", "settings.json", "en_US.UTF-8", kLegacyEn, std::nullopt, kLegacyEn},
      {"en-US is not en", "settings.json", "zh_CN.UTF-8", R"({"app":{"language":"en-US"}})", std::nullopt,
       R"({"app":{"language":"en-US"}})"},
      {"EN is not en", "settings.json", "zh_CN.UTF-8", R"({"app":{"language":"EN"}})", std::nullopt,
       R"({"app":{"language":"EN"}})"},
      {"a byte-order mark keeps the file as it is", "settings.json", "zh_CN.UTF-8", "\xEF\xBB\xBF" + kLegacyEn,
       std::nullopt, "\xEF\xBB\xBF" + kLegacyEn},
      {"the reset is for settings.json alone", "auth.json", "zh_CN.UTF-8", kLegacyEn, std::nullopt, kLegacyEn},
      {"an existing target is never touched", "settings.json", "zh_CN.UTF-8", kLegacyEn, std::string("mine"),
       "mine"},
      {"numbers keep their kind, text stays unescaped", "settings.json", "ZH-cn",
       R"({"app":{"petOpacity":1,"petScale":0.7,"nickname":"小明","language":"en","homeX":null},"other":[2]})",
       std::nullopt,
       "{\n  \"app\": {\n    \"homeX\": null,\n    \"language\": \"auto\",\n    \"nickname\": \"小明\",\n"
       "    \"petOpacity\": 1,\n    \"petScale\": 0.7\n  },\n  \"other\": [\n    2\n  ]\n}"},
      {"a nested name gets its folders", "cards/2024/a.json", "zh_CN.UTF-8", "[1]", std::nullopt, "[1]"},
  };
  // Each case gets a fresh app-data tree, so a copy made for one case cannot satisfy the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempAppData t;
    t.env.locale(c.locale);
    spit(t.legacy() / c.name, c.legacy);
    if (c.target) spit(t.data() / c.name, *c.target);
    std::string path = conf::resolve_data_path(c.name);
    // The returned path is the data-folder path in every case, whether or not a copy happened.
    EXPECT_EQ(path, (t.data() / c.name).string());
    EXPECT_EQ(slurp(t.data() / c.name), c.expected);
    EXPECT_EQ(slurp(t.legacy() / c.name), c.legacy) << "the legacy folder is only read";
  }
}

TEST(LegacyMigration, CopiesAgainWhenTheCopyGoesMissing) {
  TempAppData t;
  t.env.locale("en_US.UTF-8");
  spit(t.legacy() / "auth.json", "{\"t\":1}");
  // The copy is retried on any call that finds the target missing.
  conf::resolve_data_path("auth.json");
  fs::remove(t.data() / "auth.json");
  conf::resolve_data_path("auth.json");
  EXPECT_EQ(slurp(t.data() / "auth.json"), "{\"t\":1}");
}

TEST(LegacyMigration, NothingWithoutALegacyEntry) {
  TempAppData t;
  EXPECT_EQ(conf::resolve_data_path("settings.json"), (t.data() / "settings.json").string());
  // Without a legacy entry, nothing is written.
  EXPECT_FALSE(fs::exists(t.data())) << "the data folder is made only for a copy";
}

TEST(LegacyMigration, EmptyNameGivesTheFolderWithTrailingSeparator) {
  TempAppData t;
  fs::create_directories(t.legacy());
  // The legacy folder exists, yet an empty name copies nothing.
  EXPECT_EQ(conf::resolve_data_path(""), t.data().string() + "/");
  EXPECT_FALSE(fs::exists(t.data()));
}

TEST(LegacyMigration, AFolderCannotBeCopiedAndThatIsPrinted) {
  TempAppData t;
  fs::create_directories(t.legacy() / "cards");
  ::testing::internal::CaptureStdout();
  // A legacy folder entry is not copied; the path is returned anyway, and the printed line starts
  // with both paths and a colon.
  std::string path = conf::resolve_data_path("cards");
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(path, (t.data() / "cards").string());
  EXPECT_FALSE(fs::exists(t.data() / "cards"));
  std::string expected = "Error migrating legacy config " + (t.legacy() / "cards").string() + " to " +
                         (t.data() / "cards").string() + ": ";
  EXPECT_EQ(out.rfind(expected, 0), 0u)
      << out;
}

TEST(LegacyMigration, AFolderThatCannotBeMadeIsPrinted) {
  TempAppData t;
  spit(t.legacy() / "sub" / "a.json", "1");
  // A file where the folder "sub" should be makes folder creation fail, and the printed line names
  // that folder.
  spit(t.data() / "sub", "a file where the folder should be");
  ::testing::internal::CaptureStdout();
  conf::resolve_data_path("sub/a.json");
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.rfind("Error creating config dir " + (t.data() / "sub").string() + ": ", 0), 0u) << out;
}

TEST(LegacyMigration, ANameThatClimbsOutIsNotCopied) {
  TempAppData t;
  // Through a link, "in/.." leaves the legacy folder for somewhere else.
  spit(t.base / "elsewhere" / "secret.json", "s");
  fs::create_directories(t.base / "elsewhere" / "deep");
  fs::create_directories(t.legacy());
  fs::create_directory_symlink(t.base / "elsewhere" / "deep", t.legacy() / "in");
  ASSERT_TRUE(fs::exists(t.legacy() / "in" / ".." / "secret.json"));
  // The system would follow "in" to elsewhere/deep, then ".." to elsewhere, where secret.json
  // lies, and such a name must not be copied.
  conf::resolve_data_path("in/../secret.json");
  EXPECT_FALSE(fs::exists(t.data() / "secret.json"));
}

TEST(SystemLanguage, FromLocaleNames) {
  // The first two letters decide, without regard to case: zh or ja, and anything else, including
  // "z", "C" and "", gives en.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"zh_CN.UTF-8", "zh"}, {"ZH-cn", "zh"}, {"zh", "zh"},      {"ja_JP.UTF-8", "ja"}, {"JA", "ja"},
      {"en_US.UTF-8", "en"}, {"fr_FR", "en"}, {"C", "en"},        {"", "en"},            {"z", "en"},
  };
  for (auto& [locale, lang] : cases) EXPECT_EQ(conf::language_from_locale(locale), lang) << locale;
}

TEST(SystemLanguage, FirstSetVariableWins) {
  struct Case {
    std::optional<std::string> all, messages, lang;
    std::string expected;
  };
  // The order is LC_ALL, LC_MESSAGES, LANG, and the first non-empty one decides; a value that is
  // not valid UTF-8 gives en.
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, "ja_JP.UTF-8", "ja"},
      {std::nullopt, "zh_TW.UTF-8", "ja_JP.UTF-8", "zh"},
      {"en_GB.UTF-8", "zh_TW.UTF-8", "ja_JP.UTF-8", "en"},
      {"", "", "zh_CN", "zh"},  // empty counts as unset
      {std::nullopt, std::nullopt, std::nullopt, "en"},
      {std::nullopt, std::nullopt, "zh\xff", "en"},  // not UTF-8
  };
  for (const auto& c : cases) {
    // Each case gets its own ScopedEnv, and a nullopt entry leaves that variable unset.
    velkamo::testing::ScopedEnv env;
    env.set("LC_ALL", c.all);
    env.set("LC_MESSAGES", c.messages);
    env.set("LANG", c.lang);
    EXPECT_EQ(conf::detect_language(), c.expected) << c.all.value_or("-") << " " << c.messages.value_or("-") << " "
                                                   << c.lang.value_or("-");
  }
}

}  // namespace
