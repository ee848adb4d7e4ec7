#pragma once
// Operating-system queries the program needs: the pointer, the window in
// front, processes, memory, processor times, power, and the system launcher.
// Everything above this layer stays free of X11, /proc and /sys.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velkamo::platform {

struct Point {
  int x = 0;
  int y = 0;
};

// A rectangle by its edges; right and bottom lie one past the last pixel.
struct Bounds {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const Bounds&) const = default;
};

// What the desktop says about the window that has the focus. Coordinates are
// physical pixels on the screen.
struct ForegroundWindow {
  std::uint32_t pid = 0;              // 0 when the window names no process
  bool desktop_or_dock = false;       // the desktop background or a panel
  std::optional<Bounds> outer;        // frame included; nothing when unreadable
  bool maximized = false;
};

class Desktop {
 public:
  virtual ~Desktop() = default;
  // The pointer relative to the top-left corner of `window`'s client area
  // (0: the screen). Nothing when the query fails.
  virtual std::optional<Point> cursor_position(unsigned long window) = 0;
  // Screen position of the top-left corner of `window`'s client area.
  virtual std::optional<Point> client_origin(unsigned long window) = 0;
  // The window in front; nothing when there is none.
  virtual std::optional<ForegroundWindow> foreground_window() = 0;
};

// The desktop of this process's display (one shared connection, usable from
// any thread). Queries answer nothing while no display can be reached.
Desktop& desktop();

struct ProcessEntry {
  std::uint32_t pid = 0;
  std::string name;  // the executable's file name as the system lists it
};

struct MemoryStatus {
  std::uint64_t total = 0;      // bytes
  std::uint64_t available = 0;  // bytes
};

// Cumulative processor time of all processors together, in clock ticks.
struct CpuTimes {
  std::uint64_t idle = 0;
  std::uint64_t total = 0;
};

struct PowerStatus {
  bool ac_online = false;                 // mains power reported as present
  std::optional<int> battery_percent;     // nothing without a battery
};

// Readings of processes, memory, processors and power. Each call reads afresh.
class SystemInfo {
 public:
  virtual ~SystemInfo() = default;
  virtual std::vector<ProcessEntry> processes() const = 0;
  virtual std::optional<MemoryStatus> memory() const = 0;
  virtual std::optional<CpuTimes> cpu_times() const = 0;
  // Nothing when the power status cannot be read at all.
  virtual std::optional<PowerStatus> power_status() const = 0;
  virtual std::uint32_t self_pid() const = 0;
};

// Reads the kernel's process and device trees; tests point it at a copy.
std::unique_ptr<SystemInfo> make_system_info(std::filesystem::path proc_root = "/proc",
                                             std::filesystem::path sys_root = "/sys");

// Hands an address to the desktop's default handler for it, without a shell;
// the handler starts with `environment` ("NAME=value" entries) as its own.
// Returns the launcher's error text on failure.
std::optional<std::string> launch_default_handler(const std::string& uri,
                                                  const std::vector<std::string>& environment);

// The file:// address of an absolute path.
std::string file_uri(const std::filesystem::path& path);

// Starts a speech program (argv[0] looked up in PATH) with `text` on its
// standard input and `environment` as its environment, after stopping the one
// started before; answers at once. Returns the reason when it could not be
// started.
std::optional<std::string> speak_through(const std::vector<std::string>& argv, const std::string& text,
                                         const std::vector<std::string>& environment);

}  // namespace velkamo::platform
