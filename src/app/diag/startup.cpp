#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/conf/data_dir.hpp"
#include "app/diag/diag.hpp"

namespace velkamo::diag {

bool choose_render_mode() { return false; }

void send_startup_report(bool) {
  std::error_code ec;
  auto dir = conf::app_data_dir();
  std::filesystem::create_directories(dir, ec);
  std::ofstream(dir / "diag-session.open") << now_millis_string();
}

void install_panic_hook() {}

}  // namespace velkamo::diag

namespace velkamo::diag {

bool send_diag_report(const std::string&, const std::optional<std::string>&, bool, bool, const Json&, int) {
  return false;
}

void queue_frontend_error(std::string, std::optional<std::string>) {}

}  // namespace velkamo::diag
