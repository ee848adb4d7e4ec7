// Software rendering for the next start, restart and quit, page errors.
#include "app/cmd/commands.hpp"
#include "app/conf/data_dir.hpp"
#include "app/diag/diag.hpp"
#include "shell/atomic_file.hpp"
#include "shell/log.hpp"

namespace velkamo::cmd {
namespace fs = std::filesystem;

bool get_software_render() {
  std::error_code ec;
  auto st = fs::symlink_status(conf::app_data_dir() / conf::kRenderMarker, ec);
  return !ec && fs::exists(st);
}

void set_software_render(bool enabled) {
  fs::path marker = conf::app_data_dir() / conf::kRenderMarker;
  if (enabled) {
    // Only the marker's presence matters; a failed write leaves the mode as it was.
    (void)shell::write_file_atomic(marker, diag::now_millis_string());
  } else {
    std::error_code ec;
    fs::remove(marker, ec);
  }
}

void restart_app(shell::App& app) {
  log::info(kTarget, "Restart Velkamo from settings");
  diag::clear_session_marker();
  app.restart();
}

void quit_app(shell::App& app) {
  log::info(kTarget, "Quit Velkamo from settings");
  app.exit(0);
}

std::string cut_chars(std::string text, std::size_t max_chars) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Continuation bytes belong to the character before them.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (chars == max_chars) {
      text.resize(i);
      break;
    }
    ++chars;
  }
  return text;
}

void report_frontend_error(std::string message, std::optional<std::string> source) {
  diag::queue_frontend_error(cut_chars(std::move(message), kFrontendErrorMaxChars), std::move(source));
}

}  // namespace velkamo::cmd
