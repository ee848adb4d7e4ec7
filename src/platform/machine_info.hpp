#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// Facts about the machine that diagnostics reports carry. Each query answers
// something (an empty text or 0) instead of failing.
namespace velkamo::platform {

// The machine's own identifier, trimmed; empty when there is none. It is
// confidential: callers derive what they send from it, never send it.
std::string machine_id();

// The distribution's name and version followed by the kernel release,
// e.g. "Debian GNU/Linux 12 (bookworm) 6.1.0-18-amd64"; "Linux" at least.
std::string os_version();

// The version of the web view runtime in use ("2.50.6").
std::string webview_version();

// Display adapters, each by name when the PCI name table is installed, else
// as "PCI vendor:device"; at most eight, without repeats, in bus order.
std::vector<std::string> display_adapters();

// Total physical memory in bytes; 0 when unknown.
std::uint64_t total_memory_bytes();

// The pieces above, with their sources passed in so they can be tried on a
// prepared tree.
std::string read_machine_id(const std::filesystem::path& file);
std::string os_version_from(const std::filesystem::path& os_release, const std::string& kernel_release);
std::vector<std::string> display_adapters_from(const std::filesystem::path& pci_devices,
                                               const std::vector<std::filesystem::path>& name_tables);

}  // namespace velkamo::platform
