// The desktop queries on X11 with the window manager's EWMH properties. XCB
// rather than Xlib: its errors come back per request, so a window that
// vanishes between two requests never reaches a process-wide error handler,
// and one connection may be shared by the main thread and the task workers.
#include <xcb/xcb.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/platform.hpp"

namespace velkamo::platform {
namespace {

// Owns one XCB reply and frees it with free, as XCB replies require. Copying is deleted so that a
// reply is never freed twice. A null pointer means the request failed.
template <typename T>
struct Reply {
  T* p = nullptr;
  explicit Reply(T* r) : p(r) {}
  ~Reply() { std::free(p); }
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  T* operator->() const { return p; }
  explicit operator bool() const { return p != nullptr; }
};

// Indexes both kAtomNames and atoms_; kAtomCount must stay last so that both arrays get the right
// size.
enum AtomId {
  kActiveWindow,
  kWmPid,
  kFrameExtents,
  kWmState,
  kMaxVert,
  kMaxHorz,
  kWindowType,
  kTypeDesktop,
  kTypeDock,
  kAtomCount
};
// Must list the names in the same order as AtomId.
constexpr std::array<const char*, kAtomCount> kAtomNames = {
    "_NET_ACTIVE_WINDOW",           "_NET_WM_PID",
    "_NET_FRAME_EXTENTS",           "_NET_WM_STATE",
    "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ",
    "_NET_WM_WINDOW_TYPE",          "_NET_WM_WINDOW_TYPE_DESKTOP",
    "_NET_WM_WINDOW_TYPE_DOCK"};

// Linear scan; n counts 32-bit atoms, taken from the property's byte length divided by 4.
bool contains(const xcb_atom_t* atoms, int n, xcb_atom_t a) {
  for (int i = 0; i < n; ++i)
    if (atoms[i] == a) return true;
  return false;
}

// Every public method locks mu_ and then calls connect, so one connection serves all threads and
// is reopened when it breaks.
class X11Desktop final : public Desktop {
 public:
  ~X11Desktop() override {
    if (conn_) xcb_disconnect(conn_);
  }

  std::optional<Point> cursor_position(unsigned long window) override {
    std::lock_guard lock(mu_);
    if (!connect()) return std::nullopt;
    xcb_window_t w = window ? static_cast<xcb_window_t>(window) : root_;
    // A zero window asks relative to the root, which gives screen coordinates.
    Reply<xcb_query_pointer_reply_t> r(xcb_query_pointer_reply(conn_, xcb_query_pointer(conn_, w), nullptr));
    // A pointer on another screen gives nothing, but the connection is dropped only when it is
    // itself broken.
    if (!r || !r->same_screen) return drop_if_broken();
    return Point{r->win_x, r->win_y};
  }

  std::optional<Point> client_origin(unsigned long window) override {
    std::lock_guard lock(mu_);
    if (!connect()) return std::nullopt;
    // Window 0 stands for the root, whose origin is 0,0, so no request is needed.
    if (!window) return Point{0, 0};
    Reply<xcb_translate_coordinates_reply_t> r(xcb_translate_coordinates_reply(
        conn_, xcb_translate_coordinates(conn_, static_cast<xcb_window_t>(window), root_, 0, 0), nullptr));
    if (!r) return drop_if_broken();
    return Point{r->dst_x, r->dst_y};
  }

  std::optional<ForegroundWindow> foreground_window() override {
    std::lock_guard lock(mu_);
    if (!connect()) return std::nullopt;
    Reply<xcb_get_property_reply_t> active(xcb_get_property_reply(
        conn_, xcb_get_property(conn_, 0, root_, atoms_[kActiveWindow], XCB_ATOM_WINDOW, 0, 1), nullptr));
    // Fewer than 4 bytes means no active window is advertised.
    if (!active || xcb_get_property_value_length(active.p) < 4) return drop_if_broken();
    xcb_window_t w = *static_cast<xcb_window_t*>(xcb_get_property_value(active.p));
    // No active window is a normal answer and keeps the connection.
    if (w == XCB_WINDOW_NONE) return std::nullopt;

    // One round trip for everything asked of the window.
    auto pid_c = xcb_get_property(conn_, 0, w, atoms_[kWmPid], XCB_ATOM_CARDINAL, 0, 1);
    auto type_c = xcb_get_property(conn_, 0, w, atoms_[kWindowType], XCB_ATOM_ATOM, 0, 32);
    auto state_c = xcb_get_property(conn_, 0, w, atoms_[kWmState], XCB_ATOM_ATOM, 0, 64);
    auto frame_c = xcb_get_property(conn_, 0, w, atoms_[kFrameExtents], XCB_ATOM_CARDINAL, 0, 4);
    auto geom_c = xcb_get_geometry(conn_, w);
    auto origin_c = xcb_translate_coordinates(conn_, w, root_, 0, 0);

    ForegroundWindow fw;
    Reply<xcb_get_property_reply_t> pid(xcb_get_property_reply(conn_, pid_c, nullptr));
    if (pid && xcb_get_property_value_length(pid.p) >= 4)
      fw.pid = *static_cast<std::uint32_t*>(xcb_get_property_value(pid.p));
    Reply<xcb_get_property_reply_t> type(xcb_get_property_reply(conn_, type_c, nullptr));
    if (type) {
      auto* a = static_cast<xcb_atom_t*>(xcb_get_property_value(type.p));
      int n = xcb_get_property_value_length(type.p) / 4;
      fw.desktop_or_dock = contains(a, n, atoms_[kTypeDesktop]) || contains(a, n, atoms_[kTypeDock]);
    }
    Reply<xcb_get_property_reply_t> state(xcb_get_property_reply(conn_, state_c, nullptr));
    if (state) {
      auto* a = static_cast<xcb_atom_t*>(xcb_get_property_value(state.p));
      int n = xcb_get_property_value_length(state.p) / 4;
      // Counts as maximized only when both the vertical and the horizontal states are present.
      fw.maximized = contains(a, n, atoms_[kMaxVert]) && contains(a, n, atoms_[kMaxHorz]);
    }
    std::uint32_t ext[4] = {0, 0, 0, 0};  // left, right, top, bottom
    Reply<xcb_get_property_reply_t> frame(xcb_get_property_reply(conn_, frame_c, nullptr));
    // All four extents (16 bytes) are required; otherwise the frame counts as zero on every side.
    if (frame && xcb_get_property_value_length(frame.p) >= 16)
      std::memcpy(ext, xcb_get_property_value(frame.p), sizeof ext);
    Reply<xcb_get_geometry_reply_t> geom(xcb_get_geometry_reply(conn_, geom_c, nullptr));
    Reply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(conn_, origin_c, nullptr));
    if (geom && origin) {
      // Edges in root coordinates including the frame. Example: origin 100,50 with size 800x600
      // and extents 2,2,30,2 gives 98,20,902,652.
      int x = origin->dst_x, y = origin->dst_y;
      fw.outer = Bounds{x - static_cast<int>(ext[0]), y - static_cast<int>(ext[2]),
                        x + geom->width + static_cast<int>(ext[1]), y + geom->height + static_cast<int>(ext[3])};
    }
    return fw;
  }

 private:
  // Opens the connection on first use, and again after the server went away.
  bool connect() {
    if (conn_ && !xcb_connection_has_error(conn_)) return true;
    if (conn_) {
      xcb_disconnect(conn_);
      conn_ = nullptr;
    }
    // Without a DISPLAY there is nothing to connect to, so no attempt is made.
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return false;
    int screen_num = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screen_num);
    // xcb_connect always returns an object, and even a failed one must be disconnected.
    if (xcb_connection_has_error(c)) {
      xcb_disconnect(c);
      return false;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    // Advances to the screen that the display string selected.
    for (int i = 0; i < screen_num && it.rem; ++i) xcb_screen_next(&it);
    if (!it.rem) {
      xcb_disconnect(c);
      return false;
    }
    // All atom requests go out before any reply is read, so interning costs a single round trip.
    std::array<xcb_intern_atom_cookie_t, kAtomCount> cookies;
    for (int i = 0; i < kAtomCount; ++i)
      cookies[i] = xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(kAtomNames[i])), kAtomNames[i]);
    for (int i = 0; i < kAtomCount; ++i) {
      Reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(c, cookies[i], nullptr));
      // A failed reply leaves the atom as NONE, which then matches no property.
      atoms_[i] = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    }
    // State is published only after every step succeeded, so a half-built connection is never
    // kept.
    conn_ = c;
    root_ = it.data->root;
    return true;
  }

  // A failed reply may mean the server went away; the next call reconnects.
  std::nullopt_t drop_if_broken() {
    // A reply can fail because a window vanished; only a broken connection is closed.
    if (conn_ && xcb_connection_has_error(conn_)) {
      xcb_disconnect(conn_);
      conn_ = nullptr;
    }
    return std::nullopt;
  }

  // Guards conn_, root_ and atoms_.
  std::mutex mu_;
  xcb_connection_t* conn_ = nullptr;
  xcb_window_t root_ = 0;
  std::array<xcb_atom_t, kAtomCount> atoms_{};
};

}  // namespace

Desktop& desktop() {
  // Built on first call and torn down at exit, which closes the connection.
  static X11Desktop instance;
  return instance;
}

}  // namespace velkamo::platform
