#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace velkamo::shell {

// The folder under which the per-user data folder and the application
// configuration folder live: APPDATA when set (and valid UTF-8), else the XDG
// configuration folder. Read anew on every call.
std::filesystem::path config_base_dir();

// The user's home folder: HOME when it is an absolute path, else "/".
std::filesystem::path home_dir();

// An XDG base folder: the variable's value when it is an absolute path (the
// XDG rules call any other value invalid), else `fallback` under home_dir().
// Every folder lookup goes through here so that the shell, the program and
// the pages agree on which value counts.
std::filesystem::path xdg_dir(const char* variable, const std::filesystem::path& fallback);

bool is_valid_utf8(std::string_view text);

// `bytes` with every byte that starts no valid UTF-8 sequence (overlong
// forms and surrogates included) replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// `bytes` made valid as utf8_lossy does, then lower-cased (Unicode case
// mapping, not only ASCII).
std::string utf8_lower(std::string_view bytes);

}  // namespace velkamo::shell
