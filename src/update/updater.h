// The updater: what the update commands use to look for a newer release on a channel and
// to install it. Every call starts from an UpdaterConfig value (the build's settings in
// the app; a loopback channel, a test authority and a scratch installation in tests),
// replaces the endpoint list with the channel's one manifest URL, checks, and for an
// install downloads the package (streamed to a file in the cache folder, bounded),
// verifies its minisign signature against the configured key before anything touches the
// installation, and installs it (installer.h), verifying and unpacking through the one
// descriptor the download was written to (its name is removed once it is written). Nothing is kept between calls. Failures are
// the plain message texts the page shows, each behind its step's prefix ("Update check
// failed: …", "Update install failed: …"). Blocking; calls may overlap and share nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"
#include "update/installer.h"

namespace tavrin {

struct UpdaterConfig {
  std::string stable_endpoint;  // manifest URL of the channel "stable"
  std::string beta_endpoint;    // manifest URL of the channel "beta"
  std::string public_key;       // base64 of the minisign public-key file
  std::string ca_file;          // extra certificate authority (tests); empty: the system's
  std::optional<Installation> target;  // none: the running installation
  std::chrono::milliseconds manifest_timeout{30'000};
  std::chrono::milliseconds download_timeout{15 * 60'000};
  std::uint64_t max_manifest_bytes = std::uint64_t{1} << 20;      // 1 MiB
  std::uint64_t max_package_bytes = std::uint64_t{256} << 20;     // 256 MiB
  // Test seam: called with the downloaded package's path once its signature is verified,
  // before it is unpacked.
  std::function<void(const std::filesystem::path&)> after_verify;
};

// The settings compiled into this build (its manifest URLs and public key).
UpdaterConfig build_updater_config();

struct UpdateCheckResult {
  bool available = false;
  std::string current_version;
  std::optional<std::string> version;
  std::optional<std::string> notes;
  std::optional<std::string> date;
  std::string channel;
};

// The six members in their order; the optional ones written as null when empty.
OJson to_json(const UpdateCheckResult& r);

// True when `channel` is "beta" in any ASCII case (exactly four bytes).
bool is_beta_channel(std::string_view channel);
// The channel's manifest URL, parsed; "Invalid updater endpoint: {}" when it does not parse.
Result<std::string> endpoint_for_channel(const UpdaterConfig& config, std::string_view channel);

Result<UpdateCheckResult> check_for_updates(const UpdaterConfig& config, std::optional<std::string> channel);
// Checks again, then downloads, verifies and installs the offered release; the
// installation that now holds it (the caller restarts into its executable).
// "No update available." when the channel offers nothing newer.
Result<Installation> install_update(const UpdaterConfig& config, std::optional<std::string> channel);

// Run once as the app starts: completes or undoes an install of the running installation
// that ended during its swap (when this is an installed copy; nothing otherwise) and
// removes the downloads and staging folders that earlier installs left. Errors: what
// could not be put back or removed, one text.
Status finish_interrupted_updates();

}  // namespace tavrin
