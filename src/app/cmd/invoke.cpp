/*
 * Maps each command name a page invokes to a handler that reads the call's arguments, runs the
 * matching command function and answers through the responder. dispatch finds the name in
 * kCommands, builds an ArgReader named after the entry and runs the handler on the calling thread.
 * Handlers that need the task runtime pass work to Host::spawn and answer from inside it.
 * dispatch_command wraps the shell's request in an AppHost that borrows the app and the request's
 * window label for the length of the call. get_system_signals lets concurrent callers share one
 * background reading through a process-wide record guarded by a mutex.
 */
#include "app/cmd/invoke.hpp"

#include <fmt/format.h>

#include <array>
#include <mutex>
#include <vector>
#include <thread>

#include "app/cmd/commands.hpp"
#include "app/tray/tray.hpp"
#include "app/utils/overlay.hpp"
#include "app/utils/settings_window.hpp"
#include "app/secret/secret_commands.hpp"
#include "app/system_metrics/system_metrics.hpp"
#include "platform/platform.hpp"

namespace velkamo::cmd {

namespace {

using shell::ResponderPtr;
using Handler = void (*)(Host&, ArgReader&, const ResponderPtr&);

// Turns a command's optional rejection text into the answer: no text resolves the call with null,
// any text rejects it with that text.
void answer(const ResponderPtr& r, const std::optional<std::string>& error) {
  if (error) r->reject(*error);
  else r->resolve(nullptr);
}

// ---- Desktop and window queries ----
void run_get_mouse_position(Host& h, ArgReader&, const ResponderPtr& r) {
  r->resolve(get_mouse_position(h.app(), h.window_label()));
}
void run_set_click_through(Host& h, ArgReader& a, const ResponderPtr& r) {
  auto ignore = a.boolean("ignore");
  // The reader holds the rejection text for the argument that failed; returning the void reject
  // call ends the handler without running the command.
  if (!ignore) return r->reject(a.error());
  answer(r, set_click_through(h.app(), *ignore));
}
void run_list_monitors(Host& h, ArgReader&, const ResponderPtr& r) {
  Json out;
  if (auto err = list_monitors(h.app(), out)) return r->reject(*err);
  r->resolve(std::move(out));
}
void run_move_overlay_to_monitor(Host& h, ArgReader& a, const ResponderPtr& r) {
  auto index = a.u64("index");
  if (!index) return r->reject(a.error());
  answer(r, move_overlay_to_monitor(h.app(), *index));
}
void run_is_foreground_fullscreen(Host& h, ArgReader&, const ResponderPtr& r) {
  r->resolve(is_foreground_fullscreen(h.app()));
}
void run_get_foreground_window_info(Host& h, ArgReader&, const ResponderPtr& r) {
  r->resolve(get_foreground_window_info(h.app(), h.window_label()));
}
void run_set_tray_tooltip(Host& h, ArgReader& a, const ResponderPtr& r) {
  auto text = a.string("text");
  if (!text) return r->reject(a.error());
  tray::set_tray_tooltip(h.app(), *text);
  r->resolve(nullptr);
}

// ---- Files and addresses ----
void run_open_url(Host&, ArgReader& a, const ResponderPtr& r) {
  auto url = a.string("url");
  if (!url) return r->reject(a.error());
  // open_url reports refusals only to the log, so the call resolves even for an address that was
  // not opened.
  open_url(*url);
  r->resolve(nullptr);
}
void run_open_folder(Host& h, ArgReader& a, const ResponderPtr& r) {
  auto path = a.string("path");
  if (!path) return r->reject(a.error());
  open_folder(h.app(), *path);
  r->resolve(nullptr);
}
void run_convert_path(Host&, ArgReader& a, const ResponderPtr& r) {
  auto path = a.string("path_str");
  if (!path) return r->reject(a.error());
  r->resolve(convert_path(std::move(*path)));
}
void run_combine_config_path(Host&, ArgReader& a, const ResponderPtr& r) {
  auto name = a.string("config_name");
  if (!name) return r->reject(a.error());
  // The name is checked before any path is built, so a name that would leave the data folder is
  // rejected and never resolved.
  if (auto refused = check_config_name(*name)) return r->reject(*refused);
  r->resolve(combine_config_path(*name));
}

// ---- Render mode, process and windows ----
void run_get_software_render(Host&, ArgReader&, const ResponderPtr& r) { r->resolve(get_software_render()); }
void run_set_software_render(Host&, ArgReader& a, const ResponderPtr& r) {
  auto enabled = a.boolean("enabled");
  if (!enabled) return r->reject(a.error());
  set_software_render(*enabled);
  r->resolve(nullptr);
}
void run_restart_app(Host& h, ArgReader&, const ResponderPtr&) {
  // The call stays unanswered: the program ends before a page could read it.
  restart_app(h.app());
}
void run_quit_app(Host& h, ArgReader&, const ResponderPtr& r) {
  quit_app(h.app());
  r->resolve(nullptr);
}
void run_report_frontend_error(Host&, ArgReader& a, const ResponderPtr& r) {
  auto message = a.string("message");
  auto source = a.optional_string("source");
  // source is read as an optional of an optional: the outer one is empty only on a reading error,
  // and the inner one is passed on as is.
  if (!message || !source) return r->reject(a.error());
  report_frontend_error(std::move(*message), std::move(*source));
  r->resolve(nullptr);
}
void run_reopen_main_window(Host& h, ArgReader&, const ResponderPtr& r) {
  // The task captures the app by reference and the responder by value, so it outlives this
  // handler; reopen_main_window answers through the callback, possibly with a rejection.
  h.spawn([&app = h.app(), r] {
    utils::reopen_main_window(app, [r](std::optional<std::string> error) { answer(r, error); });
  });
}
void run_open_settings_window(Host& h, ArgReader&, const ResponderPtr& r) {
  // Resolves only after open_settings_window has returned on the task runtime.
  h.spawn([&app = h.app(), r] {
    utils::open_settings_window(app);
    r->resolve(nullptr);
  });
}

// ---- System signals ----
// Callers that arrive while a reading is under way share it: a flood of
// calls costs one reading at a time and never fills the workers.
struct SignalReadings {
  // Guards both fields below; readers and the worker lock it only around queue changes, never
  // around the reading itself.
  std::mutex mu;
  // Responders queued for the next reading.
  std::vector<ResponderPtr> waiting;
  // True while a worker task owns the queue; it keeps a second worker from being spawned.
  bool running = false;
};

SignalReadings& signal_readings() {
  static SignalReadings* s = new SignalReadings;  // workers may use it while the process exits
  return *s;
}

// The first caller starts the worker and every later caller only queues. Example: if three calls
// arrive during a reading, they all wait and the worker's next pass answers all three with one
// reading.
void run_get_system_signals(Host& h, ArgReader&, const ResponderPtr& r) {
  auto& s = signal_readings();
  {
    std::lock_guard lock(s.mu);
    s.waiting.push_back(r);
    if (s.running) return;
    s.running = true;
  }
  h.spawn([&s] {
    for (;;) {
      std::vector<ResponderPtr> batch;
      {
        std::lock_guard lock(s.mu);
        if (s.waiting.empty()) {
          s.running = false;
          return;
        }
        // Taking the whole queue under the lock lets callers keep queueing while the slow reading
        // runs unlocked.
        batch.swap(s.waiting);
      }
      Json value;
      try {
        auto sys = platform::make_system_info();
        value = system_metrics::get_system_signals(
            *sys, &platform::desktop(), [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); });
      } catch (...) {
        std::lock_guard lock(s.mu);
        s.running = false;
        for (auto& w : batch) w->reject("system signals could not be read");
        for (auto& w : s.waiting) w->reject("system signals could not be read");
        s.waiting.clear();
        throw;
      }
      // Every responder in the batch gets the same reading; the loop then goes back for any
      // callers that queued meanwhile.
      for (auto& w : batch) w->resolve(value);
    }
  });
}
// These readings are not shared: each call builds its own system info and answers at once on the
// calling thread.
void run_get_memory_usage(Host&, ArgReader&, const ResponderPtr& r) {
  r->resolve(system_metrics::get_memory_usage(*platform::make_system_info()));
}
void run_get_battery_status(Host&, ArgReader&, const ResponderPtr& r) {
  r->resolve(system_metrics::get_battery_status(*platform::make_system_info()));
}

// ---- Speech ----
void run_speak_line(Host&, ArgReader& a, const ResponderPtr& r) {
  auto text = a.string("text");
  auto lang = a.string("lang");
  auto volume = a.u64("volume_percent");
  auto rate = a.u64("rate_percent");
  if (!text || !lang || !volume || !rate) return r->reject(a.error());
  answer(r, speak_line(*text, *lang, *volume, *rate));
}

// ---- Credentials ----
void run_protect_text(Host& h, ArgReader& a, const ResponderPtr& r) {
  auto text = a.string("text");
  if (!text) return r->reject(a.error());
  // The secret module answers the responder itself.
  secret::protect_text(h, std::move(*text), r);
}
void run_reveal_protected_text(Host& h, ArgReader& a, const ResponderPtr& r) {
  auto value = a.string("value");
  if (!value) return r->reject(a.error());
  secret::reveal_protected_text(h, std::move(*value), r);
}
void run_forget_protected_text(Host& h, ArgReader& a, const ResponderPtr& r) {
  auto value = a.string("value");
  if (!value) return r->reject(a.error());
  secret::forget_protected_text(h, std::move(*value), r);
}

// One table row: the exact command name and the handler that answers it.
struct Entry {
  std::string_view name;
  Handler run;
};

// Ordered by name length so a lookup compares lengths before bytes.
constexpr std::array<Entry, 25> kCommands = {{
    {"open_url", run_open_url},
    {"quit_app", run_quit_app},
    {"speak_line", run_speak_line},
    {"open_folder", run_open_folder},
    {"restart_app", run_restart_app},
    {"convert_path", run_convert_path},
    {"protect_text", run_protect_text},
    {"list_monitors", run_list_monitors},
    {"set_tray_tooltip", run_set_tray_tooltip},
    {"get_memory_usage", run_get_memory_usage},
    {"set_click_through", run_set_click_through},
    {"get_mouse_position", run_get_mouse_position},
    {"get_system_signals", run_get_system_signals},
    {"get_battery_status", run_get_battery_status},
    {"reopen_main_window", run_reopen_main_window},
    {"get_software_render", run_get_software_render},
    {"set_software_render", run_set_software_render},
    {"combine_config_path", run_combine_config_path},
    {"open_settings_window", run_open_settings_window},
    {"report_frontend_error", run_report_frontend_error},
    {"reveal_protected_text", run_reveal_protected_text},
    {"forget_protected_text", run_forget_protected_text},
    {"move_overlay_to_monitor", run_move_overlay_to_monitor},
    {"is_foreground_fullscreen", run_is_foreground_fullscreen},
    {"get_foreground_window_info", run_get_foreground_window_info},
}};

// A linear scan of the table; the size test rejects most names before any bytes are compared. An
// unknown name gives null.
const Entry* lookup(std::string_view name) {
  for (const auto& e : kCommands)
    if (e.name.size() == name.size() && e.name == name) return &e;
  return nullptr;
}

// Binds a command call to the shell's app. label_ refers to the request's window label, so an
// AppHost is valid only while dispatch_command runs; spawned tasks capture the app, never the
// host.
class AppHost final : public Host {
 public:
  AppHost(shell::App& app, const std::string& label) : app_(app), label_(label) {}
  shell::App& app() override { return app_; }
  const std::string& window_label() const override { return label_; }
  // Work goes straight to the app's task runtime.
  void spawn(std::function<void()> task) override { app_.spawn(std::move(task)); }

 private:
  shell::App& app_;
  const std::string& label_;
};

}  // namespace

bool is_command(std::string_view name) { return lookup(name) != nullptr; }

bool dispatch(Host& host, std::string_view name, const Json& args, const shell::ResponderPtr& responder) {
  const Entry* e = lookup(name);
  if (!e) return false;
  // The reader is named by the table's view of the name, which lives in static storage, rather
  // than by the caller's string.
  ArgReader reader(e->name, args);
  e->run(host, reader, responder);
  return true;
}

// A false result means the name is not a command and the responder was left untouched.
bool dispatch_command(shell::App& app, const shell::InvokeRequest& req, shell::ResponderPtr responder) {
  AppHost host(app, req.window_label);
  return dispatch(host, req.command, req.args, responder);
}

// Forwards to dispatch_command, passing the responder on by move.
bool invoke_handler(shell::App& app, const shell::InvokeRequest& req, shell::ResponderPtr responder) {
  return dispatch_command(app, req, std::move(responder));
}

}  // namespace velkamo::cmd
