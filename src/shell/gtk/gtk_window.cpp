// Top-level windows of the GTK backend: creation, state and geometry.
#include <cstdlib>

#include <gdk/gdkx.h>

#include "shell/gtk/gtk_internal.hpp"
#include "shell/log.hpp"

namespace velkamo::shell::gtk {

void apply_theme(Theme theme) {
  gboolean dark = theme == Theme::Dark;
  gboolean now = FALSE;
  GtkSettings* settings = gtk_settings_get_default();
  g_object_get(settings, "gtk-application-prefer-dark-theme", &now, nullptr);
  // Every change restyles every widget of the process, open menus included.
  if (now != dark) g_object_set(settings, "gtk-application-prefer-dark-theme", dark, nullptr);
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
  // A click on the sprite must not take the keyboard from the window the user
  // works in (nor make the overlay the window in front, which ends a perch):
  // once the transparent overlay has lost the focus it takes it again only
  // when asked (set_focus). It may still take it when it first shows.
  gtk_window_set_accept_focus(w, !config.transparent || config.focus);
  if (config.transparent)
    g_signal_connect(window_, "focus-out-event", G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer) -> gboolean {
                       gtk_window_set_accept_focus(GTK_WINDOW(widget), FALSE);
                       return FALSE;
                     }),
                     nullptr);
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

  theme_ = config.theme;
  // The program sets its theme at start-up (App::set_theme), so this changes
  // nothing unless the settings' theme has changed since.
  if (theme_) apply_theme(*theme_);

  attach_web_view(backend, config);
  // VELKAMO_WHOLE_FRAMES: the web view presents itself whole with each frame,
  // as it does by default (the benchmark's naive reference).
  if (config.transparent && !std::getenv("VELKAMO_WHOLE_FRAMES"))
    presenter_ = std::make_unique<FramePresenter>(window_, view_);
  if (config.background && !config.transparent) set_background(*config.background);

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
  g_signal_connect(window_, "map-event", G_CALLBACK(&GtkShellWindow::on_map_event), this);
  g_signal_connect(window_, "unmap-event", G_CALLBACK(&GtkShellWindow::on_unmap_event), this);

  load_page(config);
  if (config.visible) gtk_widget_show_all(window_);
  else gtk_widget_realize(window_);
}

// Until the page has drawn, the window shows the toolkit's own background
// (a theme's grey) and then the web view's (white) for as long as the web
// process takes to start: seconds on a busy machine. The page's colour from
// the first frame on makes the wait look like the page coming in.
void GtkShellWindow::set_background(const std::string& css_colour) {
  GdkRGBA rgba;
  if (!gdk_rgba_parse(&rgba, css_colour.c_str())) {
    log::error(kTarget, "not a colour for the window background: {}", css_colour);
    return;
  }
  rgba.alpha = 1.0;
  webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view_), &rgba);
  GObjectPtr<GtkCssProvider> css(gtk_css_provider_new());
  std::string rule = "window { background-color: " + css_colour + "; }";
  gtk_css_provider_load_from_data(css.get(), rule.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window_), GTK_STYLE_PROVIDER(css.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

GtkShellWindow::~GtkShellWindow() {
  cancel_reload();
  forget_liveness();
  presenter_.reset();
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

void GtkShellWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* win = static_cast<GtkShellWindow*>(self);
  win->cancel_reload();
  win->forget_liveness();
  win->presenter_.reset();
  GtkWidget* w = win->window_;
  win->window_ = nullptr;
  win->view_ = nullptr;
  if (w) g_object_unref(w);
  if (win->ucm_) {
    g_signal_handlers_disconnect_by_data(win->ucm_, win);
  }
  win->app_.window_destroyed(win->label());
}

// A window manager places a newly shown window (on the monitor under the
// pointer, say) only when it answers the map request; GTK's widget state
// says "mapped" long before that, so the X server's MapNotify is followed.
gboolean GtkShellWindow::on_map_event(GtkWidget* widget, GdkEvent*, gpointer self) {
  auto* win = static_cast<GtkShellWindow*>(self);
  // A window manager frames the window anew at every map and may give the
  // frame no input shape of ours; setting it again after the map makes the
  // manager copy it, so a click-through window stays click-through.
  win->apply_input_shape();
  // GTK names only a dark variant, and rewrites the hint as it maps.
  if (GdkWindow* gw = gtk_widget_get_window(widget); gw && win->theme_ && GDK_IS_X11_WINDOW(gw))
    gdk_x11_window_set_theme_variant(gw, const_cast<char*>(*win->theme_ == Theme::Dark ? "dark" : "light"));
  win->mapped_ = true;
  win->watch_liveness();
  auto waiting = std::move(win->on_placed_);
  win->on_placed_.clear();
  for (auto& fn : waiting) fn();
  return FALSE;
}

gboolean GtkShellWindow::on_unmap_event(GtkWidget*, GdkEvent*, gpointer self) {
  auto* win = static_cast<GtkShellWindow*>(self);
  win->mapped_ = false;
  // Out of sight the page is left alone; shown again, it is judged afresh.
  win->forget_liveness();
  return FALSE;
}

void GtkShellWindow::when_placed(std::function<void()> fn) {
  if (window_ && gtk_widget_get_visible(window_) && !mapped_) on_placed_.push_back(std::move(fn));
  else fn();
}

void GtkShellWindow::show() {
  gtk_widget_show_all(window_);
}
void GtkShellWindow::hide() { gtk_widget_hide(window_); }
void GtkShellWindow::close() {
  if (window_) gtk_widget_destroy(window_);
}
void GtkShellWindow::minimize() { gtk_window_iconify(GTK_WINDOW(window_)); }
void GtkShellWindow::set_focus() {
  // Focus never shows a window: a hidden one keeps its visibility.
  if (!gtk_widget_get_visible(window_)) return;
  // Until it loses the focus again (focus-out), when it goes back to refusing it.
  gtk_window_set_accept_focus(GTK_WINDOW(window_), TRUE);
  gtk_window_present_with_time(GTK_WINDOW(window_), GDK_CURRENT_TIME);
}
bool GtkShellWindow::is_visible() const { return gtk_widget_get_visible(window_); }
bool GtkShellWindow::is_focused() const { return gtk_window_is_active(GTK_WINDOW(window_)); }
bool GtkShellWindow::is_minimized() const {
  GdkWindow* w = gtk_widget_get_window(window_);
  return w && (gdk_window_get_state(w) & GDK_WINDOW_STATE_ICONIFIED);
}
std::string GtkShellWindow::title() const {
  const char* t = gtk_window_get_title(GTK_WINDOW(window_));
  return t ? t : "";
}
void GtkShellWindow::set_title(const std::string& title) { gtk_window_set_title(GTK_WINDOW(window_), title.c_str()); }
void GtkShellWindow::set_decorations(bool on) { gtk_window_set_decorated(GTK_WINDOW(window_), on); }
void GtkShellWindow::set_resizable(bool on) { gtk_window_set_resizable(GTK_WINDOW(window_), on); }
void GtkShellWindow::set_always_on_top(bool on) { gtk_window_set_keep_above(GTK_WINDOW(window_), on); }
void GtkShellWindow::set_skip_taskbar(bool on) {
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window_), on);
  gtk_window_set_skip_pager_hint(GTK_WINDOW(window_), on);
}
void GtkShellWindow::set_fullscreen(bool on) {
  if (on) gtk_window_fullscreen(GTK_WINDOW(window_));
  else gtk_window_unfullscreen(GTK_WINDOW(window_));
}
void GtkShellWindow::set_shadow(bool) {
  // Undecorated X11 windows carry no shadow of ours.
}
std::optional<std::string> GtkShellWindow::set_ignore_cursor_events(bool ignore) {
  if (!window_) return "window is gone";
  ignore_cursor_ = ignore;
  apply_input_shape();
  watch_liveness();
  return std::nullopt;
}
void GtkShellWindow::apply_input_shape() {
  // A page that does not answer lets the mouse through, whatever it asked.
  if (ignore_cursor_ || liveness_.stuck()) {
    cairo_region_t* empty = cairo_region_create();
    gtk_widget_input_shape_combine_region(window_, empty);
    cairo_region_destroy(empty);
  } else {
    gtk_widget_input_shape_combine_region(window_, nullptr);
  }
}
void GtkShellWindow::set_position(int x, int y) {
  double s = scale_factor();
  gtk_window_move(GTK_WINDOW(window_), static_cast<int>(std::lround(x / s)),
                  static_cast<int>(std::lround(y / s)));
}
void GtkShellWindow::set_size(int width, int height) {
  double s = scale_factor();
  int w = static_cast<int>(std::lround(width / s)), h = static_cast<int>(std::lround(height / s));
  if (!gtk_window_get_resizable(GTK_WINDOW(window_))) {
    gtk_widget_set_size_request(view_, w, h);
    // Without a size request of its own, GTK pins a fixed-size window to the
    // size it last heard of: a late answer to an older configure request
    // makes it publish that size as the window's minimum and maximum, and
    // the window manager resizes the window back to it.
    gtk_widget_set_size_request(window_, w, h);
  }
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
Rect GtkShellWindow::outer_rect() const {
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
Rect GtkShellWindow::inner_rect() const {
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
double GtkShellWindow::scale_factor() const { return window_ ? gtk_widget_get_scale_factor(window_) : 1.0; }
void GtkShellWindow::start_dragging() {
  GdkWindow* gw = gtk_widget_get_window(window_);
  if (!gw) return;
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(gw));
  GdkDevice* pointer = gdk_seat_get_pointer(seat);
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(GTK_WINDOW(window_), 1, x, y, GDK_CURRENT_TIME);
}
unsigned long GtkShellWindow::native_handle() const {
  GdkWindow* gw = window_ ? gtk_widget_get_window(window_) : nullptr;
  return gw ? GDK_WINDOW_XID(gw) : 0;
}

}  // namespace velkamo::shell::gtk
