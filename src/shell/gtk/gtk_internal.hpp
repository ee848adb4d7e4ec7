#pragma once
// Pieces of the GTK backend shared between its files; nothing outside gtk/
// includes this.
#include <gtk/gtk.h>
#include <jsc/jsc.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/backend.hpp"
#include "shell/gtk/gtk_backend.hpp"
#include "shell/gtk/gtk_presenter.hpp"
#include "shell/page_documents.hpp"
#include "shell/page_liveness.hpp"
#include "shell/page_recovery.hpp"

namespace velkamo::shell {

std::unique_ptr<TrayIcon> make_gtk_tray_icon(App& app, TrayIconConfig config);

namespace gtk {

inline constexpr const char* kTarget = "velkamo::shell";

// The test automation socket (automation.cpp).
void start_automation(App& app);

// Sets the toolkit's dark preference, which is one for the whole process:
// WebKit shows it to every page as prefers-color-scheme, and GTK draws the
// tray menus with it (gtk_window.cpp).
void apply_theme(Theme theme);

// Holds one reference to a GObject and drops it on every way out.
template <typename T>
struct GObjectPtr {
  T* p = nullptr;
  GObjectPtr() = default;
  explicit GObjectPtr(T* owned) : p(owned) {}
  T* get() const { return p; }
  GObjectPtr(const GObjectPtr&) = delete;
  GObjectPtr& operator=(const GObjectPtr&) = delete;
  ~GObjectPtr() {
    if (p) g_object_unref(p);
  }
};

class GtkBackend;

class GtkShellWindow : public Window {
 public:
  GtkShellWindow(App& app, GtkBackend& backend, const WindowConfig& config);
  ~GtkShellWindow() override;

  void show() override;
  void hide() override;
  void close() override;
  void minimize() override;
  void set_focus() override;
  bool is_visible() const override;
  bool is_focused() const override;
  bool is_minimized() const override;
  std::string title() const override;
  void set_title(const std::string& title) override;
  void set_decorations(bool on) override;
  void set_resizable(bool on) override;
  void set_always_on_top(bool on) override;
  void set_skip_taskbar(bool on) override;
  void set_fullscreen(bool on) override;
  void set_shadow(bool) override;
  std::optional<std::string> set_ignore_cursor_events(bool ignore) override;
  std::optional<PresentStats> present_stats() const override {
    if (!presenter_) return std::nullopt;
    return PresentStats{presenter_->frames(), presenter_->presented_pixels(), presenter_->shaped()};
  }
  void set_position(int x, int y) override;
  void set_size(int width, int height) override;
  Rect outer_rect() const override;
  Rect inner_rect() const override;
  double scale_factor() const override;
  std::optional<MonitorInfo> current_monitor() const override;
  void when_placed(std::function<void()> fn) override;
  void start_dragging() override;
  unsigned long native_handle() const override;
  void deliver_event_text(const std::string& event, const std::string& payload_json) override;
  std::string url() const override;
  void evaluate(const std::string& script, std::function<void(bool, std::string)> done) override;

  GtkWidget* widget() const { return window_; }

 private:
  static Rect scaled(Rect r, double s) {
    return {static_cast<int>(std::lround(r.x * s)), static_cast<int>(std::lround(r.y * s)),
            static_cast<int>(std::lround(r.width * s)), static_cast<int>(std::lround(r.height * s))};
  }
  // The page's half of the window (gtk_webview.cpp).
  void attach_web_view(GtkBackend& backend, const WindowConfig& config);
  void load_page(const WindowConfig& config);
  void install_scripts();
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_map_event(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_unmap_event(GtkWidget*, GdkEvent*, gpointer self);
  void apply_input_shape();
  void set_background(const std::string& css_colour);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);
  void cancel_reload();
  // Whether the page answers (gtk_webview.cpp).
  static void on_responsive_changed(GObject*, GParamSpec*, gpointer self);
  static gboolean on_liveness_tick(gpointer self);
  void watch_liveness();
  void stop_liveness_ticks();
  void page_answers(const std::function<void()>& record);
  void forget_liveness();
  bool page_holds_mouse() const { return transparent_ && !ignore_cursor_; }

  App& app_;
  bool ignore_cursor_ = false;
  std::optional<Theme> theme_;
  GtkWidget* window_ = nullptr;
  GtkWidget* view_ = nullptr;
  WebKitUserContentManager* ucm_ = nullptr;
  // The window's own scripts for every document, and which document may
  // still send commands (gtk_webview.cpp).
  std::vector<std::string> page_scripts_;
  PageDocuments documents_;
  // Recovery of a page whose web process ended (gtk_webview.cpp).
  std::string start_url_;
  bool transparent_ = false;
  PageRecovery recovery_;
  guint reload_source_ = 0;
  PageLiveness liveness_;
  guint liveness_source_ = 0;
  std::chrono::milliseconds liveness_every_{0};
  // Whether the current document has finished loading.
  bool loaded_ = false;
  // Callbacks that may outlive the window hold this weakly.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  // Whether the X server has mapped the window (MapNotify seen), and what
  // waits for that.
  bool mapped_ = false;
  std::vector<std::function<void()>> on_placed_;
  // How a transparent window shows its view (gtk_presenter.cpp).
  std::unique_ptr<FramePresenter> presenter_;
};

class GtkBackend : public Backend {
 public:
  ~GtkBackend() override = default;
  void init(App& app) override;
  std::unique_ptr<Window> create_window(App& app, const WindowConfig& config) override {
    return std::make_unique<GtkShellWindow>(app, *this, config);
  }
  bool post(std::function<void()> task) override;
  void run_loop() override;
  void quit_loop() override;
  bool loop_running() const override { return running_.load(); }
  std::vector<MonitorInfo> monitors() const override;
  void set_theme(Theme theme) override { apply_theme(theme); }
  std::unique_ptr<TrayIcon> create_tray_icon(App& app, TrayIconConfig config) override {
    return make_gtk_tray_icon(app, std::move(config));
  }
  void set_asset_handler(std::function<AssetReply(const AssetRequest&)> handler) override {
    std::lock_guard lock(asset_mu_);
    asset_handler_ = std::move(handler);
  }
  void start_automation(App& app) override { gtk::start_automation(app); }

  WebKitWebContext* context() const { return context_; }
  const AppManifest& manifest() const { return app_->manifest(); }

 private:
  // The app:// and asset:// schemes (gtk_schemes.cpp).
  void register_schemes();
  static void serve_app_scheme(WebKitURISchemeRequest* request, gpointer self);
  static void serve_asset_scheme(WebKitURISchemeRequest* request, gpointer self);

  App* app_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::atomic<bool> running_{false};
  std::atomic<bool> loop_alive_{true};
  WebKitWebContext* context_ = nullptr;
  std::mutex asset_mu_;
  std::function<AssetReply(const AssetRequest&)> asset_handler_;
};

MonitorInfo to_monitor(GdkMonitor* m);

}  // namespace gtk
}  // namespace velkamo::shell
