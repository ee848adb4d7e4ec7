#pragma once
// The one reader of command arguments, for the program's commands and the
// shell's facilities alike, so a page sees the same rejection texts from both.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/json.hpp"

namespace velkamo::shell {

// Takes a command's arguments by key. The first failure is remembered and
// every later read fails too, so a command reads its keys in order and
// rejects once.
class ArgReader {
 public:
  ArgReader(std::string_view command, const Json& args);

  std::optional<std::string> string(const char* key);
  std::optional<bool> boolean(const char* key);
  std::optional<std::uint64_t> u64(const char* key);
  // The value as sent; missing reads as null.
  std::optional<Json> value(const char* key);
  // Missing or null: an empty optional inside; any other non-string fails.
  std::optional<std::optional<std::string>> optional_string(const char* key);

  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }
  // Records "invalid args `key` for command `command`: reason" unless a
  // failure is already recorded.
  void fail(const char* key, const std::string& reason);

 private:
  const Json* find(const char* key, bool required);

  std::string_view command_;
  const Json& args_;
  std::string error_;
};

}  // namespace velkamo::shell
