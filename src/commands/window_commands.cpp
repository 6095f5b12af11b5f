/*
 * Registers the platform query and the commands that switch, report and fit the main window.
 * Handlers pass the app shell and the shared window state to the window manager, which does the
 * work; a resize by the user is recorded in that same state.
 */
#include "app_shell/platform.h"
#include "app_shell/window_manager.h"
#include "commands/command_table.h"
#include "commands/registrations.h"

namespace tavrin {

void register_window_commands(CommandTable& t) {
  t.add("get_platform_info", Lane::Serial, [](App& app, const Args&) -> CommandOutcome {
    PlatformInfo info = get_platform_info();
    // Whether a tray host is missing is kept in the tray state, so it is filled in over the
    // general platform information before conversion.
    info.tray_host_missing = app.state.tray.host_missing.load();
    return to_json(info);
  });
  t.add("set_window_mode", Lane::Serial, [](App& app, const Args& args) -> CommandOutcome {
    auto mode = TRY(args.text("mode"));
    auto anchor_tray = TRY(args.opt_bool("anchorTray"));
    std::optional<TrayAnchor> anchor;
    if (anchor_tray.value_or(false)) anchor = TrayAnchor{0, 0, 22, 22};  // never usable
    auto applied = apply_window_mode(app.app_shell, app.state.window, window_mode_from_text(mode), anchor);
    // Only the error is passed on; on success the reply echoes the mode text exactly as the page
    // sent it.
    if (!applied.ok()) return Err{std::move(applied).error()};
    return OJson(mode);
  });
  t.add("get_window_mode", Lane::Serial, [](App& app, const Args&) -> CommandOutcome {
    return OJson(get_window_mode(app.state.window));
  });
  t.add("mark_window_user_resized", Lane::Serial, [](App& app, const Args&) -> CommandOutcome {
    mark_window_user_resized(app.state.window);
    return json_null();
  });
  t.add("fit_window_to_content", Lane::Serial, [](App& app, const Args& args) -> CommandOutcome {
    auto width = TRY(args.u32("contentWidth"));
    auto height = TRY(args.u32("contentHeight"));
    auto force = TRY(args.opt_bool("force"));
    // A missing force argument counts as false.
    return with_text(fit_window_to_content(app.app_shell, app.state.window, width, height, force.value_or(false)));
  });
}

}  // namespace tavrin
