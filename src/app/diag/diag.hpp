#pragma once
#include <chrono>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

#include "shell/json.hpp"

namespace velkamo::shell {
class App;
}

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

// Installs the process-wide crash hook: uncaught exceptions, fatal errors
// through shell::fatal, failed background tasks and fatal signals.
void install_panic_hook();

// The crash hook's work on the calling thread: writes the crash record and
// sends its report, waiting for it. `ending`: the process goes down
// afterwards. A crash that arrives while another is handled records and
// sends nothing.
void handle_crash(const std::string& text, bool ending);

// Ends the program after an internal error that must not happen, recording
// it first. Exit status 101.
// A source file as a crash text shows it: from "src/" on, never the folders
// of the machine that built the program.
std::string source_file_shown(std::string_view file);
[[noreturn]] void panic(std::string_view message, std::source_location where = std::source_location::current());

// Sends one diagnostics report to the companion service, blocking for at most
// `timeout_secs`. True only for an answer below 400. Respects the user's
// telemetry switch.
bool send_diag_report(const std::string& kind, const std::optional<std::string>& message, bool unclean_exit,
                      bool with_log_tail, const Json& metadata, int timeout_secs);

// Hands a page error to the one background reporter; returns at once. Errors
// beyond the few already waiting are dropped.
void queue_frontend_error(std::string message, std::optional<std::string> source);

// Waits until every queued page error has been sent (or dropped); false when
// `limit` passed first.
bool wait_frontend_errors_sent(std::chrono::milliseconds limit);

// Development and tests only: when VELKAMO_TEST_FAULT names a fault, causes
// it shortly after start so the crash paths can be seen working.
void arm_test_fault(shell::App& app);

}  // namespace velkamo::diag
