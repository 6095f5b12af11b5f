// The desktop application's entry: first puts the API keys out of its children's reach
// (env_config.h), makes the installation whole again if an update install ended halfway
// (updater.h), then builds the application context on a thread of its own
// (8 MiB stack), starts GTK on X11, creates the managed state, the command runner and the
// hidden main window, runs the setup sequence when the loop is ready, and gives the main
// thread to the GTK loop. Start-up failures end the process with status 101. After an
// installed update the loop ends with a restart, and the process replaces itself with the
// new executable, started with the same arguments. `--version` prints the product name
// and version and exits (the updater starts a freshly unpacked executable that way).
// Only one instance runs per user (single_instance.h): a later start shows the running
// one's window and exits with 0.
#include <gtk/gtk.h>
#include <keybinder.h>
#include <malloc.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include <unistd.h>

// TAVRIN_TEST_PROBE (0 or 1) comes from the build: on in the test preset only.
#if TAVRIN_TEST_PROBE
#include <glib-unix.h>
#include <csignal>
#endif

#include "app_shell/lifecycle.h"
#include "app_shell/menu_actions.h"
#include "app_shell/setup.h"
#include "commands/command_runner.h"
#include "config/app_context.h"
#include "config/build_settings.h"
#include "core/fd.h"
#include "core/identity.h"
#include "core/paths.h"
#include "desktop/gtk_app_shell.h"
#include "desktop/menus.h"
#include "desktop/single_instance.h"
#include "desktop/tray.h"
#include "desktop/web_view.h"
#include "settings/env_config.h"
#include "update/restart.h"
#include "update/updater.h"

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
    job->context = std::make_unique<AppContext>(build_app_context(job->assets, default_window_icon()));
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
  if (rc != 0) fatal("unable to create thread with 8MiB stack: " + errno_message(rc));
  pthread_setname_np(thread, "app-context");
  pthread_join(thread, nullptr);
  if (job.failed || !job.context) {
    std::fprintf(stderr, "tavrin: the generated application context failed during its creation\n");
    std::_Exit(101);
  }
  return std::move(job.context);
}

bool probe_enabled() {
#if TAVRIN_TEST_PROBE
  const char* v = std::getenv("TAVRIN_TEST_PROBE");
  return v && std::strcmp(v, "1") == 0;
#else
  return false;
#endif
}

struct Desktop {
  std::unique_ptr<AppContext> ctx;
  GtkAppShell app_shell;
  ManagedState state;
  App app{app_shell, state};
  CommandTable table;
  std::unique_ptr<CommandRunner> runner;
  MainWindow main;
  GtkWidget* tray_menu = nullptr;
  bool probe = false;
  std::optional<InstanceClaim> instance;  // heard once the window exists
};

void on_shortcut(const char*, void* data) { handle_global_shortcut(window_doors(static_cast<Desktop*>(data)->app), true); }

SetupSurfaces desktop_surfaces(Desktop& d) {
  SetupSurfaces s;
  s.register_shortcut = [&d](const std::string& accel) -> Status {
    if (!keybinder_bind(gtk_accelerator(accel).c_str(), on_shortcut, &d)) return Err_("the shortcut is taken");
    return {};
  };
  s.install_menu_bar = [&d](const std::vector<Submenu>& bar, const AboutMetadata& about) -> Status {
    MenuBarContext mc{d.main.window, d.main.view,
                      [&d](const std::string& id) { handle_menu_action(window_doors(d.app), id); }, about};
    GtkWidget* menubar = build_menu_bar(bar, mc);
    gtk_box_pack_start(d.main.box, menubar, FALSE, FALSE, 0);
    d.app_shell.attach_menu_bar(menubar);
    return {};
  };
  s.create_tray_icon = [&d](const TrayIconSpec& spec) -> Result<bool> {
    TrayHandlers h{[&d](const std::string& id) { handle_menu_action(window_doors(d.app), id); },
                   [&d](const TrayIconEvent& e) { handle_tray_icon_event(window_doors(d.app), e); }};
    auto dir = app_cache_dir();
    if (!dir.ok()) return Err{"tray picture folder: " + dir.error()};
    TrayIcon icon = TRY(create_tray_icon(spec, std::move(h), dir.value()));
    d.tray_menu = icon.menu;
    return icon.shown;
  };
  return s;
}

#if TAVRIN_TEST_PROBE
// SIGINT activates the tray menu's Quit item, as a click in a tray host would. (SIGUSR1 is
// the JavaScript engine's: its collector suspends the main thread with it, and a handler
// of ours in its place would leave the collector waiting and the window unanswering.)
gboolean probe_activate_quit(gpointer data) {
  auto* d = static_cast<Desktop*>(data);
  if (!d->tray_menu) return G_SOURCE_CONTINUE;
  GList* items = gtk_container_get_children(GTK_CONTAINER(d->tray_menu));
  for (GList* it = items; it; it = it->next)
    if (g_strcmp0(gtk_widget_get_name(GTK_WIDGET(it->data)), "quit") == 0) gtk_menu_item_activate(GTK_MENU_ITEM(it->data));
  g_list_free(items);
  return G_SOURCE_CONTINUE;
}

// SIGHUP prints the page's window chrome as the test sees it: the display mode its mode bar
// shows and where that bar's "Window" chip is, how many window buttons its title bar draws,
// its theme, the tray note, where its theme button is (and its tooltip, which names the
// theme mode), where its settings button and the settings' "About Tavrin" button are,
// whether the About box is open, the focused element, the length of the composer's text,
// the first messages and welcome headings the page put on screen since it loaded, the
// clicks it has taken in, the widest composer, message and command block, its viewport;
// and whether the window's own widgets are drawn dark.
constexpr const char* kChromeQuery = R"JS((() => {
  const centre = (sel, text) => {
    const e = [...document.querySelectorAll(sel)].find((el) => text === undefined || el.textContent.trim() === text);
    if (!e) return null;
    const b = e.getBoundingClientRect();
    return [Math.round(b.x + b.width / 2), Math.round(b.y + b.height / 2)];
  };
  const widest = (sel) => Math.max(0, ...[...document.querySelectorAll(sel)].map((e) => Math.round(e.getBoundingClientRect().width)));
  const note = document.querySelector(".tray-note");
  return JSON.stringify({
    mode: document.querySelector(".window-mode-bar .mode-chip.active")?.getAttribute("aria-label") ?? null,
    windowChip: centre('.window-mode-bar button[aria-label="Window"]'),
    windowButtons: document.querySelectorAll(".titlebar-window-buttons button").length,
    theme: document.documentElement.getAttribute("data-theme"),
    trayNote: note ? note.textContent : null,
    themeButton: centre('[aria-label="Toggle theme"]'),
    themeTitle: document.querySelector('[aria-label="Toggle theme"]')?.title ?? null,
    settingsButton: centre('[aria-label="Settings"]'),
    aboutButton: centre(".settings-section button", "About Tavrin"),
    aboutOpen: document.querySelector(".about-card") !== null,
    focus: document.activeElement ? document.activeElement.id || document.activeElement.tagName : null,
    composerLength: document.getElementById("tavrin-composer-input")?.value.length ?? null,
    shown: (window.__tavrinShown || []).slice(0, 8),
    clicks: window.__tavrinClicks ?? 0,
    widths: { composer: widest(".corvel-composer"), message: widest(".msg"), commandBlock: widest(".shell-command-block") },
    viewport: [window.innerWidth, window.innerHeight],
  });
})())JS";

void print_chrome(GObject* view, GAsyncResult* result, gpointer data) {
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
  gchar* text = value ? jsc_value_to_string(value) : g_strdup("null");
  bool dark = static_cast<Desktop*>(data)->app_shell.dark_widgets();
  std::printf("tavrin-probe: chrome %s gtk-dark %d\n", text, dark ? 1 : 0);
  std::fflush(stdout);
  g_free(text);
  if (value) g_object_unref(value);
}

gboolean probe_print_chrome(gpointer data) {
  auto* d = static_cast<Desktop*>(data);
  webkit_web_view_evaluate_javascript(d->main.view, kChromeQuery, -1, nullptr, nullptr, nullptr, print_chrome, d);
  return G_SOURCE_CONTINUE;
}

// SIGUSR2 asks for the restart that follows an installed update.
gboolean probe_request_restart(gpointer data) {
  static_cast<Desktop*>(data)->app_shell.request_restart();
  return G_SOURCE_CONTINUE;
}
#endif

gboolean on_loop_ready(gpointer data) {
  auto* d = static_cast<Desktop*>(data);
  d->main = create_main_window(*d->ctx, d->app_shell, *d->runner, d->app, d->probe);
  auto setup = run_setup_sequence(d->app_shell, d->state.window, d->state.tray, d->state.agent_settings,
                                  desktop_surfaces(*d), d->ctx->default_icon);
  if (!setup.ok()) fatal("Failed to setup app: " + setup.error());
  if (d->instance)
    serve_show_requests(*d->instance, [d] {
      handle_second_launch(window_doors(d->app));
#if TAVRIN_TEST_PROBE
      // A second launch returns once it has asked; the test waits for the answer, which the
      // X server has carried out when the line is printed.
      if (d->probe) {
        gdk_display_sync(gdk_display_get_default());
        std::printf("tavrin-probe: second launch served\n");
        std::fflush(stdout);
      }
#endif
    });
#if TAVRIN_TEST_PROBE
  if (d->probe) g_unix_signal_add(SIGINT, probe_activate_quit, d);
  if (d->probe) g_unix_signal_add(SIGUSR2, probe_request_restart, d);
  if (d->probe) g_unix_signal_add(SIGHUP, probe_print_chrome, d);
#endif
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("%.*s %.*s\n", int(kProductName.size()), kProductName.data(), int(kPackageVersion.size()),
                kPackageVersion.data());
    return 0;
  }
  // Blocks of 128 KiB and more (a run's output, its result on the way to the page) are
  // mapped for themselves and given back when freed. Left to itself the C library raises
  // that bound after the first such block is freed, and then keeps every later one in its
  // heap: a run with a megabyte of output left the app about 20 MiB bigger for good.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  protect_api_keys();  // before any thread: no child may read a key from us
  auto claim = claim_single_instance();
  if (claim.ok() && !claim.value()) {
    auto asked = ask_running_instance_to_show();
    if (asked.ok()) return 0;
    std::fprintf(stderr, "tavrin: Tavrin is already running but did not answer (%s). End it and start Tavrin again.\n",
                 asked.error().c_str());
    return 1;
  }
  if (!claim.ok()) std::fprintf(stderr, "tavrin: running without the one-instance lock: %s\n", claim.error().c_str());
  // Only the one running instance completes or undoes an update that ended halfway.
  if (auto st = finish_interrupted_updates(); !st.ok()) std::fprintf(stderr, "tavrin: %s\n", st.error().c_str());
  // What a restart starts again: this executable's path (where an update puts the new
  // one) and the arguments as given, before GTK takes its own out of them.
  auto exe = executable_path();
  std::vector<char*> restart_argv(argv, argv + argc);
  restart_argv.push_back(nullptr);

  auto ctx = build_context_on_big_stack();

  // The window's class, which the launcher entry's StartupWMClass names, whatever the
  // executable is called.
  g_set_prgname("tavrin");
  gdk_set_program_class("Tavrin");
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(&argc, &argv)) fatal("failed to build the application: the X11 display could not be opened");
  keybinder_init();

  auto* d = new Desktop();  // lives until the process ends
  d->ctx = std::move(ctx);
  d->probe = probe_enabled();
  register_all_commands(d->table);
  d->runner = std::make_unique<CommandRunner>(d->table, d->app);
  d->app_shell.set_exit_handler(
      [d](bool restart) { return on_exit_requested(d->app_shell, d->state.lifecycle, restart); });

  if (claim.ok()) d->instance = claim.value();
  g_idle_add(on_loop_ready, d);
  gtk_main();

  std::fflush(nullptr);
  if (d->app_shell.restart_requested()) {
    // The new instance gets the keys this one was given; it protects them again at once.
    std::vector<std::string> env = environment_with_kept_keys();
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string error = exe.ok() ? exec_restart(exe.value(), restart_argv.data(), envp.data()) : exe.error();
    std::fprintf(stderr, "tavrin: the restart failed: %s\n", error.c_str());
  }
  // Command threads may still wait on the loop; they end with the process.
  std::_Exit(d->app_shell.exit_code());
}
