#pragma once
// Reading the arguments of facility commands, and Base64 for the bytes that
// cross the command channel as text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/json.hpp"

namespace velkamo::shell {

// Throw std::runtime_error with a text that names the command and the key.
std::string arg_string(const Json& args, const char* key, const std::string& command);
std::uint32_t arg_rid(const Json& args, const std::string& command);
bool arg_bool(const Json& args, const char* key, bool fallback);

std::string base64_encode(std::string_view bytes);
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace velkamo::shell
