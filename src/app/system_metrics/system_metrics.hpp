#pragma once
// What the overlay learns about the machine: processor and memory load,
// music and meeting programs, the program in front, the battery, monitors.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.hpp"
#include "shell/json.hpp"
#include "shell/shell.hpp"

namespace velkamo::system_metrics {

// Lower-case name fragments of music players and of meeting programs, tested
// in this order.
extern const std::vector<std::string_view> kMusicAppFragments;
extern const std::vector<std::string_view> kMeetingAppFragments;

// Gap between the two processor samples.
inline constexpr std::chrono::milliseconds kCpuSampleGap{200};

using Sleeper = std::function<void(std::chrono::milliseconds)>;

// Memory in use in percent, 0..100; 0 when nothing sensible can be said.
double memory_percent(const platform::MemoryStatus& m);

// Processor load in percent between two samples; NaN when they span no time.
float cpu_percent(const platform::CpuTimes& before, const platform::CpuTimes& after);

// Full Unicode lower-casing; ill-formed UTF-8 becomes U+FFFD first.
std::string lower_name(const std::string& name);

// {cpuPercent, foregroundProcess, meetingAppRunning, memPercent, musicAppRunning}.
// Blocks for at least the sample gap (through `sleep`). `desktop` may be null.
Json get_system_signals(const platform::SystemInfo& sys, platform::Desktop* desktop, const Sleeper& sleep);

// The memory load as a 32-bit figure, or null.
Json get_memory_usage(const platform::SystemInfo& sys);

// {charging, percent}.
Json get_battery_status(const platform::SystemInfo& sys);

// The shell's monitors as the pages see them (index, x, y, width, height,
// scaleFactor, name).
Json monitors_json(const std::vector<shell::MonitorInfo>& monitors);

}  // namespace velkamo::system_metrics
