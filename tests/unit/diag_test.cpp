#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>

#include "app/diag/diag.hpp"
#include "app/diag/report.hpp"
#include "build_config.hpp"
#include "loopback_server.hpp"
#include "platform/machine_info.hpp"
#include "shell/fatal.hpp"
#include "shell/paths.hpp"
#include "test_support.hpp"

namespace fs = std::filesystem;
using namespace velkamo;
using namespace velkamo::diag;

namespace {

using velkamo::testing::TempDir;

void put(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A data folder under APPDATA with reports going to `server`.
struct Profile {
  TempDir t;
  velkamo::testing::ScopedEnv env;
  fs::path data = t.path / "Velkamo";
  explicit Profile(const std::string& api_base) {
    env.set("APPDATA", t.path.string());
    env.set("SPRITE_API_BASE", api_base);
  }
};

std::size_t thread_count() {
  std::size_t n = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator("/proc/self/task")) ++n;
  return n;
}

template <typename F>
bool eventually(F f, std::chrono::milliseconds limit = std::chrono::milliseconds(20000)) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (f()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return f();
}

}  // namespace

// ---- Start-up report -------------------------------------------------------------

TEST(StartupReport, CrashFileAndMarkerDecideTheReport) {
  struct Case {
    const char* name;
    std::optional<std::string> crash;  // file content, nullopt: no file
    bool marker_left;
    const char* kind;
    Json message;
    std::optional<Json> prev_crash_ts;  // nullopt: no such member
  };
  const Json null = nullptr;
  const std::vector<Case> cases = {
      {"valid record", R"({"kind":"panic","message":"m","ts":"1"})", true, "panic", "m", Json("1")},
      {"other kind text", R"({"kind":"oom","message":"m","ts":"2"})", false, "oom", "m", Json("2")},
      {"numeric kind", R"({"kind":42,"message":"m","ts":7})", true, "panic", "m", Json(7)},
      {"no message", R"({"kind":"panic","ts":"5"})", true, "panic", null, Json("5")},
      {"no ts", R"({"kind":"panic","message":"m"})", true, "panic", "m", null},
      {"an array", "[]", false, "panic", null, null},
      {"a number", "42", true, "panic", null, null},
      {"invalid JSON, marker left", "{broken", true, "unclean_exit", null, std::nullopt},
      {"invalid JSON, clean run", "{broken", false, "beacon", null, std::nullopt},
      {"not UTF-8", "{\"kind\":\"\xff\"}", false, "beacon", null, std::nullopt},
      {"byte-order mark", "\xEF\xBB\xBF{\"kind\":\"x\"}", true, "unclean_exit", null, std::nullopt},
      {"no file, marker left", std::nullopt, true, "unclean_exit", null, std::nullopt},
      {"no file, clean run", std::nullopt, false, "beacon", null, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer server;
    Profile p(server.base());
    if (c.crash) put(p.data / "diag-last-crash.json", *c.crash);
    if (c.marker_left) put(p.data / "diag-session.open", "1");
    put(p.data / "Velkamo.log", "[2024-01-01][00:00:00][velkamo][INFO] app started\n");

    send_startup_report(true);

    EXPECT_FALSE(fs::exists(p.data / "diag-last-crash.json"));
    EXPECT_TRUE(std::regex_match(slurp(p.data / "diag-session.open"), std::regex("[0-9]+")));
    auto bodies = server.bodies();
    ASSERT_EQ(bodies.size(), 1u);
    Json r = Json::parse(bodies[0]);
    EXPECT_EQ(r["kind"], c.kind);
    EXPECT_EQ(r["message"], c.message);
    bool crash_or_marker = std::string(c.kind) != "beacon";
    EXPECT_EQ(r["uncleanExit"], crash_or_marker);
    if (crash_or_marker) EXPECT_EQ(r["logTail"], "[2024-01-01][00:00:00][velkamo][INFO] app started\n");
    else EXPECT_TRUE(r["logTail"].is_null());
    Json metadata = {{"softwareRender", true}};
    if (c.prev_crash_ts) metadata["prevCrashTs"] = *c.prev_crash_ts;
    EXPECT_EQ(r["metadata"], metadata);
  }
}

TEST(StartupReport, RenderModeFollowsTheMarkersLeftBehind) {
  TempDir t;
  velkamo::testing::ScopedEnv env;
  env.set("APPDATA", t.path.string());
  env.set("LIBGL_ALWAYS_SOFTWARE", std::nullopt);
  env.set("WEBKIT_DMABUF_RENDERER_FORCE_SHM", std::nullopt);
  const fs::path data = t.path / "Velkamo";

  EXPECT_FALSE(choose_render_mode());
  EXPECT_FALSE(fs::exists(data));
  EXPECT_EQ(std::getenv("LIBGL_ALWAYS_SOFTWARE"), nullptr);

  put(data / "diag-session.open", "1");
  EXPECT_TRUE(choose_render_mode());
  EXPECT_TRUE(std::regex_match(slurp(data / "render-software"), std::regex("[0-9]+")));
  EXPECT_EQ(slurp(data / "diag-session.open"), "1");
  EXPECT_STREQ(std::getenv("LIBGL_ALWAYS_SOFTWARE"), "1");
  EXPECT_STREQ(std::getenv("WEBKIT_DMABUF_RENDERER_FORCE_SHM"), "1");

  // The marker alone keeps it on; it is neither read nor rewritten.
  fs::remove(data / "diag-session.open");
  put(data / "render-software", "kept");
  EXPECT_TRUE(choose_render_mode());
  EXPECT_EQ(slurp(data / "render-software"), "kept");
}

// ---- Telemetry switch ---------------------------------------------------------------

TEST(Telemetry, OnlyALiteralFalseTurnsItOffAndTheLegacyCopyCountsWhenTheFileIsMissing) {
  struct Case {
    const char* name;
    std::optional<std::string> data, legacy;
    bool allowed;
  };
  const std::string off = R"({"app": {"allowTelemetry": false}})";
  const std::vector<Case> cases = {
      {"no file anywhere", std::nullopt, std::nullopt, true},
      {"false", off, std::nullopt, false},
      {"false after a byte-order mark", "\xEF\xBB\xBF" + off, std::nullopt, false},
      {"false after two byte-order marks", "\xEF\xBB\xBF\xEF\xBB\xBF" + off, std::nullopt, false},
      {"true", R"({"app": {"allowTelemetry": true}})", std::nullopt, true},
      {"the text false", R"({"app": {"allowTelemetry": "false"}})", std::nullopt, true},
      {"null", R"({"app": {"allowTelemetry": null}})", std::nullopt, true},
      {"zero", R"({"app": {"allowTelemetry": 0}})", std::nullopt, true},
      {"missing key", R"({"app": {}})", std::nullopt, true},
      {"app not an object", R"({"app": false})", std::nullopt, true},
      {"top level array", "[false]", std::nullopt, true},
      {"not JSON", "{allowTelemetry: false", std::nullopt, true},
      {"only the legacy copy, off", std::nullopt, off, false},
      {"only the legacy copy, on", std::nullopt, R"({"app": {"allowTelemetry": true}})", true},
      {"own file wins over the legacy copy", R"({"app": {}})", off, true},
      {"own file broken: still present", "{", off, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir t;
    if (c.data) put(t.path / "Velkamo" / "settings.json", *c.data);
    if (c.legacy) put(t.path / "BrisawenPet" / "settings.json", *c.legacy);
    EXPECT_EQ(telemetry_allowed(t.path / "Velkamo", t.path / "BrisawenPet"), c.allowed);
  }
}

TEST(Telemetry, OffSendsNothingAndCreatesNoDeviceIdFile) {
  LoopbackServer server;
  Profile p(server.base());
  put(p.data / "settings.json", R"({"app": {"allowTelemetry": false}})");
  EXPECT_FALSE(send_diag_report("beacon", std::nullopt, false, true, Json::object(), 2));
  EXPECT_TRUE(server.bodies().empty());
  EXPECT_FALSE(fs::exists(p.data / "diag-device-id.txt"));

  fs::remove(p.data / "settings.json");
  EXPECT_TRUE(send_diag_report("beacon", std::nullopt, false, false, Json::object(), 2));
  EXPECT_EQ(server.bodies().size(), 1u);
}

// ---- The report on the wire --------------------------------------------------------

TEST(Report, BodyIsCompactWithSortedKeysAndTheArgumentsInPlace) {
  LoopbackServer server;
  Profile p(server.base());
  ASSERT_TRUE(send_diag_report("js_error", std::string("boom \"x\"\n"), false, false, Json{{"source", nullptr}}, 2));
  ASSERT_EQ(server.paths().size(), 1u);
  EXPECT_EQ(server.paths()[0], "POST /sprite/desktop-report HTTP/1.1");
  std::string body = server.bodies()[0];
  EXPECT_EQ(body.find('\n'), std::string::npos);
  EXPECT_EQ(body.find("\": "), std::string::npos);
  Json r = Json::parse(body);
  std::vector<std::string> keys;
  for (auto& [k, v] : r.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"appVersion", "deviceId", "gpu", "kind", "logTail", "message", "metadata",
                                            "os", "platform", "ramMb", "uncleanExit", "webviewVersion"}));
  EXPECT_EQ(body.rfind("{\"appVersion\":\"0.3.4\",\"deviceId\":\"", 0), 0u);
  EXPECT_EQ(r["message"], "boom \"x\"\n");
  EXPECT_TRUE(r["logTail"].is_null());
  EXPECT_EQ(r["metadata"], Json({{"source", nullptr}}));
  EXPECT_EQ(r["platform"], "linux");
  EXPECT_EQ(r["uncleanExit"], false);
  EXPECT_TRUE(r["ramMb"].is_number_unsigned());
}

TEST(Report, OnlyAStatusBelow400CountsAndNothingIsRetried) {
  struct Case {
    int status;
    bool ok;
  };
  for (auto c : std::vector<Case>{{200, true}, {204, true}, {399, true}, {400, false}, {404, false}, {500, false}}) {
    SCOPED_TRACE(c.status);
    LoopbackServer server(c.status);
    EXPECT_EQ(post_report(server.base() + "/r", "{}", 2), c.ok);
    EXPECT_EQ(server.bodies().size(), 1u);
  }
}

TEST(Report, SilentServiceGivesFalseAtTheDeadlineAndClosedPortAtOnce) {
  LoopbackServer silent(200, LoopbackServer::Mode::Silent);
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(post_report(silent.base() + "/r", "{}", 1));
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(900));
  // Without the deadline the connection would wait for good; a busy machine adds a little.
  EXPECT_LT(took, std::chrono::milliseconds(10000));

  int closed_port;
  {
    LoopbackServer gone;
    closed_port = gone.port();
  }
  EXPECT_FALSE(post_report("http://127.0.0.1:" + std::to_string(closed_port) + "/r", "{}", 5));
}

TEST(Report, RedirectsAreFollowedOnlyToHttps) {
  LoopbackServer target;
  LoopbackServer to_http(302, LoopbackServer::Mode::Redirect, target.base() + "/next");
  EXPECT_FALSE(post_report(to_http.base() + "/r", "{}", 2));
  EXPECT_TRUE(target.bodies().empty() && target.paths().empty());

  LoopbackServer to_https(302, LoopbackServer::Mode::Redirect, "https://127.0.0.1:" + std::to_string(target.port()));
  EXPECT_FALSE(post_report(to_https.base() + "/r", "{}", 2));  // followed, but no TLS there
  EXPECT_EQ(target.paths().size(), 0u);  // a TLS handshake is not an HTTP request
}

TEST(Report, AddressComesFromTheEnvironmentOrTheBuildSetting) {
  velkamo::testing::ScopedEnv env;
  env.set("SPRITE_API_BASE", std::nullopt);
  EXPECT_EQ(report_url(), std::string(build::kApiBase) + "/sprite/desktop-report");
  env.set("SPRITE_API_BASE", "http://127.0.0.1:5/api/");
  EXPECT_EQ(report_url(), "http://127.0.0.1:5/api//sprite/desktop-report");
  env.set("SPRITE_API_BASE", "");
  EXPECT_EQ(report_url(), "/sprite/desktop-report");
  EXPECT_FALSE(send_diag_report("beacon", std::nullopt, false, false, Json::object(), 1));
  env.set("SPRITE_API_BASE", "\xff\xfe");
  EXPECT_EQ(report_url(), std::string(build::kApiBase) + "/sprite/desktop-report");
}

TEST(Report, OnlyHttpsOrPlainHttpToThisMachine) {
  struct Case {
    const char* url;
    bool allowed;
  };
  for (auto c : std::vector<Case>{
           {"https://api.example.com/api/sprite/desktop-report", true},
           {"HTTPS://api.example.com/x", true},
           {"http://127.0.0.1:8080/x", true},
           {"http://127.9.8.7/x", true},
           {"http://[::1]:8080/x", true},
           {"http://localhost:8080/x", true},
           {"http://api.example.com/x", false},
           {"http://127.0.0.1.example.com/x", false},
           {"http://128.0.0.1/x", false},
           {"http://[::2]/x", false},
           {"ftp://127.0.0.1/x", false},
           {"file:///etc/passwd", false},
           {"/sprite/desktop-report", false},
           {"", false},
       }) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(report_url_allowed(c.url), c.allowed);
  }
}

// ---- Device id ----------------------------------------------------------------------

TEST(DeviceId, KeyedHashOfTheMachineIdNeverTheIdItself) {
  const std::string machine = "3d1219c7c4c5404aaa1f6d2a48adfda4";
  std::string id = device_id_from_machine_id(machine);
  EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}")));
  EXPECT_EQ(device_id_from_machine_id(machine), id);
  EXPECT_NE(device_id_from_machine_id("3d1219c7c4c5404aaa1f6d2a48adfda5"), id);
  std::string plain = id;
  std::erase(plain, '-');
  EXPECT_NE(plain, machine);
  EXPECT_EQ(device_id_from_machine_id(""), "");
}

TEST(DeviceId, FallsBackToTheStoredIdAndGeneratesOneWhenThereIsNone) {
  TempDir t;
  const fs::path file = t.path / "diag-device-id.txt";
  EXPECT_EQ(read_device_id(t.path, " \t\n"), read_device_id(t.path, " \t\n"));  // whitespace: no machine id
  EXPECT_TRUE(std::regex_match(slurp(file), std::regex("gen-[0-9]+")));

  put(file, "  stored-id \r\n");
  EXPECT_EQ(read_device_id(t.path, ""), "stored-id");
  EXPECT_EQ(slurp(file), "  stored-id \r\n");

  put(file, "");
  std::string generated = read_device_id(t.path, "");
  EXPECT_TRUE(std::regex_match(generated, std::regex("gen-[0-9]+")));
  EXPECT_EQ(slurp(file), generated);

  EXPECT_EQ(read_device_id(t.path, "abc\n"), device_id_from_machine_id("abc"));
}

// ---- Log tail -----------------------------------------------------------------------

TEST(LogTail, ShortLogWholeLongLogItsLastBytes) {
  TempDir t;
  EXPECT_EQ(read_log_tail(t.path), "");
  put(t.path / "Velkamo.log", "0123456789");
  EXPECT_EQ(read_log_tail(t.path), "0123456789");

  std::string log;
  for (int i = 0; log.size() < 40000; ++i) log += "[2024-01-01][00:00:00][velkamo][INFO] line " + std::to_string(i) + "\n";
  put(t.path / "Velkamo.log", log);
  EXPECT_EQ(read_log_tail(t.path), log.substr(log.size() - kLogTailBytes));
}

TEST(LogTail, TheLastBytesDecodedLossilyWhereTheCutBreaksACharacter) {
  const std::string euro = "\xE2\x82\xAC";       // three bytes
  const std::string e_acute = "\xC3\xA9";        // two bytes
  const std::string smile = "\xF0\x9F\x98\x80";  // four bytes
  const std::string bad = "\xEF\xBF\xBD";        // U+FFFD
  const std::string a(kLogTailBytes - 10, 'a');
  struct Case {
    const char* what;
    std::string log;
    std::string tail;
  } cases[] = {
      {"exactly the tail's size, one line", std::string(kLogTailBytes, 'x'), std::string(kLogTailBytes, 'x')},
      {"one long line without a break", std::string(30000, 'y'), std::string(kLogTailBytes, 'y')},
      {"one long line ending in a break", std::string(30000, 'z') + "\n",
       std::string(kLogTailBytes - 1, 'z') + "\n"},
      // The tail begins inside a character: each of its bytes the tail holds stands for one U+FFFD.
      {"a three-byte character cut after its first byte",
       std::string(100, 'b') + euro + std::string(kLogTailBytes - 2, 'c'),
       bad + bad + std::string(kLogTailBytes - 2, 'c')},
      {"a three-byte character cut after its second byte",
       std::string(100, 'b') + euro + std::string(kLogTailBytes - 1, 'c'), bad + std::string(kLogTailBytes - 1, 'c')},
      {"a two-byte character cut", std::string(100, 'b') + e_acute + std::string(kLogTailBytes - 1, 'c'),
       bad + std::string(kLogTailBytes - 1, 'c')},
      {"a four-byte character cut", std::string(100, 'b') + smile + std::string(kLogTailBytes - 3, 'c'),
       bad + bad + bad + std::string(kLogTailBytes - 3, 'c')},
      {"the cut right after a character", std::string(100, 'b') + euro + std::string(kLogTailBytes, 'c'),
       std::string(kLogTailBytes, 'c')},
      {"the cut right before a character", std::string(100, 'b') + euro + std::string(kLogTailBytes - 3, 'c'),
       euro + std::string(kLogTailBytes - 3, 'c')},
      {"a cut line followed by a whole one", std::string(100, 'd') + a + "\nlast line\n",
       std::string(kLogTailBytes - 10 - 1, 'a') + "\nlast line\n"},
      {"the tail starts right after a break", std::string(100, 'e') + "\n" + std::string(kLogTailBytes, 'f'),
       std::string(kLogTailBytes, 'f')},
  };
  for (const auto& c : cases) {
    TempDir t;
    put(t.path / "Velkamo.log", c.log);
    std::string tail = read_log_tail(t.path);
    EXPECT_EQ(tail.size(), c.tail.size()) << c.what;
    EXPECT_EQ(tail, c.tail) << c.what;
    EXPECT_TRUE(velkamo::shell::is_valid_utf8(tail)) << c.what;
  }
}

TEST(LogTail, ASecretWhoseNameLiesBeforeTheCutStaysOut) {
  // The cut falls between "token=" (or "session: ") and the value.
  for (std::string line : {"[2024-01-01][00:00:00][webview:main][INFO] token=", "sign-in ok, session: "}) {
    SCOPED_TRACE(line);
    const std::string secret = "Zq8sW2xE4rT6yU8i";
    const std::string after = secret + " done\n" + std::string(kLogTailBytes - secret.size() - 6, 'f');
    TempDir t;
    put(t.path / "Velkamo.log", std::string(5000, 'e') + "\n" + line + after);
    std::string tail = read_log_tail(t.path);
    EXPECT_EQ(tail.find("Zq8sW2x"), std::string::npos);
    EXPECT_NE(tail.find("[redacted] done\n"), std::string::npos);
    EXPECT_LE(tail.size(), kLogTailBytes);
    EXPECT_GE(tail.size(), kLogTailBytes - 3);
  }
}

TEST(LogTail, AFolderInPlaceOfTheLogGivesAnEmptyTail) {
  TempDir t;
  fs::create_directories(t.path / "Velkamo.log");
  EXPECT_EQ(read_log_tail(t.path), "");
}

TEST(LogTail, WithoutTheProgramsLogTheNewestOtherLogIsUsed) {
  TempDir t;
  put(t.path / "old.log", "old");
  put(t.path / "new.log", "new");
  put(t.path / ".log", "hidden");
  put(t.path / "x.txt", "text");
  auto now = fs::file_time_type::clock::now();
  fs::last_write_time(t.path / "old.log", now - std::chrono::hours(2));
  fs::last_write_time(t.path / "new.log", now - std::chrono::hours(1));
  fs::last_write_time(t.path / ".log", now);
  fs::last_write_time(t.path / "x.txt", now);
  EXPECT_EQ(read_log_tail(t.path), "new");
}

TEST(LogTail, InvalidBytesBecomeReplacementCharactersAndSecretsGo) {
  TempDir t;
  put(t.path / "Velkamo.log", "a\xff" "b login https://h/cb?desktop_code=XYZ123 token=abcdef\n");
  EXPECT_EQ(read_log_tail(t.path), "a\xEF\xBF\xBD" "b login https://h/cb?[redacted] token=[redacted]\n");
}

TEST(Report, ACrashReportKeepsNoTokenInItsMessageLogTailOrCrashFile) {
  struct Case {
    const char* form;
    std::string line;
    std::string secret;
  } cases[] = {
      {"token in an address's path", "Open url: https://example.com/magic-link/tok_9fA2kQ7Lm", "tok_9fA2kQ7Lm"},
      {"bare token", "signed in with tok_8eB3jR6Kn", "tok_8eB3jR6Kn"},
      {"session label", "session: tok_7dC4iS5Jo", "tok_7dC4iS5Jo"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.form);
    LoopbackServer server;
    Profile p(server.base());
    // A log as an earlier version wrote it, secrets and all.
    put(p.data / "Velkamo.log", "[2024-01-01][00:00:00][webview:setting][INFO] " + c.line + "\n");
    const std::string message = "uncaught exception std::runtime_error: " + c.line;
    ASSERT_TRUE(send_diag_report("panic", message, false, true, Json::object(), 2));
    ASSERT_EQ(server.bodies().size(), 1u);
    const std::string body = server.bodies()[0];
    EXPECT_EQ(body.find(c.secret), std::string::npos) << body;
    Json r = Json::parse(body);
    EXPECT_NE(r["logTail"].get<std::string>().find("[redacted]"), std::string::npos);
    EXPECT_NE(r["message"].get<std::string>().find("[redacted]"), std::string::npos);
    EXPECT_EQ(crash_record_json(message, "1").find(c.secret), std::string::npos);
  }
}

TEST(Report, PageErrorTextsAreRedactedLikeTheLogTail) {
  LoopbackServer server;
  Profile p(server.base());
  const std::string message =
      "Error: sign-in failed for https://u:hunter2@api.x/cb?code=777111 with Bearer abcdef123456789 "
      "(password: letmein99, code 4F7K-22QZ)";
  const std::string source = "velkamo://localhost/assets/app.js?token=tok999 password=letmein99";
  ASSERT_TRUE(send_diag_report("js_error", message, false, false, Json{{"source", source}}, 2));
  ASSERT_EQ(server.bodies().size(), 1u);
  const std::string body = server.bodies()[0];
  for (const char* secret : {"hunter2", "777111", "abcdef123456789", "letmein99", "4F7K-22QZ", "tok999"})
    EXPECT_EQ(body.find(secret), std::string::npos) << secret << " in " << body;
  Json r = Json::parse(body);
  EXPECT_NE(r["message"].get<std::string>().find("sign-in failed"), std::string::npos);
  EXPECT_NE(r["metadata"]["source"].get<std::string>().find("velkamo://localhost/assets/app.js"), std::string::npos);
}

// ---- Device and system fields ----------------------------------------------------------

TEST(SystemInfo, OsTextFromOsReleaseAndKernel) {
  TempDir t;
  put(t.path / "a", "NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
  EXPECT_EQ(platform::os_version_from(t.path / "a", "6.1.0-18-amd64"), "Debian GNU/Linux 12 (bookworm) 6.1.0-18-amd64");
  put(t.path / "b", "NAME=Fedora\nVERSION_ID=40\n");
  EXPECT_EQ(platform::os_version_from(t.path / "b", "6.8"), "Fedora 40 6.8");
  EXPECT_EQ(platform::os_version_from(t.path / "missing", "6.8"), "Linux 6.8");
  EXPECT_EQ(platform::os_version_from(t.path / "missing", ""), "Linux");
}

TEST(SystemInfo, DisplayAdaptersFromPciClassWithNamesWhenKnown) {
  TempDir t;
  auto dev = [&](const char* slot, const char* cls, const char* vendor, const char* device) {
    put(t.path / "devices" / slot / "class", std::string(cls) + "\n");
    put(t.path / "devices" / slot / "vendor", std::string(vendor) + "\n");
    put(t.path / "devices" / slot / "device", std::string(device) + "\n");
  };
  dev("0000:00:02.0", "0x030000", "0x8086", "0x4680");
  dev("0000:00:1f.3", "0x040380", "0x8086", "0x7ad0");  // audio: not a display
  dev("0000:01:00.0", "0x030200", "0x10de", "0x2504");
  dev("0000:02:00.0", "0x030000", "0x8086", "0x4680");  // the same model twice: named once
  dev("0000:03:00.0", "0x038000", "0x1af4", "0x1050");  // no name in the table
  put(t.path / "pci.ids",
      "# comment\n8086  Intel Corporation\n\t4680  AlderLake-S GT1\n\t\t1028 0b1a  sub\n"
      "10de  NVIDIA Corporation\n\t2504  GA106 [GeForce RTX 3060 Lite Hash Rate]\nC 00  Unclassified device\n");
  EXPECT_EQ(platform::display_adapters_from(t.path / "devices", {t.path / "missing.ids", t.path / "pci.ids"}),
            (std::vector<std::string>{"Intel Corporation AlderLake-S GT1",
                                      "NVIDIA Corporation GA106 [GeForce RTX 3060 Lite Hash Rate]", "PCI 1af4:1050"}));
  EXPECT_TRUE(platform::display_adapters_from(t.path / "none", {}).empty());
}

// ---- Page errors -------------------------------------------------------------------------

TEST(PageErrors, AFloodAgainstASilentServiceKeepsThreadsBoundedAndCallsQuick) {
  LoopbackServer silent(200, LoopbackServer::Mode::Silent);
  Profile p(silent.base());
  std::size_t before = thread_count();
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 500; ++i) queue_frontend_error(i % 2 ? "TypeError: a" : "TypeError: b", "/ app.js:" + std::to_string(i));
  // Queued, not sent: one call waiting for the silent service would take its whole deadline.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000));
  EXPECT_LE(thread_count(), before + 1);
  ASSERT_TRUE(eventually([&] { return silent.bodies().size() == 1; }));
  Json r = Json::parse(silent.bodies()[0]);
  EXPECT_EQ(r["kind"], "js_error");
  EXPECT_EQ(r["message"], "TypeError: b");
  EXPECT_EQ(r["metadata"], Json({{"source", "/ app.js:0"}}));
  EXPECT_EQ(r["uncleanExit"], false);
  EXPECT_TRUE(r["logTail"].is_null());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_LE(thread_count(), before + 1);
  EXPECT_EQ(silent.bodies().size(), 1u);  // one at a time: the next waits for the 8 s deadline
}

TEST(PageErrors, NoSourceIsSentAsNull) {
  LoopbackServer server;
  Profile p(server.base());
  queue_frontend_error("boom", std::nullopt);
  // The worker may still be busy with an earlier test's reports.
  std::optional<Json> sent;
  ASSERT_TRUE(eventually([&] {
    for (auto& b : server.bodies())
      if (Json r = Json::parse(b); r["message"] == "boom") sent = r;
    return sent.has_value();
  }, std::chrono::milliseconds(20000)));
  EXPECT_EQ((*sent)["metadata"], Json({{"source", nullptr}}));
}

// ---- Crash capture --------------------------------------------------------------------------

TEST(CrashRecord, CompactSortedWithTheTimeAsText) {
  EXPECT_EQ(crash_record_json("panicked at a.cpp:1:2:\nboom", "12"),
            "{\"kind\":\"panic\",\"message\":\"panicked at a.cpp:1:2:\\nboom\",\"ts\":\"12\"}");
}

// Each crash below ends its process, so each runs in a forked child that
// shares the test's folders (and reaches the parent's server).
class CrashCapture : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "fast"); }
  TempDir t;
  velkamo::testing::ScopedEnv env;
  fs::path crash_file() const { return t.path / "Velkamo" / "diag-last-crash.json"; }
  void off_line() {
    env.set("APPDATA", t.path.string());
    env.set("SPRITE_API_BASE", "http://127.0.0.1:9");
  }
};

TEST_F(CrashCapture, FatalSignalWritesThePreparedRecord) {
  off_line();
  EXPECT_EXIT(
      {
        install_panic_hook();
        ::raise(SIGSEGV);
      },
      ::testing::KilledBySignal(SIGSEGV), "");
  Json record = Json::parse(slurp(crash_file()));
  EXPECT_EQ(record["kind"], "panic");
  EXPECT_NE(record["message"].get<std::string>().find("SIGSEGV"), std::string::npos);
  EXPECT_TRUE(std::regex_match(record["ts"].get<std::string>(), std::regex("[0-9]+")));
  for (auto& e : fs::directory_iterator(t.path / "Velkamo")) EXPECT_EQ(e.path().filename(), "diag-last-crash.json");
}

TEST_F(CrashCapture, ACrashWhileACrashIsHandledKeepsTheFirstRecord) {
  off_line();
  EXPECT_EXIT(
      {
        install_panic_hook();
        handle_crash("first", true);
        handle_crash("second", true);
        std::abort();
      },
      ::testing::KilledBySignal(SIGABRT), "");
  EXPECT_EQ(Json::parse(slurp(crash_file()))["message"], "first");
}

TEST_F(CrashCapture, UncaughtExceptionIsRecordedAndReportedThenThePreviousHandlerRuns) {
  LoopbackServer server;
  env.set("APPDATA", t.path.string());
  env.set("SPRITE_API_BASE", server.base());
  EXPECT_EXIT(
      {
        // Stands for the handler that was there before; it must run last.
        std::set_terminate([] { std::_Exit(101); });
        install_panic_hook();
        std::thread([] { throw std::runtime_error("boom"); }).join();
      },
      ::testing::ExitedWithCode(101), "");
  Json record = Json::parse(slurp(crash_file()));
  EXPECT_EQ(record["message"], "uncaught exception std::runtime_error: boom");
  auto bodies = server.bodies();
  ASSERT_EQ(bodies.size(), 1u);
  Json r = Json::parse(bodies[0]);
  EXPECT_EQ(r["kind"], "panic");
  EXPECT_EQ(r["message"], record["message"]);
  EXPECT_EQ(r["uncleanExit"], false);
  EXPECT_EQ(r["metadata"], Json::object());
  EXPECT_TRUE(r["logTail"].is_string());
}

TEST_F(CrashCapture, TaskFailureIsRecordedAndTheProgramGoesOn) {
  LoopbackServer server;
  env.set("APPDATA", t.path.string());
  env.set("SPRITE_API_BASE", server.base());
  EXPECT_EXIT(
      {
        install_panic_hook();
        shell::task_failed("task failed: x");
        shell::task_failed("task failed: y");  // the first is done: recorded again
        std::exit(Json::parse(slurp(crash_file()))["message"] == "task failed: y" ? 7 : 1);
      },
      ::testing::ExitedWithCode(7), "");
  std::vector<std::string> messages;
  for (auto& b : server.bodies()) messages.push_back(Json::parse(b)["message"]);
  EXPECT_EQ(messages, (std::vector<std::string>{"task failed: x", "task failed: y"}));
}
