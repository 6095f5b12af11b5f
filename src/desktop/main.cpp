// The desktop application's entry: builds the application context on a thread of its own
// (8 MiB stack), starts GTK on X11, creates the managed state, the command runner and the
// hidden main window, runs the setup sequence when the loop is ready, and gives the main
// thread to the GTK loop. Start-up failures end the process with status 101.
#include <gtk/gtk.h>
#include <keybinder.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>

#ifdef TAVRIN_TEST_PROBE
#include <glib-unix.h>
#include <csignal>
#endif

#include "commands/command_runner.h"
#include "config/app_context.h"
#include "core/paths.h"
#include "desktop/gtk_shell.h"
#include "desktop/menus.h"
#include "desktop/tray.h"
#include "desktop/web_view.h"
#include "shell/lifecycle.h"
#include "shell/menu_actions.h"
#include "shell/setup.h"

using namespace tavrin;

namespace {

[[noreturn]] void fatal(const std::string& text) {
  std::fprintf(stderr, "tavrin: %s\n", text.c_str());
  std::fflush(stderr);
  std::_Exit(101);
}

struct ContextJob {
  EmbeddedAssetTable assets;
  std::unique_ptr<AppContext> context;
  bool failed = false;
};

void* build_context_thread(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  try {
    job->context = std::make_unique<AppContext>(build_app_context(job->assets));
  } catch (...) {
    job->failed = true;
  }
  return nullptr;
}

std::unique_ptr<AppContext> build_context_on_big_stack() {
  ContextJob job{embedded_asset_table(), nullptr, false};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8u * 1024u * 1024u);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, build_context_thread, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  pthread_setname_np(thread, "app-context");
  pthread_join(thread, nullptr);
  if (job.failed || !job.context) {
    std::fprintf(stderr, "tavrin: the generated application context failed during its creation\n");
    std::_Exit(101);
  }
  return std::move(job.context);
}

bool probe_enabled() {
#ifdef TAVRIN_TEST_PROBE
  const char* v = std::getenv("TAVRIN_TEST_PROBE");
  return v && std::strcmp(v, "1") == 0;
#else
  return false;
#endif
}

struct Desktop {
  std::unique_ptr<AppContext> ctx;
  GtkShell shell;
  ManagedState state;
  App app{shell, state};
  CommandTable table;
  std::unique_ptr<CommandRunner> runner;
  MainWindow main;
  GtkWidget* tray_menu = nullptr;
  bool probe = false;
};

void on_shortcut(const char*, void* data) { handle_global_shortcut(static_cast<Desktop*>(data)->app, true); }

SetupSurfaces desktop_surfaces(Desktop& d) {
  SetupSurfaces s;
  s.register_shortcut = [&d](const std::string& accel) -> Status {
    if (!keybinder_bind(gtk_accelerator(accel).c_str(), on_shortcut, &d)) return Err_("the shortcut is taken");
    return {};
  };
  s.install_menu_bar = [&d](const std::vector<Submenu>& bar, const AboutMetadata& about) -> Status {
    MenuBarContext mc{d.main.window, d.main.view,
                      [&d](const std::string& id) { handle_menu_action(d.app, d.state.tray, id); }, about,
                      d.ctx->default_icon};
    GtkWidget* menubar = build_menu_bar(bar, mc);
    gtk_box_pack_start(d.main.box, menubar, FALSE, FALSE, 0);
    d.shell.attach_menu_bar(menubar);
    return {};
  };
  s.create_tray_icon = [&d](const TrayIconSpec& spec) -> Status {
    TrayHandlers h{[&d](const std::string& id) { handle_menu_action(d.app, d.state.tray, id); },
                   [&d](const TrayIconEvent& e) { handle_tray_icon_event(d.app, e); }};
    auto dir = app_cache_dir();
    if (!dir.ok()) return Err{"tray picture folder: " + dir.error()};
    d.tray_menu = TRY(create_tray_icon(spec, std::move(h), dir.value()));
    return {};
  };
  return s;
}

#ifdef TAVRIN_TEST_PROBE
// SIGUSR1 activates the tray menu's Quit item, as a click in a tray host would.
gboolean probe_activate_quit(gpointer data) {
  auto* d = static_cast<Desktop*>(data);
  if (!d->tray_menu) return G_SOURCE_CONTINUE;
  GList* items = gtk_container_get_children(GTK_CONTAINER(d->tray_menu));
  for (GList* it = items; it; it = it->next)
    if (g_strcmp0(gtk_widget_get_name(GTK_WIDGET(it->data)), "quit") == 0) gtk_menu_item_activate(GTK_MENU_ITEM(it->data));
  g_list_free(items);
  return G_SOURCE_CONTINUE;
}
#endif

gboolean on_loop_ready(gpointer data) {
  auto* d = static_cast<Desktop*>(data);
  d->main = create_main_window(*d->ctx, d->shell, *d->runner, d->app, d->probe);
  auto setup = run_setup_sequence(d->app, desktop_surfaces(*d), d->ctx->default_icon);
  if (!setup.ok()) fatal("Failed to setup app: " + setup.error());
#ifdef TAVRIN_TEST_PROBE
  if (d->probe) g_unix_signal_add(SIGUSR1, probe_activate_quit, d);
#endif
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  auto ctx = build_context_on_big_stack();

  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(&argc, &argv)) fatal("failed to build the application: the X11 display could not be opened");
  keybinder_init();

  auto* d = new Desktop();  // lives until the process ends
  d->ctx = std::move(ctx);
  d->probe = probe_enabled();
  register_all_commands(d->table);
  d->runner = std::make_unique<CommandRunner>(d->table, d->app);
  d->shell.set_exit_handler([d](bool restart) { return on_exit_requested(d->app, restart); });

  g_idle_add(on_loop_ready, d);
  gtk_main();

  std::fflush(nullptr);
  if (d->shell.restart_requested()) {
    if (auto exe = executable_path(); exe.ok()) {
      gchar* child_argv[] = {const_cast<gchar*>(exe->c_str()), nullptr};
      g_spawn_async(nullptr, child_argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, nullptr);
    }
  }
  // Command threads may still wait on the loop; they end with the process.
  std::_Exit(d->shell.exit_code());
}
