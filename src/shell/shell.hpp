#pragma once
// The desktop shell: labelled windows hosting the embedded pages, the command
// channel between pages and native code, events, facilities, the task runtime
// and the event loop. It knows nothing about sprites; the program builds on it.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "shell/json.hpp"
#include "shell/manifest.hpp"

namespace velkamo::shell {

class App;
class TrayIcon;
struct TrayIconConfig;

// Answers one page call exactly once, from any thread; the answer reaches the
// page through the main thread. Later answers are ignored. An answer travels
// to the page as JSON text, so its objects arrive with their members in the
// order written here.
class Responder {
 public:
  virtual ~Responder() = default;
  // A value the native side built: its objects list their keys sorted.
  void resolve(Json value);
  // A document a page stored, with its members in the order it was written.
  void resolve_document(const OrderedJson& value);
  void reject(std::string message);
  bool answered() const { return answered_.load(); }

 protected:
  // `json` is the answer's JSON text when `ok`, else empty.
  virtual void deliver(bool ok, std::string json, std::string error) = 0;

 private:
  std::atomic<bool> answered_{false};
};
using ResponderPtr = std::shared_ptr<Responder>;

struct InvokeRequest {
  std::string command;
  Json args = Json::object();
  std::string window_label;
  bool local = false;  // the page is one of ours, served from the app scheme
  std::string url;
  // The arguments as the page wrote them (JSON text): `args` lists members
  // sorted, and a facility that keeps a page's documents reads them from
  // here in the page's order. Empty when the call came without it.
  std::string args_json;
};

// Gives back true when it took the call (and answers it, now or later).
using InvokeHandler = std::function<bool(App&, const InvokeRequest&, ResponderPtr)>;

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
};

// How a transparent window has shown its page so far (tests, benchmarks).
struct PresentStats {
  std::uint64_t frames = 0;            // frames of the page compared with the picture shown
  std::uint64_t presented_pixels = 0;  // window pixels handed to the X server
  bool shaped = false;                 // cut to what the page draws (no compositor)
};

struct MonitorInfo {
  std::string name;
  Rect geometry;  // physical pixels
  Rect workarea;  // physical pixels
  double scale_factor = 1.0;
  bool primary = false;
};

// A native window with its web view. Used on the main thread only.
class Window {
 public:
  virtual ~Window() = default;
  const std::string& label() const { return label_; }

  virtual void show() = 0;
  virtual void hide() = 0;
  virtual void close() = 0;
  virtual void minimize() = 0;
  virtual void set_focus() = 0;
  virtual bool is_visible() const = 0;
  virtual bool is_focused() const = 0;
  virtual bool is_minimized() const = 0;
  virtual std::string title() const = 0;
  virtual void set_title(const std::string& title) = 0;
  virtual void set_decorations(bool on) = 0;
  virtual void set_resizable(bool on) = 0;
  virtual void set_always_on_top(bool on) = 0;
  virtual void set_skip_taskbar(bool on) = 0;
  virtual void set_shadow(bool on) = 0;
  virtual void set_fullscreen(bool on) = 0;
  // Pass-through of every mouse event when on. Returns an error text on failure.
  virtual std::optional<std::string> set_ignore_cursor_events(bool ignore) = 0;
  virtual std::optional<PresentStats> present_stats() const { return std::nullopt; }
  // Physical pixels, relative to the screen's origin.
  virtual void set_position(int x, int y) = 0;
  virtual void set_size(int width, int height) = 0;
  virtual Rect outer_rect() const = 0;
  virtual Rect inner_rect() const = 0;
  virtual double scale_factor() const = 0;
  virtual std::optional<MonitorInfo> current_monitor() const = 0;
  // Runs `fn` once the window stands where it will be shown: at once, unless
  // the window has been shown and its window manager has not yet mapped it
  // (until then neither its place nor its monitor is known).
  virtual void when_placed(std::function<void()> fn) { fn(); }
  virtual void start_dragging() = 0;
  // Native handle (the X11 window id here); 0 before the window is realised.
  virtual unsigned long native_handle() const = 0;
  // Delivers an event to this window's page. The payload is JSON text, handed
  // to the page as it is, so objects keep the member order of their sender.
  virtual void deliver_event_text(const std::string& event, const std::string& payload_json) = 0;
  virtual std::string url() const = 0;
  // Runs script in the page and answers its JSON-encoded result (automation).
  virtual void evaluate(const std::string& script,
                        std::function<void(bool ok, std::string result)> done) = 0;

 protected:
  explicit Window(std::string label) : label_(std::move(label)) {}

 private:
  std::string label_;
};

// A facility the pages reach by "plugin:<key>|<command>".
class Facility {
 public:
  virtual ~Facility() = default;
  virtual std::string key() const = 0;
  // Runs while the application is built, in registration order. Throws on failure.
  virtual void init(App&) {}
  // Runs on Exit before the program's run-event handler.
  virtual void on_exit(App&) {}
  // Returns false when the facility has no such command.
  virtual bool handle(App& app, const InvokeRequest& req, const std::string& command,
                      ResponderPtr responder) = 0;
};

// RestartFailed follows Exit when a requested restart could not start the
// new process.
enum class RunEvent { Ready, Exit, RestartFailed };

class Backend;

class App {
 public:
  ~App();

  const AppManifest& manifest() const { return *manifest_; }

  // Windows ------------------------------------------------------------
  Window* get_window(const std::string& label);
  std::vector<std::string> window_labels() const;
  // Throws std::runtime_error when the window cannot be made.
  Window& create_window(const WindowConfig& config);
  std::vector<MonitorInfo> monitors() const;
  std::optional<MonitorInfo> primary_monitor() const;
  // The program's colour theme, for all it draws: its windows' pages (as
  // prefers-color-scheme) and the menus of its tray icons. Main thread.
  void set_theme(Theme theme);

  // Tray icons (main thread) ---------------------------------------------
  // Registers an icon for the rest of the run. Throws std::runtime_error
  // when the id is taken or the icon cannot be made.
  TrayIcon& add_tray_icon(TrayIconConfig config);
  TrayIcon* tray_icon(const std::string& id);
  std::vector<std::string> tray_ids() const;

  // Events --------------------------------------------------------------
  void emit(const std::string& event, const Json& payload);
  void emit_to(const std::string& label, const std::string& event, const Json& payload);
  // The same with the payload as JSON text, passed through unchanged.
  void emit_text(const std::string& event, std::string payload_json);
  void emit_to_text(const std::string& label, const std::string& event, std::string payload_json);

  // Threads ------------------------------------------------------------
  // Posts work to the main thread; false when the loop no longer runs.
  bool run_on_main_thread(std::function<void()> task);
  // Runs work on the task runtime (a few worker threads).
  void spawn(std::function<void()> task);
  // Runs blocking file work (serving local files) on workers of its own, so
  // a flood of other tasks never delays it and it never holds theirs.
  void spawn_files(std::function<void()> task);
  static bool on_main_thread();

  // Exit ----------------------------------------------------------------
  void exit(int code);
  void restart();
  bool restart_requested() const { return restart_.load(); }
  // The backend's display went away under the running program: on Linux that
  // is how a desktop session ends. Exit runs as for an exit request, without
  // a restart and without any window or toolkit call, and the process ends
  // with status 0. Any thread; never returns.
  [[noreturn]] void display_closed();

  // Paths -------------------------------------------------------------------
  std::filesystem::path app_config_dir() const;
  std::filesystem::path app_data_dir() const;  // the website data of the pages
  std::filesystem::path app_cache_dir() const;

  Facility* facility(const std::string& key);
  Backend& backend() { return *backend_; }

  // Page call entry point, used by the backend.
  void handle_invoke(InvokeRequest req, ResponderPtr responder);
  // Bookkeeping of the events each window's page listens to.
  void page_listen(const std::string& label, const std::string& event);
  void page_unlisten(const std::string& label, const std::string& event);
  void page_reset(const std::string& label);
  bool page_listens(const std::string& label, const std::string& event) const;
  void window_destroyed(const std::string& label);

 private:
  friend class AppBuilder;
  App() = default;
  // Exit: the facilities, then the run-event handler, then the restart when
  // one was asked for and `may_restart`; ends the process.
  [[noreturn]] void finish(bool may_restart);

  std::shared_ptr<const AppManifest> manifest_;
  std::unique_ptr<Backend> backend_;
  std::vector<std::unique_ptr<Facility>> facilities_;
  std::function<std::optional<std::string>(App&)> setup_;
  InvokeHandler invoke_handler_;
  std::map<std::string, std::unique_ptr<Window>> windows_;
  std::map<std::string, std::unique_ptr<TrayIcon>> trays_;
  mutable std::mutex listen_mu_;
  std::map<std::string, std::multiset<std::string>> listeners_;
  std::atomic<bool> restart_{false};
  std::atomic<int> exit_code_{0};
  std::atomic<bool> exit_requested_{false};
  std::function<void(App&, RunEvent)> run_handler_;
  // Set once Exit begins, by whichever way the run ends first.
  std::atomic<bool> finishing_{false};
  std::atomic<std::thread::id> finisher_{};
  struct TaskPool;
  std::unique_ptr<TaskPool> tasks_;
  std::unique_ptr<TaskPool> file_tasks_;

 public:
  // Runs the event loop: Ready (declared windows, then the setup hook), the
  // loop, then Exit (facilities first, then `handler`). Ends the process.
  [[noreturn]] void run(std::function<void(App&, RunEvent)> handler);
};

class AppBuilder {
 public:
  AppBuilder();
  AppBuilder& plugin(std::unique_ptr<Facility> facility);
  AppBuilder& setup(std::function<std::optional<std::string>(App&)> hook);
  AppBuilder& invoke_handler(InvokeHandler handler);
  // The windowing toolkit the application runs on; required.
  AppBuilder& backend(std::unique_ptr<Backend> backend);
  // Initialises the facilities in registration order. Throws on failure.
  std::unique_ptr<App> build(AppManifest manifest);

 private:
  std::unique_ptr<Backend> backend_;
  std::vector<std::unique_ptr<Facility>> facilities_;
  std::function<std::optional<std::string>(App&)> setup_;
  InvokeHandler invoke_handler_;
};

// The name a page's script uses for the app scheme, and the origin it serves.
inline constexpr const char* kAppScheme = "velkamo";
inline constexpr const char* kAppOrigin = "velkamo://localhost";
inline constexpr const char* kAssetScheme = "asset";
// The version of the shell itself (the app facility reports it).
inline constexpr const char* kShellVersion = "1.0.0";

// True when `url` is a page of ours (the app scheme on its one host).
bool is_local_url(std::string_view url);

}  // namespace velkamo::shell
