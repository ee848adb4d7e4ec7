/*
 * Tests how shell::set_engine_variable changes the process environment for the engine while
 * shell::user_environment still reports the values the user started with. Each case sets the
 * user's value through ScopedEnv, then sets the engine's value and reads it back with getenv. At
 * the end, the list from user_environment is compared against the user's values.
 */
#include "shell/environment.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "test_support.hpp"

using namespace velkamo;

namespace {

// Matches entries whose first name.size()+1 characters are name followed by '=', so looking up
// PATH ignores PATHX=1. A second match records a test failure. The text after that '=' of the last
// match is returned, or nullopt if no entry matched.
std::optional<std::string> value_in(const std::vector<std::string>& env, const std::string& name) {
  std::optional<std::string> found;
  for (const auto& e : env) {
    if (e.compare(0, name.size() + 1, name + "=") != 0) continue;
    EXPECT_FALSE(found) << name << " is in the environment twice";
    found = e.substr(name.size() + 1);
  }
  return found;
}

// Reads the process's current value; an unset variable gives nullopt, which is kept apart from an
// empty value.
std::optional<std::string> own(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::optional<std::string>(v) : std::nullopt;
}

}  // namespace

TEST(EngineEnvironment, EngineGetsTheSwitchAndEverythingElseTheUsersValue) {
  // Each case its own variable: what the program set stays set for the
  // whole process, as it does in the program.
  struct Case {
    const char* name;
    std::optional<std::string> users;
    // When true, a value the user already had is left in place; the two UNSET rows show that "1"
    // is written either way when there is no user value.
    bool keep_users;
    // What getenv must return after the call: a kept empty user value stays empty rather than
    // becoming "1".
    std::optional<std::string> engine;
  } cases[] = {
      {"VELKAMO_ENV_T_UNSET", std::nullopt, true, "1"},
      {"VELKAMO_ENV_T_UNSET_FORCED", std::nullopt, false, "1"},
      {"VELKAMO_ENV_T_USERS_WINS", "0", true, "0"},
      {"VELKAMO_ENV_T_FORCED_OVER_USERS", "0", false, "1"},
      {"VELKAMO_ENV_T_EMPTY", "", true, ""},
  };
  velkamo::testing::ScopedEnv env;
  env.set("VELKAMO_ENV_T_BYSTANDER", "kept");
  for (const auto& c : cases) {
    env.set(c.name, c.users);
    ASSERT_TRUE(shell::set_engine_variable(c.name, "1", c.keep_users)) << c.name;
    EXPECT_EQ(own(c.name), c.engine) << c.name;
  }
  auto user = shell::user_environment();
  for (const auto& c : cases) EXPECT_EQ(value_in(user, c.name), c.users) << c.name;
  EXPECT_EQ(value_in(user, "VELKAMO_ENV_T_BYSTANDER"), "kept");
  // Nothing else of the process's environment is lost on the way.
  EXPECT_EQ(value_in(user, "PATH"), own("PATH"));
}

TEST(EngineEnvironment, SettingAgainKeepsTheValueTheUserStartedWith) {
  velkamo::testing::ScopedEnv env;
  env.set("VELKAMO_ENV_T_TWICE", "users");
  ASSERT_TRUE(shell::set_engine_variable("VELKAMO_ENV_T_TWICE", "first", false));
  ASSERT_TRUE(shell::set_engine_variable("VELKAMO_ENV_T_TWICE", "second", false));
  EXPECT_EQ(own("VELKAMO_ENV_T_TWICE"), "second");
  EXPECT_EQ(value_in(shell::user_environment(), "VELKAMO_ENV_T_TWICE"), "users");
}

TEST(EngineEnvironment, UsersVariableSetLaterPassesOnButAnEngineOneStaysTheUsers) {
  velkamo::testing::ScopedEnv env;
  env.set("VELKAMO_ENV_T_LATER", std::nullopt);
  ASSERT_TRUE(shell::set_engine_variable("VELKAMO_ENV_T_LATER", "engine", true));
  // A library that changes the variable afterwards changes the engine's
  // copy, never what the user handed over.
  env.set("VELKAMO_ENV_T_LATER", "changed");
  env.set("VELKAMO_ENV_T_OTHER_LATER", "new");
  auto user = shell::user_environment();
  // The user had this variable unset, so a later change by anyone still leaves it absent from the
  // user's list, while a variable the engine never set passes on as it now is.
  EXPECT_EQ(value_in(user, "VELKAMO_ENV_T_LATER"), std::nullopt);
  EXPECT_EQ(value_in(user, "VELKAMO_ENV_T_OTHER_LATER"), "new");
}
