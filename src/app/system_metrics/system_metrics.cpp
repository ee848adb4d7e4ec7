/*
 * Turns raw platform readings into the JSON the pages receive. get_system_signals takes one
 * process snapshot and one memory status, plus two processor samples a fixed gap apart. It then
 * scans the lowered process names against the fragment lists and looks up the foreground window's
 * pid in that same snapshot. Non-finite numbers are written as JSON null, never as numbers. The
 * battery, memory and monitor helpers are single reads that follow the same rule.
 */
#include "app/system_metrics/system_metrics.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include "shell/paths.hpp"

namespace velkamo::system_metrics {

const std::vector<std::string_view> kMusicAppFragments = {
    "spotify", "cloudmusic", "qqmusic",  "kugou",       "kuwo",      "foobar2000", "musicbee",
    "itunes",  "aimp",       "winamp",   "yesplaymusic", "lx-music", "audacious",  "rhythmbox",
    "sodamusic", "miguplayer", "migumusic", "musicfox", "listen1"};

const std::vector<std::string_view> kMeetingAppFragments = {
    "zoom", "teams", "wemeet", "tencentmeeting", "voovmeeting", "webex", "skype", "feishumeeting"};

namespace {

// Plain substring search: a fragment anywhere in the name counts, so callers must lower the name
// first.
bool contains_any(const std::string& name, const std::vector<std::string_view>& fragments) {
  for (auto f : fragments)
    if (name.find(f) != std::string::npos) return true;
  return false;
}

Json finite_or_null(double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); }

// The float's shortest decimal form, so the page sees 42.3 and not the
// float's exact binary value widened to double.
Json float_or_null(float v) {
  if (!std::isfinite(v)) return nullptr;
  // For example 42.3f widens to about 42.2999992 as a double; printing it gives "42.3", and stod
  // turns that back into the double 42.3.
  return Json(std::stod(fmt::format("{}", v)));
}

}  // namespace

double memory_percent(const platform::MemoryStatus& m) {
  // No total, or free memory at or above the total, gives 0 rather than a negative figure or a
  // division by zero. Example: total 16 GiB with 4 GiB available gives 75.
  if (m.total == 0 || m.available >= m.total) return 0.0;
  double pct = static_cast<double>(m.total - m.available) / static_cast<double>(m.total) * 100.0;
  return std::clamp(pct, 0.0, 100.0);
}

float cpu_percent(const platform::CpuTimes& before, const platform::CpuTimes& after) {
  // Counters that did not advance, or idle time that went backwards, give NaN. Example: total 1000
  // to 1200 and idle 800 to 950 means 150 of 200 ticks idle, so 25%.
  if (after.total <= before.total || after.idle < before.idle) return NAN;
  double total = static_cast<double>(after.total - before.total);
  double idle = static_cast<double>(after.idle - before.idle);
  return static_cast<float>(std::clamp(100.0 - idle / total * 100.0, 0.0, 100.0));
}

std::string lower_name(const std::string& name) { return shell::utf8_lower(name); }

Json get_system_signals(const platform::SystemInfo& sys, platform::Desktop* desktop, const Sleeper& sleep) {
  auto processes = sys.processes();
  auto memory = sys.memory();
  auto cpu_before = sys.cpu_times();
  // Only the processor samples bracket the wait; the process list and memory were read before it.
  sleep(kCpuSampleGap);
  auto cpu_after = sys.cpu_times();

  float cpu = (cpu_before && cpu_after) ? cpu_percent(*cpu_before, *cpu_after) : NAN;
  double mem = memory ? memory_percent(*memory) : 0.0;

  bool music = false, meeting = false;
  for (const auto& p : processes) {
    std::string name = lower_name(p.name);
    if (!music) music = contains_any(name, kMusicAppFragments);
    if (!meeting) meeting = contains_any(name, kMeetingAppFragments);
    if (music && meeting) break;
  }

  Json foreground = nullptr;
  if (auto fw = desktop ? desktop->foreground_window() : std::nullopt;
      fw && fw->pid != 0 && fw->pid != sys.self_pid()) {
    for (const auto& p : processes) {
      if (p.pid == fw->pid) {
        foreground = lower_name(p.name);
        break;
      }
    }
  }

  Json out = Json::object();
  out["cpuPercent"] = std::isfinite(cpu) ? Json(static_cast<double>(cpu)) : Json(nullptr);
  out["foregroundProcess"] = foreground;
  out["meetingAppRunning"] = meeting;
  out["memPercent"] = finite_or_null(mem);
  out["musicAppRunning"] = music;
  return out;
}

Json get_memory_usage(const platform::SystemInfo& sys) {
  auto m = sys.memory();
  // A missing memory status reads as 0, not null; memory_percent is always finite, so this always
  // yields a number.
  return float_or_null(static_cast<float>(m ? memory_percent(*m) : 0.0));
}

Json get_battery_status(const platform::SystemInfo& sys) {
  Json out = Json::object();
  auto st = sys.power_status();
  out["charging"] = st ? st->ac_online : false;
  out["percent"] = (st && st->battery_percent) ? Json(*st->battery_percent) : Json(nullptr);
  return out;
}

Json monitors_json(const std::vector<shell::MonitorInfo>& monitors) {
  Json out = Json::array();
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    const auto& m = monitors[i];
    out.push_back({{"index", i},
                   {"x", m.geometry.x},
                   {"y", m.geometry.y},
                   {"width", static_cast<unsigned>(std::max(0, m.geometry.width))},
                   {"height", static_cast<unsigned>(std::max(0, m.geometry.height))},
                   {"scaleFactor", finite_or_null(m.scale_factor)},
                   {"name", m.name}});
  }
  return out;
}

}  // namespace velkamo::system_metrics
