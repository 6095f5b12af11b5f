// The main window's display modes, its placement and the tray anchor. apply_window_mode
// records the mode, then gives the window the mode's title bar, flags, size limits, size
// and place; show/toggle/hide are what the tray, the shortcut and the menus call and they
// never fail. Placement reads monitors and the outer size through the AppShell seam and
// leaves the arithmetic to placement.h. Every function may run on any thread: the seam's
// window operations hop to the main thread themselves, and apply/show/toggle make their
// whole run one hop (AppShell::run_on_main). The locks of WindowRuntimeState
// and AppTrayState are each held for one copy, never across a window operation or an
// event. Errors are the seam's window error texts.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app_shell/app_shell.h"
#include "app_shell/placement.h"
#include "core/result.h"

namespace tavrin {

enum class WindowDisplayMode { Panel, Floating, Windowed, Fullscreen };

// The main window's mode and whether the user resized it; one of the managed states.
struct WindowRuntimeState {
  std::mutex user_resized_mu;
  bool user_resized = false;
  std::mutex mode_mu;
  WindowDisplayMode mode = WindowDisplayMode::Panel;
};

// Where the tray icon was last clicked, and whether the desktop had no tray host to show
// it at start (written once by the setup sequence); one of the managed states.
struct AppTrayState {
  std::mutex mu;
  std::optional<TrayAnchor> anchor;
  std::atomic<bool> host_missing{false};
};

std::string_view window_mode_text(WindowDisplayMode mode);
// "fullscreen", "floating" and "windowed" (exact) name their modes; any other text is panel.
WindowDisplayMode window_mode_from_text(std::string_view text);

// The panel's and the windows' target sizes; none for fullscreen.
std::optional<PhysicalSize> window_mode_target_size(WindowDisplayMode mode);

void store_tray_anchor(AppTrayState& tray, std::optional<TrayAnchor> anchor);
std::optional<TrayAnchor> last_anchor(AppTrayState& tray);

WindowDisplayMode current_window_mode(WindowRuntimeState& window);
void set_current_window_mode(WindowRuntimeState& window, WindowDisplayMode mode);

Result<WindowDisplayMode> apply_window_mode(AppShell& app_shell, WindowRuntimeState& window, WindowDisplayMode mode,
                                            std::optional<TrayAnchor> anchor);
void show_tavrin(AppShell& app_shell, WindowRuntimeState& window, WindowDisplayMode mode,
                 std::optional<TrayAnchor> anchor);
void toggle_tavrin(AppShell& app_shell, WindowRuntimeState& window, std::optional<TrayAnchor> anchor);
void hide_main_window(AppShell& app_shell);
Status apply_min_max_size(AppShell& app_shell);
void sync_platform_shell(AppShell& app_shell, WindowDisplayMode mode);

// Placement of the main window.
double menu_bar_inset(AppShell& app_shell);
Status position_panel(AppShell& app_shell, std::optional<TrayAnchor> anchor);
Status position_panel_default(AppShell& app_shell);
Status position_panel_near_tray(AppShell& app_shell, const TrayAnchor& anchor);

// Command bodies.
std::string get_window_mode(WindowRuntimeState& window);
void mark_window_user_resized(WindowRuntimeState& window);
Status fit_window_to_content(AppShell& app_shell, WindowRuntimeState& window, std::uint32_t content_width,
                             std::uint32_t content_height, bool force);

}  // namespace tavrin
