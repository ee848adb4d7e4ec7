#include "app/tray/tray.hpp"

namespace velkamo::tray {

std::optional<std::string> create_tray(shell::App&) { return std::nullopt; }
void set_tray_tooltip(shell::App&, const std::string&) {}
void handle_tray_menu_event(shell::App&, const std::string&) {}

}  // namespace velkamo::tray
