/*
 * Tracks the environment variables the program sets for its engine, keeping each one's value from
 * before the first change. user_environment rebuilds the user's environment from this: current
 * entries minus those names, plus the kept values. Variables unset before are left out entirely.
 * Both functions hold g_mu. exec_array points into the given strings, which must outlive it.
 */
#include "shell/environment.hpp"

#include <cstdlib>
#include <mutex>
#include <optional>
#include <string_view>

extern char** environ;

namespace velkamo::shell {
namespace {

struct EngineVariable {
  std::string name;
  std::optional<std::string> user_value;
};

std::mutex g_mu;
// In the order first set; a name appears once, with the value from before
// the program's first change of it.
std::vector<EngineVariable> g_variables;

std::string_view name_of(std::string_view entry) { return entry.substr(0, entry.find('=')); }

}  // namespace

bool set_engine_variable(const char* name, const char* value, bool keep_users) {
  std::lock_guard lock(g_mu);
  bool known = false;
  for (const auto& v : g_variables) known |= v.name == name;
  if (!known) {
    const char* before = std::getenv(name);
    g_variables.push_back({name, before ? std::optional<std::string>(before) : std::nullopt});
  }
  // When keep_users is set, overwrite is 0, so a value the user already had stays.
  return ::setenv(name, value, keep_users ? 0 : 1) == 0;
}

std::vector<std::string> user_environment() {
  std::lock_guard lock(g_mu);
  std::vector<std::string> out;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    bool engine = false;
    for (const auto& v : g_variables) engine |= name_of(entry) == v.name;
    if (!engine) out.emplace_back(entry);
  }
  for (const auto& v : g_variables)
    if (v.user_value) out.push_back(v.name + "=" + *v.user_value);
  return out;
}

std::vector<char*> exec_array(const std::vector<std::string>& entries) {
  std::vector<char*> out;
  out.reserve(entries.size() + 1);
  for (const auto& e : entries) out.push_back(const_cast<char*>(e.c_str()));
  out.push_back(nullptr);
  return out;
}

}  // namespace velkamo::shell
