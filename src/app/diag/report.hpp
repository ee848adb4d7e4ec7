#pragma once
// The pieces of the diagnostics reports, one by one, so each can be checked
// on its own. The entry points live in diag.hpp.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "shell/json.hpp"

namespace velkamo::diag {

inline constexpr const char* kCrashFile = "diag-last-crash.json";
inline constexpr const char* kDeviceIdFile = "diag-device-id.txt";
inline constexpr const char* kReportPath = "/sprite/desktop-report";
inline constexpr std::size_t kLogTailBytes = 16384;
// What is read before the tail so the line it begins in is redacted whole:
// more than the longest record the log writes.
inline constexpr std::size_t kLogTailContext = 8192;

// False only when "settings.json" says {"app": {"allowTelemetry": false}}.
// A data folder without the file falls back to the legacy folder's copy, so
// an opt-out made before the move still holds.
bool telemetry_allowed(const std::filesystem::path& data_dir, const std::filesystem::path& legacy_dir);

// A stable id for this machine and this application that does not reveal the
// machine's own id: a keyed hash of it. Empty input gives an empty result.
std::string device_id_from_machine_id(const std::string& machine_id);

// The machine-derived id, else "diag-device-id.txt", else a new "gen-" id
// that is stored there.
std::string read_device_id(const std::filesystem::path& data_dir, const std::string& machine_id);

// The last kLogTailBytes bytes of the newest log with secrets removed, decoded
// lossily (each byte of a character the cut splits becomes U+FFFD); "" when
// none can be read.
std::string read_log_tail(const std::filesystem::path& data_dir);

// The report address: SPRITE_API_BASE (when set and valid UTF-8) or the build
// setting, followed by the report path.
std::string report_url();

// Reports leave only over https, or over plain http to this machine.
bool report_url_allowed(const std::string& url);

// One POST of `body` as JSON. True only for a final status below 400 within
// `timeout_secs`. Redirects are followed only to https.
bool post_report(const std::string& url, const std::string& body, int timeout_secs);

// The report object for the given arguments with every device and system field.
Json build_report(const std::filesystem::path& data_dir, const std::string& kind,
                  const std::optional<std::string>& message, bool unclean_exit, bool with_log_tail,
                  const Json& metadata);

// The start-up report chosen from what the previous run left behind.
struct StartupReport {
  std::string kind;
  std::optional<std::string> message;
  bool unclean_exit = false;
  bool with_log_tail = false;
  Json metadata;
};

// Parses the crash file's bytes; nullopt when they are not UTF-8 JSON.
std::optional<Json> parse_crash_record(const std::string& bytes);
StartupReport choose_startup_report(const std::optional<Json>& crash, bool marker_left, bool software_render);

// The compact crash record for a crash text at `ts` (decimal milliseconds).
std::string crash_record_json(const std::string& message, const std::string& ts);

}  // namespace velkamo::diag
