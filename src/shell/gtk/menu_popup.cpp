/*
 * Opens a GTK menu by running the caller's popup call, repeating it from a GLib timeout every
 * kRetryMs while the menu stays hidden; cancel removes that timeout and drops the call.
 */
#include "shell/gtk/menu_popup.hpp"

#include "shell/log.hpp"

namespace velkamo::shell {

void MenuPopup::open(std::function<void(GtkMenu*)> popup) {
  cancel();
  popup_ = std::move(popup);
  left_ = kRetries;
  if (!try_once()) source_ = g_timeout_add(kRetryMs, &MenuPopup::on_retry, this);
}

void MenuPopup::cancel() {
  if (source_) g_source_remove(source_);
  source_ = 0;
  popup_ = nullptr;
}

bool MenuPopup::try_once() {
  popup_(GTK_MENU(menu_));
  return gtk_widget_get_visible(menu_);
}

gboolean MenuPopup::on_retry(gpointer self) {
  auto* p = static_cast<MenuPopup*>(self);
  // try_once runs before the count drops, so the first try in open is followed by up to kRetries
  // more.
  if (p->try_once() || --p->left_ <= 0) {
    if (!gtk_widget_get_visible(p->menu_))
      log::error("velkamo::shell", "the tray menu could not take the pointer; it did not open");
    p->source_ = 0;
    p->popup_ = nullptr;
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace velkamo::shell
