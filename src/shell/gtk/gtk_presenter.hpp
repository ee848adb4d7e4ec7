#pragma once
// How a transparent window shows its web view. The view's frames are drawn
// into a picture of our own, compared with the one the window shows, and only
// the tiles that differ are presented: on machines without a GPU the X server
// pays for every pixel presented, and the view would otherwise present all of
// the monitor for each frame of one small sprite. Whatever the page stops
// drawing differs from the picture shown, so it is cleared with the frame that
// drops it: the screen always ends up as a full repaint would show it.
//
// Without a compositing manager transparent pixels cannot show the desktop,
// so the window is cut (X Shape) to what the page draws; the cut follows a
// compositor that starts or stops while the program runs.
#include <gtk/gtk.h>

#include <cstdint>

namespace velkamo::shell::gtk {

class FramePresenter {
 public:
  // `window` is the toplevel, `view` the web view filling it. Both outlive
  // the presenter (the window's destroy drops it first).
  FramePresenter(GtkWidget* window, GtkWidget* view);
  ~FramePresenter();
  FramePresenter(const FramePresenter&) = delete;
  FramePresenter& operator=(const FramePresenter&) = delete;

  // The page went away (its process ended, a new document starts loading):
  // the window shows nothing until the view draws again.
  void clear();

  // For tests: frames captured, and pixels presented since start.
  std::uint64_t frames() const { return frames_; }
  std::uint64_t presented_pixels() const { return presented_; }
  bool shaped() const { return shaped_; }

 private:
  static void on_realize(GtkWidget* widget, gpointer self);
  static void on_invalidate(GdkWindow* window, cairo_region_t* region);
  static GdkFilterReturn on_x_event(GdkXEvent* xevent, GdkEvent*, gpointer self);
  static gboolean on_draw(GtkWidget*, cairo_t* cr, gpointer self);
  static gboolean on_map(GtkWidget*, GdkEvent*, gpointer self);
  static void on_composited_changed(GdkScreen*, gpointer self);

  void attach(GdkWindow* gw);
  void detach();
  void limit(cairo_region_t* region);
  void schedule_capture();
  void capture();
  void present(cairo_region_t* region);
  void follow_compositor();
  void update_shape(const cairo_region_t* changed);

  GtkWidget* window_;
  GtkWidget* view_;
  GdkWindow* gdk_window_ = nullptr;
  GdkScreen* screen_ = nullptr;
  // The picture the window shows (and is being brought to), and the one the
  // next capture draws into.
  cairo_surface_t* front_ = nullptr;
  cairo_surface_t* back_ = nullptr;
  int scale_ = 1;  // device pixels a window pixel, as of the last capture
  // What the X server lost and must be repainted from `front_`.
  cairo_region_t* exposed_ = nullptr;
  // The window's outline while no compositor runs.
  cairo_region_t* shape_ = nullptr;
  bool shaped_ = false;
  bool passing_ = false;  // our own invalidation, let through as it is
  guint capture_source_ = 0;
  std::uint64_t frames_ = 0;
  std::uint64_t presented_ = 0;
};

}  // namespace velkamo::shell::gtk
