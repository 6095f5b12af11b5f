/*
 * Looks for a newer release on a channel, installs it, and clears up after an install that was cut
 * short. A check and an install begin alike: `start` resolves the channel's endpoint, builds an
 * Updater with the parsed key and fetches the manifest. An install goes on to
 * `download_verify_install`, where the order counts: the signature is checked on the very
 * descriptor that is then unpacked, and the installation is touched last. Failures travel back as
 * text in a Result, with the step's prefix added where that step ends.
 */
#include "update/updater.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "config/build_settings.h"
#include "core/atomic_file.h"
#include "core/paths.h"
#include "net/http_get.h"
#include "update/minisign.h"
#include "update/release_manifest.h"
#include "update/scratch_dir.h"
#include "update/semver.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDownloadPrefix = "update-";

// What one call of the facility works with: the endpoint of its channel and the key.
struct Updater {
  // A reference, not a copy, so the caller's UpdaterConfig must outlive this value. Both commands
  // meet that, since their `config` parameter lives until they return.
  const UpdaterConfig& config;
  std::string endpoint;
  MinisignPublicKey key;
};

Result<Updater> build_updater(const UpdaterConfig& config, std::string endpoint) {
  // Tested before the key is parsed or a request is made, so a plain http endpoint ends the call
  // without network traffic.
  if (!is_https_url(endpoint))
    return Err{"Updater misconfigured: the endpoint " + endpoint + " is not an HTTPS URL"};
  auto key = parse_minisign_public_key(config.public_key);
  if (!key.ok()) return Err{"Updater build failed: " + key.error()};
  return Updater{config, std::move(endpoint), key.take()};
}

// An empty optional is a success that means nothing to offer. Err is kept for a failed fetch, a
// manifest that does not parse or a failed selection.
Result<std::optional<AvailableUpdate>> check(const Updater& u) {
  HttpGetOptions get{u.config.ca_file, u.config.manifest_timeout, u.config.max_manifest_bytes};
  auto body = http_get_text(u.endpoint, get);
  if (!body.ok()) return Err{"Update check failed: " + body.error()};
  auto manifest = parse_release_manifest(body.value());
  if (!manifest.ok()) return Err{"Update check failed: " + manifest.error()};
  auto update = select_update(manifest.take(), package_version());
  if (!update.ok()) return Err{"Update check failed: " + update.error()};
  return update.take();
}

// Start of an update call shared by both commands: the channel's updater and its check.
Result<std::pair<Updater, std::optional<AvailableUpdate>>> start(const UpdaterConfig& config,
                                                                   std::string_view channel) {
  // Errors pass through as they are, so an install whose check fails reports "Update check failed:
  // …" without the install prefix.
  auto endpoint = TRY(endpoint_for_channel(config, channel));
  auto updater = TRY(build_updater(config, std::move(endpoint)));
  auto update = TRY(check(updater));
  return std::pair{std::move(updater), std::move(update)};
}

Result<Installation> download_verify_install(const Updater& u, const AvailableUpdate& update) {
  // Both arms need one type, so a configured target is wrapped in a Result. Without one,
  // running_installation decides and may fail.
  auto target = TRY(u.config.target ? Result<Installation>(*u.config.target) : running_installation());
  // Tested ahead of the download, so a user without write access learns it before a whole package
  // is fetched.
  if (::access(target.prefix.c_str(), W_OK) != 0)
    return Err{"the installation folder " + target.prefix.string() + " is not writable (" + std::strerror(errno) +
               "); install the new version as its owner"};
  // Parsed before the download too: a malformed signature could not verify the package anyway.
  auto signature = TRY(parse_minisign_signature(update.package.signature));
  auto cache = TRY(app_cache_dir());
  TRY(ensure_dir(cache));
  (void)remove_stale_scratch_dirs(cache, kDownloadPrefix);  // downloads of killed installs
  auto dir = TRY(ScratchDir::make(cache, kDownloadPrefix));
  fs::path file = dir.path() / "package.tar.gz";
  // The download is verified and unpacked through this one descriptor; its name goes as
  // soon as it is written, so nothing opened or put there later is what gets installed.
  Fd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!fd.valid()) return Err{"could not save the download: " + std::string(std::strerror(errno))};
  auto got = http_download(update.package.url, fd.get(),
                           HttpGetOptions{u.config.ca_file, u.config.download_timeout, u.config.max_package_bytes});
  // errno is saved at once because the unlink below may overwrite it. Judging the result waits
  // until the name is gone, and a download error is reported ahead of a sync error.
  int sync_error = ::fsync(fd.get()) == 0 ? 0 : errno;
  ::unlink(file.c_str());
  if (!got.ok()) return Err{got.error()};
  if (sync_error) return Err{"could not save the download: " + std::string(std::strerror(sync_error))};
  // Must stay before install_package: an error returns here, with the installation still
  // untouched.
  TRY(verify_minisign_file(fd.get(), signature, u.key));
  // The name is already unlinked, so a file the hook puts at this path does not reach the install,
  // which reads the descriptor.
  if (u.config.after_verify) u.config.after_verify(file);
  TRY(install_package(target, fd.get(), update.version));
  return target;
}

}  // namespace

UpdaterConfig build_updater_config() {
  UpdaterConfig c;
  c.stable_endpoint = std::string(kUpdaterEndpoint);
  c.beta_endpoint = std::string(kUpdaterBetaEndpoint);
  c.public_key = std::string(kUpdaterPublicKey);
  return c;
}

OJson to_json(const UpdateCheckResult& r) {
  // An absent value becomes an explicit null, so the key is present either way.
  auto opt = [](const std::optional<std::string>& v) { return v ? OJson(*v) : OJson(nullptr); };
  OJson j = OJson::object();
  j["available"] = r.available;
  j["currentVersion"] = r.current_version;
  j["version"] = opt(r.version);
  j["notes"] = opt(r.notes);
  j["date"] = opt(r.date);
  j["channel"] = r.channel;
  return j;
}

bool is_beta_channel(std::string_view channel) {
  if (channel.size() != 4) return false;
  // Setting bit 0x20 lower-cases an ASCII letter: 'B' is 0x42 and becomes 0x62, 'b'. Only the two
  // cases of a letter map onto it, so no other byte passes.
  for (std::size_t i = 0; i < 4; ++i)
    if ((channel[i] | 0x20) != "beta"[i]) return false;
  return true;
}

Result<std::string> endpoint_for_channel(const UpdaterConfig& config, std::string_view channel) {
  // A name that is not beta, even a misspelt one, falls back to the stable endpoint.
  const std::string& url = is_beta_channel(channel) ? config.beta_endpoint : config.stable_endpoint;
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
  if (!parsed) return Err_("Invalid updater endpoint: out of memory");
  // With flags 0 libcurl does not guess a missing scheme, so a bare "host/path" is an error here.
  CURLUcode rc = curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0);
  if (rc != CURLUE_OK) return Err{"Invalid updater endpoint: " + std::string(curl_url_strerror(rc))};
  char* text = nullptr;
  if (curl_url_get(parsed.get(), CURLUPART_URL, &text, 0) != CURLUE_OK)
    return Err_("Invalid updater endpoint: the URL could not be read back");
  // libcurl allocated `text`, so it is copied before curl_free releases it.
  std::string out(text);
  curl_free(text);
  return out;
}

Result<UpdateCheckResult> check_for_updates(const UpdaterConfig& config, std::optional<std::string> channel) {
  UpdateCheckResult r;
  // Reported as the caller wrote it: "BETA" stays "BETA" although it selects the beta endpoint.
  r.channel = channel.value_or("stable");
  r.current_version = package_version().to_string();
  auto [updater, update] = TRY(start(config, r.channel));
  // The version, notes and date stay empty here, which to_json writes as null.
  if (!update) return r;
  r.available = true;
  r.version = update->version.to_string();
  r.notes = update->notes;
  if (update->pub_date) r.date = format_release_date(*update->pub_date);
  return r;
}

Status finish_interrupted_updates() {
  std::string errors;
  // Collects failures instead of returning at the first, so the second step runs even when the
  // first fails. Two failures read "first; second".
  auto note = [&errors](const Status& st) {
    if (!st.ok()) errors += (errors.empty() ? "" : "; ") + st.error();
  };
  // A failed lookup is passed over without a note: with no installation found there is nothing to
  // recover.
  if (auto target = running_installation(); target.ok()) note(recover_installation(*target));
  if (auto cache = app_cache_dir(); cache.ok()) note(remove_stale_scratch_dirs(*cache, kDownloadPrefix));
  if (!errors.empty()) return Err{"An interrupted update could not be cleaned up: " + errors};
  return {};
}

Result<Installation> install_update(const UpdaterConfig& config, std::optional<std::string> channel) {
  auto [updater, update] = TRY(start(config, channel.value_or("stable")));
  if (!update) return Err_("No update available.");
  auto done = download_verify_install(updater, *update);
  if (!done.ok()) return Err{"Update install failed: " + done.error()};
  return done.take();
}

}  // namespace tavrin
