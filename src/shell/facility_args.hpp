#pragma once
// Reading the arguments of facility commands, and Base64 for the bytes that
// cross the command channel as text.
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "shell/json.hpp"

namespace velkamo::shell {

// Throw std::runtime_error with a text that names the command and the key.
std::string arg_string(const Json& args, const char* key, const std::string& command);
std::uint32_t arg_rid(const Json& args, const std::string& command);
bool arg_bool(const Json& args, const char* key, bool fallback);

// The text a page gets for a command that failed with `e`: our own errors
// as they are; a library's internal text (JSON type errors, allocation
// failures) becomes a plain sentence and goes to the log instead.
std::string failure_text(const std::exception& e, const std::string& command);

std::string base64_encode(std::string_view bytes);
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace velkamo::shell
