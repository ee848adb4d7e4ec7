/*
 * Builds one diagnostics report and posts it as JSON. send_diag_report checks the telemetry
 * opt-out first and the report address second, and only then gathers anything: the device id
 * (which may write the device id file), system facts, the redacted message, an optional redacted
 * log tail and redacted metadata. post_report sends it once through libcurl, whose global setup
 * runs a single time per process, and any exception on that path ends in false.
 */
#include <curl/curl.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "app/conf/data_dir.hpp"
#include "app/diag/diag.hpp"
#include "app/diag/report.hpp"
#include "build_config.hpp"
#include "platform/machine_info.hpp"
#include "shell/atomic_file.hpp"
#include "shell/paths.hpp"
#include "shell/redact.hpp"

namespace fs = std::filesystem;

namespace velkamo::diag {
namespace {

std::optional<std::string> read_whole(const fs::path& file) {
  std::string data;
  // shell::read_file signals failure with a true result, so a missing or unreadable file gives
  // nullopt.
  if (shell::read_file(file, data)) return std::nullopt;
  return data;
}

std::string trim(std::string s) {
  auto not_space = [](unsigned char c) { return !std::isspace(c); };
  s.erase(s.begin(), std::find_if(s.begin(), s.end(), not_space));
  s.erase(std::find_if(s.rbegin(), s.rend(), not_space).base(), s.end());
  return s;
}


std::optional<bool> telemetry_switch(const fs::path& settings) {
  auto text = read_whole(settings);
  if (!text) return std::nullopt;
  std::string_view body = *text;
  while (body.substr(0, 3) == "\xEF\xBB\xBF") body.remove_prefix(3);
  // Parsing without exceptions turns broken JSON into a discarded value, which is not an object
  // and so counts as allowed like any other unexpected shape.
  Json doc = Json::parse(body, nullptr, false);
  if (!doc.is_object()) return true;
  auto app = doc.find("app");
  if (app == doc.end() || !app->is_object()) return true;
  auto allow = app->find("allowTelemetry");
  // Only a boolean false opts out; a missing key, the string "false" or a number all leave
  // telemetry on.
  return !(allow != app->end() && allow->is_boolean() && !allow->get<bool>());
}

bool is_loopback_host(std::string host) {
  std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return std::tolower(c); });
  if (host == "localhost" || host == "[::1]") return true;
  // 127.0.0.0/8, written as four decimal parts.
  int parts[4];
  char tail;
  if (std::sscanf(host.c_str(), "%d.%d.%d.%d%c", &parts[0], &parts[1], &parts[2], &parts[3], &tail) != 4) return false;
  for (int p : parts)
    if (p < 0 || p > 255) return false;
  return parts[0] == 127 && host.find_first_not_of("0123456789.") == std::string::npos;
}

void curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Exchange {
  bool body_started = false;
};

size_t stop_at_body(char*, size_t, size_t, void* user) {
  // The answer's status is all that counts; its body is never read.
  static_cast<Exchange*>(user)->body_started = true;
  // Returning fewer bytes than offered makes libcurl stop with CURLE_WRITE_ERROR; the flag lets
  // post_report tell this deliberate stop from a real failure.
  return 0;
}

}  // namespace

bool telemetry_allowed(const fs::path& data_dir, const fs::path& legacy_dir) {
  std::error_code ec;
  fs::path file = data_dir / "settings.json";
  // symlink_status counts a dangling link as present, so only a truly absent file falls back to
  // the legacy folder, and an empty legacy path turns the fallback off.
  if (!fs::exists(fs::symlink_status(file, ec)) && !legacy_dir.empty()) {
    auto legacy = telemetry_switch(legacy_dir / "settings.json");
    return legacy.value_or(true);
  }
  return telemetry_switch(file).value_or(true);
}

std::string device_id_from_machine_id(const std::string& machine_id) {
  if (machine_id.empty()) return {};
  if (sodium_init() < 0) return {};
  // Fixed per application: the same machine gives the same id here and an
  // unrelated one in every other program hashing its machine id.
  static constexpr unsigned char kKey[] = "velkamo.desktop/diagnostics-device-id/v1";
  unsigned char hash[16];
  crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(machine_id.data()), machine_id.size(),
                     kKey, sizeof kKey - 1);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < sizeof hash; ++i) {
    // Dashes before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping of 32 hex digits, 36
    // characters in all.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kHex[hash[i] >> 4];
    out += kHex[hash[i] & 15];
  }
  return out;
}

std::string read_device_id(const fs::path& data_dir, const std::string& machine_id) {
  // The machine id is trimmed first, so surrounding whitespace such as a trailing newline does not
  // change the hash, and a blank id falls through to the file.
  if (auto id = device_id_from_machine_id(trim(machine_id)); !id.empty()) return id;
  const fs::path file = data_dir / kDeviceIdFile;
  if (auto text = read_whole(file); text && shell::is_valid_utf8(*text)) {
    if (auto id = trim(*text); !id.empty()) return id;
  }
  std::string id = "gen-" + now_millis_string();
  (void)shell::write_file_atomic(file, id);
  return id;
}

std::string read_log_tail(const fs::path& data_dir) {
  std::error_code ec;
  fs::path file = data_dir / conf::kLogFileName;
  // Only when the main log file is absent is the folder searched for the newest other ".log" file.
  if (!fs::exists(fs::status(file, ec))) {
    std::vector<std::pair<fs::file_time_type, fs::path>> logs;
    for (auto it = fs::directory_iterator(data_dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
      std::string name = it->path().filename().string();
      auto dot = name.rfind('.');
      if (dot == std::string::npos || dot == 0 || name.substr(dot + 1) != "log") continue;
      std::error_code tec;
      auto t = it->last_write_time(tec);
      if (!tec) logs.emplace_back(t, it->path());
    }
    // Sorting by write time puts the newest last; with no log found, file keeps the absent path
    // and the read below yields "".
    std::stable_sort(logs.begin(), logs.end(), [](auto& a, auto& b) { return a.first < b.first; });
    if (!logs.empty()) file = logs.back().second;
  }
  // The tail is redacted with the whole of its first line in view: a cut may
  // fall between a secret and the name in front of it ("token=|abc...").
  // Records are one bounded line each; the context reaches back past one.
  std::string bytes;
  bool cut = false;
  if (shell::read_file_tail(file, kLogTailBytes + kLogTailContext, bytes, cut)) return "";
  if (cut && bytes.size() > kLogTailBytes) {
    auto nl = bytes.find('\n');
    // Drops the partial first line only when its newline lies in the extra context: with 24576
    // bytes and the first newline at 100, bytes 0 to 100 go, while a first newline inside the last
    // 16384 bytes keeps everything.
    if (nl != std::string::npos && nl < bytes.size() - kLogTailBytes) bytes.erase(0, nl + 1);
  }
  // Lossy decoding can lengthen the text, since each replacement character takes three bytes, so
  // the size is checked on the redacted result rather than on the raw bytes.
  std::string text = shell::redact_secrets(shell::utf8_lossy(bytes));
  if (text.size() <= kLogTailBytes) return text;
  // The last kLogTailBytes bytes, decoded as they come: the rest of a
  // character the cut splits shows as replacement characters, so the tail
  // still begins where the cut fell.
  return shell::utf8_lossy(std::string_view(text).substr(text.size() - kLogTailBytes));
}

std::string report_url() {
  const char* base = std::getenv("SPRITE_API_BASE");
  std::string b = base && shell::is_valid_utf8(base) ? std::string(base) : std::string(build::kApiBase);
  return b + kReportPath;
}

bool report_url_allowed(const std::string& url) {
  curl_once();
  CURLU* u = curl_url();
  if (!u) return false;
  bool ok = false;
  char* scheme = nullptr;
  char* host = nullptr;
  // CURLU_NON_SUPPORT_SCHEME lets an address with any scheme parse, so it is refused by the scheme
  // test below; any parse or get failure leaves ok false.
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
    std::string s = scheme;
    ok = s == "https" || (s == "http" && is_loopback_host(host));
  }
  curl_free(scheme);
  curl_free(host);
  curl_url_cleanup(u);
  return ok;
}

bool post_report(const std::string& url, const std::string& body, int timeout_secs) {
  if (!report_url_allowed(url)) return false;
  curl_once();
  CURL* c = curl_easy_init();
  if (!c) return false;
  Exchange ex;
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  headers = curl_slist_append(headers, "Expect:");
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  // libcurl does not copy POSTFIELDS, so body must stay alive until curl_easy_perform returns,
  // which the caller's reference ensures.
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max(timeout_secs, 0)) * 1000L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  // A redirect may not take the report off TLS, to this machine or elsewhere.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_USERAGENT, (std::string("Velkamo/") + build::kAppVersion).c_str());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &stop_at_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &ex);
  CURLcode rc = curl_easy_perform(c);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(c);
  curl_slist_free_all(headers);
  // The transfer counts as answered when it completed or when stop_at_body cut it off at the first
  // body bytes; the status is that of the last response after redirects, and only 100 to 399
  // counts as success.
  bool answered = rc == CURLE_OK || (rc == CURLE_WRITE_ERROR && ex.body_started);
  return answered && status >= 100 && status < 400;
}

namespace {

// Every text a report carries goes through the same redactor as the log tail.
Json redacted(const Json& value) {
  // Only string values are redacted, at every nesting level; object keys, numbers, booleans and
  // null pass through unchanged.
  if (value.is_string()) return shell::redact_secrets(value.get<std::string>());
  if (value.is_array() || value.is_object()) {
    Json out = value;
    for (auto& v : out) v = redacted(v);
    return out;
  }
  return value;
}

}  // namespace

Json build_report(const fs::path& data_dir, const std::string& kind, const std::optional<std::string>& message,
                  bool unclean_exit, bool with_log_tail, const Json& metadata) {
  Json r = Json::object();
  r["deviceId"] = read_device_id(data_dir, platform::machine_id());
  r["kind"] = kind;
  r["appVersion"] = build::kAppVersion;
  r["platform"] = "linux";
  r["os"] = platform::os_version();
  r["webviewVersion"] = platform::webview_version();
  std::string gpu;
  for (const auto& name : platform::display_adapters()) gpu += (gpu.empty() ? "" : " | ") + name;
  r["gpu"] = gpu;
  r["ramMb"] = platform::total_memory_bytes() >> 20;
  r["uncleanExit"] = unclean_exit;
  r["message"] = message ? Json(shell::redact_secrets(*message)) : Json(nullptr);
  r["logTail"] = with_log_tail ? Json(read_log_tail(data_dir)) : Json(nullptr);
  r["metadata"] = redacted(metadata);
  return r;
}

bool send_diag_report(const std::string& kind, const std::optional<std::string>& message, bool unclean_exit,
                      bool with_log_tail, const Json& metadata, int timeout_secs) {
  try {
    const fs::path dir = conf::app_data_dir();
    // The opt-out is checked before anything is read or written, so an opted-out user gets no
    // device id file.
    if (!telemetry_allowed(dir, conf::legacy_data_dir())) return false;
    const std::string url = report_url();
    if (!report_url_allowed(url)) return false;
    Json report = build_report(dir, kind, message, unclean_exit, with_log_tail, metadata);
    // Compact output with non-ASCII kept as is; replace turns invalid UTF-8 into replacement
    // characters instead of throwing.
    return post_report(url, report.dump(-1, ' ', false, Json::error_handler_t::replace), timeout_secs);
  } catch (...) {
    return false;
  }
}

}  // namespace velkamo::diag
