#pragma once
// Opening a tray menu. GTK opens a menu only when it gets the pointer and
// keyboard grab, and gives up without a word when another client holds the
// pointer at that moment (a panel still handling the click that asked for the
// menu, a window manager busy with a window that just mapped): the click then
// opened nothing. MenuPopup asks again for a while instead.
#include <gtk/gtk.h>

#include <functional>

namespace velkamo::shell {

class MenuPopup {
 public:
  // How long a refused menu is asked for again, and how often.
  static constexpr guint kRetryMs = 50;
  static constexpr int kRetries = 100;  // five seconds

  explicit MenuPopup(GtkWidget* menu) : menu_(menu) {}
  ~MenuPopup() { cancel(); }
  MenuPopup(const MenuPopup&) = delete;
  MenuPopup& operator=(const MenuPopup&) = delete;

  // `popup` makes one gtk_menu_popup_* call for the menu; it is called again
  // until the menu shows or the retries are spent.
  void open(std::function<void(GtkMenu*)> popup);
  void cancel();
  bool retrying() const { return source_ != 0; }

 private:
  bool try_once();
  static gboolean on_retry(gpointer self);

  GtkWidget* menu_;
  std::function<void(GtkMenu*)> popup_;
  guint source_ = 0;
  int left_ = 0;
};

}  // namespace velkamo::shell
