// The release manifest ("latest.json") of an update channel: the offered version, its
// optional notes and publication date, and one package per platform ("platforms", keyed
// "linux-x86_64" here) with its download URL and minisign signature; a manifest that
// names one package only may carry "url" and "signature" at the top level instead.
// select_update() decides what the channel offers a running version: nothing unless the
// manifest's version is newer by semantic-version precedence. Pure; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "update/release_date.h"
#include "update/semver.h"

namespace tavrin {

// The platform entry this build looks up in "platforms".
inline constexpr std::string_view kUpdatePlatformKey = "linux-x86_64";

struct ReleasePackage {
  std::string url;
  std::string signature;  // base64 of the package's .minisig file
};

struct ReleaseManifest {
  SemVer version;
  std::optional<std::string> notes;
  std::optional<OffsetDateTime> pub_date;
  std::optional<ReleasePackage> package;  // none when the manifest has none for this platform
};

struct AvailableUpdate {
  SemVer version;
  std::optional<std::string> notes;
  std::optional<OffsetDateTime> pub_date;
  ReleasePackage package;
};

// Reads the manifest strictly (duplicate keys, wrong types and a bad version or date are
// errors naming the member).
Result<ReleaseManifest> parse_release_manifest(std::string_view text);

// Nothing when `manifest` offers no version newer than `current`; an error when it offers
// one without a package for this platform.
Result<std::optional<AvailableUpdate>> select_update(ReleaseManifest manifest, const SemVer& current);

}  // namespace tavrin
