#include "config/window_config.h"

#include "core/identity.h"

namespace tavrin {

WindowDefinition main_window_definition() {
  WindowDefinition d;
  d.label = kMainWindowLabel;
  d.page = "index.html";
  d.title = kProductName;
  d.inner_size = {600, 920};
  d.min_inner_size = {480, 400};
  d.max_inner_size = {1600, 1200};
  d.visible = false;
  d.decorations = true;
  d.always_on_top = true;
  d.resizable = true;
  d.focus = true;
  d.overlay_title_bar = true;
  d.hidden_title = true;
  d.buttons_x = 14;
  d.buttons_y = 18;
  d.file_drop = true;
  return d;
}

PermissionSet main_window_permissions() {
  // The page draws the minimise, maximise and hide buttons of its own title bar on this
  // desktop, so those three are granted besides dragging, dialogs and the opener; and it
  // tells the desktop its theme, which the window's menu bar follows, and when the element
  // under a still pointer is gone, so that its tooltip goes with it.
  return {"main",
          {"window.start_dragging", "window.toggle_maximize", "window.minimize", "window.hide", "window.set_theme",
           "window.refresh_pointer", "dialog.open", "dialog.message", "opener.open_url"},
          true};
}

}  // namespace tavrin
