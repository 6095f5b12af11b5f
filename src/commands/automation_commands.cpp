// Desktop context: screenshot, synthetic click and typing, the active window, the
// clipboard, and the accessibility permission. Errors are plain message texts.
#include "automation/automation.h"
#include "automation/desktop_context.h"
#include "commands/command_table.h"
#include "commands/registrations.h"

namespace tavrin {
namespace {

OJson as_ojson(const Json& sorted) { return OJson::parse(dump_compact(sorted)); }

}  // namespace

void register_automation_commands(CommandTable& table) {
  table.add("capture_screen", Lane::Serial, [](App&, const Args&) -> CommandOutcome {
    return with_text(capture_screen(), [](const std::string& path) { return OJson(path); });
  });
  table.add("simulate_click", Lane::Serial, [](App&, const Args& args) -> CommandOutcome {
    auto x = TRY(args.i32("x"));
    auto y = TRY(args.i32("y"));
    return with_text(simulate_click(x, y));
  });
  table.add("simulate_typing", Lane::Serial, [](App&, const Args& args) -> CommandOutcome {
    auto text = TRY(args.text("text"));
    return with_text(simulate_typing(text));
  });
  table.add("get_active_window", Lane::Serial, [](App&, const Args&) -> CommandOutcome {
    return as_ojson(to_json(get_active_window()));
  });
  table.add("get_clipboard_text", Lane::Serial, [](App&, const Args&) -> CommandOutcome {
    return with_text(get_clipboard_text(), [](const std::string& text) { return OJson(text); });
  });
  // X11 has no accessibility grant: any client of the display may send input, so the
  // answer is whether that input can reach a display at all.
  table.add("check_accessibility_permissions", Lane::Serial, [](App&, const Args&) -> CommandOutcome {
    return OJson(input_permission_granted());
  });
  // Nothing to grant and no settings page to open on X11; the answer is null at once.
  table.add("request_accessibility_permissions", Lane::Serial,
            [](App&, const Args&) -> CommandOutcome { return json_null(); });
}

}  // namespace tavrin
