// Tray icons on X11 through the XEmbed system tray protocol (GtkStatusIcon).
// GtkStatusIcon watches for the tray manager selection itself, so an icon
// made while no tray host runs docks as soon as one starts.
#include <gtk/gtk.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <utility>

#include "shell/gtk/menu_popup.hpp"
#include "shell/tray.hpp"

G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace velkamo::shell {
namespace {

MouseButton to_button(guint button) {
  switch (button) {
    case 1: return MouseButton::Left;
    case 2: return MouseButton::Middle;
    case 3: return MouseButton::Right;
    default: return MouseButton::Other;
  }
}

class GtkTrayIcon final : public TrayIcon {
 public:
  GtkTrayIcon(App& app, TrayIconConfig config)
      : TrayIcon(config.id, config.menu, config.tooltip), app_(app), config_(std::move(config)) {
    if (config_.icon && !config_.icon->rgba.empty()) {
      const auto& img = *config_.icon;
      GBytes* bytes = g_bytes_new(img.rgba.data(), img.rgba.size());
      GdkPixbuf* pb =
          gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, img.width, img.height, img.width * 4);
      g_bytes_unref(bytes);
      if (!pb) throw std::runtime_error("the tray icon image is not usable");
      icon_ = gtk_status_icon_new_from_pixbuf(pb);
      g_object_unref(pb);
    } else {
      icon_ = gtk_status_icon_new();
    }
    if (!icon_) throw std::runtime_error("cannot create the tray icon");
    // The icon keeps the program's own window class, which tray hosts name
    // it by. No name of its own: the status icon's window exists (and has
    // docked where a host runs) by now, and GTK sets a name only by
    // unrealizing that window and docking it anew, whose map then reaches
    // GDK unbalanced (a Gdk-CRITICAL on every start beside a tray host).

    menu_ = gtk_menu_new();
    g_object_ref_sink(menu_);
    for (const auto& entry : TrayIcon::menu()) {
      GtkWidget* item = entry.separator ? gtk_separator_menu_item_new() : gtk_menu_item_new_with_label(entry.label.c_str());
      if (!entry.separator) {
        g_object_set_data_full(G_OBJECT(item), "velkamo-item-id", g_strdup(entry.id.c_str()), g_free);
        g_signal_connect(item, "activate", G_CALLBACK(&GtkTrayIcon::on_activate), this);
      }
      gtk_menu_shell_append(GTK_MENU_SHELL(menu_), item);
    }
    gtk_widget_show_all(menu_);
    popup_ = std::make_unique<MenuPopup>(menu_);

    // Our own press handler answers every press, so the status icon's
    // built-in reactions (menu on press, activate) never run.
    g_signal_connect(icon_, "button-press-event", G_CALLBACK(&GtkTrayIcon::on_press), this);
    g_signal_connect(icon_, "button-release-event", G_CALLBACK(&GtkTrayIcon::on_release), this);
    apply_tooltip();
    gtk_status_icon_set_visible(icon_, TRUE);
  }

  ~GtkTrayIcon() override {
    cancel_pending_menu();
    popup_.reset();
    g_signal_handlers_disconnect_by_data(icon_, this);
    gtk_widget_destroy(menu_);
    g_object_unref(menu_);
    g_object_unref(icon_);
  }

  bool embedded() const override { return gtk_status_icon_is_embedded(icon_); }
  bool menu_open() const override { return gtk_widget_get_visible(menu_); }
  unsigned long native_handle() const override { return embedded() ? gtk_status_icon_get_x11_window_id(icon_) : 0; }
  std::string host_protocol() const override { return embedded() ? "xembed" : ""; }

 protected:
  void apply_tooltip() override {
    const auto& text = tooltip();
    gtk_status_icon_set_tooltip_text(icon_, text ? text->c_str() : nullptr);
  }

 private:
  void deliver(const TrayIconEvent& event) {
    if (config_.on_icon_event) config_.on_icon_event(app_, event);
  }

  static gboolean on_press(GtkStatusIcon*, GdkEventButton* event, gpointer self) {
    auto* t = static_cast<GtkTrayIcon*>(self);
    if (event->type == GDK_2BUTTON_PRESS) {
      // The second click of a double click: the menu of the first one must
      // not open (its grab would have eaten this click).
      t->cancel_pending_menu();
      t->double_clicked_ = true;
      t->deliver({TrayIconEvent::Kind::DoubleClick, to_button(event->button), true});
    } else if (event->type == GDK_BUTTON_PRESS) {
      t->deliver({TrayIconEvent::Kind::Click, to_button(event->button), true});
    }
    return TRUE;
  }

  static gboolean on_release(GtkStatusIcon*, GdkEventButton* event, gpointer self) {
    auto* t = static_cast<GtkTrayIcon*>(self);
    t->deliver({TrayIconEvent::Kind::Click, to_button(event->button), false});
    bool opens = event->button == 3 || (event->button == 1 && t->config_.menu_on_left_click);
    // Nor does the release that ends a double click open it.
    bool ends_double_click = std::exchange(t->double_clicked_, false);
    if (!opens || ends_double_click || t->TrayIcon::menu().empty()) return TRUE;
    // The menu opens once a double click can no longer follow.
    t->cancel_pending_menu();
    gint wait_ms = 400;
    g_object_get(gtk_settings_get_default(), "gtk-double-click-time", &wait_ms, nullptr);
    t->menu_trigger_ = gdk_event_copy(reinterpret_cast<GdkEvent*>(event));
    t->menu_timer_ = g_timeout_add(static_cast<guint>(std::max(wait_ms, 0)), &GtkTrayIcon::open_pending_menu, t);
    return TRUE;
  }

  static gboolean open_pending_menu(gpointer self) {
    auto* t = static_cast<GtkTrayIcon*>(self);
    t->menu_timer_ = 0;
    std::shared_ptr<GdkEvent> trigger(t->menu_trigger_, [](GdkEvent* e) {
      if (e) gdk_event_free(e);
    });
    t->menu_trigger_ = nullptr;
    t->popup_->open([trigger](GtkMenu* menu) { gtk_menu_popup_at_pointer(menu, trigger.get()); });
    return G_SOURCE_REMOVE;
  }

  void cancel_pending_menu() {
    if (popup_) popup_->cancel();
    if (menu_timer_) g_source_remove(menu_timer_);
    menu_timer_ = 0;
    if (menu_trigger_) gdk_event_free(menu_trigger_);
    menu_trigger_ = nullptr;
  }

  static void on_activate(GtkMenuItem* item, gpointer self) {
    auto* t = static_cast<GtkTrayIcon*>(self);
    const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "velkamo-item-id"));
    if (id && t->config_.on_menu_event) t->config_.on_menu_event(t->app_, id);
  }

  App& app_;
  TrayIconConfig config_;
  GtkStatusIcon* icon_ = nullptr;
  GtkWidget* menu_ = nullptr;
  std::unique_ptr<MenuPopup> popup_;
  guint menu_timer_ = 0;
  GdkEvent* menu_trigger_ = nullptr;
  bool double_clicked_ = false;
};

}  // namespace

std::unique_ptr<TrayIcon> make_xembed_tray_icon(App& app, TrayIconConfig config) {
  return std::make_unique<GtkTrayIcon>(app, std::move(config));
}

}  // namespace velkamo::shell

G_GNUC_END_IGNORE_DEPRECATIONS
