#pragma once
// The command dispatcher's parts, open to the tests: name lookup, argument
// taking with the rejection texts the pages see, and the host that gives the
// commands their application handle, calling window and task runtime.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shell/arg_reader.hpp"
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

using ArgReader = shell::ArgReader;

// True when `name` is one of the program's commands (exact bytes, no folding).
bool is_command(std::string_view name);

// Runs the command `name` and answers the call through `responder`; false for
// a name that is not a command (the call is then left unanswered).
bool dispatch(Host& host, std::string_view name, const Json& args, const shell::ResponderPtr& responder);

}  // namespace velkamo::cmd
