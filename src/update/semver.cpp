/*
 * Parses, prints and orders semantic versions. parse_semver() cuts the text from the right, first
 * the build metadata and then the pre-release, and what is left must be three plain numbers.
 * compare_semver() depends on the parser having refused leading zeros, because it compares numeric
 * pre-release identifiers as text.
 */
#include "update/semver.h"

#include "config/build_settings.h"
#include "core/text.h"

namespace tavrin {
namespace {

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

bool ident_chars(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-')) return false;
  return true;
}

Result<std::uint64_t> numeric(std::string_view s, std::string_view what) {
  if (!all_digits(s)) return Err{"invalid " + std::string(what) + " version number"};
  if (s.size() > 1 && s[0] == '0') return Err{"leading zero in " + std::string(what) + " version number"};
  // The largest 19-digit number, 9999999999999999999, still fits in 64 unsigned bits, so
  // std::stoull cannot go out of range.
  if (s.size() > 19) return Err{std::string(what) + " version number is too large"};
  return std::stoull(std::string(s));
}

}  // namespace

std::string SemVer::to_string() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  // The first identifier follows "-" and later ones follow ".", so {"rc", "1"} prints as "-rc.1".
  for (std::size_t i = 0; i < pre.size(); ++i) out += (i ? "." : "-") + pre[i];
  for (std::size_t i = 0; i < build.size(); ++i) out += (i ? "." : "+") + build[i];
  return out;
}

Result<SemVer> parse_semver(std::string_view text) {
  SemVer v;
  std::string_view core = text;
  std::string_view pre, build;
  // The plus is looked for first because build metadata may hold hyphens: "1.0.0+a-b" has no
  // pre-release.
  if (auto plus = core.find('+'); plus != std::string_view::npos) {
    build = core.substr(plus + 1);
    core = core.substr(0, plus);
    if (build.empty()) return Err_("empty build metadata");
  }
  // Only the first hyphen splits, so "1.0.0-x-y" has the single pre-release identifier "x-y".
  if (auto dash = core.find('-'); dash != std::string_view::npos) {
    pre = core.substr(dash + 1);
    core = core.substr(0, dash);
    if (pre.empty()) return Err_("empty pre-release identifier");
  }
  auto parts = split_dots(core);
  if (parts.size() != 3) return Err_("a version needs major.minor.patch");
  v.major = TRY(numeric(parts[0], "major"));
  v.minor = TRY(numeric(parts[1], "minor"));
  v.patch = TRY(numeric(parts[2], "patch"));
  if (!pre.empty()) {
    for (std::string_view id : split_dots(pre)) {
      if (!ident_chars(id)) return Err_("invalid pre-release identifier");
      if (all_digits(id) && id.size() > 1 && id[0] == '0') return Err_("leading zero in pre-release identifier");
      v.pre.emplace_back(id);
    }
  }
  if (!build.empty()) {
    for (std::string_view id : split_dots(build)) {
      // Leading zeros are allowed here, unlike in a pre-release: "+001" is kept as written.
      if (!ident_chars(id)) return Err_("invalid build metadata");
      v.build.emplace_back(id);
    }
  }
  return v;
}

int compare_semver(const SemVer& a, const SemVer& b) {
  auto cmp = [](std::uint64_t x, std::uint64_t y) { return x < y ? -1 : x > y ? 1 : 0; };
  if (int c = cmp(a.major, b.major)) return c;
  if (int c = cmp(a.minor, b.minor)) return c;
  if (int c = cmp(a.patch, b.patch)) return c;
  // A version with a pre-release ranks below the same version without one.
  if (a.pre.empty() || b.pre.empty()) return a.pre.empty() == b.pre.empty() ? 0 : a.pre.empty() ? 1 : -1;
  for (std::size_t i = 0; i < a.pre.size() && i < b.pre.size(); ++i) {
    const auto& x = a.pre[i];
    const auto& y = b.pre[i];
    bool xn = all_digits(x), yn = all_digits(y);
    if (xn && yn) {
      // Without leading zeros the longer number is the greater one, so "9" ranks below "10" and
      // numbers of any length compare without conversion or overflow.
      if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
      if (x != y) return x < y ? -1 : 1;
    } else if (xn != yn) {
      return xn ? -1 : 1;  // numeric identifiers rank lower
    } else if (x != y) {
      return x < y ? -1 : 1;
    }
  }
  // When all shared identifiers are equal, the longer list ranks higher: 1.0.0-alpha is below
  // 1.0.0-alpha.1.
  return cmp(a.pre.size(), b.pre.size());
}

const SemVer& package_version() {
  // Parsed once, on the first call; other threads calling at that moment wait for it.
  static const SemVer v = parse_semver(kPackageVersion).value();
  return v;
}

}  // namespace tavrin
