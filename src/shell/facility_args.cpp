#include "shell/facility_args.hpp"

#include <sodium.h>

#include <stdexcept>

namespace velkamo::shell {

std::string arg_string(const Json& args, const char* key, const std::string& command) {
  if (!args.is_object() || !args.contains(key))
    throw std::runtime_error("command " + command + " missing required key " + key);
  if (!args[key].is_string())
    throw std::runtime_error("invalid args `" + std::string(key) + "` for command `" + command +
                             "`: expected a string");
  return args[key].get<std::string>();
}

std::uint32_t arg_rid(const Json& args, const std::string& command) {
  if (!args.is_object() || !args.contains("rid"))
    throw std::runtime_error("command " + command + " missing required key rid");
  const Json& v = args["rid"];
  if (!v.is_number_unsigned() || v.get<std::uint64_t>() > UINT32_MAX)
    throw std::runtime_error("invalid args `rid` for command `" + command + "`: expected a resource id");
  return v.get<std::uint32_t>();
}

bool arg_bool(const Json& args, const char* key, bool fallback) {
  if (!args.is_object() || !args.contains(key) || !args[key].is_boolean()) return fallback;
  return args[key].get<bool>();
}

std::string base64_encode(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t len = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), " \n\r",
                        &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  out.resize(len);
  return out;
}

}  // namespace velkamo::shell
