#pragma once
// The command dispatcher's parts, open to the tests: name lookup, argument
// taking with the rejection texts the pages see, and the host that gives the
// commands their application handle, calling window and task runtime.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shell/json.hpp"
#include "shell/shell.hpp"

namespace velkamo::cmd {

class Host {
 public:
  virtual ~Host() = default;
  virtual shell::App& app() = 0;
  // The label of the window whose page made the call.
  virtual const std::string& window_label() const = 0;
  // Runs work on the task runtime.
  virtual void spawn(std::function<void()> task) = 0;
};

// Takes a command's arguments by key. The first failure is remembered and
// every later read fails too, so a command reads its keys in order and
// rejects once.
class ArgReader {
 public:
  ArgReader(std::string_view command, const Json& args);

  std::optional<std::string> string(const char* key);
  std::optional<bool> boolean(const char* key);
  std::optional<std::uint64_t> u64(const char* key);
  // Missing or null: an empty optional inside; any other non-string fails.
  std::optional<std::optional<std::string>> optional_string(const char* key);

  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }

 private:
  const Json* find(const char* key, bool required);
  void fail(const char* key, const std::string& reason);

  std::string_view command_;
  const Json& args_;
  std::string error_;
};

// True when `name` is one of the program's commands (exact bytes, no folding).
bool is_command(std::string_view name);

// Runs the command `name` and answers the call through `responder`; false for
// a name that is not a command (the call is then left unanswered).
bool dispatch(Host& host, std::string_view name, const Json& args, const shell::ResponderPtr& responder);

}  // namespace velkamo::cmd
