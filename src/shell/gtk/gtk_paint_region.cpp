// Presenting only what the page shows. On X servers without a GPU (Xvfb,
// software rendering) the X server pays for every pixel the web view
// presents, and the view presents all of itself for every new frame even when
// one small sprite changed. A transparent overlay that knows where it draws
// tells us (`set_paint_region`); every invalidation of the window is then cut
// to that region before GTK paints, so a frame costs the region's area. The
// window keeps its size, place, input shape and the page its coordinates.
#include <gdk/gdk.h>

#include <algorithm>

#include "shell/gtk/gtk_internal.hpp"

namespace velkamo::shell::gtk {
namespace {

constexpr const char* kWindowKey = "velkamo-shell-window";
// How long a rect the region gave up is still presented: longer than the web
// process takes to deliver the frame that no longer draws there.
constexpr gint64 kRetireUs = 1500 * 1000;

cairo_rectangle_int_t to_cairo(const Rect& r) { return {r.x, r.y, r.width, r.height}; }

}  // namespace

void GtkShellWindow::on_realize(GtkWidget* widget, gpointer self) {
  if (GdkWindow* gw = gtk_widget_get_window(widget)) {
    g_object_set_data(G_OBJECT(gw), kWindowKey, self);
    gdk_window_set_invalidate_handler(gw, &GtkShellWindow::on_invalidate);
  }
}

void GtkShellWindow::on_invalidate(GdkWindow* window, cairo_region_t* region) {
  if (auto* win = static_cast<GtkShellWindow*>(g_object_get_data(G_OBJECT(window), kWindowKey)))
    win->limit_invalidation(region);
}

// The region the window may repaint, in window coordinates. Each rect comes
// with its mirror about the view's middle: WebKitGTK (2.50, GTK 3, frames in
// shared memory, i.e. without a GPU) fills the part of its frame it is asked
// to paint upside down, at the mirrored place, so a part of the view repaints
// correctly only when its mirror is repainted with it.
cairo_region_t* GtkShellWindow::allowed_region() const {
  cairo_region_t* allowed = cairo_region_create();
  if (!view_) return allowed;
  GtkAllocation a;
  gtk_widget_get_allocation(view_, &a);
  auto add = [&](const Rect& r) {
    cairo_rectangle_int_t c = to_cairo(r);
    c.x += a.x;
    c.y += a.y;
    cairo_region_union_rectangle(allowed, &c);
    c.y = a.y + a.height - r.y - r.height;
    cairo_region_union_rectangle(allowed, &c);
  };
  for (const Rect& r : *paint_region_) add(r);
  for (const Retired& r : retired_) add(r.rect);
  return allowed;
}

void GtkShellWindow::limit_invalidation(cairo_region_t* region) const {
  if (!paint_region_) return;
  cairo_region_t* allowed = allowed_region();
  cairo_region_intersect(region, allowed);
  cairo_region_destroy(allowed);
}

void GtkShellWindow::invalidate_window_rects(const std::vector<Rect>& rects) {
  GdkWindow* gw = window_ ? gtk_widget_get_window(window_) : nullptr;
  if (!gw || !view_) return;
  GtkAllocation a;
  gtk_widget_get_allocation(view_, &a);
  cairo_region_t* region = cairo_region_create();
  for (const Rect& r : rects) {
    cairo_rectangle_int_t c = to_cairo(r);
    c.x += a.x;
    c.y += a.y;
    cairo_region_union_rectangle(region, &c);
    c.y = a.y + a.height - r.y - r.height;
    cairo_region_union_rectangle(region, &c);
  }
  gdk_window_invalidate_region(gw, region, TRUE);
  cairo_region_destroy(region);
}

void GtkShellWindow::set_paint_region(std::optional<std::vector<Rect>> rects) {
  if (!window_) return;
  std::vector<Rect> before;
  if (paint_region_) {
    before = *paint_region_;
  } else if (view_) {
    before.push_back({0, 0, gtk_widget_get_allocated_width(view_), gtk_widget_get_allocated_height(view_)});
  }
  gint64 until = g_get_monotonic_time() + kRetireUs;
  if (!rects) {
    // All of the window again: what changed outside the region shows now.
    retired_.clear();
    paint_region_.reset();
    if (GdkWindow* gw = gtk_widget_get_window(window_)) gdk_window_invalidate_rect(gw, nullptr, TRUE);
    return;
  } else {
    for (const Rect& r : before) retired_.push_back({r, until});
    paint_region_ = std::move(rects);
    // What the new region shows may have been drawn before it was declared.
    invalidate_window_rects(*paint_region_);
  }
  // Everything the old region showed is repainted as it is now.
  invalidate_window_rects(before);
  arm_retirement();
}

void GtkShellWindow::arm_retirement() {
  if (retire_source_ || retired_.empty()) return;
  gint64 first = retired_.front().until_us;
  for (const Retired& r : retired_) first = std::min(first, r.until_us);
  gint64 wait_ms = std::max<gint64>(0, (first - g_get_monotonic_time()) / 1000) + 1;
  retire_source_ = g_timeout_add(
      static_cast<guint>(wait_ms),
      [](gpointer data) -> gboolean {
        auto* win = static_cast<GtkShellWindow*>(data);
        win->retire_source_ = 0;
        win->retire_due();
        return G_SOURCE_REMOVE;
      },
      this);
}

void GtkShellWindow::retire_due() {
  gint64 now = g_get_monotonic_time();
  std::vector<Rect> due;
  for (const Retired& r : retired_)
    if (r.until_us <= now) due.push_back(r.rect);
  // A last repaint while they are still allowed leaves them as the page now
  // shows them (cleared, usually); the invalidation is cut when it is made.
  invalidate_window_rects(due);
  retired_.erase(std::remove_if(retired_.begin(), retired_.end(), [now](const Retired& r) { return r.until_us <= now; }),
                 retired_.end());
  arm_retirement();
}

void GtkShellWindow::drop_paint_region() {
  if (retire_source_) g_source_remove(retire_source_);
  retire_source_ = 0;
  retired_.clear();
  if (paint_region_) {
    paint_region_.reset();
    if (GdkWindow* gw = window_ ? gtk_widget_get_window(window_) : nullptr)
      gdk_window_invalidate_rect(gw, nullptr, TRUE);
  }
}

}  // namespace velkamo::shell::gtk
