#pragma once
#include <filesystem>

namespace velkamo::conf {

// Files the program keeps in the data folder, named once for every reader.
inline constexpr const char* kLogFileName = "Velkamo.log";
inline constexpr const char* kSessionMarker = "diag-session.open";
inline constexpr const char* kRenderMarker = "render-software";

// The folder that holds the data folder, the application configuration
// folder and the legacy folder. Read from the environment on every call.
std::filesystem::path config_base_dir();

// Every file the program keeps for the user lives here. Not created here.
std::filesystem::path app_data_dir();

// Where earlier versions kept their files (only read).
std::filesystem::path legacy_data_dir();

}  // namespace velkamo::conf
