/*
 * Collects the machine facts that diagnostics reports carry from files under /etc, /usr/lib and
 * /sys and from system calls, without ever failing. Each public query is a thin wrapper that
 * passes fixed system paths to a `_from` or `read_` function, so the same parsing can run on a
 * prepared tree. Every file read goes through `read_small`, which turns a missing or unreadable
 * file into an empty string. Parsers then fall back to an empty result, to "Linux", or to a "PCI
 * vendor:device" label.
 */
#include "platform/machine_info.hpp"

#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace velkamo::platform {
namespace {

std::string trim(std::string s) {
  auto not_space = [](unsigned char c) { return !std::isspace(c); };
  s.erase(s.begin(), std::find_if(s.begin(), s.end(), not_space));
  // The reverse search's `base()` points one past the last non-space character; an all-space
  // string ends up empty.
  s.erase(std::find_if(s.rbegin(), s.rend(), not_space).base(), s.end());
  return s;
}

std::string read_small(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  // An empty result means "none" to every caller, so an absent file and an empty one look the
  // same.
  if (!in) return {};
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// One os-release value: optionally quoted, with backslash escapes inside quotes.
std::string unquote(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    std::string out;
    for (std::size_t i = 1; i + 1 < v.size(); ++i) {
      // A backslash escapes the next character unless that character is the closing quote: "a\"b"
      // gives a"b.
      if (v[i] == '\\' && i + 2 < v.size()) ++i;
      out += v[i];
    }
    return out;
  }
  return std::string(v);
}

std::string lower_hex_id(const std::filesystem::path& file) {
  std::string v = trim(read_small(file));
  // Sysfs writes ids as "0x030000"; this leaves "030000", which the class and id checks compare
  // against.
  if (v.rfind("0x", 0) == 0) v = v.substr(2);
  std::transform(v.begin(), v.end(), v.begin(), [](unsigned char c) { return std::tolower(c); });
  return v;
}

// Looks the ids up in a pci.ids table: "vvvv  Vendor" lines, "\tdddd  Device" below them.
std::string pci_name(const std::filesystem::path& table, const std::string& vendor, const std::string& device) {
  std::ifstream in(table);
  if (!in) return {};
  std::string line, vendor_name;
  bool in_vendor = false;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (line[0] != '\t') {
      // Devices sit only under their vendor's line, so the next top-level line ends the search.
      if (in_vendor) break;
      if (line.rfind("C ", 0) == 0) break;  // device classes follow; no more vendors
      // The vendor line must be four hex digits and a space; `size() > 6` ensures some name
      // follows.
      if (line.size() > 6 && line.compare(0, 4, vendor) == 0 && line[4] == ' ') {
        in_vendor = true;
        vendor_name = trim(line.substr(4));
      }
      continue;
    }
    // Lines with two tabs are subsystem entries and are skipped; a device line has its id at
    // columns 1–4 and then a space.
    if (in_vendor && line.size() > 7 && line[1] != '\t' && line.compare(1, 4, device) == 0 && line[5] == ' ')
      return vendor_name + " " + trim(line.substr(5));
  }
  return {};
}

}  // namespace

std::string read_machine_id(const std::filesystem::path& file) { return trim(read_small(file)); }

std::string machine_id() {
  std::string id = read_machine_id("/etc/machine-id");
  if (id.empty()) id = read_machine_id("/var/lib/dbus/machine-id");
  return id;
}

std::string os_version_from(const std::filesystem::path& os_release, const std::string& kernel_release) {
  std::string pretty, name, version;
  std::istringstream lines(read_small(os_release));
  for (std::string line; std::getline(lines, line);) {
    auto eq = line.find('=');
    if (eq == std::string::npos || line[0] == '#') continue;
    std::string key = trim(line.substr(0, eq));
    std::string value = unquote(trim(line.substr(eq + 1)));
    if (key == "PRETTY_NAME") pretty = value;
    else if (key == "NAME") name = value;
    else if (key == "VERSION" || (key == "VERSION_ID" && version.empty())) version = value;
  }
  // With no fields at all, " " trims to empty and "Linux" takes its place.
  std::string product = trim(!pretty.empty() ? pretty : name + " " + version);
  if (product.empty()) product = "Linux";
  return trim(product + " " + kernel_release);
}

std::string os_version() {
  struct utsname u {};
  // When uname fails the release is empty, and the final trim drops the trailing space.
  std::string release = ::uname(&u) == 0 ? u.release : "";
  std::error_code ec;
  std::filesystem::path file = "/etc/os-release";
  // The error_code form does not throw; an error counts as absent and selects the fallback file.
  if (!std::filesystem::exists(file, ec)) file = "/usr/lib/os-release";
  return os_version_from(file, release);
}

std::string webview_version() {
  return std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) + "." +
         std::to_string(webkit_get_micro_version());
}

std::vector<std::string> display_adapters_from(const std::filesystem::path& pci_devices,
                                               const std::vector<std::filesystem::path>& name_tables) {
  std::vector<std::filesystem::path> devices;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(pci_devices, ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec))
    devices.push_back(it->path());
  // Directory order is unspecified; sorting the bus addresses gives a stable bus order.
  std::sort(devices.begin(), devices.end());
  std::vector<std::string> names;
  for (const auto& dev : devices) {
    // Class 0x03xxxx: display controllers (VGA, XGA, 3D, other).
    std::string cls = lower_hex_id(dev / "class");
    if (cls.size() < 2 || cls.compare(0, 2, "03") != 0) continue;
    std::string vendor = lower_hex_id(dev / "vendor"), device = lower_hex_id(dev / "device");
    // Table ids are exactly four hex digits; anything else could not match and is skipped.
    if (vendor.size() != 4 || device.size() != 4) continue;
    std::string name;
    for (const auto& table : name_tables)
      if (name = pci_name(table, vendor, device); !name.empty()) break;
    if (name.empty()) name = "PCI " + vendor + ":" + device;
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    // At most eight distinct names; duplicates do not count toward the limit.
    if (names.size() == 8) break;
  }
  return names;
}

std::vector<std::string> display_adapters() {
  return display_adapters_from("/sys/bus/pci/devices", {"/usr/share/misc/pci.ids", "/usr/share/hwdata/pci.ids"});
}

std::uint64_t total_memory_bytes() {
  struct sysinfo info {};
  if (::sysinfo(&info) != 0) return 0;
  // totalram is counted in units of mem_unit; both are widened to 64 bits before multiplying.
  return static_cast<std::uint64_t>(info.totalram) * info.mem_unit;
}

}  // namespace velkamo::platform
