#pragma once
#include <filesystem>

namespace velkamo::shell {

// The folder under which the per-user data folder and the application
// configuration folder live: APPDATA when set (and valid UTF-8), else the XDG
// configuration folder. Read anew on every call.
std::filesystem::path config_base_dir();

bool is_valid_utf8(std::string_view text);

}  // namespace velkamo::shell
