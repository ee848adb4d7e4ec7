/*
 * Holds process-wide state for ending and restarting the program: the fatal and task-failure
 * hooks, the starting command line and the executable a restart runs. Each hook is copied out
 * under g_mu and called after the lock is released, so a hook that calls set_fatal_hook or
 * set_task_failure_hook does not deadlock.
 */
#include "shell/fatal.hpp"

#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <vector>

namespace velkamo::shell {
namespace {
std::mutex g_mu;
std::function<void(const std::string&)> g_hook;
std::function<void(const std::string&)> g_task_hook;
std::vector<std::string> g_args;
}  // namespace

void set_fatal_hook(std::function<void(const std::string&)> hook) {
  std::lock_guard lock(g_mu);
  g_hook = std::move(hook);
}

void set_task_failure_hook(std::function<void(const std::string&)> hook) {
  std::lock_guard lock(g_mu);
  g_task_hook = std::move(hook);
}

void task_failed(const std::string& what) {
  std::function<void(const std::string&)> hook;
  {
    std::lock_guard lock(g_mu);
    hook = g_task_hook;
  }
  if (hook) hook(what);
}

void fatal(const std::string& message) {
  std::function<void(const std::string&)> hook;
  {
    std::lock_guard lock(g_mu);
    hook = g_hook;
  }
  if (hook) hook(message);
  std::fprintf(stderr, "velkamo: fatal: %s\n", message.c_str());
  std::fflush(nullptr);
  // _exit skips atexit handlers and static destructors, which is why the fflush above is needed to
  // get stdio buffers out.
  _exit(101);
}

void set_process_args(int argc, char** argv) {
  g_args.assign(argv, argv + argc);
}

const std::vector<std::string>& process_args() { return g_args; }

namespace {
std::mutex g_restart_mu;
std::string g_restart_exe;
}  // namespace

void set_restart_executable(std::string path) {
  std::lock_guard lock(g_restart_mu);
  g_restart_exe = std::move(path);
}

std::string restart_executable() {
  std::lock_guard lock(g_restart_mu);
  // An empty path means no replacement was set, so a restart runs the current binary through
  // /proc/self/exe.
  return g_restart_exe.empty() ? std::string("/proc/self/exe") : g_restart_exe;
}

}  // namespace velkamo::shell
