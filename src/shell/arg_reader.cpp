/*
 * Reads typed values out of a command's JSON arguments by key and turns a missing key or a wrong
 * type into one formatted rejection text. Each typed reader goes through find, which returns null
 * once a failure is recorded, and through fail, which keeps only the first message. After the
 * first bad key, every later read therefore yields an empty optional, and error() still names that
 * first key. describe and wrong_type build the reason from the type and value actually found.
 */
#include "shell/arg_reader.hpp"

#include <fmt/format.h>

namespace velkamo::shell {
namespace {

// How a reader of typed values names what it found.
std::string describe(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
    // The string is shown as JSON text with its quotes, and invalid UTF-8 is replaced instead of
    // making dump throw.
    case Json::value_t::string: return "string " + v.dump(-1, ' ', false, Json::error_handler_t::replace);
    case Json::value_t::number_integer: return fmt::format("integer `{}`", v.get<std::int64_t>());
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case Json::value_t::number_float: return fmt::format("floating point `{}`", v.get<double>());
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    // The remaining types, binary values among them, read as bytes.
    default: return "bytes";
  }
}

std::string wrong_type(const Json& v, const char* expected) {
  return fmt::format("invalid type: {}, expected {}", describe(v), expected);
}

}  // namespace

ArgReader::ArgReader(std::string_view command, const Json& args) : command_(command), args_(args) {}

void ArgReader::fail(const char* key, const std::string& reason) {
  // The first recorded failure wins, so error() names the first bad key.
  if (failed()) return;
  error_ = fmt::format("invalid args `{}` for command `{}`: {}", key, command_, reason);
}

// Returns a pointer into args_, valid only while the caller's Json lives; a missing key is a
// failure only when required.
const Json* ArgReader::find(const char* key, bool required) {
  if (failed()) return nullptr;
  // A value that is not an object has no keys.
  if (args_.is_object()) {
    auto it = args_.find(key);
    if (it != args_.end()) return &*it;
  }
  // The reason repeats the command, e.g. "invalid args `id` for command `open`: command open
  // missing required key id".
  if (required) fail(key, fmt::format("command {} missing required key {}", command_, key));
  return nullptr;
}

std::optional<Json> ArgReader::value(const char* key) {
  if (failed()) return std::nullopt;
  const Json* v = find(key, false);
  // A missing key and an explicit null both come back as a null Json.
  return v ? *v : Json();
}

std::optional<std::string> ArgReader::string(const char* key) {
  const Json* v = find(key, true);
  if (!v) return std::nullopt;
  if (!v->is_string()) {
    fail(key, wrong_type(*v, "a string"));
    return std::nullopt;
  }
  return v->get<std::string>();
}

std::optional<bool> ArgReader::boolean(const char* key) {
  const Json* v = find(key, true);
  if (!v) return std::nullopt;
  if (!v->is_boolean()) {
    fail(key, wrong_type(*v, "a boolean"));
    return std::nullopt;
  }
  return v->get<bool>();
}

std::optional<std::uint64_t> ArgReader::u64(const char* key) {
  const Json* v = find(key, true);
  if (!v) return std::nullopt;
  // Unsigned integers pass as they are; a non-negative signed one is converted, and a negative one
  // such as -3 fails with "invalid value: integer `-3`, expected u64".
  if (v->is_number_unsigned()) return v->get<std::uint64_t>();
  if (v->is_number_integer()) {
    std::int64_t n = v->get<std::int64_t>();
    if (n >= 0) return static_cast<std::uint64_t>(n);
    fail(key, fmt::format("invalid value: {}, expected u64", describe(*v)));
    return std::nullopt;
  }
  // Floats fail here too, even a whole one like 3.0.
  fail(key, wrong_type(*v, "u64"));
  return std::nullopt;
}

// An empty outer optional means failure; an empty inner one means the key was missing or null.
std::optional<std::optional<std::string>> ArgReader::optional_string(const char* key) {
  if (failed()) return std::nullopt;
  const Json* v = find(key, false);
  // find is called with required false, so a missing key is not recorded as a failure.
  if (!v || v->is_null()) return std::optional<std::string>{};
  if (!v->is_string()) {
    fail(key, wrong_type(*v, "a string"));
    return std::nullopt;
  }
  return std::optional<std::string>{v->get<std::string>()};
}

}  // namespace velkamo::shell
