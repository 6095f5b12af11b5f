// Semantic versions (semver 2.0.0): parsing and precedence. Build metadata is kept but
// takes no part in precedence. Pure values; thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace tavrin {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;  // dot-separated pre-release identifiers
  std::vector<std::string> build;
  std::string to_string() const;
};

// Accepts exactly MAJOR.MINOR.PATCH[-PRE][+BUILD]; a leading "v" is refused.
Result<SemVer> parse_semver(std::string_view text);
// <0, 0, >0 by semver precedence.
int compare_semver(const SemVer& a, const SemVer& b);
inline bool operator<(const SemVer& a, const SemVer& b) { return compare_semver(a, b) < 0; }
inline bool operator==(const SemVer& a, const SemVer& b) { return compare_semver(a, b) == 0; }

// The package version, parsed (it always parses).
const SemVer& package_version();

}  // namespace tavrin
