/*
 * Turns the JSON text of a release manifest into a checked ReleaseManifest, then decides whether
 * it offers the running version anything. The text helpers build on one another, from an optional
 * member to a required one to a url and signature pair, and pass along a `where` phrase so that
 * errors name the object they concern. A manifest without a package for this platform still
 * parses; that becomes an error only in select_update(), and only when the version is newer.
 */
#include "update/release_manifest.h"

#include "core/json.h"

namespace tavrin {
namespace {

// A text member that may be absent or null; a value of another type is an error.
Result<std::optional<std::string>> optional_text(const OJson& obj, std::string_view key, std::string_view where) {
  auto it = obj.find(std::string(key));
  if (it == obj.end() || it->is_null()) return std::optional<std::string>{};
  if (!it->is_string())
    return Err{"`" + std::string(key) + "` of " + std::string(where) + " is " + describe_json_value(*it) +
               ", expected a string"};
  return std::optional<std::string>{it->get<std::string>()};
}

Result<std::string> required_text(const OJson& obj, std::string_view key, std::string_view where) {
  auto v = TRY(optional_text(obj, key, where));
  // Absent, null and empty texts all count as missing and give the same error.
  if (!v || v->empty()) return Err{std::string(where) + " has no `" + std::string(key) + "`"};
  return std::move(*v);
}

Result<ReleasePackage> read_package(const OJson& obj, std::string_view where) {
  ReleasePackage p;
  p.url = TRY(required_text(obj, "url", where));
  p.signature = TRY(required_text(obj, "signature", where));
  return p;
}

}  // namespace

Result<ReleaseManifest> parse_release_manifest(std::string_view text) {
  auto parsed = parse_json_strict(text);
  if (!parsed.ok()) return Err{"the release manifest is not valid JSON: " + parsed.error().to_string()};
  const OJson& doc = parsed.value();
  if (!doc.is_object()) return Err{"the release manifest is " + describe_json_value(doc) + ", expected a map"};

  ReleaseManifest m;
  auto version = TRY(required_text(doc, "version", "the release manifest"));
  auto semver = parse_semver(version);
  if (!semver.ok()) return Err{"the release manifest's version \"" + version + "\" is invalid: " + semver.error()};
  m.version = semver.take();
  m.notes = TRY(optional_text(doc, "notes", "the release manifest"));
  // An absent or null date is left out, but an empty string counts as present and fails as a date.
  if (auto date = TRY(optional_text(doc, "pub_date", "the release manifest")))
    m.pub_date = TRY(parse_rfc3339(*date));

  auto platforms = doc.find("platforms");
  // A `platforms` map takes precedence: the top-level url and signature are then ignored, even
  // when the map has no entry for this platform. A null `platforms` counts as absent.
  if (platforms != doc.end() && !platforms->is_null()) {
    if (!platforms->is_object())
      return Err{"`platforms` of the release manifest is " + describe_json_value(*platforms) + ", expected a map"};
    auto entry = platforms->find(std::string(kUpdatePlatformKey));
    if (entry != platforms->end()) {
      std::string where = "the platform entry `" + std::string(kUpdatePlatformKey) + "`";
      if (!entry->is_object()) return Err{where + " is " + describe_json_value(*entry) + ", expected a map"};
      m.package = TRY(read_package(*entry, where));
    }
  } else if (doc.contains("url") || doc.contains("signature")) {
    // One of the two members is enough to get here, so a manifest with a url but no signature
    // fails instead of parsing without a package.
    m.package = TRY(read_package(doc, "the release manifest"));
  }
  return m;
}

Result<std::optional<AvailableUpdate>> select_update(ReleaseManifest manifest, const SemVer& current) {
  // This test comes before the package check, so an equal or older release without a package is no
  // error. Build metadata does not count: 1.2.0+5 is not newer than 1.2.0.
  if (!(current < manifest.version)) return std::optional<AvailableUpdate>{};
  if (!manifest.package)
    return Err{"the release " + manifest.version.to_string() + " has no package for " +
               std::string(kUpdatePlatformKey)};
  return std::optional<AvailableUpdate>{
      AvailableUpdate{std::move(manifest.version), std::move(manifest.notes), manifest.pub_date,
                      std::move(*manifest.package)}};
}

}  // namespace tavrin
