// Presenting only what the page shows. On X servers without a GPU (Xvfb,
// software rendering) the X server pays for every pixel the web view
// presents, and the view presents all of itself for every new frame even when
// one small sprite changed. A transparent overlay that knows where it draws
// tells us (`set_paint_region`); every invalidation of the window is then cut
// to that region before GTK paints, so a frame costs the region's area. The
// window keeps its size, place, input shape and the page its coordinates.
#include <gdk/gdk.h>

#include "shell/gtk/gtk_internal.hpp"

namespace velkamo::shell::gtk {
namespace {

constexpr const char* kWindowKey = "velkamo-shell-window";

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
  return allowed;
}

void GtkShellWindow::limit_invalidation(cairo_region_t* region) const {
  if (!paint_region_) return;
  cairo_region_t* allowed = allowed_region();
  cairo_region_intersect(region, allowed);
  cairo_region_destroy(allowed);
}

// What the region gives up keeps the picture it showed last: the page widens
// its region over whatever it clears or moves until the window has shown that.
void GtkShellWindow::set_paint_region(std::optional<std::vector<Rect>> rects) {
  if (!window_) return;
  if (!rects) {
    // All of the window again: what changed outside the region shows now.
    paint_region_.reset();
    if (GdkWindow* gw = gtk_widget_get_window(window_)) gdk_window_invalidate_rect(gw, nullptr, TRUE);
    return;
  }
  // What the new region shows reaches the window with the view's next frame,
  // which the page sees to: the frame the view holds now may predate it.
  paint_region_ = std::move(rects);
}

void GtkShellWindow::drop_paint_region() {
  if (paint_region_) {
    paint_region_.reset();
    if (GdkWindow* gw = window_ ? gtk_widget_get_window(window_) : nullptr)
      gdk_window_invalidate_rect(gw, nullptr, TRUE);
  }
}

}  // namespace velkamo::shell::gtk
