#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <stdexcept>
#include <thread>

#include "shell/asset_protocol.hpp"
#include "shell/backend.hpp"
#include "shell/environment.hpp"
#include "shell/facility_args.hpp"
#include "shell/fatal.hpp"
#include "shell/log.hpp"
#include "shell/paths.hpp"
#include "shell/resources.hpp"
#include "shell/shell.hpp"
#include "shell/tray.hpp"

namespace velkamo::shell {
namespace {
constexpr const char* kTarget = "velkamo::shell";
std::thread::id g_main_thread = std::this_thread::get_id();
}  // namespace

// ---- Responder ---------------------------------------------------------

void Responder::resolve(Json value) {
  if (answered_.exchange(true)) return;
  deliver(true, value.dump(-1, ' ', false, Json::error_handler_t::replace), {});
}

void Responder::resolve_document(const OrderedJson& value) {
  if (answered_.exchange(true)) return;
  deliver(true, value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace), {});
}

void Responder::reject(std::string message) {
  if (answered_.exchange(true)) return;
  // The page receives a C string: a NUL would end the text early, and bytes
  // that are not UTF-8 would not survive either.
  std::string safe;
  safe.reserve(message.size());
  for (char c : utf8_lossy(message)) {
    if (c == '\0') safe += "\\0";
    else safe += c;
  }
  deliver(false, {}, std::move(safe));
}

bool is_local_url(std::string_view url) {
  std::string_view origin = kAppOrigin;
  if (url.substr(0, origin.size()) != origin) return false;
  return url.size() == origin.size() || url[origin.size()] == '/';
}

// ---- Task runtime ----------------------------------------------------------

struct App::TaskPool {
  explicit TaskPool(unsigned n) {
    for (unsigned i = 0; i < n; ++i) workers.emplace_back([this] { loop(); });
  }
  ~TaskPool() {
    {
      std::lock_guard lock(mu);
      stop = true;
    }
    cv.notify_all();
    // The workers use this object until they return: let them, before it goes.
    for (auto& t : workers)
      if (t.joinable()) t.join();
  }
  void push(std::function<void()> f) {
    {
      std::lock_guard lock(mu);
      queue.push_back(std::move(f));
    }
    cv.notify_one();
  }
  void loop() {
    for (;;) {
      std::function<void()> f;
      {
        std::unique_lock lock(mu);
        cv.wait(lock, [&] { return stop || !queue.empty(); });
        if (stop) return;
        f = std::move(queue.front());
        queue.pop_front();
      }
      // A task's failure ends only that task; the crash hook records it.
      try {
        f();
      } catch (const std::exception& e) {
        log::error(kTarget, "task failed: {}", e.what());
        task_failed(std::string("task failed: ") + e.what());
      } catch (...) {
        log::error(kTarget, "task failed");
        task_failed("task failed");
      }
    }
  }
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::function<void()>> queue;
  std::vector<std::thread> workers;
  bool stop = false;
};

// ---- App -------------------------------------------------------------------

App::~App() = default;

bool App::on_main_thread() { return std::this_thread::get_id() == g_main_thread; }

Window* App::get_window(const std::string& label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

std::vector<std::string> App::window_labels() const {
  std::vector<std::string> out;
  for (auto& [label, _] : windows_) out.push_back(label);
  return out;
}

Window& App::create_window(const WindowConfig& config) {
  if (windows_.count(config.label))
    throw std::runtime_error("a window with label `" + config.label + "` already exists");
  auto w = backend_->create_window(*this, config);
  auto& ref = *w;
  windows_[config.label] = std::move(w);
  return ref;
}

void App::window_destroyed(const std::string& label) {
  page_reset(label);
  auto it = windows_.find(label);
  if (it == windows_.end()) return;
  // The object may still be on the call stack (its own destroy signal).
  auto owned = std::move(it->second);
  windows_.erase(it);
  run_on_main_thread([w = std::shared_ptr<Window>(std::move(owned))] {});
}

TrayIcon& App::add_tray_icon(TrayIconConfig config) {
  if (trays_.count(config.id)) throw std::runtime_error("a tray icon with id `" + config.id + "` already exists");
  std::string id = config.id;
  auto icon = backend_->create_tray_icon(*this, std::move(config));
  auto& ref = *icon;
  trays_[id] = std::move(icon);
  return ref;
}

TrayIcon* App::tray_icon(const std::string& id) {
  auto it = trays_.find(id);
  return it == trays_.end() ? nullptr : it->second.get();
}

std::vector<std::string> App::tray_ids() const {
  std::vector<std::string> out;
  for (auto& [id, _] : trays_) out.push_back(id);
  return out;
}

std::vector<MonitorInfo> App::monitors() const { return backend_->monitors(); }

void App::set_theme(Theme theme) { backend_->set_theme(theme); }

std::optional<MonitorInfo> App::primary_monitor() const {
  auto all = monitors();
  for (auto& m : all)
    if (m.primary) return m;
  if (!all.empty()) return all.front();
  return std::nullopt;
}

namespace {
std::string json_text(const Json& payload) { return payload.dump(-1, ' ', false, Json::error_handler_t::replace); }
}  // namespace

void App::emit(const std::string& event, const Json& payload) {
  {
    // Most events (the log's, for one) have no listener; skip them cheaply.
    std::lock_guard lock(listen_mu_);
    bool any = false;
    for (auto& [_, events] : listeners_) any = any || events.count(event) > 0;
    if (!any) return;
  }
  emit_text(event, json_text(payload));
}

void App::emit_text(const std::string& event, std::string payload_json) {
  // From Exit on no page takes events: its window may be gone with the display.
  if (finishing_) return;
  if (!on_main_thread()) {
    run_on_main_thread([this, event, payload_json = std::move(payload_json)]() mutable {
      emit_text(event, std::move(payload_json));
    });
    return;
  }
  for (auto& [label, w] : windows_)
    if (page_listens(label, event)) w->deliver_event_text(event, payload_json);
}

void App::emit_to(const std::string& label, const std::string& event, const Json& payload) {
  emit_to_text(label, event, json_text(payload));
}

void App::emit_to_text(const std::string& label, const std::string& event, std::string payload_json) {
  if (finishing_) return;
  if (!on_main_thread()) {
    run_on_main_thread([this, label, event, payload_json = std::move(payload_json)]() mutable {
      emit_to_text(label, event, std::move(payload_json));
    });
    return;
  }
  if (auto* w = get_window(label); w && page_listens(label, event)) w->deliver_event_text(event, payload_json);
}

void App::page_listen(const std::string& label, const std::string& event) {
  std::lock_guard lock(listen_mu_);
  listeners_[label].insert(event);
}

void App::page_unlisten(const std::string& label, const std::string& event) {
  std::lock_guard lock(listen_mu_);
  auto it = listeners_.find(label);
  if (it == listeners_.end()) return;
  auto e = it->second.find(event);
  if (e != it->second.end()) it->second.erase(e);
}

void App::page_reset(const std::string& label) {
  {
    std::lock_guard lock(listen_mu_);
    listeners_.erase(label);
  }
  // A page that went away or loads anew can no longer close its files.
  std::size_t closed = resources().close_owned(label);
  if (closed > 0) log::info(kTarget, "closed {} files left open by the page of window {}", closed, label);
}

bool App::page_listens(const std::string& label, const std::string& event) const {
  std::lock_guard lock(listen_mu_);
  auto it = listeners_.find(label);
  return it != listeners_.end() && it->second.count(event) > 0;
}

bool App::run_on_main_thread(std::function<void()> task) { return backend_->post(std::move(task)); }

void App::spawn(std::function<void()> task) { tasks_->push(std::move(task)); }

void App::spawn_files(std::function<void()> task) { file_tasks_->push(std::move(task)); }

void App::exit(int code) {
  exit_code_ = code;
  exit_requested_ = true;
  backend_->quit_loop();
}

void App::restart() {
  restart_ = true;
  exit(0);
}

Facility* App::facility(const std::string& key) {
  for (auto& f : facilities_)
    if (f->key() == key) return f.get();
  return nullptr;
}

void App::handle_invoke(InvokeRequest req, ResponderPtr responder) {
  const std::string& name = req.command;
  if (manifest_->call_gate) {
    // The gate decides every call; it lets application commands of our own
    // pages through and refuses anything from a page of another origin.
    CallContext ctx{name, req.window_label, req.window_label, req.local, req.url};
    if (auto refused = manifest_->call_gate(ctx)) {
      responder->reject(*refused);
      return;
    }
  } else if (!req.local) {
    // Pages of any other origin get nothing from us.
    return;
  }
  if (name.rfind("plugin:", 0) == 0) {
    auto bar = name.find('|');
    if (bar != std::string::npos) {
      std::string key = name.substr(7, bar - 7);
      std::string command = name.substr(bar + 1);
      if (auto* f = facility(key)) {
        try {
          if (f->handle(*this, req, command, responder)) return;
        } catch (const std::exception& e) {
          responder->reject(failure_text(e, name));
          return;
        }
      }
    }
    responder->reject("Command " + name + " not found");
    return;
  }
  try {
    if (invoke_handler_ && invoke_handler_(*this, req, responder)) return;
  } catch (const std::exception& e) {
    responder->reject(failure_text(e, name));
    return;
  }
  responder->reject("Command " + name + " not found");
}

std::filesystem::path App::app_config_dir() const {
  return config_base_dir() / manifest_->identifier;
}

std::filesystem::path App::app_data_dir() const {
  return xdg_dir("XDG_DATA_HOME", ".local/share") / manifest_->identifier;
}

std::filesystem::path App::app_cache_dir() const {
  return xdg_dir("XDG_CACHE_HOME", ".cache") / manifest_->identifier;
}

namespace {
bool spawn_again() {
  auto argv = exec_array(process_args());
  // The next instance starts as the user started this one: with this run's
  // engine switches it would, say, keep rendering in software after the user
  // switched that off for the next start.
  auto env = user_environment();
  auto envp = exec_array(env);
  pid_t pid = 0;
  std::string exe = restart_executable();
  int rc = posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), envp.data());
  if (rc != 0) log::error(kTarget, "failed to restart: {}", std::strerror(rc));
  return rc == 0;
}
}  // namespace

void App::run(std::function<void(App&, RunEvent)> handler) {
  run_handler_ = std::move(handler);
  for (auto& config : manifest_->windows) {
    try {
      create_window(config);
    } catch (const std::exception& e) {
      fatal(std::string("Failed to setup app: ") + e.what());
    }
  }
  if (setup_) {
    if (auto err = setup_(*this))
      fatal("Failed to setup app: error encountered during setup hook: " + *err);
  }
  if (run_handler_) run_handler_(*this, RunEvent::Ready);
  // An exit asked for before the loop ran (by the setup hook, say) would be
  // lost on a loop that is not running yet: look at it once the loop runs.
  backend_->post([this] {
    if (exit_requested_) backend_->quit_loop();
  });
  backend_->run_loop();
  finish(true);
}

void App::display_closed() {
  exit_code_ = 0;
  // A new instance would find no display either.
  finish(false);
}

void App::finish(bool may_restart) {
  if (finishing_.exchange(true)) {
    // Exit runs once. A thread that comes here while it runs elsewhere waits
    // for it to end the process; on the thread that runs it (which Exit's
    // work would have to have touched the lost display for) nothing is left
    // to do but end.
    if (finisher_.load() != std::this_thread::get_id())
      for (;;) pause();
    std::fflush(nullptr);
    _exit(exit_code_.load());
  }
  finisher_ = std::this_thread::get_id();
  for (auto& f : facilities_) f->on_exit(*this);
  if (run_handler_) run_handler_(*this, RunEvent::Exit);
  if (may_restart && restart_ && !spawn_again() && run_handler_) run_handler_(*this, RunEvent::RestartFailed);
  std::fflush(nullptr);
  _exit(exit_code_.load());
}

// ---- Builder ---------------------------------------------------------------

AppBuilder::AppBuilder() = default;

AppBuilder& AppBuilder::plugin(std::unique_ptr<Facility> facility) {
  facilities_.push_back(std::move(facility));
  return *this;
}

AppBuilder& AppBuilder::setup(std::function<std::optional<std::string>(App&)> hook) {
  setup_ = std::move(hook);
  return *this;
}

AppBuilder& AppBuilder::invoke_handler(InvokeHandler handler) {
  invoke_handler_ = std::move(handler);
  return *this;
}

AppBuilder& AppBuilder::backend(std::unique_ptr<Backend> backend) {
  backend_ = std::move(backend);
  return *this;
}

std::unique_ptr<App> AppBuilder::build(AppManifest manifest) {
  g_main_thread = std::this_thread::get_id();
  std::unique_ptr<App> app(new App());
  app->manifest_ = std::make_shared<const AppManifest>(std::move(manifest));
  if (!backend_) throw std::runtime_error("no windowing backend was chosen");
  app->backend_ = std::move(backend_);
  app->backend_->init(*app);
  app->tasks_ = std::make_unique<App::TaskPool>(4);
  app->file_tasks_ = std::make_unique<App::TaskPool>(4);
  app->facilities_ = std::move(facilities_);
  app->setup_ = std::move(setup_);
  app->invoke_handler_ = std::move(invoke_handler_);
  App* a = app.get();
  app->backend_->set_asset_handler([a](const AssetRequest& request) {
    return serve_asset(request, PathScope(a->manifest().security.asset_scope, scope_dirs(*a)));
  });
  for (auto& f : app->facilities_) f->init(*app);
  app->backend_->start_automation(*app);
  return app;
}

}  // namespace velkamo::shell
