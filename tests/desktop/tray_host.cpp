// A minimal StatusNotifier host for the desktop tests: owns the watcher name on the
// session bus, accepts the app's tray item, prints its title and its menu's labels, then
// clicks the menu item whose label is given on the command line, the way a panel does.
//   tavrin_tray_host LABEL
#include <gio/gio.h>

#include <cstdio>
#include <string>

namespace {

constexpr const char* kWatcherXml = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  </interface>
</node>)";

std::string g_click;
GMainLoop* g_loop = nullptr;
int g_status = 1;

GVariant* item_property(GDBusConnection* bus, const std::string& name, const std::string& path, const char* prop) {
  GVariant* r = g_dbus_connection_call_sync(bus, name.c_str(), path.c_str(), "org.freedesktop.DBus.Properties", "Get",
                                            g_variant_new("(ss)", "org.kde.StatusNotifierItem", prop),
                                            G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (!r) return nullptr;
  GVariant* v = nullptr;
  g_variant_get(r, "(v)", &v);
  g_variant_unref(r);
  return v;
}

// Walks one (ia{sv}av) layout node; returns the id of the item labelled `want`, or -1.
int walk(GVariant* node, const std::string& want) {
  gint32 id = 0;
  GVariant* props = nullptr;
  GVariant* children = nullptr;
  g_variant_get(node, "(i@a{sv}@av)", &id, &props, &children);
  int found = -1;
  const char* label = nullptr;
  if (g_variant_lookup(props, "label", "&s", &label)) {
    std::printf("menu %s\n", label);
    if (want == label) found = id;
  }
  GVariantIter it;
  g_variant_iter_init(&it, children);
  GVariant* child = nullptr;
  while (g_variant_iter_next(&it, "v", &child)) {
    int f = walk(child, want);
    if (found < 0) found = f;
    g_variant_unref(child);
  }
  g_variant_unref(props);
  g_variant_unref(children);
  return found;
}

gboolean visit_item(gpointer data) {
  auto* args = static_cast<std::pair<GDBusConnection*, std::string>*>(data);
  GDBusConnection* bus = args->first;
  std::string sender = args->second.substr(0, args->second.find('|'));
  std::string path = args->second.substr(args->second.find('|') + 1);
  if (GVariant* title = item_property(bus, sender, path, "Title")) {
    std::printf("title %s\n", g_variant_get_string(title, nullptr));
    g_variant_unref(title);
  }
  GVariant* menu = item_property(bus, sender, path, "Menu");
  if (!menu) {
    std::printf("no menu\n");
    g_main_loop_quit(g_loop);
    return G_SOURCE_REMOVE;
  }
  std::string menu_path = g_variant_get_string(menu, nullptr);
  g_variant_unref(menu);
  const gchar* none[] = {nullptr};
  GVariant* layout = g_dbus_connection_call_sync(bus, sender.c_str(), menu_path.c_str(), "com.canonical.dbusmenu",
                                                 "GetLayout", g_variant_new("(ii^as)", 0, -1, none), nullptr,
                                                 G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (!layout) {
    std::printf("no layout\n");
    g_main_loop_quit(g_loop);
    return G_SOURCE_REMOVE;
  }
  guint32 revision = 0;
  GVariant* root = nullptr;
  g_variant_get(layout, "(u@(ia{sv}av))", &revision, &root);
  int id = walk(root, g_click);
  g_variant_unref(root);
  g_variant_unref(layout);
  std::fflush(stdout);
  if (id >= 0) {
    g_dbus_connection_call_sync(bus, sender.c_str(), menu_path.c_str(), "com.canonical.dbusmenu", "Event",
                                g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), nullptr,
                                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    std::printf("clicked %s\n", g_click.c_str());
    g_status = 0;
  }
  std::fflush(stdout);
  g_main_loop_quit(g_loop);
  return G_SOURCE_REMOVE;
}

void on_call(GDBusConnection* bus, const gchar* sender, const gchar*, const gchar*, const gchar* method, GVariant* params,
             GDBusMethodInvocation* invocation, gpointer) {
  if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
    const gchar* arg = nullptr;
    g_variant_get(params, "(&s)", &arg);
    std::string path = arg && arg[0] == '/' ? arg : "/StatusNotifierItem";
    // Answer first; the item is read once the app is free to reply.
    g_idle_add(visit_item, new std::pair<GDBusConnection*, std::string>(bus, std::string(sender) + "|" + path));
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* prop, GError**, gpointer) {
  if (g_strcmp0(prop, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
  if (g_strcmp0(prop, "ProtocolVersion") == 0) return g_variant_new_int32(0);
  return g_variant_new_strv(nullptr, 0);
}

void on_bus(GDBusConnection* bus, const gchar*, gpointer) {
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
  static const GDBusInterfaceVTable vtable = {on_call, on_get, nullptr, {}};
  g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", info->interfaces[0], &vtable, nullptr, nullptr,
                                    nullptr);
}

void on_name(GDBusConnection*, const gchar*, gpointer) {
  std::printf("watching\n");
  std::fflush(stdout);
}

gboolean give_up(gpointer) {
  std::printf("no item registered\n");
  g_main_loop_quit(g_loop);
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tavrin_tray_host LABEL\n");
    return 2;
  }
  g_click = argv[1];
  g_loop = g_main_loop_new(nullptr, FALSE);
  g_bus_own_name(G_BUS_TYPE_SESSION, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE, on_bus, on_name,
                 nullptr, nullptr, nullptr);
  g_timeout_add_seconds(90, give_up, nullptr);  // a loaded machine may take long to start the app
  g_main_loop_run(g_loop);
  return g_status;
}
