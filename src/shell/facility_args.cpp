/*
 * Turns a facility command's JSON arguments into typed values, turns a caught exception into the
 * text a page receives, and converts bytes to and from standard Base64 with libsodium. The
 * argument readers go through ArgReader and throw its error text as std::runtime_error.
 * failure_text later passes that text on unchanged, because it tests for runtime_error only after
 * the more specific exception types.
 */
#include "shell/facility_args.hpp"

#include <sodium.h>

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "shell/arg_reader.hpp"
#include "shell/log.hpp"

namespace velkamo::shell {

std::string failure_text(const std::exception& e, const std::string& command) {
  if (dynamic_cast<const Json::exception*>(&e))
    return "invalid args for command `" + command + "`: a value has the wrong type";
  // This is tested before system_error and runtime_error because filesystem_error derives from
  // both; the first path is appended, e.g. "command `x` failed: No such file or directory (/a/b)".
  if (auto* fe = dynamic_cast<const std::filesystem::filesystem_error*>(&e)) {
    std::string text = "command `" + command + "` failed: " + fe->code().message();
    if (!fe->path1().empty()) text += " (" + fe->path1().string() + ")";
    return text;
  }
  if (auto* se = dynamic_cast<const std::system_error*>(&e))
    return "command `" + command + "` failed: " + se->code().message();
  // Our own errors are runtime errors with a text meant for the page.
  if (dynamic_cast<const std::runtime_error*>(&e)) return e.what();
  // Only exceptions that are not runtime errors are logged, since their what() text comes from a
  // library and is not shown to the page.
  log::error("velkamo::shell", "command {} failed: {}", command, e.what());
  if (dynamic_cast<const std::bad_alloc*>(&e)) return "command `" + command + "` failed: out of memory";
  return "command `" + command + "` failed";
}

std::string arg_string(const Json& args, const char* key, const std::string& command) {
  ArgReader reader(command, args);
  auto value = reader.string(key);
  if (!value) throw std::runtime_error(reader.error());
  return std::move(*value);
}

std::uint32_t arg_rid(const Json& args, const std::string& command) {
  ArgReader reader(command, args);
  auto value = reader.u64("rid");
  // A rid must fit in 32 bits, so 4294967296 fails with "expected a resource id" instead of
  // wrapping to 0 in the cast below.
  if (value && *value > UINT32_MAX) reader.fail("rid", "expected a resource id");
  // failed() also covers a rid that is missing or not an unsigned integer, so the dereference
  // below only runs on a value that was read.
  if (reader.failed()) throw std::runtime_error(reader.error());
  return static_cast<std::uint32_t>(*value);
}

bool arg_bool(const Json& args, const char* key, bool fallback) {
  // A non-object args, a missing key or a non-boolean value all give the fallback; e.g. the string
  // "true" yields the fallback, not true.
  if (!args.is_object() || !args.contains(key) || !args[key].is_boolean()) return fallback;
  return args[key].get<bool>();
}

std::string base64_encode(std::string_view bytes) {
  // ENCODED_LEN counts the NUL that sodium_bin2base64 writes, which the resize below drops: 3
  // bytes get a 5-byte buffer holding 4 characters.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
  // Every 4 characters decode to at most 3 bytes, and the extra 3 cover a final partial group; 8
  // characters get a 9-byte buffer, and the resize keeps only the decoded length.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t len = 0;
  // Spaces, newlines and carriage returns are skipped, so wrapped Base64 decodes; any other stray
  // character or bad padding makes the call fail and the result nullopt.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), " \n\r",
                        &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  out.resize(len);
  return out;
}

}  // namespace velkamo::shell
