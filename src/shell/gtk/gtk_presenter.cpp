#include "shell/gtk/gtk_presenter.hpp"

#include <gdk/gdkx.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "shell/frame_diff.hpp"

namespace velkamo::shell::gtk {
namespace {

constexpr const char* kPresenterKey = "velkamo-frame-presenter";
// Tiles of this many device pixels square are compared and presented.
constexpr int kTile = 32;
// A pixel at least this opaque belongs to the window's outline when no
// compositor blends it; softer edges are left out rather than drawn dark.
constexpr std::uint8_t kOutlineAlpha = 128;
// Before the paint that follows, after the view's own work.
constexpr int kCapturePriority = G_PRIORITY_HIGH_IDLE + 10;

PixelView view_of(cairo_surface_t* s) {
  if (!s) return {};
  return {cairo_image_surface_get_data(s), cairo_image_surface_get_width(s), cairo_image_surface_get_height(s),
          static_cast<std::size_t>(cairo_image_surface_get_stride(s))};
}

// Device pixels of the view to the window's own (logical) pixels, rounded out.
cairo_rectangle_int_t to_window(const Rect& r, int scale, const GtkAllocation& a) {
  const int x0 = r.x / scale, y0 = r.y / scale;
  const int x1 = (r.x + r.width + scale - 1) / scale, y1 = (r.y + r.height + scale - 1) / scale;
  return {a.x + x0, a.y + y0, x1 - x0, y1 - y0};
}

}  // namespace

FramePresenter::FramePresenter(GtkWidget* window, GtkWidget* view)
    : window_(window), view_(view), exposed_(cairo_region_create()), shape_(cairo_region_create()) {
  g_signal_connect(window_, "realize", G_CALLBACK(&FramePresenter::on_realize), this);
  g_signal_connect(window_, "draw", G_CALLBACK(&FramePresenter::on_draw), this);
  g_signal_connect(window_, "map-event", G_CALLBACK(&FramePresenter::on_map), this);
  screen_ = gtk_widget_get_screen(window_);
  g_signal_connect(screen_, "composited-changed", G_CALLBACK(&FramePresenter::on_composited_changed), this);
  if (GdkWindow* gw = gtk_widget_get_window(window_)) attach(gw);
}

FramePresenter::~FramePresenter() {
  if (capture_source_) g_source_remove(capture_source_);
  detach();
  g_signal_handlers_disconnect_by_data(screen_, this);
  g_signal_handlers_disconnect_by_data(window_, this);
  if (front_) cairo_surface_destroy(front_);
  if (back_) cairo_surface_destroy(back_);
  cairo_region_destroy(exposed_);
  cairo_region_destroy(shape_);
}

void FramePresenter::on_realize(GtkWidget* widget, gpointer self) {
  if (GdkWindow* gw = gtk_widget_get_window(widget)) static_cast<FramePresenter*>(self)->attach(gw);
}

void FramePresenter::attach(GdkWindow* gw) {
  if (gdk_window_ == gw) return;
  detach();
  gdk_window_ = gw;
  g_object_set_data(G_OBJECT(gw), kPresenterKey, this);
  gdk_window_set_invalidate_handler(gw, &FramePresenter::on_invalidate);
  gdk_window_add_filter(gw, &FramePresenter::on_x_event, this);
  // Before the window is first mapped: without a compositor it never shows
  // a frame of black.
  follow_compositor();
}

void FramePresenter::detach() {
  if (!gdk_window_) return;
  g_object_set_data(G_OBJECT(gdk_window_), kPresenterKey, nullptr);
  gdk_window_set_invalidate_handler(gdk_window_, nullptr);
  gdk_window_remove_filter(gdk_window_, &FramePresenter::on_x_event, this);
  gdk_window_ = nullptr;
}

void FramePresenter::on_invalidate(GdkWindow* window, cairo_region_t* region) {
  if (auto* self = static_cast<FramePresenter*>(g_object_get_data(G_OBJECT(window), kPresenterKey)))
    self->limit(region);
}

// Anything may ask the window to repaint: most often the view, which has a
// new frame. What reaches the screen is decided by comparing that frame with
// the picture shown (the capture); from the request itself only what the X
// server has lost is repainted at once.
void FramePresenter::limit(cairo_region_t* region) {
  if (passing_) return;
  schedule_capture();
  cairo_region_intersect(region, exposed_);
  cairo_region_subtract(exposed_, region);
}

GdkFilterReturn FramePresenter::on_x_event(GdkXEvent* xevent, GdkEvent*, gpointer data) {
  auto* self = static_cast<FramePresenter*>(data);
  const auto* e = static_cast<const XEvent*>(xevent);
  if (e->type == Expose) {
    const int scale = gdk_window_get_scale_factor(self->gdk_window_);
    const XExposeEvent& x = e->xexpose;
    cairo_rectangle_int_t r{x.x / scale, x.y / scale, (x.width + scale - 1) / scale + 1,
                            (x.height + scale - 1) / scale + 1};
    cairo_region_union_rectangle(self->exposed_, &r);
  }
  return GDK_FILTER_CONTINUE;
}

gboolean FramePresenter::on_draw(GtkWidget*, cairo_t* cr, gpointer data) {
  auto* self = static_cast<FramePresenter*>(data);
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  if (self->front_) {
    GtkAllocation a;
    gtk_widget_get_allocation(self->view_, &a);
    cairo_set_source_surface(cr, self->front_, a.x, a.y);
  } else {
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
  }
  cairo_paint(cr);
  cairo_restore(cr);
  cairo_rectangle_int_t clip;
  if (gdk_cairo_get_clip_rectangle(cr, reinterpret_cast<GdkRectangle*>(&clip)))
    self->presented_ += static_cast<std::uint64_t>(clip.width) * static_cast<std::uint64_t>(clip.height);
  // The view is drawn by the capture only.
  return TRUE;
}

gboolean FramePresenter::on_map(GtkWidget*, GdkEvent*, gpointer self) {
  // The view keeps its last frame while hidden; the picture may be older.
  static_cast<FramePresenter*>(self)->schedule_capture();
  return FALSE;
}

void FramePresenter::on_composited_changed(GdkScreen*, gpointer self) {
  static_cast<FramePresenter*>(self)->follow_compositor();
}

void FramePresenter::schedule_capture() {
  if (capture_source_) return;
  capture_source_ = g_idle_add_full(
      kCapturePriority,
      [](gpointer data) -> gboolean {
        auto* self = static_cast<FramePresenter*>(data);
        self->capture_source_ = 0;
        self->capture();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

void FramePresenter::capture() {
  if (!gdk_window_ || !gtk_widget_get_mapped(view_)) return;
  GtkAllocation a;
  gtk_widget_get_allocation(view_, &a);
  if (a.width <= 1 || a.height <= 1) return;
  const int scale = scale_ = std::max(1, gtk_widget_get_scale_factor(view_));
  const int pw = a.width * scale, ph = a.height * scale;
  if (!back_ || cairo_image_surface_get_width(back_) != pw || cairo_image_surface_get_height(back_) != ph) {
    if (back_) cairo_surface_destroy(back_);
    back_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph);
    cairo_surface_set_device_scale(back_, scale, scale);
  }
  cairo_t* cr = cairo_create(back_);
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  // The view's own draw handler, on a picture without a clip: it hands its
  // frame over whole (and tells its page the frame was shown).
  gboolean handled = FALSE;
  g_signal_emit_by_name(view_, "draw", cr, &handled);
  cairo_destroy(cr);
  cairo_surface_flush(back_);

  std::vector<Rect> changed = changed_tiles(view_of(front_), view_of(back_), kTile);
  std::swap(front_, back_);
  ++frames_;
  if (changed.empty()) return;
  cairo_region_t* region = cairo_region_create();
  for (const Rect& r : changed) {
    cairo_rectangle_int_t c = to_window(r, scale, a);
    cairo_region_union_rectangle(region, &c);
  }
  if (shaped_) update_shape(region);
  present(region);
  cairo_region_destroy(region);
}

void FramePresenter::present(cairo_region_t* region) {
  if (!gdk_window_) return;
  passing_ = true;
  gdk_window_invalidate_region(gdk_window_, region, FALSE);
  passing_ = false;
}

void FramePresenter::clear() {
  if (front_) {
    cairo_t* cr = cairo_create(front_);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(front_);
  }
  if (shaped_) {
    cairo_region_destroy(shape_);
    shape_ = cairo_region_create();
    if (gdk_window_) gdk_window_shape_combine_region(gdk_window_, shape_, 0, 0);
  }
  if (gdk_window_) {
    passing_ = true;
    gdk_window_invalidate_rect(gdk_window_, nullptr, FALSE);
    passing_ = false;
  }
}

void FramePresenter::follow_compositor() {
  if (!gdk_window_) return;
  const bool composited = gdk_screen_is_composited(screen_);
  if (composited == !shaped_) return;
  shaped_ = !composited;
  if (shaped_) {
    // Everything the page draws now, and nothing else.
    cairo_region_destroy(shape_);
    shape_ = cairo_region_create();
    cairo_rectangle_int_t all{0, 0, std::max(1, gdk_window_get_width(gdk_window_)),
                              std::max(1, gdk_window_get_height(gdk_window_))};
    cairo_region_t* everything = cairo_region_create_rectangle(&all);
    update_shape(everything);
    cairo_region_destroy(everything);
  } else {
    gdk_window_shape_combine_region(gdk_window_, nullptr, 0, 0);
    // Parts outside the old outline were never drawn.
    passing_ = true;
    gdk_window_invalidate_rect(gdk_window_, nullptr, FALSE);
    passing_ = false;
  }
}

// The outline is kept as it was outside `changed` and measured again inside.
void FramePresenter::update_shape(const cairo_region_t* changed) {
  cairo_region_subtract(shape_, changed);
  if (front_) {
    GtkAllocation a;
    gtk_widget_get_allocation(view_, &a);
    const int scale = scale_;
    const PixelView frame = view_of(front_);
    std::vector<cairo_rectangle_int_t> runs;
    for (int i = 0, n = cairo_region_num_rectangles(changed); i < n; ++i) {
      cairo_rectangle_int_t c;
      cairo_region_get_rectangle(changed, i, &c);
      const Rect device{(c.x - a.x) * scale, (c.y - a.y) * scale, c.width * scale, c.height * scale};
      for (const Rect& r : opaque_runs(frame, device, kOutlineAlpha)) runs.push_back(to_window(r, scale, a));
    }
    cairo_region_t* opaque = cairo_region_create_rectangles(runs.data(), static_cast<int>(runs.size()));
    cairo_region_union(shape_, opaque);
    cairo_region_destroy(opaque);
  }
  gdk_window_shape_combine_region(gdk_window_, shape_, 0, 0);
}

}  // namespace velkamo::shell::gtk
