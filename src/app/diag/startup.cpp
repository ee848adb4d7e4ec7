#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "app/conf/data_dir.hpp"
#include "app/diag/diag.hpp"
#include "app/diag/report.hpp"
#include "shell/atomic_file.hpp"
#include "shell/environment.hpp"
#include "shell/fatal.hpp"
#include "shell/paths.hpp"

namespace fs = std::filesystem;

namespace velkamo::diag {
namespace {

constexpr int kStartupReportTimeout = 6;

bool present(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

void write_marker(const fs::path& p) { (void)shell::write_file_atomic(p, now_millis_string()); }

}  // namespace

std::optional<Json> parse_crash_record(const std::string& bytes) {
  // Read as plain UTF-8 text: a byte-order mark makes it something else.
  if (!shell::is_valid_utf8(bytes) || bytes.rfind("\xEF\xBB\xBF", 0) == 0) return std::nullopt;
  Json doc = Json::parse(bytes, nullptr, false);
  if (doc.is_discarded()) return std::nullopt;
  return doc;
}

StartupReport choose_startup_report(const std::optional<Json>& crash, bool marker_left, bool software_render) {
  StartupReport r;
  r.metadata = Json::object();
  r.metadata["softwareRender"] = software_render;
  if (crash) {
    auto member = [&](const char* key) -> const Json* {
      if (!crash->is_object()) return nullptr;
      auto it = crash->find(key);
      return it == crash->end() ? nullptr : &*it;
    };
    const Json* kind = member("kind");
    const Json* message = member("message");
    const Json* ts = member("ts");
    r.kind = kind && kind->is_string() ? kind->get<std::string>() : "panic";
    if (message && message->is_string()) r.message = message->get<std::string>();
    r.unclean_exit = true;
    r.with_log_tail = true;
    r.metadata["prevCrashTs"] = ts ? *ts : Json(nullptr);
  } else if (marker_left) {
    r.kind = "unclean_exit";
    r.unclean_exit = true;
    r.with_log_tail = true;
  } else {
    r.kind = "beacon";
  }
  return r;
}

bool choose_render_mode() {
  const fs::path dir = conf::app_data_dir();
  bool software = present(dir / conf::kRenderMarker);
  if (!software && present(dir / conf::kSessionMarker)) {
    // The last run did not end cleanly: the graphics stack is suspect from now on.
    write_marker(dir / conf::kRenderMarker);
    software = true;
  }
  if (!software) return false;
  // A software GL implementation, and frames handed over in shared memory
  // rather than GPU buffers. The web view keeps its usual (composited) path:
  // switching that off draws transparent windows opaque and leaves trails.
  for (const char* name : {"LIBGL_ALWAYS_SOFTWARE", "WEBKIT_DMABUF_RENDERER_FORCE_SHM"}) {
    if (!shell::set_engine_variable(name, "1", false))
      shell::fatal(std::string("failed to set environment variable `") + name + "` to `1`: " + std::strerror(errno));
  }
  return true;
}

void send_startup_report(bool software_render) {
  const fs::path dir = conf::app_data_dir();
  // The folder is made (owner-only) by the marker's write below.
  const bool marker_left = present(dir / conf::kSessionMarker);
  std::optional<Json> crash;
  if (std::string bytes; !shell::read_file(dir / kCrashFile, bytes)) crash = parse_crash_record(bytes);
  // Only a file goes: a folder of that name is not ours to remove.
  (void)::unlink((dir / kCrashFile).c_str());
  write_marker(dir / conf::kSessionMarker);
  StartupReport r = choose_startup_report(crash, marker_left, software_render);
  (void)send_diag_report(r.kind, r.message, r.unclean_exit, r.with_log_tail, r.metadata, kStartupReportTimeout);
}

}  // namespace velkamo::diag
