/*
 * Turns monitor sizes, window sizes and the tray anchor into positions and sizes, without touching
 * a window. Positions are worked out in doubles and pass through round_to_i32 last; sizes stay
 * unsigned and are clamped to the window limits.
 */
#include "app_shell/placement.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tavrin {

std::int32_t round_to_i32(double v) {
  // NaN fails both range checks below and would reach the cast.
  if (std::isnan(v)) return 0;
  double r = std::round(v);  // half away from zero
  // Limits are checked before the cast, because casting an out-of-range double is undefined.
  if (r <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
  if (r >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(r);
}

std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b) {
  std::uint32_t sum = a + b;
  // A wrapped unsigned sum is smaller than either operand.
  return sum < a ? std::numeric_limits<std::uint32_t>::max() : sum;
}

double menu_bar_inset_for(std::optional<double> scale_factor) {
  if (!scale_factor) return kMenuBarInsetBase;
  return std::round(kMenuBarInsetBase * *scale_factor);
}

PhysicalPosition default_panel_position(PhysicalSize monitor, PhysicalSize outer, double inset) {
  double x = (static_cast<double>(monitor.width) - static_cast<double>(outer.width)) * 0.5;
  return {round_to_i32(x), round_to_i32(inset)};
}

PhysicalPosition near_tray_position(const TrayAnchor& anchor, PhysicalSize monitor, PhysicalSize outer,
                                    double inset) {
  double w = static_cast<double>(outer.width);
  double x = anchor.x + anchor.width * 0.5 - w * 0.5;
  x = std::max(x, kEdgeMargin);
  // On a 1920 px monitor a 600 px window under a 24 px icon at x = 1800 would start at 1512; this
  // bound moves it to 1312.
  x = std::min(x, static_cast<double>(monitor.width) - w - kEdgeMargin);
  double y = std::max(anchor.y + anchor.height + kAnchorGap, inset);
  return {round_to_i32(x), round_to_i32(y)};
}

PhysicalSize fitted_size(std::uint32_t content_width, std::uint32_t content_height, bool force,
                         std::optional<PhysicalSize> outer) {
  std::uint32_t w = std::clamp(saturating_add(content_width, kFitWidthAllowance), kMinWindowSize.width,
                               kMaxWindowSize.width);
  std::uint32_t h = std::clamp(saturating_add(content_height, kFitHeightAllowance), kMinWindowSize.height,
                               kMaxWindowSize.height);
  // Applied after the clamp, so a window already larger than the maximum is not shrunk by an
  // unforced fit.
  if (!force && outer) {
    w = std::max(w, outer->width);
    h = std::max(h, outer->height);
  }
  return {w, h};
}

}  // namespace tavrin
