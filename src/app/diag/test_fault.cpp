/*
 * When VELKAMO_TEST_FAULT names a known fault, arms one deliberate failure 1.5 seconds later on a
 * detached thread: an uncaught exception, a panic, or a throwing task spawned on the app; any
 * other value does nothing.
 */
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

#include "app/diag/diag.hpp"
#include "shell/shell.hpp"

namespace velkamo::diag {

void arm_test_fault(shell::App& app) {
  const char* fault = std::getenv("VELKAMO_TEST_FAULT");
  if (!fault || !*fault) return;
  const std::string kind = fault;
  auto later = [](auto f) {
    std::thread([f] {
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      f();
    }).detach();
  };
  if (kind == "uncaught") {
    // A thread whose exception nobody catches: the process ends through terminate.
    later([] { throw std::runtime_error("test fault: uncaught"); });
  } else if (kind == "panic") {
    later([] { panic("test fault: panic"); });
  } else if (kind == "task") {
    // app is captured by reference, so it must outlive the 1.5-second delay.
    later([&app] { app.spawn([] { throw std::runtime_error("test fault: task"); }); });
  }
}

}  // namespace velkamo::diag
