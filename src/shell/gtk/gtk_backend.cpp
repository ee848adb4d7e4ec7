// GTK 3 + WebKitGTK backend of the shell: the main loop, the shared web
// context and the monitors. Windows, web views and schemes live beside it.
#include <X11/Xlib.h>
#include <glib-unix.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>

#include "shell/atomic_file.hpp"
#include "shell/environment.hpp"
#include "shell/gtk/gtk_internal.hpp"
#include "shell/log.hpp"

namespace velkamo::shell {

namespace gtk {

namespace {

// For measurements: VELKAMO_WEB_MEMORY_LIMIT_MB=N gives each web process a
// budget of N MB, past half of which WebKit lets go of its caches and past
// four fifths of which it also collects the page's garbage, checked every
// 10 s; it never kills the process for its size. Without it WebKit judges
// against the whole machine's memory. The program sets no budget: with its
// malloc heaps bounded (below) a budget saved nothing measurable.
WebKitMemoryPressureSettings* web_memory_pressure_settings() {
  const char* v = std::getenv("VELKAMO_WEB_MEMORY_LIMIT_MB");
  if (!v) return nullptr;
  char* end = nullptr;
  unsigned long limit_mb = std::strtoul(v, &end, 10);
  if (end == v || *end != '\0' || limit_mb == 0 || limit_mb >= 1u << 20) return nullptr;
  WebKitMemoryPressureSettings* settings = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(settings, static_cast<guint>(limit_mb));
  webkit_memory_pressure_settings_set_conservative_threshold(settings, 0.5);
  webkit_memory_pressure_settings_set_strict_threshold(settings, 0.8);
  webkit_memory_pressure_settings_set_kill_threshold(settings, 0);
  webkit_memory_pressure_settings_set_poll_interval(settings, 10);
  return settings;
}

App* g_display_app = nullptr;

// GDK's own handler for a lost display connection ends the process at once
// with status 1, before Exit: unsaved store changes would be lost and the
// session marker left behind, so the next start would take the logout for a
// crash and draw in software for good. On Linux the display closing is how a
// desktop session ends (at logout the X server goes, XWayland too, and a
// program the session manager does not know is not asked first), so it ends
// the program like any exit request. Xlib calls this inside the failed call,
// on a display that is dead: Exit makes no window, toolkit or X call, and
// this never returns into Xlib.
int on_display_closed(Display* display) {
  log::info(kTarget, "the X display {} closed: the desktop session ended", DisplayString(display));
  g_display_app->display_closed();
}

}  // namespace

bool GtkBackend::post(std::function<void()> task) {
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

void GtkBackend::run_loop() {
  running_ = true;
  g_main_loop_run(loop_);
  running_ = false;
  loop_alive_ = false;
}

void GtkBackend::quit_loop() {
  if (loop_) g_main_loop_quit(loop_);
}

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

void GtkBackend::init(App& app) {
  app_ = &app;
  // The software-rendering switch must be in the environment before any web
  // process starts; the caller set it already when it applies. These switches
  // are the engine's alone: what the program starts besides its engine gets
  // the user's environment without them.
  // Without a GPU, Mesa's software rasterizer hands every draw to a pool of
  // one thread per core. The overlay's frames are a few small damaged areas
  // each, so waking eight threads fifteen times a second costs more than the
  // drawing: about a quarter of an idling sprite's CPU. One thread that draws
  // inline is cheaper. A GPU driver ignores the variable, and one set by the
  // user wins.
  set_engine_variable("LP_NUM_THREADS", "0", true);
  // Every clip and sound the overlay plays gets a media pipeline of its own,
  // whose threads come and go all day. glibc gives threads up to eight malloc
  // heaps a core, and what a thread frees stays in its heap, a few MiB each,
  // so a web process that played clips and sounds for an hour held dozens of
  // heaps and hundreds of MiB it had freed. Two heaps keep freed memory where
  // the next pipeline finds it. Only the processes started from here (the web
  // and network processes) take it up; one set by the user wins.
  // The mapping threshold stays glibc's own: a fixed one maps every decoded
  // frame on its own and unmaps it when freed, so a late read of a frame by
  // one of the engine's threads would end the web process instead of reading
  // a stale frame.
  set_engine_variable("MALLOC_ARENA_MAX", "2", true);
  // The engine paints the page's layers with Skia on the CPU instead of
  // through GL. Painted through GL, every painting thread keeps a GPU context
  // whose texture cache the engine neither bounds nor lets go of under memory
  // pressure: without a GPU those textures are the web process's own memory,
  // and a sprite in use all day held about 70 MiB more of them, for the same
  // picture and no measurable saving in processor time. Clips and the
  // compositor keep their GL path. "0" set by the user brings GL painting back.
  set_engine_variable("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", true);
  // On a desktop without a sound server or card (a virtual machine, a remote
  // session) the media framework picks its OpenAL sink for the action sounds.
  // It plays into nothing there and keeps a copy of the formats of every
  // query it answers: about 60 MiB an hour of a sprite in use. Ranked out, the
  // sounds go to the framework's stand-in sink, which keeps their timing. A
  // sound server or card outranks the OpenAL sink anyway, so a desktop with
  // sound plays as before. One set by the user wins.
  set_engine_variable("GST_PLUGIN_FEATURE_RANK", "openalsink:NONE", true);
  // Wayland sessions (GNOME's and KDE's default) would give GTK its Wayland
  // backend, where the overlay can be neither kept on top nor placed and the
  // platform's X11 queries see another world; there the program runs through
  // XWayland like any X11 program.
  gdk_set_allowed_backends("x11");
  // The windows' class ("velkamo", "Velkamo") is how a desktop ties them to the
  // desktop entry (its StartupWMClass): it must not follow the file's name.
  g_set_prgname("velkamo");
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
      throw std::runtime_error("no X display: DISPLAY is not set (on a Wayland desktop Velkamo needs XWayland)");
    throw std::runtime_error(std::string("cannot open the X display ") + display);
  }
  g_display_app = &app;
  XSetIOErrorHandler(&on_display_closed);
  loop_ = g_main_loop_new(nullptr, FALSE);

  auto data_dir = app.app_data_dir();
  auto cache_dir = app.app_cache_dir();
  // The pages' storage is the user's own (and the token's key lives beside
  // it); the engine would make these folders readable by everyone.
  for (const auto& dir : {data_dir, cache_dir})
    if (auto err = make_private_dir(dir)) log::error(kTarget, "{}", *err);
  GObjectPtr<WebKitWebsiteDataManager> manager(webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr));
  WebKitMemoryPressureSettings* pressure = web_memory_pressure_settings();
  context_ = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager.get(),
                                            "memory-pressure-settings", pressure, nullptr));
  if (pressure) webkit_memory_pressure_settings_free(pressure);
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  register_schemes();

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

}  // namespace gtk

std::unique_ptr<Backend> make_gtk_backend() { return std::make_unique<gtk::GtkBackend>(); }

}  // namespace velkamo::shell
