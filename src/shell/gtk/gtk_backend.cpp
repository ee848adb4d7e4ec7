// GTK 3 + WebKitGTK backend of the shell.
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <jsc/jsc.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>
#include <mutex>

#include "shell/backend.hpp"
#include "shell/fatal.hpp"
#include "shell/init_scripts.hpp"
#include "shell/log.hpp"
#include "shell/page_assets.hpp"

namespace velkamo::shell {

std::unique_ptr<TrayIcon> make_gtk_tray_icon(App& app, TrayIconConfig config);

namespace {

constexpr const char* kTarget = "velkamo::shell";
constexpr const char* kHandlerName = "velkamo";

template <typename T>
struct GObjectPtr {
  T* p = nullptr;
  GObjectPtr() = default;
  explicit GObjectPtr(T* owned) : p(owned) {}
  GObjectPtr(const GObjectPtr&) = delete;
  GObjectPtr& operator=(const GObjectPtr&) = delete;
  ~GObjectPtr() {
    if (p) g_object_unref(p);
  }
};

// Answers a page's promise through WebKit; must run on the main thread.
class GtkResponder : public Responder {
 public:
  GtkResponder(App& app, WebKitScriptMessageReply* reply, JSCContext* ctx)
      : app_(app), reply_(webkit_script_message_reply_ref(reply)), ctx_(JSC_CONTEXT(g_object_ref(ctx))) {}
  ~GtkResponder() override {
    // A call that nobody answered still settles the page's promise.
    if (reply_) {
      WebKitScriptMessageReply* reply = reply_;
      JSCContext* ctx = ctx_;
      auto finish = [reply, ctx] {
        webkit_script_message_reply_return_error_message(reply, "command produced no answer");
        webkit_script_message_reply_unref(reply);
        g_object_unref(ctx);
      };
      if (App::on_main_thread()) finish();
      else if (!app_.run_on_main_thread(finish)) {
        // The loop is gone; nothing can be answered anymore.
      }
    }
  }

 protected:
  void deliver(bool ok, Json value, std::string error) override {
    WebKitScriptMessageReply* reply = reply_;
    JSCContext* ctx = ctx_;
    reply_ = nullptr;
    ctx_ = nullptr;
    auto finish = [reply, ctx, ok, value = std::move(value), error = std::move(error)] {
      if (ok) {
        std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
        JSCValue* v = jsc_value_new_from_json(ctx, text.c_str());
        webkit_script_message_reply_return_value(reply, v);
        g_object_unref(v);
      } else {
        webkit_script_message_reply_return_error_message(reply, error.c_str());
      }
      webkit_script_message_reply_unref(reply);
      g_object_unref(ctx);
    };
    if (App::on_main_thread()) finish();
    else app_.run_on_main_thread(std::move(finish));
  }

 private:
  App& app_;
  WebKitScriptMessageReply* reply_;
  JSCContext* ctx_;
};

class GtkBackend;

class GtkShellWindow : public Window {
 public:
  GtkShellWindow(App& app, GtkBackend& backend, const WindowConfig& config);
  ~GtkShellWindow() override;

  void show() override {
    gtk_widget_show_all(window_);
  }
  void hide() override { gtk_widget_hide(window_); }
  void close() override {
    if (window_) gtk_widget_destroy(window_);
  }
  void minimize() override { gtk_window_iconify(GTK_WINDOW(window_)); }
  void set_focus() override {
    gtk_widget_show_all(window_);
    gtk_window_present_with_time(GTK_WINDOW(window_), GDK_CURRENT_TIME);
  }
  bool is_visible() const override { return gtk_widget_get_visible(window_); }
  bool is_focused() const override { return gtk_window_is_active(GTK_WINDOW(window_)); }
  bool is_minimized() const override {
    GdkWindow* w = gtk_widget_get_window(window_);
    return w && (gdk_window_get_state(w) & GDK_WINDOW_STATE_ICONIFIED);
  }
  std::string title() const override {
    const char* t = gtk_window_get_title(GTK_WINDOW(window_));
    return t ? t : "";
  }
  void set_title(const std::string& title) override { gtk_window_set_title(GTK_WINDOW(window_), title.c_str()); }
  void set_decorations(bool on) override { gtk_window_set_decorated(GTK_WINDOW(window_), on); }
  void set_resizable(bool on) override { gtk_window_set_resizable(GTK_WINDOW(window_), on); }
  void set_always_on_top(bool on) override { gtk_window_set_keep_above(GTK_WINDOW(window_), on); }
  void set_skip_taskbar(bool on) override {
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window_), on);
    gtk_window_set_skip_pager_hint(GTK_WINDOW(window_), on);
  }
  void set_fullscreen(bool on) override {
    if (on) gtk_window_fullscreen(GTK_WINDOW(window_));
    else gtk_window_unfullscreen(GTK_WINDOW(window_));
  }
  void set_shadow(bool) override {
    // Undecorated X11 windows carry no shadow of ours.
  }
  std::optional<std::string> set_ignore_cursor_events(bool ignore) override {
    if (!window_) return "window is gone";
    if (ignore) {
      cairo_region_t* empty = cairo_region_create();
      gtk_widget_input_shape_combine_region(window_, empty);
      cairo_region_destroy(empty);
    } else {
      gtk_widget_input_shape_combine_region(window_, nullptr);
    }
    return std::nullopt;
  }
  void set_position(int x, int y) override {
    double s = scale_factor();
    gtk_window_move(GTK_WINDOW(window_), static_cast<int>(std::lround(x / s)),
                    static_cast<int>(std::lround(y / s)));
  }
  void set_size(int width, int height) override {
    double s = scale_factor();
    int w = static_cast<int>(std::lround(width / s)), h = static_cast<int>(std::lround(height / s));
    if (!gtk_window_get_resizable(GTK_WINDOW(window_))) gtk_widget_set_size_request(view_, w, h);
    gtk_window_resize(GTK_WINDOW(window_), w, h);
    // GTK sends a fixed-size window's next configure request only after the
    // window manager has answered the previous one, and some never answer a
    // bare move: the size would then never change. Pin the new size and ask
    // the X server directly; GTK follows the resulting configure event.
    if (GdkWindow* gw = gtk_widget_get_window(window_); gw && !gtk_window_get_resizable(GTK_WINDOW(window_))) {
      GdkGeometry g{};
      g.min_width = g.max_width = w;
      g.min_height = g.max_height = h;
      gdk_window_set_geometry_hints(gw, &g, GdkWindowHints(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
      gdk_window_resize(gw, w, h);
    }
  }
  Rect outer_rect() const override {
    double s = scale_factor();
    GdkWindow* gw = gtk_widget_get_window(window_);
    Rect r;
    if (gw) {
      GdkRectangle fr;
      gdk_window_get_frame_extents(gw, &fr);
      r = {fr.x, fr.y, fr.width, fr.height};
    } else {
      gtk_window_get_position(GTK_WINDOW(window_), &r.x, &r.y);
      gtk_window_get_size(GTK_WINDOW(window_), &r.width, &r.height);
    }
    return scaled(r, s);
  }
  Rect inner_rect() const override {
    double s = scale_factor();
    Rect r;
    GdkWindow* gw = gtk_widget_get_window(window_);
    if (gw) {
      gdk_window_get_origin(gw, &r.x, &r.y);
      r.width = gdk_window_get_width(gw);
      r.height = gdk_window_get_height(gw);
    } else {
      gtk_window_get_position(GTK_WINDOW(window_), &r.x, &r.y);
      gtk_window_get_size(GTK_WINDOW(window_), &r.width, &r.height);
    }
    return scaled(r, s);
  }
  double scale_factor() const override { return window_ ? gtk_widget_get_scale_factor(window_) : 1.0; }
  std::optional<MonitorInfo> current_monitor() const override;
  void start_dragging() override {
    GdkWindow* gw = gtk_widget_get_window(window_);
    if (!gw) return;
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(gw));
    GdkDevice* pointer = gdk_seat_get_pointer(seat);
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(GTK_WINDOW(window_), 1, x, y, GDK_CURRENT_TIME);
  }
  unsigned long native_handle() const override {
    GdkWindow* gw = window_ ? gtk_widget_get_window(window_) : nullptr;
    return gw ? GDK_WINDOW_XID(gw) : 0;
  }
  void deliver_event(const std::string& event, const Json& payload) override {
    GVariantDict dict;
    g_variant_dict_init(&dict, nullptr);
    g_variant_dict_insert(&dict, "e", "s", event.c_str());
    std::string json = payload.dump(-1, ' ', false, Json::error_handler_t::replace);
    g_variant_dict_insert(&dict, "p", "s", json.c_str());
    webkit_web_view_call_async_javascript_function(
        WEBKIT_WEB_VIEW(view_), "window.__VELKAMO_IPC__ && window.__VELKAMO_IPC__.dispatch(e, p);", -1,
        g_variant_dict_end(&dict), nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  std::string url() const override {
    const char* u = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(view_));
    return u ? u : "";
  }
  void evaluate(const std::string& script, std::function<void(bool, std::string)> done) override {
    auto* cb = new std::function<void(bool, std::string)>(std::move(done));
    webkit_web_view_call_async_javascript_function(
        WEBKIT_WEB_VIEW(view_), script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* src, GAsyncResult* res, gpointer data) {
          std::unique_ptr<std::function<void(bool, std::string)>> cb(
              static_cast<std::function<void(bool, std::string)>*>(data));
          GError* err = nullptr;
          JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(src), res, &err);
          if (!v) {
            (*cb)(false, err ? err->message : "evaluation failed");
            if (err) g_error_free(err);
            return;
          }
          std::string out = "null";
          if (!jsc_value_is_undefined(v)) {
            char* json = jsc_value_to_json(v, 0);
            if (json) {
              out = json;
              g_free(json);
            }
          }
          g_object_unref(v);
          (*cb)(true, out);
        },
        cb);
  }

  GtkWidget* widget() const { return window_; }

 private:
  static Rect scaled(Rect r, double s) {
    return {static_cast<int>(std::lround(r.x * s)), static_cast<int>(std::lround(r.y * s)),
            static_cast<int>(std::lround(r.width * s)), static_cast<int>(std::lround(r.height * s))};
  }
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);

  App& app_;
  GtkWidget* window_ = nullptr;
  GtkWidget* view_ = nullptr;
  WebKitUserContentManager* ucm_ = nullptr;
};

class GtkBackend : public Backend {
 public:
  ~GtkBackend() override = default;
  void init(App& app) override;
  std::unique_ptr<Window> create_window(App& app, const WindowConfig& config) override {
    return std::make_unique<GtkShellWindow>(app, *this, config);
  }
  bool post(std::function<void()> task) override {
    if (!loop_alive_.load()) return false;
    auto* boxed = new std::function<void()>(std::move(task));
    // Always queued, even from the main thread: callers rely on the task
    // running after the current handler has returned.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    return true;
  }
  void run_loop() override {
    running_ = true;
    g_main_loop_run(loop_);
    running_ = false;
    loop_alive_ = false;
  }
  void quit_loop() override {
    if (loop_) g_main_loop_quit(loop_);
  }
  bool loop_running() const override { return running_.load(); }
  std::vector<MonitorInfo> monitors() const override;
  std::unique_ptr<TrayIcon> create_tray_icon(App& app, TrayIconConfig config) override {
    return make_gtk_tray_icon(app, std::move(config));
  }
  void set_asset_handler(std::function<AssetReply(const AssetRequest&)> handler) override {
    std::lock_guard lock(asset_mu_);
    asset_handler_ = std::move(handler);
  }

  WebKitWebContext* context() const { return context_; }
  const AppManifest& manifest() const { return app_->manifest(); }

 private:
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

MonitorInfo to_monitor(GdkMonitor* m) {
  MonitorInfo info;
  GdkRectangle g, w;
  gdk_monitor_get_geometry(m, &g);
  gdk_monitor_get_workarea(m, &w);
  int s = gdk_monitor_get_scale_factor(m);
  info.scale_factor = s;
  info.geometry = {g.x * s, g.y * s, g.width * s, g.height * s};
  info.workarea = {w.x * s, w.y * s, w.width * s, w.height * s};
  const char* model = gdk_monitor_get_model(m);
  info.name = model ? model : "";
  info.primary = gdk_monitor_is_primary(m);
  return info;
}

std::vector<MonitorInfo> GtkBackend::monitors() const {
  std::vector<MonitorInfo> out;
  GdkDisplay* d = gdk_display_get_default();
  if (!d) return out;
  int n = gdk_display_get_n_monitors(d);
  for (int i = 0; i < n; ++i) out.push_back(to_monitor(gdk_display_get_monitor(d, i)));
  return out;
}

std::optional<MonitorInfo> GtkShellWindow::current_monitor() const {
  GdkWindow* gw = gtk_widget_get_window(window_);
  GdkDisplay* d = gdk_display_get_default();
  if (!d) return std::nullopt;
  GdkMonitor* m = gw ? gdk_display_get_monitor_at_window(d, gw) : gdk_display_get_primary_monitor(d);
  if (!m) m = gdk_display_get_monitor(d, 0);
  if (!m) return std::nullopt;
  return to_monitor(m);
}

void finish_with(WebKitURISchemeRequest* request, int status, const std::string& mime, std::string body,
                 const std::map<std::string, std::string>& headers) {
  auto* copy = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(copy->data(), copy->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, copy);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  if (!mime.empty()) webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (auto& [k, v] : headers) soup_message_headers_append(h, k.c_str(), v.c_str());
  // Headers given this way replace the content type set above; repeat it.
  if (!mime.empty()) soup_message_headers_replace(h, "Content-Type", mime.c_str());
  webkit_uri_scheme_response_set_http_headers(response, h);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void GtkBackend::serve_app_scheme(WebKitURISchemeRequest* request, gpointer self) {
  auto* b = static_cast<GtkBackend*>(self);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_ENCODED, nullptr);
  std::string path = parsed && g_uri_get_path(parsed) ? g_uri_get_path(parsed) : "/";
  std::string host = parsed && g_uri_get_host(parsed) ? g_uri_get_host(parsed) : "";
  if (parsed) g_uri_unref(parsed);
  if (host != "localhost") {
    GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "unknown host");
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
    return;
  }
  PageResponse r = serve_page(b->manifest(), path);
  if (!r.found) {
    GError* err = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "asset not found: %s", path.c_str());
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
    return;
  }
  std::map<std::string, std::string> headers;
  if (!r.csp.empty()) headers["Content-Security-Policy"] = r.csp;
  std::string mime = r.mime;
  if (mime.rfind("text/", 0) == 0) mime += ";charset=utf-8";
  finish_with(request, 200, mime, std::move(r.body), headers);
}

void GtkBackend::serve_asset_scheme(WebKitURISchemeRequest* request, gpointer self) {
  auto* b = static_cast<GtkBackend*>(self);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_ENCODED, nullptr);
  std::string raw = parsed && g_uri_get_path(parsed) ? g_uri_get_path(parsed) : "/";
  if (parsed) g_uri_unref(parsed);
  AssetRequest req;
  // The whole file path is one percent-encoded component behind the "/".
  req.path = percent_decode_lossy(raw.size() > 1 ? std::string_view(raw).substr(1) : std::string_view{});
  if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request))
    if (const char* range = soup_message_headers_get_one(h, "Range")) req.range = range;
  std::function<AssetReply(const AssetRequest&)> handler;
  {
    std::lock_guard lock(b->asset_mu_);
    handler = b->asset_handler_;
  }
  if (!handler) {
    AssetReply reply;
    reply.status = 403;
    log::error(kTarget, "asset protocol not configured to allow the path: {}", req.path);
    reply.headers.emplace("Access-Control-Allow-Origin", "*");
    finish_with(request, reply.status, reply.mime, std::move(reply.body), reply.headers);
    return;
  }
  // Files are read off the main thread; the answer is given on it.
  g_object_ref(request);
  App* app = b->app_;
  app->spawn([app, request, handler = std::move(handler), req = std::move(req)] {
    auto reply = std::make_shared<AssetReply>(handler(req));
    reply->headers.emplace("Access-Control-Allow-Origin", "*");
    app->run_on_main_thread([request, reply] {
      finish_with(request, reply->status, reply->mime, std::move(reply->body), reply->headers);
      g_object_unref(request);
    });
  });
}

void GtkBackend::init(App& app) {
  app_ = &app;
  // The software-rendering switch must be in the environment before any web
  // process starts; the caller set it already when it applies.
  if (!gtk_init_check(nullptr, nullptr)) throw std::runtime_error("cannot open the display");
  loop_ = g_main_loop_new(nullptr, FALSE);

  auto data_dir = app.app_data_dir();
  auto cache_dir = app.app_cache_dir();
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  context_ = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager, nullptr));
  g_object_unref(manager);
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  WebKitSecurityManager* sec = webkit_web_context_get_security_manager(context_);
  for (const char* scheme : {kAppScheme, kAssetScheme}) {
    webkit_security_manager_register_uri_scheme_as_secure(sec, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, scheme);
  }
  webkit_web_context_register_uri_scheme(context_, kAppScheme, &GtkBackend::serve_app_scheme, this, nullptr);
  webkit_web_context_register_uri_scheme(context_, kAssetScheme, &GtkBackend::serve_asset_scheme, this, nullptr);

  // Pages detect their language from the system's, as a browser would.
  std::vector<std::string> langs;
  for (const gchar* const* l = g_get_language_names(); l && *l; ++l) {
    std::string name = *l;
    if (name == "C" || name == "POSIX" || name.find('.') != std::string::npos || name.find('@') != std::string::npos)
      continue;
    std::replace(name.begin(), name.end(), '_', '-');
    if (std::find(langs.begin(), langs.end(), name) == langs.end()) langs.push_back(name);
  }
  if (!langs.empty()) {
    std::vector<const gchar*> ptrs;
    for (auto& s : langs) ptrs.push_back(s.c_str());
    ptrs.push_back(nullptr);
    webkit_web_context_set_preferred_languages(context_, ptrs.data());
  }

  // Orderly exit on the usual termination signals.
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    g_unix_signal_add(
        sig,
        [](gpointer data) -> gboolean {
          static_cast<App*>(data)->exit(0);
          return G_SOURCE_CONTINUE;
        },
        &app);
  }
}

GtkShellWindow::GtkShellWindow(App& app, GtkBackend& backend, const WindowConfig& config)
    : Window(config.label), app_(app) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  g_object_ref_sink(window_);
  GtkWindow* w = GTK_WINDOW(window_);
  gtk_window_set_title(w, config.title.c_str());
  if (config.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(window_);
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(window_, visual);
    gtk_widget_set_app_paintable(window_, TRUE);
  }
  gtk_window_set_decorated(w, config.decorations);
  gtk_window_set_keep_above(w, config.always_on_top);
  gtk_window_set_skip_taskbar_hint(w, config.skip_taskbar);
  gtk_window_set_skip_pager_hint(w, config.skip_taskbar);
  gtk_window_set_accept_focus(w, TRUE);
  gtk_window_set_focus_on_map(w, config.focus);
  gtk_window_set_deletable(w, config.closable);
  if (app.manifest().default_window_icon) {
    const auto& icon = *app.manifest().default_window_icon;
    GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    GdkPixbuf* pb = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height,
                                              icon.width * 4);
    gtk_window_set_icon(w, pb);
    g_object_unref(pb);
    g_bytes_unref(bytes);
  }

  ucm_ = webkit_user_content_manager_new();
  WebKitUserScript* ipc = webkit_user_script_new(kIpcInitScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm_, ipc);
  webkit_user_script_unref(ipc);
  std::string label_script = "Object.defineProperty(window, \"__VELKAMO_LABEL__\", {value: " +
                             Json(config.label).dump() + "});";
  WebKitUserScript* label = webkit_user_script_new(label_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm_, label);
  webkit_user_script_unref(label);
  for (const std::string& source : app.manifest().init_scripts) {
    WebKitUserScript* extra = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm_, extra);
    webkit_user_script_unref(extra);
  }
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm_, kHandlerName, nullptr);
  g_signal_connect(ucm_, "script-message-with-reply-received::velkamo", G_CALLBACK(&GtkShellWindow::on_message),
                   this);

  WebKitWebsitePolicies* policies = webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
  view_ = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", backend.context(), "user-content-manager",
                                  ucm_, "website-policies", policies, nullptr));
  g_object_unref(policies);
  WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view_));
  webkit_settings_set_enable_developer_extras(settings, std::getenv("VELKAMO_DEVTOOLS") != nullptr);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, std::getenv("VELKAMO_CONSOLE") != nullptr);
  webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  if (config.transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view_), &clear);
  }
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkShellWindow::on_decide_policy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(&GtkShellWindow::on_load_changed), this);
  gtk_container_add(GTK_CONTAINER(window_), view_);

  int width = static_cast<int>(std::lround(config.width));
  int height = static_cast<int>(std::lround(config.height));
  gtk_window_set_default_size(w, width, height);
  if (!config.resizable) gtk_widget_set_size_request(view_, width, height);
  gtk_window_set_resizable(w, config.resizable);
  if (config.center) gtk_window_set_position(w, GTK_WIN_POS_CENTER);
  if (config.x && config.y)
    gtk_window_move(w, static_cast<int>(std::lround(*config.x)), static_cast<int>(std::lround(*config.y)));
  if (config.maximized) gtk_window_maximize(w);
  if (config.fullscreen) gtk_window_fullscreen(w);
  g_signal_connect(window_, "destroy", G_CALLBACK(&GtkShellWindow::on_destroy), this);

  std::string path = config.url.empty() || config.url == "index.html" ? "/" : config.url;
  if (path.front() != '/') path = "/" + path;
  std::string url = std::string(kAppOrigin) + path;
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view_), url.c_str());
  if (config.visible) gtk_widget_show_all(window_);
  else gtk_widget_realize(window_);
}

GtkShellWindow::~GtkShellWindow() {
  if (ucm_) {
    g_signal_handlers_disconnect_by_data(ucm_, this);
    g_object_unref(ucm_);
  }
  if (window_) {
    g_signal_handlers_disconnect_by_data(window_, this);
    if (view_) g_signal_handlers_disconnect_by_data(view_, this);
    gtk_widget_destroy(window_);
    g_object_unref(window_);
  }
}

gboolean GtkShellWindow::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer self) {
  auto* win = static_cast<GtkShellWindow*>(self);
  InvokeRequest req;
  req.window_label = win->label();
  req.url = win->url();
  req.local = is_local_url(req.url);
  if (!req.local) return TRUE;  // no answer for pages that are not ours
  auto responder = std::make_shared<GtkResponder>(win->app_, reply, jsc_value_get_context(value));
  char* text = jsc_value_to_json(value, 0);
  Json msg = text ? Json::parse(text, nullptr, false) : Json();
  g_free(text);
  if (!msg.is_object() || !msg.contains("cmd") || !msg["cmd"].is_string()) {
    responder->reject("malformed command message");
    return TRUE;
  }
  req.command = msg["cmd"].get<std::string>();
  if (msg.contains("args")) req.args = msg["args"];
  win->app_.handle_invoke(std::move(req), responder);
  return TRUE;
}

gboolean GtkShellWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                          WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri && is_local_url(uri)) {
    webkit_policy_decision_use(decision);
  } else {
    log::debug(kTarget, "navigation to {} refused", uri ? uri : "");
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

void GtkShellWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* win = static_cast<GtkShellWindow*>(self);
  // A new document starts with no listeners of its own.
  if (event == WEBKIT_LOAD_STARTED) win->app_.page_reset(win->label());
}

void GtkShellWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* win = static_cast<GtkShellWindow*>(self);
  GtkWidget* w = win->window_;
  win->window_ = nullptr;
  win->view_ = nullptr;
  if (w) g_object_unref(w);
  if (win->ucm_) {
    g_signal_handlers_disconnect_by_data(win->ucm_, win);
  }
  win->app_.window_destroyed(win->label());
}

}  // namespace

std::unique_ptr<Backend> make_backend() { return std::make_unique<GtkBackend>(); }

}  // namespace velkamo::shell
