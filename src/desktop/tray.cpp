/*
 * Puts the icon and its menu into whichever tray host the session offers, chosen once in
 * create_tray_icon. The menu is built first and serves both ways. With a watcher on the session
 * bus, an indicator shows the menu and a picture saved to disk, and on_event is not used.
 * Otherwise a GtkStatusIcon sends its button signals through click_event to on_event and opens the
 * menu itself.
 */
#include "desktop/tray.h"

#include <gdk/gdkx.h>
#undef Status  // Xlib's macro; ours is tavrin::Status
#include <libayatana-appindicator/app-indicator.h>

#include "core/atomic_file.h"
#include "desktop/pixbuf.h"

namespace tavrin {
namespace {

// Asks the bus daemon whether the watcher's name has an owner, waiting at most 2 seconds. No bus,
// no reply or an error counts as no watcher, which leads to the status icon.
bool status_notifier_watcher_running() {
  // The session bus connection is shared and kept for the whole run: dropping the last
  // reference here would close it while the indicator is getting it again.
  static GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", "org.kde.StatusNotifierWatcher"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000,
      nullptr, nullptr);
  if (!reply) return false;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned;
}

// An XEmbed tray is the owner of the selection _NET_SYSTEM_TRAY_S<screen>.
bool xembed_tray_running() {
  GdkDisplay* display = gdk_display_get_default();
  // On a display that is not X11, such as Wayland, the Xlib calls below can't be made, so the
  // answer is no.
  if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  // Default screen 0 gives _NET_SYSTEM_TRAY_S0.
  std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(x));
  Atom selection = XInternAtom(x, name.c_str(), False);
  return XGetSelectionOwner(x, selection) != None;
}

// Both button signals hold a plain pointer to this, so it has to live as long as the icon.
struct StatusIconHost {
  TrayHandlers handlers;
  GtkWidget* menu;
};

// GDK sends the plain press before the double one, so a double click also yields Click events.
// Triple presses count as double, and buttons other than 1 and 3 as Middle.
TrayIconEvent click_event(GdkEventButton* e) {
  TrayIconEvent ev;
  ev.kind = e->type == GDK_2BUTTON_PRESS || e->type == GDK_3BUTTON_PRESS ? TrayIconEvent::Kind::DoubleClick
                                                                         : TrayIconEvent::Kind::Click;
  ev.button = e->button == 1 ? TrayIconEvent::Button::Left
              : e->button == 3 ? TrayIconEvent::Button::Right : TrayIconEvent::Button::Middle;
  ev.button_up = e->type == GDK_BUTTON_RELEASE;
  // GDK's root coordinates are in logical pixels: at scale 2, x_root 100 becomes 200 physical
  // pixels. Without a window the scale is taken as 1.
  int scale = e->window ? gdk_window_get_scale_factor(e->window) : 1;
  ev.x = e->x_root * scale;
  ev.y = e->y_root * scale;
  return ev;
}

// GtkStatusIcon is deprecated in GTK 3 but is the only XEmbed tray left where no
// StatusNotifier watcher runs.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
gboolean on_status_button(GtkStatusIcon*, GdkEventButton* e, gpointer data) {
  auto* host = static_cast<StatusIconHost*>(data);
  TrayIconEvent ev = click_event(e);
  host->handlers.on_event(ev);
  // Only the press opens the menu; without the button_up test the release would open it again. The
  // event handler has already run by then.
  if (ev.kind == TrayIconEvent::Kind::Click && ev.button == TrayIconEvent::Button::Right && !ev.button_up)
    gtk_menu_popup_at_pointer(GTK_MENU(host->menu), reinterpret_cast<GdkEvent*>(e));
  return TRUE;
}

// The icon's own reference is never dropped here, which keeps it in the tray after the function
// returns.
void create_status_icon(const TrayIconSpec& spec, StatusIconHost* host) {
  GdkPixbuf* pb = pixbuf_from_rgba(spec.picture);
  GtkStatusIcon* icon = gtk_status_icon_new_from_pixbuf(pb);
  g_object_unref(pb);
  gtk_status_icon_set_tooltip_text(icon, spec.tooltip.c_str());
  gtk_status_icon_set_title(icon, "Tavrin");
  g_signal_connect(icon, "button-press-event", G_CALLBACK(on_status_button), host);
  g_signal_connect(icon, "button-release-event", G_CALLBACK(on_status_button), host);
  gtk_status_icon_set_visible(icon, TRUE);
}
#pragma GCC diagnostic pop

}  // namespace

Result<TrayIcon> create_tray_icon(const TrayIconSpec& spec, TrayHandlers handlers,
                                  const std::filesystem::path& picture_dir) {
  GtkWidget* menu = build_item_menu(spec.menu, handlers.on_item, nullptr);
  // A new menu's reference is floating; sinking it makes it ours, so the pointer in the returned
  // TrayIcon stays valid whichever host uses the menu.
  g_object_ref_sink(menu);
  if (!status_notifier_watcher_running()) {
    // Made even without a tray, so that one started later shows it.
    create_status_icon(spec, new StatusIconHost{std::move(handlers), menu});
    return TrayIcon{menu, xembed_tray_running()};
  }
  // The indicator takes its picture from a file.
  TRY(ensure_dir(picture_dir));
  // The name without its extension must stay equal to the icon name given to the indicator below,
  // which looks it up in picture_dir.
  std::filesystem::path file = picture_dir / "tavrin-tray.png";
  GdkPixbuf* pb = pixbuf_from_rgba(spec.picture);
  GError* err = nullptr;
  gboolean saved = gdk_pixbuf_save(pb, file.c_str(), "png", &err, nullptr);
  g_object_unref(pb);
  if (!saved) {
    std::string text = "could not write the tray picture: " + std::string(err ? err->message : "unknown error");
    if (err) g_error_free(err);
    return Err{text};
  }
  AppIndicator* indicator =
      app_indicator_new("tavrin", "tavrin-tray", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  app_indicator_set_icon_theme_path(indicator, picture_dir.c_str());
  app_indicator_set_icon_full(indicator, "tavrin-tray", spec.tooltip.c_str());
  app_indicator_set_title(indicator, spec.tooltip.c_str());
  app_indicator_set_menu(indicator, GTK_MENU(menu));
  // A new indicator starts passive, and hosts may hide it until it is made active, so this comes
  // after picture, title and menu are set.
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  return TrayIcon{menu, true};
}

}  // namespace tavrin
