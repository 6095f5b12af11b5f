/*
 * Turns lists of menu entries into GTK widgets, either a single menu or a whole menu bar, and
 * shows the About dialog. A custom entry passes its id to the caller's handler, while a standard
 * one runs an action from a table against the window and its web view. Clicks and shortcuts both
 * arrive as the item's "activate" signal, and the signal connection owns the data its callback
 * needs. Separators are tidied while a menu is filled, so entries that are skipped leave no
 * doubled or dangling lines.
 */
#include "desktop/menus.h"

#include <map>
#include <memory>

#include "desktop/pixbuf.h"

namespace tavrin {
namespace {

// Each custom item gets its own heap copy, so the menu does not depend on the entry list or
// handler it was built from.
struct ItemData {
  MenuItemHandler handler;
  std::string id;
};

void on_activate(GtkMenuItem*, gpointer data) {
  auto* d = static_cast<ItemData*>(data);
  d->handler(d->id);
}

// GLib runs this when the signal connection goes away, at the latest with the item, so nothing
// else may delete the data.
void free_item_data(gpointer data, GClosure*) { delete static_cast<ItemData*>(data); }

// Does nothing without a group, for an empty string, or when GTK parses no key from the text.
// Otherwise the shortcut emits "activate", the signal a click emits, so both take the same path.
void add_accelerator(GtkWidget* item, GtkAccelGroup* accel, const std::string& accelerator) {
  if (!accel || accelerator.empty()) return;
  guint key = 0;
  GdkModifierType mods{};
  gtk_accelerator_parse(accelerator.c_str(), &key, &mods);
  if (!key) return;
  gtk_widget_add_accelerator(item, "activate", accel, key, mods, GTK_ACCEL_VISIBLE);
  // The menu bar is hidden in the panel and floating modes; its shortcuts keep working
  // there (GTK would otherwise refuse items it cannot draw). Disabled items stay off.
  g_signal_connect(item, "can-activate-accel",
                   G_CALLBACK(+[](GtkWidget* w, guint, gpointer) -> gboolean { return gtk_widget_is_sensitive(w); }),
                   nullptr);
}

GtkWidget* custom_item(const MenuEntry& e, const MenuItemHandler& on_item, GtkAccelGroup* accel) {
  GtkWidget* item = gtk_menu_item_new_with_label(e.label.c_str());
  // The widget name carries the entry's id, so code holding only the menu can find an item by it,
  // as the test probe in main.cpp does with "quit".
  gtk_widget_set_name(item, e.id.c_str());
  g_signal_connect_data(item, "activate", G_CALLBACK(on_activate), new ItemData{on_item, e.id}, free_item_data,
                        GConnectFlags(0));
  add_accelerator(item, accel, gtk_accelerator(e.accelerator));
  return item;
}

// Appends a separator unless the menu is empty or already ends with one.
void append_separator(GtkWidget* menu, bool& last_was_separator) {
  // The returned list belongs to the caller but its widgets do not, so only the list is freed. An
  // empty menu gives a null list.
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
  bool empty = children == nullptr;
  g_list_free(children);
  if (empty || last_was_separator) return;
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
  last_was_separator = true;
}

// Removing one is enough, since append_separator never puts two in a row. An empty menu is left as
// it is.
void drop_trailing_separator(GtkWidget* menu) {
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
  GList* last = g_list_last(children);
  if (last && GTK_IS_SEPARATOR_MENU_ITEM(last->data)) gtk_widget_destroy(GTK_WIDGET(last->data));
  g_list_free(children);
}

// An underscore in the label marks the mnemonic letter. The accelerator is already in GTK's syntax
// and does not pass through gtk_accelerator(); "" means no shortcut.
struct StandardAction {
  const char* label;
  const char* accel;
  std::function<void(const MenuBarContext&)> run;
};

std::map<StandardItem, StandardAction> standard_actions() {
  auto edit = [](const char* command) {
    return [command](const MenuBarContext& c) { webkit_web_view_execute_editing_command(c.view, command); };
  };
  return {
      {StandardItem::About, {"About Tavrin", "", [](const MenuBarContext& c) { show_about_dialog(c.window, c.about); }}},
      {StandardItem::Hide, {"Hide Tavrin", "<Primary>h", [](const MenuBarContext& c) { gtk_widget_hide(GTK_WIDGET(c.window)); }}},
      {StandardItem::Undo, {"_Undo", "<Primary>z", edit(WEBKIT_EDITING_COMMAND_UNDO)}},
      {StandardItem::Redo, {"_Redo", "<Primary><Shift>z", edit(WEBKIT_EDITING_COMMAND_REDO)}},
      {StandardItem::Cut, {"Cu_t", "<Primary>x", edit(WEBKIT_EDITING_COMMAND_CUT)}},
      {StandardItem::Copy, {"_Copy", "<Primary>c", edit(WEBKIT_EDITING_COMMAND_COPY)}},
      {StandardItem::Paste, {"_Paste", "<Primary>v", edit(WEBKIT_EDITING_COMMAND_PASTE)}},
      {StandardItem::SelectAll, {"Select _All", "<Primary>a", edit(WEBKIT_EDITING_COMMAND_SELECT_ALL)}},
      {StandardItem::Minimize, {"Mi_nimize", "<Primary>m", [](const MenuBarContext& c) { gtk_window_iconify(c.window); }}},
  };
}

}  // namespace

// Rewrites a "+"-joined accelerator in GTK's syntax: "CmdOrCtrl+Shift+K" becomes
// "<Primary><Shift>k". Parts before the last are modifiers, and an unrecognised one adds nothing;
// the last part is the key. Empty input gives an empty string, which add_accelerator ignores.
std::string gtk_accelerator(std::string_view accelerator) {
  std::string out;
  std::size_t start = 0;
  while (start < accelerator.size()) {
    // Searching from start + 1 lets a part be "+" itself. In "CmdOrCtrl++" the first search finds
    // index 9, the next part starts at 10, and no further "+" is found, so the key becomes "plus".
    std::size_t plus = accelerator.find('+', start + 1);  // "CmdOrCtrl++" keeps the last "+"
    std::string_view part = accelerator.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start);
    bool last = plus == std::string_view::npos;
    if (!last) {
      if (part == "CmdOrCtrl" || part == "CommandOrControl" || part == "Ctrl" || part == "Control") out += "<Primary>";
      else if (part == "Shift") out += "<Shift>";
      else if (part == "Alt" || part == "Option") out += "<Alt>";
      else if (part == "Super" || part == "Cmd" || part == "Command") out += "<Super>";
    } else {
      // GTK knows punctuation by key name, not by character. Longer names such as "F5" pass
      // through unchanged, so they must already be spelled as GTK spells them.
      if (part == "Space") out += "space";
      else if (part == ",") out += "comma";
      else if (part == ".") out += "period";
      else if (part == "+") out += "plus";
      else if (part.size() == 1) out += static_cast<char>(g_ascii_tolower(part[0]));
      else out += std::string(part);
    }
    start = last ? accelerator.size() : plus + 1;
  }
  return out;
}

// Standard entries are skipped here, as this menu has no window or web view to act on. A null
// accel gives items without shortcuts.
GtkWidget* build_item_menu(const std::vector<MenuEntry>& entries, MenuItemHandler on_item, GtkAccelGroup* accel) {
  GtkWidget* menu = gtk_menu_new();
  if (accel) gtk_menu_set_accel_group(GTK_MENU(menu), accel);
  bool last_sep = false;
  for (const auto& e : entries) {
    if (e.kind == MenuEntry::Kind::Separator) {
      append_separator(menu, last_sep);
    } else if (e.kind == MenuEntry::Kind::Custom) {
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), custom_item(e, on_item, accel));
      last_sep = false;
    }
  }
  drop_trailing_separator(menu);
  gtk_widget_show_all(menu);
  return menu;
}

GtkWidget* build_menu_bar(const std::vector<Submenu>& bar, const MenuBarContext& ctx) {
  GtkAccelGroup* accel = gtk_accel_group_new();
  gtk_window_add_accel_group(ctx.window, accel);
  auto actions = std::make_shared<std::map<StandardItem, StandardAction>>(standard_actions());
  // The items outlive this call, while the caller's context may be a local, as in main.cpp. The
  // callbacks therefore share this copy and the action table, which live until the last of them is
  // freed.
  auto shared_ctx = std::make_shared<MenuBarContext>(ctx);
  GtkWidget* menubar = gtk_menu_bar_new();
  for (const auto& sub : bar) {
    GtkWidget* menu = gtk_menu_new();
    gtk_menu_set_accel_group(GTK_MENU(menu), accel);
    bool last_sep = false;
    for (const auto& e : sub.entries) {
      if (e.kind == MenuEntry::Kind::Separator) {
        append_separator(menu, last_sep);
        continue;
      }
      GtkWidget* item = nullptr;
      if (e.kind == MenuEntry::Kind::Custom) {
        item = custom_item(e, ctx.on_item, accel);
      } else {
        auto it = actions->find(e.standard);
        // Skipping leaves last_sep untouched, so a separator, a skipped item and another separator
        // yield one line, not two.
        if (it == actions->end()) continue;  // no counterpart on this desktop
        const StandardAction& a = it->second;
        item = gtk_menu_item_new_with_mnemonic(e.label.empty() ? a.label : e.label.c_str());
        // Captures the enum value rather than the entry, because e refers into the caller's list,
        // which may be gone when the item is activated.
        auto run = std::make_shared<std::function<void()>>([actions, shared_ctx, which = e.standard] {
          actions->at(which).run(*shared_ctx);
        });
        // A GTK callback carries a single plain pointer, so the shared pointer itself is placed on
        // the heap and deleted by the destroy notifier with the connection.
        g_signal_connect_data(item, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer p) {
                                (*static_cast<std::shared_ptr<std::function<void()>>*>(p)->get())();
                              }),
                              new std::shared_ptr<std::function<void()>>(run),
                              [](gpointer p, GClosure*) { delete static_cast<std::shared_ptr<std::function<void()>>*>(p); },
                              GConnectFlags(0));
        // The shortcut comes from the action table; an accelerator set on a standard entry is not
        // read, though its label is.
        add_accelerator(item, accel, a.accel);
      }
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
      last_sep = false;
    }
    drop_trailing_separator(menu);
    GtkWidget* top = gtk_menu_item_new_with_label(sub.label.c_str());
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
    gtk_menu_shell_append(GTK_MENU_SHELL(menubar), top);
  }
  gtk_widget_show_all(menubar);
  return menubar;
}

void show_about_dialog(GtkWindow* parent, const AboutMetadata& about) {
  GdkPixbuf* logo = app_icon_pixbuf(64);
  GtkWidget* dialog = gtk_about_dialog_new();
  GtkAboutDialog* d = GTK_ABOUT_DIALOG(dialog);
  gtk_about_dialog_set_program_name(d, about.name.c_str());
  gtk_about_dialog_set_version(d, about.version.c_str());
  gtk_about_dialog_set_copyright(d, about.copyright.c_str());
  gtk_about_dialog_set_comments(d, about.credits.c_str());
  gtk_about_dialog_set_logo(d, logo);
  // The dialog holds its own reference to the logo, so the one from app_icon_pixbuf is released
  // here.
  g_object_unref(logo);
  gtk_window_set_transient_for(GTK_WINDOW(dialog), parent);
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  // The dialog is shown without a nested loop and this function returns at once, so closing it has
  // to destroy it through the response signal.
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(dialog);
}

}  // namespace tavrin
