/*
 * Tests system_metrics against a fake /proc and /sys tree that each test builds for itself.
 * FakeMachine writes the files that make_system_info reads from the given proc and sys roots.
 * FakeDesktop supplies the foreground window. signals() runs get_system_signals with a wait that
 * returns at once, so the two processor samples see the same counters. The cases cover finding
 * music and meeting programs by name, naming the foreground program, processor and memory
 * percentages, battery and mains state, the monitor list, and the lower-casing of names.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/system_metrics/system_metrics.hpp"

namespace fs = std::filesystem;
using namespace velkamo;

namespace {

// A made-up /proc and /sys with the processes, memory, processor times and
// power supplies a test asks for.
struct FakeMachine {
  // The process id and the object's address together make the folder unique, so two FakeMachines
  // alive in one test never share files.
  fs::path root = fs::temp_directory_path() / ("velkamo-sys-" + std::to_string(::getpid()) + "-" +
                                               std::to_string(reinterpret_cast<std::uintptr_t>(this)));
  fs::path proc = root / "proc";
  fs::path sys = root / "sys";

  FakeMachine() {
    fs::create_directories(proc);
    fs::create_directories(sys / "class" / "power_supply");
    // The default is 16000000 KiB total with 4000000 KiB available, which is 75% in use.
    memory(16000000, 4000000);
    // The default counters add up to 1000 ticks, 800 of them idle, for both the aggregate line and
    // cpu0.
    stat("cpu  100 0 100 800 0 0 0 0 0 0\ncpu0 100 0 100 800 0 0 0 0 0 0\n");
  }
  // Removing the whole tree lets each test leave nothing behind in the temporary folder.
  ~FakeMachine() { fs::remove_all(root); }

  static void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  void process(std::uint32_t pid, const std::string& comm, const std::string& cmdline = "") {
    write(proc / std::to_string(pid) / "comm", comm + "\n");
    // The command line defaults to empty; the kernel keeps its arguments NUL-separated, which the
    // tests below reproduce.
    write(proc / std::to_string(pid) / "cmdline", cmdline);
  }
  void memory(std::uint64_t total_kib, std::uint64_t available_kib) {
    // MemFree is written as a distractor; the percentages the tests expect follow only MemTotal
    // and MemAvailable.
    write(proc / "meminfo", "MemTotal:       " + std::to_string(total_kib) + " kB\nMemFree:          12 kB\n" +
                                "MemAvailable:   " + std::to_string(available_kib) + " kB\n");
  }
  void stat(const std::string& text) { write(proc / "stat", text); }
  void supply(const std::string& name, std::map<std::string, std::string> attrs) {
    // Each attribute becomes its own file ending in a newline, the way sysfs presents values.
    for (auto& [k, v] : attrs) write(sys / "class" / "power_supply" / name / k, v + "\n");
  }
  // Each call builds a new SystemInfo, so files changed after an earlier call are read afresh.
  std::unique_ptr<platform::SystemInfo> info() const { return platform::make_system_info(proc, sys); }
};

class FakeDesktop : public platform::Desktop {
 public:
  std::optional<platform::ForegroundWindow> front;
  // Only foreground_window matters to these tests; the two position queries always answer with
  // nothing.
  std::optional<platform::Point> cursor_position(unsigned long) override { return std::nullopt; }
  std::optional<platform::Point> client_origin(unsigned long) override { return std::nullopt; }
  std::optional<platform::ForegroundWindow> foreground_window() override { return front; }
};

// Passed in as the sampling wait, so the tests never sleep and the counters cannot change between
// the two samples.
void no_wait(std::chrono::milliseconds) {}

Json signals(const FakeMachine& m, FakeDesktop* d = nullptr) {
  // A null desktop is passed straight through, which leaves the foreground process unknown.
  return system_metrics::get_system_signals(*m.info(), d, no_wait);
}

}  // namespace

TEST(SystemSignals, MusicAndMeetingProgramsAreFoundByFragmentOfTheLowerCasedName) {
  struct Case {
    std::vector<std::string> names;
    bool music, meeting;
  };
  // Each case lists process names and says whether the running set should count as a music
  // program, a meeting program, both or neither.
  const std::vector<Case> cases = {
      {{"bash", "Xvfb", "kworker/0:1"}, false, false},
      {{"bash", "spotify"}, true, false},
      {{"Spotify"}, true, false},                      // capitals
      {{"com.spotify.Client"}, true, false},           // a fragment inside a longer name
      {{"RhythmBox-client"}, true, false},
      {{"ZoomWebviewHost"}, false, true},
      {{"teams-for-linux", "audacious"}, true, true},
      {{"skypeforlinux", "listen1", "bash"}, true, true},
      {{"zoo", "spotif", "team"}, false, false},      // near misses
  };
  for (const auto& c : cases) {
    FakeMachine m;
    std::uint32_t pid = 100;
    // Process ids start at 100, one per name, so no name is overwritten in the fake tree.
    for (const auto& n : c.names) m.process(pid++, n);
    Json v = signals(m);
    // Streaming the first name labels which case failed.
    EXPECT_EQ(v["musicAppRunning"], c.music) << c.names[0];
    EXPECT_EQ(v["meetingAppRunning"], c.meeting) << c.names[0];
  }
}

TEST(SystemSignals, LongNamesComeFromTheCommandLineWhenTheKernelCutThem) {
  FakeMachine m;
  // The kernel keeps 15 bytes of a name.
  m.process(10, "feishumeeting-h", std::string("/opt/Feishu/FeishuMeeting-Helper\0--type=gpu", 43));
  m.process(11, "YesPlayMusic-bi", std::string("/opt/YesPlayMusic/YesPlayMusic-bin\0", 35));
  FakeDesktop d;
  d.front = platform::ForegroundWindow{11, false, platform::Bounds{0, 0, 10, 10}, false};
  Json v = signals(m, &d);
  // The command line's program name "YesPlayMusic-bin", lower-cased, begins with the cut name
  // "yesplaymusic-bi", so it replaces it.
  EXPECT_EQ(v["foregroundProcess"], "yesplaymusic-bin");
  EXPECT_EQ(v["musicAppRunning"], true);

  // A command line that does not continue the short name leaves it as it was.
  FakeMachine other;
  // "python3" does not begin with "abcdefghijklmno", so the cut name stays as it is.
  other.process(12, "abcdefghijklmno", std::string("/usr/bin/python3\0x.py", 21));
  d.front->pid = 12;
  EXPECT_EQ(signals(other, &d)["foregroundProcess"], "abcdefghijklmno");
}

TEST(SystemSignals, ForegroundProcessIsNullForOwnMissingOrUnlistedWindows) {
  FakeMachine m;
  // The test's own pid is listed as a process so that the self check, not a lookup miss, is what
  // makes the result null.
  std::uint32_t self = static_cast<std::uint32_t>(::getpid());
  m.process(500, "Firefox-ESR");
  m.process(self, "velkamo");
  FakeDesktop d;
  auto front = [&](std::uint32_t pid) {
    d.front = platform::ForegroundWindow{pid, false, platform::Bounds{0, 0, 10, 10}, false};
    return signals(m, &d)["foregroundProcess"];
  };
  EXPECT_EQ(front(500), "firefox-esr");
  EXPECT_EQ(front(self), nullptr);  // the overlay or the settings window in front
  EXPECT_EQ(front(0), nullptr);     // a window that names no process
  EXPECT_EQ(front(777), nullptr);   // not in the list
  d.front.reset();
  EXPECT_EQ(signals(m, &d)["foregroundProcess"], nullptr);
  EXPECT_EQ(signals(m, nullptr)["foregroundProcess"], nullptr);

  // An empty process list.
  FakeMachine empty;
  d.front = platform::ForegroundWindow{500, false, platform::Bounds{0, 0, 10, 10}, false};
  EXPECT_EQ(signals(empty, &d)["foregroundProcess"], nullptr);
}

TEST(SystemSignals, ProcessorLoadIsMeasuredAcrossTheSampleGap) {
  FakeMachine m;
  std::vector<std::chrono::milliseconds> waits;
  // Between the samples the machine spent 200 ticks, half of them idle.
  auto v = system_metrics::get_system_signals(*m.info(), nullptr, [&](std::chrono::milliseconds d) {
    waits.push_back(d);
    m.stat("cpu  150 0 150 860 40 0 0 0 0 0\n");
  });
  ASSERT_EQ(waits.size(), 1u);
  // The load is sampled across exactly one wait of at least 200 ms.
  EXPECT_GE(waits[0], std::chrono::milliseconds(200));
  EXPECT_DOUBLE_EQ(v["cpuPercent"].get<double>(), 50.0);

  // No time between the samples, or no readable counters: null, not a number.
  FakeMachine still;
  // With no wait the counters do not move, so the gap is zero ticks and the result is null instead
  // of a division by zero.
  EXPECT_EQ(signals(still)["cpuPercent"], nullptr);
  fs::remove(still.proc / "stat");
  // With /proc/stat gone there are no counters at all, and the result is again null.
  EXPECT_EQ(signals(still)["cpuPercent"], nullptr);
}

TEST(Memory, PercentagesNeverWrapAndStayInRange) {
  struct Case {
    std::uint64_t total, available;
    double percent;
  };
  const std::vector<Case> cases = {
      {16000000, 4000000, 75.0}, {1000, 0, 100.0},   {1000, 1000, 0.0},
      {1000, 5000, 0.0},         {0, 0, 0.0},         {0, 10, 0.0},
      {std::uint64_t(1) << 50, std::uint64_t(1) << 49, 50.0},
  };
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(system_metrics::memory_percent({c.total * 1024, c.available * 1024}), c.percent)
        << c.total << '/' << c.available;

  FakeMachine m;
  m.memory(1000, 5000);  // available above total
  // An available figure above the total is clamped to 0% in use, both in the signals and in
  // get_memory_usage.
  EXPECT_EQ(signals(m)["memPercent"], 0.0);
  EXPECT_EQ(system_metrics::get_memory_usage(*m.info()), 0.0);
}

TEST(Memory, UsageIsTheShortFloatFormAndSignalsKeepTheWideOne) {
  FakeMachine m;
  m.memory(3, 1);  // two thirds in use
  // With total 3 and available 1, two thirds are in use. get_memory_usage dumps as a float
  // ("66.666664"), while the signals keep the double's digits.
  EXPECT_EQ(system_metrics::get_memory_usage(*m.info()).dump(), "66.666664");
  EXPECT_EQ(signals(m)["memPercent"].dump(), "66.66666666666666");
  fs::remove(m.proc / "meminfo");
  // Without meminfo the usage is 0 rather than null.
  EXPECT_EQ(system_metrics::get_memory_usage(*m.info()), 0.0);
}

TEST(Battery, LevelAndMainsFromThePowerSupplies) {
  {
    FakeMachine m;  // a desktop: no supplies at all
    // With no power supplies at all, the machine reports no charging and an unknown (null)
    // percent.
    EXPECT_EQ(system_metrics::get_battery_status(*m.info()), Json::parse(R"({"charging":false,"percent":null})"));
    m.supply("AC", {{"type", "Mains"}, {"online", "1"}});
    // An online Mains supply alone makes charging true, even with no battery present.
    EXPECT_EQ(system_metrics::get_battery_status(*m.info()), Json::parse(R"({"charging":true,"percent":null})"));
  }
  {
    FakeMachine m;
    m.supply("AC", {{"type", "Mains"}, {"online", "0"}});
    m.supply("BAT0", {{"type", "Battery"}, {"capacity", "57"}, {"present", "1"}});
    // A wireless mouse's battery is not the machine's.
    m.supply("hidpp_battery_0", {{"type", "Battery"}, {"capacity", "5"}, {"scope", "Device"}});
    // The offline Mains supply leaves charging false. Of the two batteries, only BAT0 gives the
    // percent; the one with scope Device is ignored.
    EXPECT_EQ(system_metrics::get_battery_status(*m.info()), Json::parse(R"({"charging":false,"percent":57})"));
    m.supply("BAT1", {{"type", "Battery"}, {"capacity", "100"}, {"present", "0"}});
    // BAT1 has present "0", so it does not change the reported level of 57.
    EXPECT_EQ(system_metrics::get_battery_status(*m.info())["percent"], 57);
    m.supply("ucsi-source-psy-USBC000:001", {{"type", "USB"}, {"online", "1"}});
    // An online supply of type USB also counts as charging.
    EXPECT_EQ(system_metrics::get_battery_status(*m.info()), Json::parse(R"({"charging":true,"percent":57})"));
  }
  {
    FakeMachine m;  // no power-supply class at all
    fs::remove_all(m.sys / "class");
    // A missing power_supply class behaves the same as an empty one.
    EXPECT_EQ(system_metrics::get_battery_status(*m.info()), Json::parse(R"({"charging":false,"percent":null})"));
  }
}

TEST(Monitors, ListedInThePagesShape) {
  std::vector<shell::MonitorInfo> mons(2);
  // The output's width and height come from the first of the two rectangles (800, not 770).
  mons[0] = {"", {0, 0, 1280, 800}, {0, 0, 1280, 770}, 1.0, true};
  mons[1] = {"HDMI-1", {1280, -100, 2560, 1440}, {1280, -100, 2560, 1440}, 2.0, false};
  // Members come out sorted, and index is the monitor's position in the vector.
  EXPECT_EQ(system_metrics::monitors_json(mons).dump(),
            R"([{"height":800,"index":0,"name":"","scaleFactor":1.0,"width":1280,"x":0,"y":0},)"
            R"({"height":1440,"index":1,"name":"HDMI-1","scaleFactor":2.0,"width":2560,"x":1280,"y":-100}])");
  // An empty monitor list gives an empty JSON array, not null.
  EXPECT_EQ(system_metrics::monitors_json({}), Json::array());
}

TEST(Names, LowerCasedByUnicodeRulesAfterRepair) {
  EXPECT_EQ(system_metrics::lower_name("QQMusic"), "qqmusic");
  // Lower-casing follows Unicode, including the final-sigma rule that turns the last Σ into ς.
  EXPECT_EQ(system_metrics::lower_name("ÄÖÜ-ΣΑΣ"), "äöü-σας");
  // The invalid 0xff byte is replaced by the three bytes shown before the letters around it are
  // lower-cased.
  EXPECT_EQ(system_metrics::lower_name(std::string("A\xff") + "B"), "a\xef\xbf\xbd" "b");
}
