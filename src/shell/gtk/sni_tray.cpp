// Tray icons on today's Linux desktops. KDE Plasma, GNOME (with its
// AppIndicator extension), Cinnamon, Xfce and the Wayland bars show
// StatusNotifierItems with a com.canonical.dbusmenu menu, found through the
// StatusNotifierWatcher on the session bus; older panels and bare window
// managers embed an XEmbed icon (gtk_tray.cpp). The watcher is followed for
// the whole run, so one protocol takes over from the other without a restart,
// and only one of them shows the icon at a time.
//
// Written on GDBus rather than libayatana-appindicator: that library takes
// icons only by name or file, has no tooltip, never reports the host's
// Activate (a left click) and shows its own fallback icon with a menu on the
// left click, none of which fits this tray.
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "shell/gtk/menu_popup.hpp"
#include "shell/tray.hpp"

namespace velkamo::shell {

// Builds the XEmbed icon that use_xembed falls back to while no StatusNotifier host has taken the
// item.
std::unique_ptr<TrayIcon> make_xembed_tray_icon(App& app, TrayIconConfig config);

namespace {

// Object paths this connection registers on the session bus; kMenuPath is also what the item's
// Menu property hands the host.
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";
// Used both as the bus name watched and as the interface of the RegisterStatusNotifierItem call.
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
// The menu never changes after start-up, so its layout keeps one revision.
constexpr guint32 kLayoutRevision = 1;

// GDBus dispatches calls and property reads on the two registered objects against these
// declarations; of the signals declared, this file emits only NewToolTip.
constexpr const char* kIntrospection = R"xml(<node>
 <interface name="org.kde.StatusNotifierItem">
  <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
  <signal name="NewTitle"/>
  <signal name="NewIcon"/>
  <signal name="NewAttentionIcon"/>
  <signal name="NewOverlayIcon"/>
  <signal name="NewToolTip"/>
  <signal name="NewStatus"><arg name="status" type="s"/></signal>
  <property name="Category" type="s" access="read"/>
  <property name="Id" type="s" access="read"/>
  <property name="Title" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="WindowId" type="i" access="read"/>
  <property name="IconThemePath" type="s" access="read"/>
  <property name="IconName" type="s" access="read"/>
  <property name="IconPixmap" type="a(iiay)" access="read"/>
  <property name="OverlayIconName" type="s" access="read"/>
  <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
  <property name="AttentionIconName" type="s" access="read"/>
  <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
  <property name="AttentionMovieName" type="s" access="read"/>
  <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
  <property name="ItemIsMenu" type="b" access="read"/>
  <property name="Menu" type="o" access="read"/>
 </interface>
 <interface name="com.canonical.dbusmenu">
  <method name="GetLayout">
   <arg type="i" name="parentId" direction="in"/><arg type="i" name="recursionDepth" direction="in"/>
   <arg type="as" name="propertyNames" direction="in"/>
   <arg type="u" name="revision" direction="out"/><arg type="(ia{sv}av)" name="layout" direction="out"/>
  </method>
  <method name="GetGroupProperties">
   <arg type="ai" name="ids" direction="in"/><arg type="as" name="propertyNames" direction="in"/>
   <arg type="a(ia{sv})" name="properties" direction="out"/>
  </method>
  <method name="GetProperty">
   <arg type="i" name="id" direction="in"/><arg type="s" name="name" direction="in"/>
   <arg type="v" name="value" direction="out"/>
  </method>
  <method name="Event">
   <arg type="i" name="id" direction="in"/><arg type="s" name="eventId" direction="in"/>
   <arg type="v" name="data" direction="in"/><arg type="u" name="timestamp" direction="in"/>
  </method>
  <method name="EventGroup"><arg type="a(isvu)" name="events" direction="in"/><arg type="ai" name="idErrors" direction="out"/></method>
  <method name="AboutToShow"><arg type="i" name="id" direction="in"/><arg type="b" name="needUpdate" direction="out"/></method>
  <method name="AboutToShowGroup">
   <arg type="ai" name="ids" direction="in"/>
   <arg type="ai" name="updatesNeeded" direction="out"/><arg type="ai" name="idErrors" direction="out"/>
  </method>
  <signal name="ItemsPropertiesUpdated"><arg type="a(ia{sv})" name="updatedProps"/><arg type="a(ias)" name="removedProps"/></signal>
  <signal name="LayoutUpdated"><arg type="u" name="revision"/><arg type="i" name="parent"/></signal>
  <signal name="ItemActivationRequested"><arg type="i" name="id"/><arg type="u" name="timestamp"/></signal>
  <property name="Version" type="u" access="read"/>
  <property name="TextDirection" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="IconThemePath" type="as" access="read"/>
 </interface>
</node>)xml";

// Parsed once, on the first call, and kept for the rest of the process; a parse failure returns
// null each time, which makes export_objects fail and the tray use XEmbed.
GDBusNodeInfo* introspection() {
  static GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  return info;
}

// dbusmenu labels mark access keys with "_"; a literal one is doubled.
std::string menu_label(const std::string& text) {
  // Each underscore is doubled so the host shows it instead of taking it as an access-key mark:
  // "Save_as" becomes "Save__as".
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '_') out += '_';
  }
  return out;
}

// An empty propertyNames list asks for every property, so anything is wanted; otherwise the list
// is searched linearly for the name.
bool wanted(GVariant* names, const char* name) {
  if (g_variant_n_children(names) == 0) return true;
  GVariantIter it;
  const char* n;
  g_variant_iter_init(&it, names);
  while (g_variant_iter_next(&it, "&s", &n))
    if (g_strcmp0(n, name) == 0) return true;
  return false;
}

// Exports a StatusNotifierItem and its dbusmenu on the session bus, registers the item with each
// watcher that appears, and falls back to an XEmbed icon whenever there is no watcher or
// registration fails. Host calls are answered at once, and the work they ask for runs later from
// the main loop, guarded by alive_ so that work queued before destruction is dropped.
class StatusNotifierTray final : public TrayIcon {
 public:
  StatusNotifierTray(App& app, TrayIconConfig config)
      : TrayIcon(config.id, config.menu, config.tooltip), app_(app), config_(std::move(config)) {
    title_ = app.manifest().product_name;
    if (config_.icon) pixmap_ = to_argb(*config_.icon);
    // Errors are not collected: a null connection sends the constructor straight to the XEmbed
    // icon.
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    // A session bus that goes away takes the StatusNotifier host with it; the
    // program goes on with its XEmbed icon rather than ending unannounced.
    if (bus_) g_dbus_connection_set_exit_on_close(bus_, FALSE);
    // A failed export leaves whichever registration succeeded in item_reg_ or menu_reg_; the
    // destructor removes it.
    if (bus_ && export_objects()) {
      // Until the watcher is known the desktop shows nothing, so an XEmbed
      // host never sees an icon that a StatusNotifier host then shows again.
      watch_ = g_bus_watch_name_on_connection(bus_, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                              &StatusNotifierTray::on_watcher_appeared,
                                              &StatusNotifierTray::on_watcher_vanished, this, nullptr);
    } else {
      use_xembed();
    }
  }

  ~StatusNotifierTray() override {
    *alive_ = false;
    // A pending RegisterStatusNotifierItem call then finishes as cancelled, and on_registered
    // returns before touching the tray.
    g_cancellable_cancel(cancel_);
    g_object_unref(cancel_);
    if (watch_) g_bus_unwatch_name(watch_);
    if (bus_) {
      if (item_reg_) g_dbus_connection_unregister_object(bus_, item_reg_);
      if (menu_reg_) g_dbus_connection_unregister_object(bus_, menu_reg_);
      g_object_unref(bus_);
    }
    // Reset before the menu is destroyed: its destructor removes a pending retry, which would
    // otherwise pop up a destroyed menu.
    menu_popup_.reset();
    if (popup_) {
      gtk_widget_destroy(popup_);
      g_object_unref(popup_);
    }
  }

  // True while either protocol shows the icon; registered_ and xembed_ are kept exclusive by
  // on_registered and use_xembed.
  bool embedded() const override { return registered_ || (xembed_ && xembed_->embedded()); }
  bool menu_open() const override {
    return (popup_ && gtk_widget_get_visible(popup_)) || (xembed_ && xembed_->menu_open());
  }
  // A StatusNotifier item has no window of its own, so 0 is returned unless the XEmbed icon
  // exists.
  unsigned long native_handle() const override { return xembed_ ? xembed_->native_handle() : 0; }
  std::string host_protocol() const override {
    if (registered_) return "status-notifier";
    return xembed_ ? xembed_->host_protocol() : "";
  }

 protected:
  // NewToolTip carries no value: the host reads the ToolTip property again, which tooltip_value
  // builds from the current tooltip.
  void apply_tooltip() override {
    if (xembed_) xembed_->set_tooltip(tooltip());
    if (bus_ && item_reg_)
      g_dbus_connection_emit_signal(bus_, nullptr, kItemPath, kItemInterface, "NewToolTip", nullptr, nullptr);
  }

 private:
  // Hosts take pixmaps as ARGB32 in network byte order.
  static std::vector<guint8> to_argb(const RgbaImage& img) {
    // Bytes are reordered per pixel from R,G,B,A to A,R,G,B: (10, 20, 30, 255) becomes (255, 10,
    // 20, 30). Trailing bytes of a size that is not a multiple of four stay zero.
    std::vector<guint8> out(img.rgba.size());
    for (std::size_t i = 0; i + 3 < img.rgba.size(); i += 4) {
      out[i] = img.rgba[i + 3];
      out[i + 1] = img.rgba[i];
      out[i + 2] = img.rgba[i + 1];
      out[i + 3] = img.rgba[i + 2];
    }
    return out;
  }

  bool export_objects() {
    // The vtables route method calls and property reads to the static handlers with this tray as
    // user data; with no property setter, every property is read-only.
    static const GDBusInterfaceVTable item_vtable{&StatusNotifierTray::on_item_call,
                                                  &StatusNotifierTray::on_item_property, nullptr, {}};
    static const GDBusInterfaceVTable menu_vtable{&StatusNotifierTray::on_menu_call,
                                                  &StatusNotifierTray::on_menu_property, nullptr, {}};
    GDBusNodeInfo* info = introspection();
    if (!info) return false;
    item_reg_ = g_dbus_connection_register_object(bus_, kItemPath, g_dbus_node_info_lookup_interface(info, kItemInterface),
                                                  &item_vtable, this, nullptr, nullptr);
    menu_reg_ = g_dbus_connection_register_object(bus_, kMenuPath, g_dbus_node_info_lookup_interface(info, kMenuInterface),
                                                  &menu_vtable, this, nullptr, nullptr);
    // Both objects are needed: the item alone would point hosts at a menu path that answers
    // nothing.
    return item_reg_ && menu_reg_;
  }

  // Runs `fn` from the main loop once the current D-Bus call has answered,
  // so a quit or a restart never leaves the host waiting for its reply.
  void later(std::function<void()> fn) {
    // The job holds only a weak reference, so it can outlive the tray without keeping its flag
    // alive; the destroy notify deletes it whether or not fn ran.
    struct Job {
      std::weak_ptr<bool> alive;
      std::function<void()> fn;
    };
    // At idle priority, after the reply already returned to GDBus for the current call has been
    // dealt with.
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer data) -> gboolean {
          auto* job = static_cast<Job*>(data);
          if (auto alive = job->alive.lock(); alive && *alive) job->fn();
          return G_SOURCE_REMOVE;
        },
        new Job{alive_, std::move(fn)}, [](gpointer data) { delete static_cast<Job*>(data); });
  }

  void use_xembed() {
    // The flag drops first, so host_protocol and embedded stop reporting StatusNotifier even when
    // an XEmbed icon already exists and is simply kept.
    registered_ = false;
    if (xembed_) return;
    // The copy carries the current tooltip, which may have changed since construction.
    TrayIconConfig copy = config_;
    copy.tooltip = tooltip();
    xembed_ = make_xembed_tray_icon(app_, std::move(copy));
  }

  // --- the watcher ---------------------------------------------------------

  static void on_watcher_appeared(GDBusConnection* bus, const gchar*, const gchar* owner, gpointer self) {
    auto* t = static_cast<StatusNotifierTray*>(self);
    // Stored before the call so on_registered can tell whether the watcher that answers is still
    // the current one.
    t->watcher_owner_ = owner;
    // Owned from here by on_registered, which frees it on every path.
    auto* req = new std::pair<StatusNotifierTray*, std::string>(t, owner);
    // Sent to the watcher's unique name, not its well-known one, so a watcher that later takes the
    // name never receives this older request; the item is named by this connection's unique name.
    g_dbus_connection_call(bus, owner, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
                           g_variant_new("(s)", g_dbus_connection_get_unique_name(bus)), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, -1, t->cancel_, &StatusNotifierTray::on_registered, req);
  }

  static void on_registered(GObject* bus, GAsyncResult* res, gpointer data) {
    std::unique_ptr<std::pair<StatusNotifierTray*, std::string>> req(
        static_cast<std::pair<StatusNotifierTray*, std::string>*>(data));
    GError* err = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), res, &err);
    if (reply) g_variant_unref(reply);
    // Cancellation happens only in the destructor, so the tray may already be gone and req->first
    // must not be used.
    bool cancelled = err && g_error_matches(err, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    if (err) g_error_free(err);
    if (cancelled) return;  // the tray is gone
    auto* t = req->first;
    // A watcher that has been replaced since the call answers for nothing.
    if (t->watcher_owner_ != req->second) return;
    // Once the watcher accepts, the XEmbed icon is dropped so only one icon shows; any XEmbed icon
    // stays up until this answer arrives.
    if (reply) {
      t->registered_ = true;
      t->xembed_.reset();
    } else {
      t->use_xembed();
    }
  }

  static void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer self) {
    auto* t = static_cast<StatusNotifierTray*>(self);
    // Cleared so a late reply from the vanished watcher fails the owner check in on_registered.
    t->watcher_owner_.clear();
    t->use_xembed();
  }

  // --- org.kde.StatusNotifierItem ----------------------------------------

  static void on_item_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                           GVariant* params, GDBusMethodInvocation* invocation, gpointer self) {
    auto* t = static_cast<StatusNotifierTray*>(self);
    std::string name = method;
    // Every item method is answered at once with an empty reply; SecondaryActivate and Scroll get
    // that reply and nothing else.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (name == "Activate") {
      t->later([t] {
        if (t->config_.on_icon_event)
          t->config_.on_icon_event(t->app_, {TrayIconEvent::Kind::Activate, MouseButton::Left, false});
      });
    } else if (name == "ContextMenu") {
      gint x = 0, y = 0;
      // Screen coordinates from the host, used as a one-pixel anchor rectangle on the root window.
      g_variant_get(params, "(ii)", &x, &y);
      t->later([t, x, y] { t->popup_at(x, y); });
    }
  }

  GVariant* tooltip_value() const {
    const auto& text = tooltip();
    // Fields in (sa(iiay)ss) order: an empty icon name, no pixmaps, the tooltip text as title, and
    // an empty description.
    return g_variant_new("(s@a(iiay)ss)", "", g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0),
                         text ? text->c_str() : "", "");
  }

  // with_icon false always yields an empty array, which the overlay and attention pixmaps use.
  GVariant* pixmap_value(bool with_icon) const {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a(iiay)"));
    if (with_icon && !pixmap_.empty()) {
      GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, pixmap_.data(), pixmap_.size(), 1);
      // pixmap_ is filled only when config_.icon is set, so the dereference follows the emptiness
      // check.
      g_variant_builder_add(&b, "(ii@ay)", config_.icon->width, config_.icon->height, bytes);
    }
    return g_variant_builder_end(&b);
  }

  static GVariant* on_item_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                                    GError** error, gpointer self) {
    auto* t = static_cast<StatusNotifierTray*>(self);
    std::string p = property;
    // Every answer is fixed except Id, Title, the icon pixmap and ToolTip; an unlisted name gets
    // UnknownProperty.
    if (p == "Category") return g_variant_new_string("ApplicationStatus");
    if (p == "Id") return g_variant_new_string(t->id().c_str());
    if (p == "Title") return g_variant_new_string(t->title_.c_str());
    if (p == "Status") return g_variant_new_string("Active");
    if (p == "WindowId") return g_variant_new_int32(0);
    if (p == "IconPixmap") return t->pixmap_value(true);
    if (p == "OverlayIconPixmap" || p == "AttentionIconPixmap") return t->pixmap_value(false);
    if (p == "ToolTip") return t->tooltip_value();
    if (p == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    if (p == "Menu") return g_variant_new_object_path(kMenuPath);
    // The icon is offered only as a pixmap, so every icon name and the theme path read as empty
    // strings.
    if (p == "IconThemePath" || p == "IconName" || p == "OverlayIconName" || p == "AttentionIconName" ||
        p == "AttentionMovieName")
      return g_variant_new_string("");
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
    return nullptr;
  }

  void popup_at(int x, int y) {
    // With no entries a context-menu request shows nothing.
    if (TrayIcon::menu().empty()) return;
    // Built once, on the first request, and reused, as the entries do not change after start-up.
    if (!popup_) {
      popup_ = gtk_menu_new();
      g_object_ref_sink(popup_);
      int index = 0;
      for (const auto& entry : TrayIcon::menu()) {
        // Separators advance the index too, so each item's stored index equals its dbusmenu id:
        // with Open, a separator and Quit, Quit is 3.
        ++index;
        GtkWidget* item = entry.separator ? gtk_separator_menu_item_new() : gtk_menu_item_new_with_label(entry.label.c_str());
        if (!entry.separator) {
          g_object_set_data(G_OBJECT(item), "velkamo-entry", GINT_TO_POINTER(index));
          g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* item, gpointer self) {
                             static_cast<StatusNotifierTray*>(self)->choose(
                                 GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), "velkamo-entry")));
                           }),
                           this);
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(popup_), item);
      }
      gtk_widget_show_all(popup_);
      // Created with the menu so retries always target the same widget.
      menu_popup_ = std::make_unique<MenuPopup>(popup_);
    }
    // The host asks while it is still handling the click, and may hold the
    // pointer for a moment yet.
    menu_popup_->open([x, y](GtkMenu* menu) {
      GdkRectangle at{x, y, 1, 1};
      // Both gravities are north-west, so the menu's top-left corner sits at the host's point.
      gtk_menu_popup_at_rect(menu, gdk_get_default_root_window(), &at, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST,
                             nullptr);
    });
  }

  // --- com.canonical.dbusmenu --------------------------------------------
  // Item ids are the entries' positions counted from 1; 0 is the root.

  const MenuEntry* entry(gint32 id) const {
    const auto& entries = TrayIcon::menu();
    // Zero, negatives and ids past the end give null: with three entries, id 3 is entries[2] and
    // id 4 is null.
    return id >= 1 && id <= static_cast<gint32>(entries.size()) ? &entries[id - 1] : nullptr;
  }

  void choose(gint32 id) {
    const MenuEntry* e = entry(id);
    // Separators and unknown ids do nothing, and the menu callback is optional.
    if (e && !e->separator && config_.on_menu_event) config_.on_menu_event(app_, e->id);
  }

  // An unknown non-zero id yields an empty dictionary; the D-Bus handlers check known() before
  // calling.
  GVariant* properties(gint32 id, GVariant* names) const {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
    auto add = [&](const char* key, GVariant* value) {
      if (wanted(names, key)) g_variant_builder_add(&b, "{sv}", key, value);
      else g_variant_unref(g_variant_ref_sink(value));
    };
    if (id == 0) {
      add("children-display", g_variant_new_string("submenu"));
    } else if (const MenuEntry* e = entry(id)) {
      if (e->separator) {
        add("type", g_variant_new_string("separator"));
      } else {
        add("label", g_variant_new_string(menu_label(e->label).c_str()));
        add("enabled", g_variant_new_boolean(TRUE));
        add("visible", g_variant_new_boolean(TRUE));
      }
    }
    return g_variant_builder_end(&b);
  }

  GVariant* layout(gint32 id, gint32 depth, GVariant* names) const {
    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
    // A negative depth means unlimited and zero means the node alone. Only the root has children,
    // so recursion stops one level down: depth -1 gives children depth -2, and depth 1 gives them
    // depth 0.
    if (id == 0 && depth != 0)
      for (gint32 child = 1; child <= static_cast<gint32>(TrayIcon::menu().size()); ++child)
        g_variant_builder_add(&children, "v", layout(child, depth - 1, names));
    return g_variant_new("(i@a{sv}@av)", id, properties(id, names), g_variant_builder_end(&children));
  }

  bool known(gint32 id) const { return id == 0 || entry(id); }

  // Answers false for an id the menu does not have.
  bool event(gint32 id, const char* kind) {
    // Only "clicked" acts, and only after the reply; other kinds on a known id are accepted and
    // ignored.
    if (!known(id)) return false;
    if (g_strcmp0(kind, "clicked") == 0) later([this, id] { choose(id); });
    return true;
  }

  static void on_menu_call(GDBusConnection* bus, const gchar*, const gchar*, const gchar*, const gchar* method,
                           GVariant* params, GDBusMethodInvocation* invocation, gpointer self) {
    auto* t = static_cast<StatusNotifierTray*>(self);
    std::string name = method;
    auto unknown = [&](gint32 id) {
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                            "no menu item with id %d", id);
    };
    if (name == "GetLayout") {
      gint32 parent = 0, depth = -1;
      GVariant* names = nullptr;
      // The names array comes out as a new reference and is released after the reply is built.
      g_variant_get(params, "(ii@as)", &parent, &depth, &names);
      if (t->known(parent))
        g_dbus_method_invocation_return_value(invocation,
                                              g_variant_new("(u@(ia{sv}av))", kLayoutRevision, t->layout(parent, depth, names)));
      else unknown(parent);
      g_variant_unref(names);
    } else if (name == "GetGroupProperties") {
      GVariant *ids = nullptr, *names = nullptr;
      g_variant_get(params, "(@ai@as)", &ids, &names);
      GVariantBuilder b;
      g_variant_builder_init(&b, G_VARIANT_TYPE("a(ia{sv})"));
      std::vector<gint32> wanted_ids;
      gsize n = 0;
      // An empty id list means every item, the root 0 included: with three entries, ids 0 to 3.
      // Ids the menu does not have are left out rather than reported.
      const gint32* raw = static_cast<const gint32*>(g_variant_get_fixed_array(ids, &n, sizeof(gint32)));
      if (n == 0)  // every item
        for (gint32 id = 0; id <= static_cast<gint32>(t->TrayIcon::menu().size()); ++id) wanted_ids.push_back(id);
      else wanted_ids.assign(raw, raw + n);
      for (gint32 id : wanted_ids)
        if (t->known(id)) g_variant_builder_add(&b, "(i@a{sv})", id, t->properties(id, names));
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(@a(ia{sv}))", g_variant_builder_end(&b)));
      g_variant_unref(ids);
      g_variant_unref(names);
    } else if (name == "GetProperty") {
      gint32 id = 0;
      const char* prop = nullptr;
      g_variant_get(params, "(i&s)", &id, &prop);
      // Passing an empty name list makes properties return every property of the item, from which
      // the one asked for is looked up.
      GVariant* none = g_variant_new_strv(nullptr, 0);
      GVariant* props = t->known(id) ? t->properties(id, g_variant_ref_sink(none)) : nullptr;
      g_variant_unref(none);
      GVariant* value = props ? g_variant_lookup_value(props, prop, nullptr) : nullptr;
      // props is floating when returned, so it is sunk before the release to free it.
      if (props) g_variant_unref(g_variant_ref_sink(props));
      if (value) {
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
        g_variant_unref(value);
      } else {
        // Both an unknown item and a property the item lacks give InvalidArgs.
        g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                              "no property %s on menu item %d", prop ? prop : "", id);
      }
    } else if (name == "Event") {
      gint32 id = 0;
      const char* kind = nullptr;
      GVariant* data = nullptr;
      guint32 timestamp = 0;
      g_variant_get(params, "(i&svu)", &id, &kind, &data, &timestamp);
      std::string what = kind ? kind : "";
      // The variant data comes out as a new reference and is not used, so it is released at once.
      g_variant_unref(data);
      if (!t->known(id)) {
        unknown(id);
        return;
      }
      // The reply goes before the deferred action queued by event; the flush below writes it to
      // the bus now.
      g_dbus_method_invocation_return_value(invocation, nullptr);
      // The host hears its answer before the item is carried out: "Quit"
      // ends the process, and an unsent reply would reach the host as an error.
      g_dbus_connection_flush_sync(bus, nullptr, nullptr);
      t->event(id, what.c_str());
    } else if (name == "EventGroup") {
      GVariantIter* events = nullptr;
      // Known ids are acted on even when others in the group are not; only the unknown ones return
      // in idErrors. Unlike Event, no flush follows the reply.
      g_variant_get(params, "(a(isvu))", &events);
      GVariantBuilder errors;
      g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
      gint32 id = 0;
      const char* kind = nullptr;
      GVariant* data = nullptr;
      guint32 timestamp = 0;
      while (g_variant_iter_next(events, "(i&svu)", &id, &kind, &data, &timestamp)) {
        if (!t->event(id, kind)) g_variant_builder_add(&errors, "i", id);
        g_variant_unref(data);
      }
      g_variant_iter_free(events);
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ai)", g_variant_builder_end(&errors)));
    } else if (name == "AboutToShow") {
      gint32 id = 0;
      g_variant_get(params, "(i)", &id);
      // needUpdate is always false, as the layout keeps one revision.
      if (t->known(id)) g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
      else unknown(id);
    } else if (name == "AboutToShowGroup") {
      GVariantIter* ids = nullptr;
      g_variant_get(params, "(ai)", &ids);
      GVariantBuilder none, errors;
      // updatesNeeded stays empty for the same reason; unknown ids go to idErrors.
      g_variant_builder_init(&none, G_VARIANT_TYPE("ai"));
      g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
      gint32 id = 0;
      while (g_variant_iter_next(ids, "i", &id))
        if (!t->known(id)) g_variant_builder_add(&errors, "i", id);
      g_variant_iter_free(ids);
      g_dbus_method_invocation_return_value(
          invocation, g_variant_new("(@ai@ai)", g_variant_builder_end(&none), g_variant_builder_end(&errors)));
    } else {
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "no method %s",
                                            method);
    }
  }

  // Menu-level properties are fixed except TextDirection, which follows GTK's default direction at
  // the moment it is read.
  static GVariant* on_menu_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                                    GError** error, gpointer) {
    std::string p = property;
    if (p == "Version") return g_variant_new_uint32(3);
    if (p == "TextDirection") return g_variant_new_string(gtk_widget_get_default_direction() == GTK_TEXT_DIR_RTL ? "rtl" : "ltr");
    if (p == "Status") return g_variant_new_string("normal");
    if (p == "IconThemePath") return g_variant_new_strv(nullptr, 0);
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
    return nullptr;
  }

  App& app_;
  TrayIconConfig config_;
  std::string title_;
  std::vector<guint8> pixmap_;
  // Null when the session bus could not be reached; then only the XEmbed icon is used.
  GDBusConnection* bus_ = nullptr;
  // Registration ids and the name watch id; 0 means none, and the destructor skips those.
  guint item_reg_ = 0, menu_reg_ = 0, watch_ = 0;
  // Cancelled only in the destructor; it covers the RegisterStatusNotifierItem calls.
  GCancellable* cancel_ = g_cancellable_new();
  // Unique name of the watcher currently seen; empty while none is.
  std::string watcher_owner_;
  // True only after the current watcher accepted the item.
  bool registered_ = false;
  // Present while the icon is shown by XEmbed; reset once a watcher accepts.
  std::unique_ptr<TrayIcon> xembed_;
  // Owned through g_object_ref_sink; destroyed and released in the destructor.
  GtkWidget* popup_ = nullptr;
  std::unique_ptr<MenuPopup> menu_popup_;
  // Shared with idle jobs through weak references; set false in the destructor.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace

// The StatusNotifier tray is made even without a session bus, as it falls back to XEmbed itself.
std::unique_ptr<TrayIcon> make_gtk_tray_icon(App& app, TrayIconConfig config) {
  return std::make_unique<StatusNotifierTray>(app, std::move(config));
}

}  // namespace velkamo::shell
