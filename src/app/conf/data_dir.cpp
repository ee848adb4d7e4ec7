/*
 * Places the data and legacy folders as fixed subfolders of the base folder that
 * shell::config_base_dir reports.
 */
#include "app/conf/data_dir.hpp"

#include "shell/paths.hpp"

namespace velkamo::conf {

std::filesystem::path config_base_dir() { return shell::config_base_dir(); }

std::filesystem::path app_data_dir() { return config_base_dir() / "Velkamo"; }

std::filesystem::path legacy_data_dir() { return config_base_dir() / "BrisawenPet"; }

}  // namespace velkamo::conf
