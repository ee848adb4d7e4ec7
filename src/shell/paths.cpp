/*
 * Checks and repairs UTF-8 byte strings, and finds the user's folders from the environment.
 * sequence_length judges one sequence at a time; is_valid_utf8 and utf8_lossy walk the text with
 * it, while utf8_lower leaves the repair to GLib. The folder functions read the environment on
 * every call: config_base_dir falls back to xdg_dir, which falls back to home_dir.
 */
#include "shell/paths.hpp"

#include <glib.h>

#include <cstdlib>
#include <string_view>

namespace velkamo::shell {

namespace {

// Length of the valid UTF-8 sequence starting at `i`, or 0.
std::size_t sequence_length(std::string_view s, std::size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  // The lead byte gives the length. Continuation bytes, the overlong leads 0xC0 and 0xC1, and 0xF5
  // and above give 0; for example 0xC3 gives 2 and 0xE2 gives 3.
  std::size_t n = c < 0x80 ? 1 : (c >= 0xC2 && c <= 0xDF) ? 2 : (c >> 4) == 0xE ? 3 : (c >= 0xF0 && c <= 0xF4) ? 4 : 0;
  if (n == 0 || i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
  if (n < 3) return n;
  unsigned char c1 = static_cast<unsigned char>(s[i + 1]);
  // 0xE0 below 0xA0 would encode a value that fits in two bytes, and 0xED from 0xA0 encodes the
  // UTF-16 surrogates.
  if (n == 3 && ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 >= 0xA0))) return 0;  // overlong, surrogate
  // 0xF0 below 0x90 is overlong, and 0xF4 from 0x90 lies beyond U+10FFFF.
  if (n == 4 && ((c == 0xF0 && c1 < 0x90) || (c == 0xF4 && c1 >= 0x90))) return 0;
  return n;
}

}  // namespace

bool is_valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    std::size_t n = sequence_length(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    if (std::size_t n = sequence_length(bytes, i)) {
      out.append(bytes.substr(i, n));
      i += n;
    } else {
      // Only one byte is skipped, so each bad byte gets its own U+FFFD: "A\xC3(" becomes "A",
      // U+FFFD, "(".
      out.append("\xEF\xBF\xBD");
      ++i;
    }
  }
  return out;
}

std::string utf8_lower(std::string_view bytes) {
  if (bytes.empty()) return {};
  // g_utf8_strdown needs valid input, so the bytes are repaired first; both GLib copies are freed
  // once copied into the result.
  gchar* valid = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
  gchar* lower = g_utf8_strdown(valid, -1);
  std::string out = lower;
  g_free(lower);
  g_free(valid);
  return out;
}

std::filesystem::path config_base_dir() {
  if (const char* appdata = std::getenv("APPDATA"); appdata && *appdata && is_valid_utf8(appdata))
    return appdata;
  return xdg_dir("XDG_CONFIG_HOME", ".config");
}

std::filesystem::path home_dir() {
  const char* home = std::getenv("HOME");
  // An unset or relative HOME gives "/".
  return home && home[0] == '/' ? std::filesystem::path(home) : std::filesystem::path("/");
}

std::filesystem::path xdg_dir(const char* variable, const std::filesystem::path& fallback) {
  const char* value = std::getenv(variable);
  if (value && value[0] == '/') return value;
  return home_dir() / fallback;
}

}  // namespace velkamo::shell
