// Processes, memory and processor times from procfs; power from the
// power-supply class in sysfs. Both roots are parameters so that tests can
// hand over a prepared tree.
#include <unistd.h>

#include <charconv>
#include <fstream>
#include <sstream>

#include "platform/platform.hpp"

namespace velkamo::platform {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string trim_line(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

std::optional<long long> read_number(const fs::path& p) {
  auto t = read_text(p);
  if (!t) return std::nullopt;
  std::string s = trim_line(*t);
  long long v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end == s.data()) return std::nullopt;
  return v;
}

bool all_digits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// The kernel keeps 15 bytes of a process's name; a longer executable name is
// taken from the first command-line word when that continues the short one.
std::string process_name(const fs::path& dir) {
  auto comm = read_text(dir / "comm");
  if (!comm) return {};
  std::string name = trim_line(*comm);
  if (name.size() < 15) return name;
  auto cmdline = read_text(dir / "cmdline");
  if (!cmdline || cmdline->empty()) return name;
  std::string first = cmdline->substr(0, cmdline->find('\0'));
  auto slash = first.rfind('/');
  if (slash != std::string::npos) first = first.substr(slash + 1);
  if (first.size() > name.size() && first.compare(0, name.size(), name) == 0) return first;
  return name;
}

class LinuxSystemInfo final : public SystemInfo {
 public:
  LinuxSystemInfo(fs::path proc, fs::path sys) : proc_(std::move(proc)), sys_(std::move(sys)) {}

  std::vector<ProcessEntry> processes() const override {
    std::vector<ProcessEntry> out;
    std::error_code ec;
    for (fs::directory_iterator it(proc_, ec), end; !ec && it != end; it.increment(ec)) {
      std::string base = it->path().filename().string();
      if (!all_digits(base)) continue;
      std::uint32_t pid = 0;
      std::from_chars(base.data(), base.data() + base.size(), pid);
      std::string name = process_name(it->path());
      // A process that ended while we read it is simply not listed.
      if (name.empty()) continue;
      out.push_back({pid, std::move(name)});
    }
    return out;
  }

  std::optional<MemoryStatus> memory() const override {
    auto text = read_text(proc_ / "meminfo");
    if (!text) return std::nullopt;
    std::optional<std::uint64_t> total, available, free_, buffers, cached;
    std::istringstream in(*text);
    std::string key;
    std::uint64_t kib = 0;
    std::string unit;
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream ls(line);
      if (!(ls >> key >> kib)) continue;
      std::uint64_t bytes = kib * 1024;
      if (key == "MemTotal:") total = bytes;
      else if (key == "MemAvailable:") available = bytes;
      else if (key == "MemFree:") free_ = bytes;
      else if (key == "Buffers:") buffers = bytes;
      else if (key == "Cached:") cached = bytes;
    }
    if (!total) return std::nullopt;
    // Kernels before 3.14 have no MemAvailable; the classic estimate stands in.
    if (!available) available = free_.value_or(0) + buffers.value_or(0) + cached.value_or(0);
    return MemoryStatus{*total, *available};
  }

  std::optional<CpuTimes> cpu_times() const override {
    auto text = read_text(proc_ / "stat");
    if (!text || text->compare(0, 4, "cpu ") != 0) return std::nullopt;
    std::istringstream in(text->substr(4, text->find('\n')));
    // user nice system idle iowait irq softirq steal (guest time is inside user).
    std::uint64_t v[8] = {};
    int n = 0;
    while (n < 8 && in >> v[n]) ++n;
    if (n < 4) return std::nullopt;
    CpuTimes t;
    for (int i = 0; i < n; ++i) t.total += v[i];
    t.idle = v[3] + (n > 4 ? v[4] : 0);
    return t;
  }

  std::optional<PowerStatus> power_status() const override {
    fs::path dir = sys_ / "class" / "power_supply";
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return std::nullopt;
    PowerStatus st;
    long long sum = 0;
    int batteries = 0;
    for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
      fs::path d = it->path();
      std::string type = trim_line(read_text(d / "type").value_or(""));
      if (type == "Battery") {
        // Batteries of a mouse or keyboard describe themselves as a device's.
        if (trim_line(read_text(d / "scope").value_or("")) == "Device") continue;
        if (read_number(d / "present").value_or(1) == 0) continue;
        auto cap = read_number(d / "capacity");
        if (!cap) continue;
        sum += *cap;
        ++batteries;
      } else if (read_number(d / "online").value_or(0) == 1) {
        st.ac_online = true;  // Mains, USB and the like
      }
    }
    if (batteries > 0) {
      long long pct = sum / batteries;
      st.battery_percent = static_cast<int>(pct < 0 ? 0 : pct > 100 ? 100 : pct);
    }
    return st;
  }

  std::uint32_t self_pid() const override { return static_cast<std::uint32_t>(::getpid()); }

 private:
  fs::path proc_;
  fs::path sys_;
};

}  // namespace

std::unique_ptr<SystemInfo> make_system_info(fs::path proc_root, fs::path sys_root) {
  return std::make_unique<LinuxSystemInfo>(std::move(proc_root), std::move(sys_root));
}

}  // namespace velkamo::platform
