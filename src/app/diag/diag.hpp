#pragma once
#include <string>

namespace velkamo::diag {

// Unix time in milliseconds as decimal text ("0" before 1970).
std::string now_millis_string();

// Deletes "diag-session.open" from the data folder; failures are ignored.
void clear_session_marker();

// Writes "diag-session.open" (the current time) into the data folder;
// failures are ignored.
void write_session_marker();

// Decides whether this run renders in software and, when it does, sets the
// web view's environment for it. Returns that decision.
bool choose_render_mode();

// Sends the start-up report (waits at most for its time-out) and writes the
// session marker.
void send_startup_report(bool software_render);

// Installs the process-wide crash hook.
void install_panic_hook();

}  // namespace velkamo::diag

#include <optional>

#include "shell/json.hpp"

namespace velkamo::diag {

// Sends one diagnostics report to the companion service, blocking for at most
// `timeout_secs`. True only for an answer below 400. Respects the user's
// telemetry switch.
bool send_diag_report(const std::string& kind, const std::optional<std::string>& message, bool unclean_exit,
                      bool with_log_tail, const Json& metadata, int timeout_secs);

// Hands a page error to the one background reporter; returns at once.
void queue_frontend_error(std::string message, std::optional<std::string> source);

}  // namespace velkamo::diag
