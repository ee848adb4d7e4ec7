#include <cxxabi.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <exception>
#include <thread>

#include "app/conf/data_dir.hpp"
#include "app/diag/diag.hpp"
#include "app/diag/report.hpp"
#include "shell/atomic_file.hpp"
#include "shell/fatal.hpp"
#include "shell/redact.hpp"

namespace velkamo::diag {
namespace {

constexpr int kPanicReportTimeout = 6;
constexpr auto kWaitForFirstCrash = std::chrono::seconds(kPanicReportTimeout + 4);

// Set by the first crash; while it stays set no other crash writes a record or
// sends a report, so the first record survives and reports cannot cascade.
std::atomic<bool> g_crashing{false};
// True while a crash is being recorded and reported.
std::atomic<bool> g_busy{false};
thread_local bool t_handling = false;

std::terminate_handler g_prev_terminate = nullptr;

// Everything the signal handler needs, prepared while allocation is allowed.
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
char g_dir_path[PATH_MAX];
char g_crash_path[PATH_MAX];
char g_tmp_path[PATH_MAX];
struct sigaction g_prev_action[NSIG];
// A descriptor held back from the start, given up the moment a crash is
// recorded: a process that ran out of descriptors can still write its record.
std::atomic<int> g_reserve_fd{-1};

void release_reserve() {
  int fd = g_reserve_fd.exchange(-1);
  if (fd >= 0) ::close(fd);
}
alignas(16) char g_alt_stack[64 * 1024];

const char* signal_text(int sig) {
  switch (sig) {
    case SIGSEGV: return "fatal signal SIGSEGV (invalid memory access)";
    case SIGBUS: return "fatal signal SIGBUS (bus error)";
    case SIGILL: return "fatal signal SIGILL (illegal instruction)";
    case SIGFPE: return "fatal signal SIGFPE (arithmetic error)";
    case SIGABRT: return "fatal signal SIGABRT (aborted)";
    default: return "fatal signal";
  }
}

// Async-signal-safe: only stack buffers and system calls from here on.
std::size_t append(char* buf, std::size_t at, std::size_t cap, const char* text) {
  while (*text && at + 1 < cap) buf[at++] = *text++;
  return at;
}

void write_signal_record(int sig) {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  long long ms = now.tv_sec < 0 ? 0 : static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
  char digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + ms % 10);
    ms /= 10;
  } while (ms > 0 && n < 23);
  char ts[24];
  for (int i = 0; i < n; ++i) ts[i] = digits[n - 1 - i];
  ts[n] = 0;

  char record[256];
  std::size_t len = 0;
  len = append(record, len, sizeof record, "{\"kind\":\"panic\",\"message\":\"");
  len = append(record, len, sizeof record, signal_text(sig));
  len = append(record, len, sizeof record, "\",\"ts\":\"");
  len = append(record, len, sizeof record, ts);
  len = append(record, len, sizeof record, "\"}");

  release_reserve();
  ::mkdir(g_dir_path, 0700);
  int fd = ::open(g_tmp_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::size_t done = 0;
  while (done < len) {
    ssize_t w = ::write(fd, record + done, len - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    done += static_cast<std::size_t>(w);
  }
  bool ok = done == len && ::fsync(fd) == 0;
  ::close(fd);
  if (!ok || ::rename(g_tmp_path, g_crash_path) != 0) ::unlink(g_tmp_path);
}

void on_fatal_signal(int sig, siginfo_t*, void*) {
  int saved = errno;
  bool expected = false;
  if (g_crashing.compare_exchange_strong(expected, true)) write_signal_record(sig);
  // Hand the signal to what was there before (normally the default action,
  // which ends the process); it arrives once this handler returns.
  struct sigaction prev = g_prev_action[sig];
  if (prev.sa_handler == SIG_IGN) prev.sa_handler = SIG_DFL;
  ::sigaction(sig, &prev, nullptr);
  ::raise(sig);
  errno = saved;
}

std::string demangle(const char* name) {
  int status = 0;
  char* out = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  std::string s = status == 0 && out ? out : name;
  std::free(out);
  return s;
}

std::string uncaught_text() {
  std::exception_ptr e = std::current_exception();
  if (!e) return "terminate called without an active exception";
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return "uncaught exception " + demangle(typeid(ex).name()) + ": " + ex.what();
  } catch (...) {
    const std::type_info* t = abi::__cxa_current_exception_type();
    return "uncaught exception " + (t ? demangle(t->name()) : std::string("of unknown type"));
  }
}

[[noreturn]] void on_terminate() {
  handle_crash(uncaught_text(), true);
  if (g_prev_terminate) g_prev_terminate();
  std::abort();
}

void prepare_signal_path() {
  const std::filesystem::path dir = conf::app_data_dir();
  const std::string crash = (dir / kCrashFile).string();
  const std::string tmp = crash + ".tmp-" + std::to_string(::getpid()) + "-signal";
  if (tmp.size() >= PATH_MAX) return;
  std::snprintf(g_dir_path, sizeof g_dir_path, "%s", dir.c_str());
  std::snprintf(g_crash_path, sizeof g_crash_path, "%s", crash.c_str());
  std::snprintf(g_tmp_path, sizeof g_tmp_path, "%s", tmp.c_str());
}

}  // namespace

std::string crash_record_json(const std::string& message, const std::string& ts) {
  Json record = Json::object();
  record["kind"] = "panic";
  // The text of an exception may quote what it failed on.
  record["message"] = shell::redact_secrets(message);
  record["ts"] = ts;
  return record.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void handle_crash(const std::string& text, bool ending) {
  bool expected = false;
  if (!g_crashing.compare_exchange_strong(expected, true)) {
    // Another crash is being handled: let it finish its report before this
    // one ends the process, unless it is this very thread failing again.
    if (ending && !t_handling) {
      auto until = std::chrono::steady_clock::now() + kWaitForFirstCrash;
      while (g_busy.load() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return;
  }
  g_busy = true;
  t_handling = true;
  release_reserve();
  try {
    (void)shell::write_file_atomic(conf::app_data_dir() / kCrashFile, crash_record_json(text, now_millis_string()));
    std::thread reporter([text] {
      try {
        (void)send_diag_report("panic", text, false, true, Json::object(), kPanicReportTimeout);
      } catch (...) {
      }
    });
    reporter.join();
  } catch (...) {
    // No thread, no report; the record is written already.
  }
  t_handling = false;
  g_busy = false;
  if (!ending) g_crashing = false;
}

std::string source_file_shown(std::string_view file) {
  // The build records absolute paths; the build machine's folders are nobody's business.
  if (auto at = file.rfind("/src/"); at != std::string_view::npos) return std::string(file.substr(at + 1));
  if (file.substr(0, 4) == "src/") return std::string(file);
  auto slash = file.rfind('/');
  return std::string(slash == std::string_view::npos ? file : file.substr(slash + 1));
}

void panic(std::string_view message, std::source_location where) {
  std::string text = std::string("panicked at ") + source_file_shown(where.file_name()) + ":" + std::to_string(where.line()) + ":" +
                     std::to_string(where.column());
  if (!message.empty()) text += ":\n" + std::string(message);
  shell::fatal(text);
}

void install_panic_hook() {
  // Installing twice would make the hook its own predecessor.
  static std::atomic<bool> installed{false};
  if (installed.exchange(true)) return;
  g_prev_terminate = std::set_terminate(&on_terminate);
  shell::set_fatal_hook([](const std::string& message) { handle_crash(message, true); });
  shell::set_task_failure_hook([](const std::string& message) { handle_crash(message, false); });

  g_reserve_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  prepare_signal_path();
  if (!g_crash_path[0]) return;
  // A stack overflow on the main thread leaves no stack for the handler.
  stack_t alt{};
  alt.ss_sp = g_alt_stack;
  alt.ss_size = sizeof g_alt_stack;
  ::sigaltstack(&alt, nullptr);
  struct sigaction sa {};
  sa.sa_sigaction = &on_fatal_signal;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  for (int sig : kSignals) ::sigaction(sig, &sa, &g_prev_action[sig]);
}

}  // namespace velkamo::diag
