#include "app/utils/settings_window.hpp"

namespace velkamo::utils {

void create_setting_window(shell::App&) {}
void open_settings_window(shell::App&) {}

}  // namespace velkamo::utils
