#pragma once
#include <functional>
#include <string>
#include <vector>

namespace velkamo::shell {

// Ends the process after a fatal internal error. The program installs a hook
// that records the crash first; the default prints the message on standard
// error. Exit status 101.
[[noreturn]] void fatal(const std::string& message);
void set_fatal_hook(std::function<void(const std::string&)> hook);

// A background task failed with `what`: only that task ends. The program's
// hook (when installed) records it like a crash.
void task_failed(const std::string& what);
void set_task_failure_hook(std::function<void(const std::string&)> hook);

// The command line the process was started with (for restarts).
void set_process_args(int argc, char** argv);
const std::vector<std::string>& process_args();
// The program a restart starts: this process's own executable unless an
// update has put a new one in place.
void set_restart_executable(std::string path);
std::string restart_executable();

}  // namespace velkamo::shell
