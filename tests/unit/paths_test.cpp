/*
 * Tests the two folder lookups and the argument readers used by the shell's facilities. Each
 * folder case sets HOME, APPDATA and the two XDG variables through ScopedEnv, where an empty
 * optional stands for an unset variable. Each case then checks config_base_dir and xdg_dir
 * together.
 */
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "shell/facility_args.hpp"
#include "shell/paths.hpp"
#include "test_support.hpp"

using namespace velkamo;
using velkamo::testing::ScopedEnv;

namespace {

// One environment and the two folders it must give. APPDATA wins when it is valid UTF-8, then an
// absolute XDG value. Otherwise the folder is HOME plus the default subfolder, and a missing or
// relative HOME counts as the root, giving /.config.
struct FolderCase {
  const char* what;
  std::optional<std::string> home;
  std::optional<std::string> appdata;
  std::optional<std::string> xdg_config;
  std::optional<std::string> xdg_data;
  std::string config_base;  // config_base_dir()
  std::string data_base;    // xdg_dir("XDG_DATA_HOME", ".local/share")
};

// The shell, the program and the pages all ask these two; a value one of them
// took and another refused would split the user's files across two folders.
TEST(Folders, EveryLookupAgreesOnWhichValuesCount) {
  const std::vector<FolderCase> cases = {
      {"nothing set but HOME", "/home/u", std::nullopt, std::nullopt, std::nullopt, "/home/u/.config",
       "/home/u/.local/share"},
      {"absolute XDG values win", "/home/u", std::nullopt, "/x/conf", "/x/data", "/x/conf", "/x/data"},
      {"relative XDG values are invalid", "/home/u", std::nullopt, "conf", "data", "/home/u/.config",
       "/home/u/.local/share"},
      {"empty XDG values are unset", "/home/u", std::nullopt, "", "", "/home/u/.config", "/home/u/.local/share"},
      {"APPDATA comes first", "/home/u", "/a", "/x/conf", std::nullopt, "/a", "/home/u/.local/share"},
      {"APPDATA that is not UTF-8 is ignored", "/home/u", "/a\xff", "/x/conf", std::nullopt, "/x/conf",
       "/home/u/.local/share"},
      {"no HOME falls back to the root", std::nullopt, std::nullopt, std::nullopt, std::nullopt, "/.config",
       "/.local/share"},
      {"a relative HOME is no home", "home/u", std::nullopt, std::nullopt, std::nullopt, "/.config",
       "/.local/share"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedEnv env;
    env.set("HOME", c.home);
    env.set("APPDATA", c.appdata);
    env.set("XDG_CONFIG_HOME", c.xdg_config);
    env.set("XDG_DATA_HOME", c.xdg_data);
    EXPECT_EQ(shell::config_base_dir(), c.config_base);
    EXPECT_EQ(shell::xdg_dir("XDG_DATA_HOME", ".local/share"), c.data_base);
  }
}

// The shell's facilities reject with the texts the program's own commands use.
TEST(FacilityArgs, RejectWithTheCommandTexts) {
  struct Case {
    const char* what;
    Json args;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"missing key", Json::object(), "invalid args `path` for command `read`: command read missing required key path"},
      {"not an object", Json::array(), "invalid args `path` for command `read`: command read missing required key path"},
      {"wrong type", Json{{"path", 5}}, "invalid args `path` for command `read`: invalid type: integer `5`, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      shell::arg_string(c.args, "path", "read");
      // Reaching this line means arg_string returned instead of throwing.
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), c.expected);
    }
  }
  EXPECT_EQ(shell::arg_string(Json{{"path", "a"}}, "path", "read"), "a");
  EXPECT_EQ(shell::arg_rid(Json{{"rid", 7}}, "close"), 7u);
  // arg_rid takes 7 but rejects a value as large as 2 to the 40th, and a negative one.
  EXPECT_THROW(shell::arg_rid(Json{{"rid", 1ull << 40}}, "close"), std::runtime_error);
  EXPECT_THROW(shell::arg_rid(Json{{"rid", -1}}, "close"), std::runtime_error);
}

}  // namespace
