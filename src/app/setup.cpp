#include "app/setup.hpp"

#include "shell/log.hpp"

namespace velkamo::app {

std::optional<std::string> setup_app(shell::App&) {
  log::info("velkamo", "app started");
  return std::nullopt;
}

}  // namespace velkamo::app
