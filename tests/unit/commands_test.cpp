/*
 * Tests the command dispatcher and the helpers behind its commands without a running application.
 * It relies on three helpers: a TestHost whose app() throws, a Recorder that captures answers, and
 * a DataFolder that points APPDATA at a temporary folder. Calls go through call(), which passes
 * the name, the JSON arguments and a fresh Recorder to dispatch and returns that Recorder for
 * checking. The tests cover exact name matching, argument errors, ignored extra keys, an answer
 * delivered later from a spawned task, and the software-render marker file. They also cover the
 * pure helpers for config names, web addresses, folder roots, text cutting, monitor covering,
 * foreground windows and speech arguments.
 */
#include <gtest/gtest.h>

#include "app/diag/diag.hpp"
#include "test_support.hpp"
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "app/cmd/commands.hpp"
#include "app/cmd/dispatch.hpp"

namespace fs = std::filesystem;
using namespace velkamo;
using namespace std::chrono_literals;

namespace {

using velkamo::testing::TempDir;


// Points the data folder at a fresh temporary folder for one test.
struct DataFolder {
  // The temporary folder APPDATA points at; it is removed after the destructor body has put the
  // variable back.
  TempDir base;
  std::string old;
  bool had_old = false;
  // Saves any existing APPDATA before overwriting it, so the destructor can restore it, or unset
  // it when there was none.
  DataFolder() {
    if (const char* v = std::getenv("APPDATA")) had_old = true, old = v;
    ::setenv("APPDATA", base.path.c_str(), 1);
  }
  ~DataFolder() { had_old ? (void)::setenv("APPDATA", old.c_str(), 1) : (void)::unsetenv("APPDATA"); }
  // The data folder the commands are expected to use inside the temporary base.
  fs::path data() const { return base.path / "Velkamo"; }
};

// Captures what a command answers; deliver may run on a task thread, so it counts and stores under
// mu_ and wakes wait.
class Recorder : public shell::Responder {
 public:
  int deliveries() {
    std::lock_guard lock(mu_);
    return count_;
  }
  // Returns true once at least one answer has arrived, or false when limit passes first.
  bool wait(std::chrono::milliseconds limit) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit, [&] { return count_ > 0; });
  }
  bool ok = false;
  Json value;
  std::string text;  // the answer as the page receives it
  std::string error;

 protected:
  // value is parsed only on success, so a failed answer leaves it null and puts the reason in
  // error.
  void deliver(bool o, std::string json, std::string e) override {
    std::lock_guard lock(mu_);
    ++count_;
    ok = o, text = json, error = std::move(e);
    value = o ? Json::parse(json) : Json();
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int count_ = 0;
};

// No application here: a command that reaches for it fails the test.
class TestHost : public cmd::Host {
 public:
  // Joins every task that spawn started, so a test ends only after its background work has
  // finished.
  ~TestHost() override {
    for (auto& t : threads_) t.join();
  }
  // Throwing here makes any command that reaches the application fail the test, so only argument
  // reading and paths that need no application run.
  shell::App& app() override { throw std::logic_error("command body ran"); }
  const std::string& window_label() const override { return label_; }
  // Each task gets its own thread, and the destructor joins it.
  void spawn(std::function<void()> task) override { threads_.emplace_back(std::move(task)); }

 private:
  std::string label_ = "main";
  std::vector<std::thread> threads_;
};

// handled reports whether dispatch recognised the name; the Recorder is returned either way, with
// no deliveries when it did not.
std::shared_ptr<Recorder> call(TestHost& host, const std::string& name, const Json& args, bool* handled = nullptr) {
  auto r = std::make_shared<Recorder>();
  bool h = cmd::dispatch(host, name, args, r);
  if (handled) *handled = h;
  return r;
}

// A missing file reads as an empty string, since the stream yields nothing.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

// Names match exactly: a case change, a space, camelCase, a shorter or longer name, a trailing NUL
// in a 9-byte string and a plugin-style name are all unknown.
TEST(Dispatcher, OnlyExactNamesAreCommands) {
  for (const char* name :
       {"get_mouse_position", "set_click_through", "list_monitors", "move_overlay_to_monitor",
        "is_foreground_fullscreen", "get_foreground_window_info", "set_tray_tooltip", "open_url", "open_folder",
        "convert_path", "combine_config_path", "get_software_render", "set_software_render", "restart_app",
        "quit_app", "report_frontend_error", "reopen_main_window", "open_settings_window", "get_system_signals",
        "get_memory_usage", "get_battery_status", "speak_line"})
    EXPECT_TRUE(cmd::is_command(name)) << name;

  TestHost host;
  for (const std::string& name : std::vector<std::string>{"Quit_App", "QUIT_APP", "quit_app ", " quit_app", "quitApp", "getMousePosition",
                           "open_ur", "open_urls", "get_mouse_positio", "", std::string("quit_app\0", 9),
                           "plugin:app|version"}) {
    bool handled = true;
    // An unknown name must be left unhandled and never answered.
    auto r = call(host, name, Json::object(), &handled);
    EXPECT_FALSE(handled) << '"' << name << '"';
    EXPECT_EQ(r->deliveries(), 0) << name;
  }
}

TEST(Dispatcher, MalformedArgumentsRejectWithTheReaderText) {
  struct Case {
    const char* command;
    Json args;
    std::string text;
  };
  // Each expected text names the argument and the command, then the reader's reason. camelCase
  // "configName" does not count as config_name, and arguments given as an array, a string or null
  // miss every key.
  const std::vector<Case> cases = {
      {"combine_config_path", {{"configName", "settings.json"}},
       "invalid args `config_name` for command `combine_config_path`: command combine_config_path missing "
       "required key config_name"},
      {"set_click_through", {{"ignore", "true"}},
       "invalid args `ignore` for command `set_click_through`: invalid type: string \"true\", expected a boolean"},
      {"set_click_through", {{"ignore", 1}},
       "invalid args `ignore` for command `set_click_through`: invalid type: integer `1`, expected a boolean"},
      {"move_overlay_to_monitor", {{"index", -1}},
       "invalid args `index` for command `move_overlay_to_monitor`: invalid value: integer `-1`, expected u64"},
      {"move_overlay_to_monitor", {{"index", 1.5}},
       "invalid args `index` for command `move_overlay_to_monitor`: invalid type: floating point `1.5`, expected "
       "u64"},
      {"move_overlay_to_monitor", {{"index", "0"}},
       "invalid args `index` for command `move_overlay_to_monitor`: invalid type: string \"0\", expected u64"},
      {"report_frontend_error", {{"source", "app.js:1"}},
       "invalid args `message` for command `report_frontend_error`: command report_frontend_error missing "
       "required key message"},
      {"report_frontend_error", {{"message", nullptr}},
       "invalid args `message` for command `report_frontend_error`: invalid type: null, expected a string"},
      {"report_frontend_error", {{"message", "boom"}, {"source", 5}},
       "invalid args `source` for command `report_frontend_error`: invalid type: integer `5`, expected a string"},
      {"open_url", Json::array({"https://example.com/"}),
       "invalid args `url` for command `open_url`: command open_url missing required key url"},
      {"open_url", "https://example.com/",
       "invalid args `url` for command `open_url`: command open_url missing required key url"},
      {"open_folder", {{"path", Json::array()}},
       "invalid args `path` for command `open_folder`: invalid type: sequence, expected a string"},
      {"convert_path", {{"path_str", Json::object()}},
       "invalid args `path_str` for command `convert_path`: invalid type: map, expected a string"},
      {"convert_path", nullptr,
       "invalid args `path_str` for command `convert_path`: command convert_path missing required key path_str"},
      {"speak_line", {{"text", "你好"}, {"lang", "zh"}, {"volume_percent", 0.8}, {"rate_percent", 105}},
       "invalid args `volume_percent` for command `speak_line`: invalid type: floating point `0.8`, expected u64"},
      {"speak_line", {{"text", "你好"}, {"lang", "zh"}, {"volume_percent", 80}},
       "invalid args `rate_percent` for command `speak_line`: command speak_line missing required key rate_percent"},
      {"speak_line", {{"text", "hello"}, {"lang", "en"}, {"volume_percent", 80}, {"rate_percent", 105}},
       "no native voice for language en"},
      {"speak_line", {{"text", ""}, {"lang", "ja"}, {"volume_percent", 80}, {"rate_percent", 105}},
       "nothing to speak"},
      {"set_software_render", {{"enabled", "false"}},
       "invalid args `enabled` for command `set_software_render`: invalid type: string \"false\", expected a "
       "boolean"},
  };
  DataFolder data;
  TestHost host;
  // Every case must be handled and answered once with ok false, including the two speak_line cases
  // that pass argument reading but are refused for language en and for empty text.
  for (const auto& c : cases) {
    bool handled = false;
    auto r = call(host, c.command, c.args, &handled);
    EXPECT_TRUE(handled) << c.command;
    // ASSERT stops the test when a command answered twice or not at all, before r->error is read.
    ASSERT_EQ(r->deliveries(), 1) << c.command << ' ' << c.args.dump();
    EXPECT_FALSE(r->ok);
    EXPECT_EQ(r->error, c.text);
  }
  // A rejected call has had no effect.
  EXPECT_FALSE(fs::exists(data.data() / "render-software"));
}

TEST(Dispatcher, WellFormedCallsRunAndIgnoreExtraKeys) {
  DataFolder data;
  TestHost host;
  struct Case {
    const char* command;
    Json args;
    Json expected;
  };
  // Extra keys such as "pathStr" and "extra" are ignored, and get_software_render takes no
  // arguments, so a string or an array passes. An empty config name gives the data folder with a
  // trailing slash.
  const std::vector<Case> cases = {
      {"convert_path", {{"path_str", "a/b/c"}, {"pathStr", 1}}, "a/b/c"},
      {"convert_path", {{"path_str", ""}}, ""},
      {"combine_config_path", {{"config_name", "settings.json"}, {"extra", true}},
       (data.data() / "settings.json").string()},
      {"combine_config_path", {{"config_name", "sub/x.json"}}, (data.data() / "sub" / "x.json").string()},
      {"combine_config_path", {{"config_name", ""}}, data.data().string() + "/"},
      {"report_frontend_error", {{"message", "TypeError: x"}}, nullptr},
      {"report_frontend_error", {{"message", "TypeError: x"}, {"source", nullptr}}, nullptr},
      {"report_frontend_error", {{"message", "TypeError: x"}, {"source", "/ app.js:3"}}, nullptr},
      {"get_software_render", "ignored", false},
      {"get_software_render", Json::array({1, 2}), false},
  };
  for (const auto& c : cases) {
    auto r = call(host, c.command, c.args);
    ASSERT_EQ(r->deliveries(), 1) << c.command;
    EXPECT_TRUE(r->ok) << c.command << ": " << r->error;
    EXPECT_EQ(r->value, c.expected) << c.command << ' ' << c.args.dump();
  }
  // The page errors are still on their way; let them go before the data
  // folder and its environment disappear.
  EXPECT_TRUE(diag::wait_frontend_errors_sent(20s));
}

TEST(Dispatcher, SystemSignalsAnswerOnceFromATaskAfterTheSampleGap) {
  TestHost host;
  auto start = std::chrono::steady_clock::now();
  bool handled = false;
  // An unknown key in the arguments does not stop the command.
  auto r = call(host, "get_system_signals", {{"unused", 1}}, &handled);
  // dispatch returned before the answer: the work is the task's.
  EXPECT_TRUE(handled);
  // Zero deliveries right after dispatch returns shows the answer comes from a task the host
  // spawned, not from dispatch itself.
  EXPECT_EQ(r->deliveries(), 0);
  ASSERT_TRUE(r->wait(30s));
  auto took = std::chrono::steady_clock::now() - start;
  // The pause gives a second answer time to arrive, so the count of one below shows the task
  // answers once.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(r->deliveries(), 1);
  // At least 200 ms pass because the answer follows a gap between two samples.
  EXPECT_GE(took, 200ms);
  ASSERT_TRUE(r->ok);
  const Json& v = r->value;
  // Exactly five keys; cpuPercent may be null, while memPercent must be a number above 0 and at
  // most 100.
  EXPECT_EQ(v.size(), 5u);
  ASSERT_TRUE(v["cpuPercent"].is_number() || v["cpuPercent"].is_null());
  if (v["cpuPercent"].is_number()) {
    EXPECT_GE(v["cpuPercent"].get<double>(), 0.0);
    EXPECT_LE(v["cpuPercent"].get<double>(), 100.0);
  }
  ASSERT_TRUE(v["memPercent"].is_number());
  EXPECT_GT(v["memPercent"].get<double>(), 0.0);
  EXPECT_LE(v["memPercent"].get<double>(), 100.0);
  EXPECT_TRUE(v["musicAppRunning"].is_boolean());
  EXPECT_TRUE(v["meetingAppRunning"].is_boolean());
  EXPECT_TRUE(v["foregroundProcess"].is_null() || v["foregroundProcess"].is_string());
  // Keys in sorted order on the wire.
  EXPECT_EQ(v.dump().find("\"cpuPercent\""), 1u);
}

TEST(SoftwareRender, MarkerHoldsTheLatestTimeAndDeletingTwiceIsQuiet) {
  DataFolder data;
  TestHost host;
  // Enabling answers null and writes the marker file in the data folder, with content that
  // std::stoll reads as a number.
  EXPECT_EQ(call(host, "set_software_render", {{"enabled", true}})->value, nullptr);
  std::string first = slurp(data.data() / "render-software");
  // The pause lets the second enable write a larger time, which shows a later enable rewrites the
  // marker instead of keeping the old one.
  std::this_thread::sleep_for(5ms);
  call(host, "set_software_render", {{"enabled", true}});
  std::string second = slurp(data.data() / "render-software");
  EXPECT_GT(std::stoll(second), std::stoll(first));
  EXPECT_EQ(call(host, "get_software_render", Json::object())->value, true);
  // The data folder made for the marker is private to the owner, mode 0700.
  EXPECT_EQ(fs::status(data.data()).permissions() & fs::perms::all, fs::perms::owner_all);

  // Disabling twice is quiet: the second call, with no marker left, still succeeds with null.
  for (int i = 0; i < 2; ++i) {
    auto r = call(host, "set_software_render", {{"enabled", false}});
    EXPECT_TRUE(r->ok);
    EXPECT_EQ(r->value, nullptr);
  }
  EXPECT_EQ(call(host, "get_software_render", Json::object())->value, false);
}

TEST(ConfigNames, NamesThatLeaveTheDataFolderAreRefused) {
  DataFolder data;
  TestHost host;
  struct Case {
    std::string name;
    bool refused;
  };
  // Only a whole ".." component or an absolute name leaves the folder, so "a..b" and "..json" pass
  // while "a/.." is refused. An embedded NUL is refused too, and an empty name is allowed.
  const std::vector<Case> cases = {
      {"settings.json", false}, {"cards", false},       {"sub/x.json", false},   {"", false},
      {"a..b", false},          {"..json", false},      {"/etc/passwd", true},   {"..", true},
      {"../x", true},           {"cards/../../x", true}, {"a/..", true},         {std::string("a\0b", 3), true},
  };
  for (const auto& c : cases) {
    auto r = call(host, "combine_config_path", {{"config_name", c.name}});
    ASSERT_EQ(r->deliveries(), 1);
    EXPECT_EQ(!r->ok, c.refused) << c.name;
    if (c.refused) {
      EXPECT_NE(r->error.find("config name must"), std::string::npos) << r->error;
    } else {
      std::string path = r->value.get<std::string>();
      // Each accepted name resolves to a path that starts with the data folder and a slash.
      EXPECT_EQ(path.rfind(data.data().string() + "/", 0), 0u) << path;
    }
  }
}

TEST(OpenUrl, OnlyAbsoluteWebAddresses) {
  for (const char* ok : {"https://example.com/", "http://127.0.0.1:8080/login?code=x", "HTTPS://Example.com/a"})
    EXPECT_TRUE(cmd::is_web_address(ok)) << ok;
  for (const char* bad : {"file:///etc/passwd", "/bin/sh", "javascript:alert(1)", "https:", "https:///x",
                          "example.com", "ftp://example.com/", "", "-e https://x", "http://exa mple.com/"})
    EXPECT_FALSE(cmd::is_web_address(bad)) << bad;
}

TEST(OpenFolder, OnlyExistingFoldersInsideTheRoots) {
  TempDir t;
  fs::create_directories(t.path / "data" / "cards");
  fs::create_directories(t.path / "cfg");
  fs::create_directories(t.path / "elsewhere");
  // "escape" lies inside data by name, but its link points at elsewhere, so it must count as
  // outside.
  fs::create_directory_symlink(t.path / "elsewhere", t.path / "data" / "escape");
  std::ofstream(t.path / "data" / "file.txt") << "x";
  std::vector<fs::path> roots = {t.path / "data", t.path / "cfg"};
  EXPECT_TRUE(cmd::folder_inside(t.path / "data", roots));
  EXPECT_TRUE(cmd::folder_inside(t.path / "data" / "cards", roots));
  EXPECT_TRUE(cmd::folder_inside(t.path / "cfg", roots));
  // elsewhere/../cfg resolves to cfg, which is a root, so only where a path ends matters, not how
  // it is spelled.
  EXPECT_TRUE(cmd::folder_inside(t.path / "elsewhere" / ".." / "cfg", roots));
  EXPECT_FALSE(cmd::folder_inside(t.path / "data" / "escape", roots));
  // Files, missing paths, the parent of the roots, "/" and a relative path are all refused; only
  // existing folders at or under a root count.
  EXPECT_FALSE(cmd::folder_inside(t.path / "data" / "file.txt", roots));
  EXPECT_FALSE(cmd::folder_inside(t.path / "data" / "missing", roots));
  EXPECT_FALSE(cmd::folder_inside(t.path / "data" / ".." / "elsewhere", roots));
  EXPECT_FALSE(cmd::folder_inside(t.path, roots));
  EXPECT_FALSE(cmd::folder_inside("/", roots));
  EXPECT_FALSE(cmd::folder_inside("data", roots));
  // A sibling whose name merely begins like a root is outside it.
  fs::create_directories(t.path / "data2");
  // Containment is by whole components, so data2 is not under data.
  EXPECT_FALSE(cmd::folder_inside(t.path / "data2", roots));
}

TEST(FrontendError, MessagesAreCutOnACharacterBoundary) {
  EXPECT_EQ(cmd::cut_chars("abc", 2), "ab");
  EXPECT_EQ(cmd::cut_chars("abc", 3), "abc");
  EXPECT_EQ(cmd::cut_chars("", 2), "");
  // Two-, three- and four-byte characters stay whole.
  EXPECT_EQ(cmd::cut_chars("é猫😀x", 3), "é猫😀");
  EXPECT_EQ(cmd::cut_chars("é猫😀x", 1), "é");
  std::string long_text;
  for (int i = 0; i < 2500; ++i) long_text += "猫";
  // 2500 three-byte characters cut to the limit leave 6000 bytes, so the test expects
  // kFrontendErrorMaxChars to be 2000.
  std::string cut = cmd::cut_chars(long_text, cmd::kFrontendErrorMaxChars);
  EXPECT_EQ(cut.size(), 2000u * 3);
}

TEST(ForegroundWindow, CoveringIsAgainstTheNearestMonitorsFullRectangle) {
  using platform::Bounds;
  // Bounds are left, top, right and bottom, as the failure output prints them; the second monitor
  // is 1280 by 1024, to the right of the first.
  const std::vector<Bounds> monitors = {{0, 0, 1920, 1080}, {1920, 0, 3200, 1024}};
  struct Case {
    Bounds window;
    bool covers;
  };
  const std::vector<Case> cases = {
      {{0, 0, 1920, 1080}, true},          // exactly the monitor
      {{-8, -8, 1928, 1088}, true},        // larger on every side
      {{1920, 0, 3200, 1024}, true},       // the second monitor
      {{0, 0, 1920, 1040}, false},         // maximised above a panel
      {{-8, -8, 1928, 1079}, false},       // one pixel short at the bottom
      {{1, -8, 1928, 1088}, false},        // one pixel short at the left
      {{100, 100, 800, 600}, false},
      {{1900, 0, 3200, 1024}, true},       // mostly on the second monitor, covering it
  };
  // A window covers its nearest monitor only when it reaches every edge, so {0,0,1920,1040} stops
  // 40 pixels short at the bottom. The last case overlaps the first monitor by 20 pixels and the
  // second by 1280, so the second is nearest, and the window covers it fully.
  for (const auto& c : cases) {
    auto m = cmd::nearest_monitor(c.window, monitors);
    ASSERT_TRUE(m);
    EXPECT_EQ(cmd::covers(c.window, *m), c.covers)
        << c.window.left << ',' << c.window.top << ',' << c.window.right << ',' << c.window.bottom;
  }
  // Off every monitor: the closest one is taken.
  EXPECT_EQ(cmd::nearest_monitor({4000, 10, 4100, 50}, monitors), monitors[1]);
  EXPECT_EQ(cmd::nearest_monitor({-500, 500, -400, 600}, monitors), monitors[0]);
  // An empty monitor list gives no monitor.
  EXPECT_FALSE(cmd::nearest_monitor({0, 0, 10, 10}, {}));
}

TEST(ForegroundWindow, OwnDesktopAndPanelWindowsDoNotCount) {
  // The second argument is the pid treated as the program's own. A window counts unless it has
  // that pid, is marked desktop_or_dock, or lacks an outer rectangle, and a pid of 0 still counts.
  platform::ForegroundWindow other{4242, false, platform::Bounds{0, 0, 10, 10}, false};
  EXPECT_TRUE(cmd::countable_foreground(other, 7));
  auto no_pid = other;
  no_pid.pid = 0;
  EXPECT_TRUE(cmd::countable_foreground(no_pid, 7));
  EXPECT_FALSE(cmd::countable_foreground(other, 4242));
  auto desktop = other;
  desktop.desktop_or_dock = true;
  EXPECT_FALSE(cmd::countable_foreground(desktop, 7));
  auto no_rect = other;
  no_rect.outer.reset();
  EXPECT_FALSE(cmd::countable_foreground(no_rect, 7));
  // No foreground window at all is not counted.
  EXPECT_FALSE(cmd::countable_foreground(std::nullopt, 7));
}

TEST(Speech, ChineseAndJapaneseGetTheirVoiceAtThePagesVolumeAndRate) {
  struct Case {
    const char* lang;
    std::uint64_t volume, rate;
    std::optional<std::vector<std::string>> argv;
  };
  using V = std::vector<std::string>;
  // Volume is held to 0..100 and passed as given. The table expects speed 175 at rate 100 and 183
  // at rate 105, held to 80..450, so 1 gives 80 and 100000 gives 450. Only lowercase "zh" and "ja"
  // have a voice, and "zh" uses the voice "cmn".
  const std::vector<Case> cases = {
      {"zh", 80, 105, V{"espeak-ng", "-b", "1", "-v", "cmn", "-a", "80", "-s", "183"}},
      {"ja", 100, 100, V{"espeak-ng", "-b", "1", "-v", "ja", "-a", "100", "-s", "175"}},
      {"ja", 0, 105, V{"espeak-ng", "-b", "1", "-v", "ja", "-a", "0", "-s", "183"}},
      // Out-of-range values are held to what the program accepts.
      {"zh", 500, 1, V{"espeak-ng", "-b", "1", "-v", "cmn", "-a", "100", "-s", "80"}},
      {"zh", 80, 100000, V{"espeak-ng", "-b", "1", "-v", "cmn", "-a", "80", "-s", "450"}},
      // English has a voice in the web view; no other language is spoken natively.
      {"en", 80, 105, std::nullopt},
      {"ZH", 80, 105, std::nullopt},
      {"", 80, 105, std::nullopt},
  };
  // A nullopt expectation means no command line is built for that language.
  for (const auto& c : cases) EXPECT_EQ(cmd::speech_command(c.lang, c.volume, c.rate), c.argv) << c.lang;
}
