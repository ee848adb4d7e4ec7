/*
 * Sends page errors to the diagnostics service one at a time, from a single detached worker thread
 * that the first queued error starts. The queue, the sending flag and both condition variables
 * share one mutex, so a waiter sees an error as pending from the moment it is queued until its
 * send returns.
 */
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "app/diag/diag.hpp"

namespace velkamo::diag {
namespace {

constexpr int kPageErrorTimeout = 8;
// A page in an error loop must not pile up work: a few wait, the rest are dropped.
constexpr std::size_t kQueueCapacity = 16;

struct PageError {
  std::string message;
  std::optional<std::string> source;
};

struct Reporter {
  std::mutex mu;
  std::condition_variable cv;
  std::condition_variable idle_cv;
  std::deque<PageError> waiting;
  bool started = false;
  // Set while a popped error is being sent, so the wait below does not report idle between the pop
  // and the end of the send.
  bool sending = false;

  [[noreturn]] void run() {
    for (;;) {
      PageError e;
      {
        std::unique_lock lock(mu);
        cv.wait(lock, [&] { return !waiting.empty(); });
        e = std::move(waiting.front());
        waiting.pop_front();
        sending = true;
      }
      Json metadata = Json::object();
      metadata["source"] = e.source ? Json(*e.source) : Json(nullptr);
      (void)send_diag_report("js_error", e.message, false, false, metadata, kPageErrorTimeout);
      {
        std::lock_guard lock(mu);
        sending = false;
      }
      idle_cv.notify_all();
    }
  }
};

// Never destroyed: the worker may still be waiting on it while the process exits.
Reporter& reporter() {
  static Reporter* r = new Reporter;
  return *r;
}

}  // namespace

bool wait_frontend_errors_sent(std::chrono::milliseconds limit) {
  Reporter& r = reporter();
  std::unique_lock lock(r.mu);
  // When no error was ever queued, the predicate holds at once and this returns true.
  return r.idle_cv.wait_for(lock, limit, [&] { return r.waiting.empty() && !r.sending; });
}

void queue_frontend_error(std::string message, std::optional<std::string> source) {
  Reporter& r = reporter();
  {
    std::lock_guard lock(r.mu);
    if (r.waiting.size() >= kQueueCapacity) return;
    if (!r.started) {
      try {
        std::thread([&r] { r.run(); }).detach();
      } catch (...) {
        // If the thread cannot start, the error is dropped and started stays false, so the next
        // call tries again.
        return;
      }
      r.started = true;
    }
    r.waiting.push_back({std::move(message), std::move(source)});
  }
  r.cv.notify_one();
}

}  // namespace velkamo::diag
