/*
 * These functions decide which addresses, scripts, commands and files the embedded page may use.
 * For the policy, inline_script_hashes turns a page's inline scripts into hash sources, one of the
 * two policy builders joins them into a policy, and with_csp_meta writes that policy into the
 * page. The remaining checks stand alone and answer with an Ok or an error text. They share no
 * state, so only the hash, policy, insert sequence has an order.
 */
#include "page/page_security.h"

#include <algorithm>
#include <system_error>

#include "config/embedded_assets.h"
#include "core/crypto.h"
#include "core/encoding.h"
#include "core/paths.h"
#include "core/text.h"

namespace tavrin {
namespace {

// Turns each "%XY" into one byte: "%2F" gives 2 * 16 + 15 = 47, which is "/". A "+" stays a plus.
Result<std::string> percent_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    // The bounds tests make an escape cut short by the end of the text, such as "%4", count as a
    // bad digit instead of reading past it.
    int hi = i + 1 < s.size() ? hex_digit_value(s[i + 1]) : -1;
    int lo = i + 2 < s.size() ? hex_digit_value(s[i + 2]) : -1;
    if (hi < 0 || lo < 0) return Err_("bad escape");
    char c = static_cast<char>(hi * 16 + lo);
    // A NUL would end the path early in system calls that take C strings, so the path checked and
    // the path opened could differ.
    if (c == '\0') return Err_("bad escape");
    out += c;
    i += 2;
  }
  return out;
}

}  // namespace

// The single quotes are part of the policy syntax; without them a browser would not read the text
// as a hash.
std::string csp_hash_source(std::string_view script) { return "'sha256-" + base64_encode(sha256(script)) + "'"; }

std::string app_page_url(std::string_view page) { return std::string(kAppOrigin) + asset_key_for_path(page); }

// "index.html" becomes "/index.html", a path with its slash is unchanged, and an empty path
// becomes "/".
std::string asset_key_for_path(std::string_view path) {
  if (!path.empty() && path.front() == '/') return std::string(path);
  return "/" + std::string(path);
}

bool is_own_origin(std::string_view uri) {
  std::string origin(kAppOrigin);
  if (uri == origin) return true;
  return uri.size() > origin.size() && uri.substr(0, origin.size()) == origin && uri[origin.size()] == '/';
}

std::vector<std::string> inline_script_hashes(std::string_view html) {
  std::vector<std::string> out;
  // Tags are searched in the lowered copy, but the hash is taken from `html`, because a browser
  // hashes the script's exact text. The offsets must therefore mean the same in both.
  std::string low = ascii_lower(html);
  std::size_t pos = 0;
  while ((pos = low.find("<script", pos)) != std::string::npos) {
    std::size_t tag_end = low.find('>', pos);
    if (tag_end == std::string::npos) break;
    std::string_view tag(low.data() + pos, tag_end - pos);
    std::size_t close = low.find("</script", tag_end);
    if (close == std::string::npos) break;
    if (tag.find(" src=") == std::string_view::npos && tag.find(" src ") == std::string_view::npos)
      out.push_back(csp_hash_source(html.substr(tag_end + 1, close - tag_end - 1)));
    // Going on from the closing tag skips the script's body, so a "<script" inside a string there
    // is not taken for a new tag.
    pos = close;
  }
  return out;
}

namespace {

// The policy with `self` standing for the page's own assets and calls, `files` for its
// thumbnails.
std::string policy_for(const std::vector<std::string>& script_hashes, const std::string& self,
                       const std::string& files, const std::string& styles) {
  std::string scripts = "script-src " + self;
  for (const auto& h : script_hashes) scripts += " " + h;
  // default-src 'none' refuses each kind of load not listed after it. base-uri and form-action do
  // not fall back to default-src, so they have to be named.
  return "default-src 'none'; " + scripts + "; style-src " + styles + "; img-src " + self + " " + files +
         " data:; font-src " + self + " data:; connect-src " + self +
         "; frame-src 'none'; child-src 'none'; object-src 'none'; base-uri 'none'; form-action 'none'";
}

}  // namespace

std::string content_security_policy(const std::vector<std::string>& script_hashes) {
  // A source made of a scheme and a colon, here "tavrin:", matches any address of that scheme.
  std::string self = std::string(kAppScheme) + ":";
  return policy_for(script_hashes, self, std::string(kLocalFileScheme) + ":", self);
}

std::string loopback_content_security_policy(const std::vector<std::string>& script_hashes) {
  // The terminal view writes <style> elements of its own, which Chromium holds to the
  // policy: styles may be inline here; scripts stay as strict as in the window.
  return policy_for(script_hashes, "'self'", "'self'", "'self' 'unsafe-inline'");
}

std::string with_csp_meta(std::string_view html, std::string_view policy) {
  // The policy goes into a double-quoted attribute unescaped, so it must hold no double quote. The
  // policies built above quote with single ones.
  std::string meta = "<meta http-equiv=\"Content-Security-Policy\" content=\"" + std::string(policy) + "\" />";
  std::string low = ascii_lower(html);
  std::size_t head = low.find("<head");
  std::size_t at = head == std::string::npos ? std::string::npos : low.find('>', head);
  std::string out(html);
  // Without a head tag the element goes in front of the whole page.
  if (at == std::string::npos) return meta + out;
  out.insert(at + 1, meta);
  return out;
}

Status check_builtin_call(const PermissionSet& set, std::string_view window_label, bool local_page,
                          std::string_view command) {
  bool granted = std::find(set.granted.begin(), set.granted.end(), command) != set.granted.end();
  // The grant, the window's label and the page's locality must all agree. The refusal reads the
  // same whichever one failed.
  if (granted && window_label == set.window && (local_page || !set.local_pages_only)) return {};
  return Err{"Command " + std::string(kBuiltinPrefix) + std::string(command) + " not allowed by ACL"};
}

Status check_opener_url(std::string_view url) {
  std::string low = ascii_lower(url.substr(0, std::min<std::size_t>(url.size(), 8)));
  for (std::string_view prefix : {"mailto:", "tel:", "http://", "https://"}) {
    if (low.rfind(prefix, 0) == 0) return {};
  }
  return Err{"Not allowed to open url " + std::string(url)};
}

Result<std::filesystem::path> resolve_local_file(std::string_view encoded_path, const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  auto decoded = percent_decode(encoded_path);
  if (!decoded.ok()) return Err_("the path is not a valid percent-encoded path");
  fs::path requested(decoded.value());
  if (!requested.is_absolute()) return Err_("the path is not absolute");
  std::error_code ec;
  // Both paths are made canonical before they are compared, so ".." parts and symbolic links are
  // resolved first and cannot make an outside file look as if it lay below the root.
  fs::path real_root = fs::canonical(root, ec);
  if (ec) return Err_("the application data folder does not exist");
  fs::path real = fs::canonical(requested, ec);
  if (ec) return Err_("the file does not exist");
  if (!path_below(real, real_root)) return Err_("the file lies outside the application data folder");
  if (!fs::is_regular_file(real, ec)) return Err_("the path is not a file");
  // The caller gets the canonical path, the one the checks were made on, not the one requested.
  return real;
}

std::string_view local_file_content_type(std::string_view path) {
  std::string low = ascii_lower(path);
  // The size test comes first, since the subtraction would wrap around for a name shorter than the
  // extension.
  auto ends = [&](std::string_view ext) { return low.size() >= ext.size() && low.compare(low.size() - ext.size(), ext.size(), ext) == 0; };
  if (ends(".jpg") || ends(".jpeg")) return "image/jpeg";
  if (ends(".gif")) return "image/gif";
  if (ends(".webp")) return "image/webp";
  if (ends(".bmp")) return "image/bmp";
  return asset_content_type(low);
}

}  // namespace tavrin
