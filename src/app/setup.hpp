#pragma once
#include <optional>
#include <string>

#include "shell/shell.hpp"

namespace velkamo::app {

// The setup hook: runs once the window `main` exists. An error ends start-up.
std::optional<std::string> setup_app(shell::App& app);

}  // namespace velkamo::app
