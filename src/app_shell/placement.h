// Placement and fitting arithmetic of the main window, free of any window: where the
// panel goes at the top of a monitor or under the tray anchor, how tall the menu-bar inset
// is at a scale factor, and what size a fit to the page's content asks for. Everything is
// in physical pixels and 64-bit floats; coordinates are rounded half away from zero and
// saturated into signed 32 bits. Pure functions; thread-safe.
#pragma once

#include <cstdint>
#include <optional>

#include "app_shell/app_shell.h"

namespace tavrin {

// Where the tray icon was last clicked, in physical screen pixels.
struct TrayAnchor {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  // Usable only when x > 1 or y > 1.
  bool usable() const { return x > 1 || y > 1; }
};

inline constexpr double kMenuBarInsetBase = 28;
inline constexpr double kEdgeMargin = 8;
inline constexpr double kAnchorGap = 4;
inline constexpr std::uint32_t kFitWidthAllowance = 16;
inline constexpr std::uint32_t kFitHeightAllowance = 44;
inline constexpr PhysicalSize kMinWindowSize{520, 420};
inline constexpr PhysicalSize kMaxWindowSize{1600, 1200};

// Half away from zero (1139.5 -> 1140, -2.5 -> -3), then clamped to the int32 range; NaN -> 0.
std::int32_t round_to_i32(double v);
// a + b, stopping at the uint32 maximum instead of wrapping.
std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b);

// 28 times the scale factor, rounded; 28 when no monitor is known.
double menu_bar_inset_for(std::optional<double> scale_factor);

// Centred horizontally on the monitor, top at the inset.
PhysicalPosition default_panel_position(PhysicalSize monitor, PhysicalSize outer, double inset);

// Centred under the anchor, kept 8 px from the left edge and then from the right edge
// (the right bound wins when the window is wider than the monitor less 16), and 4 px below
// the anchor but never above the inset.
PhysicalPosition near_tray_position(const TrayAnchor& anchor, PhysicalSize monitor, PhysicalSize outer,
                                    double inset);

// The size a fit asks for: content plus the allowances, clamped to the window limits,
// and (unless forced) never smaller than the current outer size when that is known.
PhysicalSize fitted_size(std::uint32_t content_width, std::uint32_t content_height, bool force,
                         std::optional<PhysicalSize> outer);

}  // namespace tavrin
