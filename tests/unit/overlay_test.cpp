/*
 * Checks that utils::apply_overlay_steps turns a window into a click-through overlay in a fixed
 * order: six flag changes, then the caller's strip callback, then moving and sizing the window to
 * cover a whole monitor, then turning on ignore-cursor. RecordingWindow logs each request as a
 * string, and the strip callback writes "strip" into the same log, so each test compares one log
 * against an expected sequence. The monitor is the window's own when known, else the one from the
 * primary callback. Placement goes through when_placed, so it can wait until the window is mapped.
 * The result is the error text from set_ignore_cursor_events.
 */
#include <gtest/gtest.h>

#include "app/utils/overlay.hpp"

using namespace velkamo;

namespace {

// Records the requests made of it, in order.
class RecordingWindow : public shell::Window {
 public:
  RecordingWindow() : Window("main") {}
  std::vector<std::string> calls;
  std::optional<shell::MonitorInfo> monitor;
  // Returned unchanged by set_ignore_cursor_events; left empty, the call reports success and
  // apply_overlay_steps returns an empty result.
  std::optional<std::string> click_through_error;

  void show() override { calls.push_back("show"); }
  void hide() override { calls.push_back("hide"); }
  void close() override {}
  void minimize() override {}
  void set_focus() override { calls.push_back("focus"); }
  // State queries give fixed answers and are not logged; only requests that change the window
  // appear in calls.
  bool is_visible() const override { return true; }
  bool is_focused() const override { return false; }
  bool is_minimized() const override { return false; }
  std::string title() const override { return ""; }
  void set_title(const std::string&) override {}
  void set_decorations(bool on) override { calls.push_back(flag("decorations", on)); }
  void set_resizable(bool on) override { calls.push_back(flag("resizable", on)); }
  void set_always_on_top(bool on) override { calls.push_back(flag("on_top", on)); }
  void set_skip_taskbar(bool on) override { calls.push_back(flag("skip_taskbar", on)); }
  void set_shadow(bool on) override { calls.push_back(flag("shadow", on)); }
  void set_fullscreen(bool on) override { calls.push_back(flag("fullscreen", on)); }
  std::optional<std::string> set_ignore_cursor_events(bool on) override {
    calls.push_back(flag("ignore_cursor", on));
    return click_through_error;
  }
  void set_position(int x, int y) override { calls.push_back("position " + std::to_string(x) + "," + std::to_string(y)); }
  void set_size(int w, int h) override { calls.push_back("size " + std::to_string(w) + "x" + std::to_string(h)); }
  shell::Rect outer_rect() const override { return {}; }
  shell::Rect inner_rect() const override { return {}; }
  double scale_factor() const override { return 1; }
  // Read when placement runs, so changing it before place() changes where the window goes.
  std::optional<shell::MonitorInfo> current_monitor() const override { return monitor; }
  // Off: placed at once; on: placement waits until `place()`.
  bool awaiting_map = false;
  // Placement callbacks held while awaiting_map is set, run in arrival order by place().
  std::vector<std::function<void()>> waiting;
  void when_placed(std::function<void()> fn) override {
    if (awaiting_map) waiting.push_back(std::move(fn));
    else fn();
  }
  // Logs "mapped" first, so the held callbacks' entries follow it; clearing afterwards keeps a
  // second place() from running them again.
  void place() {
    calls.push_back("mapped");
    for (auto& fn : waiting) fn();
    waiting.clear();
  }
  void start_dragging() override {}
  unsigned long native_handle() const override { return 0; }
  void deliver_event_text(const std::string&, const std::string&) override {}
  std::string url() const override { return ""; }
  void evaluate(const std::string&, std::function<void(bool, std::string)>) override {}

 private:
  // Formats a flag change as, for example, "decorations off" or "on_top on".
  static std::string flag(const char* name, bool on) { return std::string(name) + (on ? " on" : " off"); }
};

// The work area drops 30 pixels at the top, so placement that used it would show: monitor_at(1280,
// 0, 1920, 1080) has work area {1280, 30, 1920, 1050}, yet the log must say position 1280,0 and
// size 1920x1080.
shell::MonitorInfo monitor_at(int x, int y, int w, int h, double scale = 1) {
  shell::MonitorInfo m;
  m.geometry = {x, y, w, h};
  m.workarea = {x, y + 30, w, h - 30};
  m.scale_factor = scale;
  return m;
}

// Every overlay call logs these seven entries first; "strip" comes from the test's own callback,
// so its slot shows the strip runs after the taskbar flag and before placement.
const std::vector<std::string> kBefore = {"fullscreen off", "decorations off", "shadow off",  "resizable off",
                                          "on_top on",      "skip_taskbar on", "strip"};

TEST(OverlaySteps, OrderAndMonitorChoice) {
  struct Case {
    const char* what;
    std::optional<shell::MonitorInfo> current, primary;
    std::vector<std::string> placement;
  };
  const std::vector<Case> cases = {
      {"the window's own monitor, whole rectangle not work area", monitor_at(1280, 0, 1920, 1080),
       monitor_at(0, 0, 1280, 800), {"position 1280,0", "size 1920x1080"}},
      {"negative coordinates unchanged", monitor_at(-1920, -200, 1920, 1080), std::nullopt,
       {"position -1920,-200", "size 1920x1080"}},
      {"primary when the own one is unknown, physical pixels as given", std::nullopt,
       monitor_at(100, 50, 3000, 2000, 2), {"position 100,50", "size 3000x2000"}},
      {"no monitor at all leaves the place", std::nullopt, std::nullopt, {}},
  };
  // A fresh window for each case keeps one case's log and monitor out of the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingWindow w;
    w.monitor = c.current;
    bool asked_primary = false;
    auto result = utils::apply_overlay_steps(
        w, [&] { w.calls.push_back("strip"); },
        [&] {
          asked_primary = true;
          return c.primary;
        });
    EXPECT_FALSE(result);
    // Fixed prefix, then the case's placement (none when no monitor is known, so the window is not
    // moved), then click-through last.
    std::vector<std::string> expected = kBefore;
    expected.insert(expected.end(), c.placement.begin(), c.placement.end());
    expected.push_back("ignore_cursor on");
    EXPECT_EQ(w.calls, expected);
    // The primary monitor is asked for only when the window's own is unknown.
    EXPECT_EQ(asked_primary, !c.current.has_value());
  }
}

// The window manager decides where a newly shown window lands; its monitor is
// the one it stands on once mapped, not the one it was first asked for.
TEST(OverlaySteps, MonitorIsReadOnceTheWindowIsPlaced) {
  RecordingWindow w;
  w.awaiting_map = true;
  w.monitor = monitor_at(0, 0, 1280, 800);
  bool asked_primary = false;
  // With awaiting_map set, placement waits, so this first log holds everything but position and
  // size.
  auto result = utils::apply_overlay_steps(
      w, [&] { w.calls.push_back("strip"); },
      [&] {
        asked_primary = true;
        return std::optional<shell::MonitorInfo>();
      });
  EXPECT_FALSE(result);
  std::vector<std::string> expected = kBefore;
  expected.push_back("ignore_cursor on");
  EXPECT_EQ(w.calls, expected);

  // The monitor changes between the call and the mapping; the later one, 1280,100 at 1024x768, is
  // used, not 0,0 at 1280x800.
  w.monitor = monitor_at(1280, 100, 1024, 768);
  w.place();
  expected.insert(expected.end(), {"mapped", "position 1280,100", "size 1024x768"});
  EXPECT_EQ(w.calls, expected);
  // The window's own monitor was known at map time, so the primary callback never ran.
  EXPECT_FALSE(asked_primary);
}

TEST(OverlaySteps, ClickThroughFailureIsTheResult) {
  RecordingWindow w;
  w.monitor = monitor_at(0, 0, 800, 600);
  w.click_through_error = "no input shape";
  // The error text set on the window comes back as the result, and the click-through request is
  // still the last one logged.
  auto result = utils::apply_overlay_steps(w, {}, {});
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, "no input shape");
  EXPECT_EQ(w.calls.back(), "ignore_cursor on");
}

}  // namespace
