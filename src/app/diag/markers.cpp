#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "app/conf/data_dir.hpp"
#include "app/diag/diag.hpp"
#include "shell/atomic_file.hpp"

namespace velkamo::diag {

std::string now_millis_string() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  return ms > 0 ? std::to_string(ms) : "0";
}

void clear_session_marker() {
  // Only a file goes: a folder of that name is not ours to remove.
  (void)::unlink((conf::app_data_dir() / conf::kSessionMarker).c_str());
}

void write_session_marker() {
  shell::write_file_atomic(conf::app_data_dir() / conf::kSessionMarker, now_millis_string());
}

}  // namespace velkamo::diag
