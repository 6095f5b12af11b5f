#include "gates/own_data.h"

#include <fnmatch.h>

#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "core/identity.h"
#include "core/paths.h"
#include "core/text.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
bool is_path_char(char c) { return is_name_char(c) || c == '.' || c == '-' || c == '+' || c == '~'; }

// `text` with every `$NAME` and `${NAME}` replaced by `value`.
std::string replace_variable(std::string text, std::string_view name, const std::string& value) {
  if (value.empty()) return text;
  text = replace_all(std::move(text), "${" + std::string(name) + "}", value);
  std::string plain = "$" + std::string(name);
  std::string out;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find(plain, from)) != std::string::npos; from = at + plain.size()) {
    std::size_t after = at + plain.size();
    out.append(text, from, at - from);
    out += after < text.size() && is_name_char(text[after]) ? plain : value;
  }
  out.append(text, from);
  return out;
}

// The word as the shell may expand it: a tilde at its start or after "=" or ":", HOME and
// XDG_DATA_HOME. Quoted forms count as well (the check errs on the side of review).
std::string expanded(const std::string& word, const SafetyContext& ctx) {
  std::string t = word;
  if (!ctx.home.empty()) {
    std::string out;
    for (std::size_t k = 0; k < t.size(); ++k) {
      bool starts = k == 0 || t[k - 1] == '=' || t[k - 1] == ':';
      if (t[k] == '~' && starts && (k + 1 == t.size() || t[k + 1] == '/'))
        out += ctx.home;
      else
        out += t[k];
    }
    t = std::move(out);
  }
  t = replace_variable(std::move(t), "HOME", ctx.home);
  return replace_variable(std::move(t), "XDG_DATA_HOME", ctx.data_home);
}

bool contains_folder(std::string_view text, std::string_view folder) {
  for (std::size_t at = text.find(folder); at != std::string_view::npos; at = text.find(folder, at + 1)) {
    std::size_t after = at + folder.size();
    if (after == text.size() || !is_path_char(text[after])) return true;
  }
  return false;
}

std::vector<std::string_view> components(std::string_view p) {
  std::vector<std::string_view> out;
  while (!p.empty()) {
    std::size_t slash = p.find('/');
    std::string_view c = p.substr(0, slash);
    if (!c.empty() && c != ".") out.push_back(c);
    if (slash == std::string_view::npos) break;
    p.remove_prefix(slash + 1);
  }
  return out;
}

// A glob whose leading components match the folder's, so it names the folder or a file in it.
bool glob_reaches(std::string_view pattern, std::string_view folder) {
  if (!pattern.starts_with('/')) return false;
  auto pat = components(pattern);
  auto dir = components(folder);
  if (pat.size() < dir.size()) return false;
  for (std::size_t k = 0; k < dir.size(); ++k) {
    std::string p(pat[k]);
    // Runs of stars match alike; a component longer than any file name is not matched
    // here (it could backtrack for long) and counts as reaching the folder.
    while (p.find("**") != std::string::npos) p = replace_all(std::move(p), "**", "*");
    if (p.size() > 255) continue;
    if (fnmatch(p.c_str(), std::string(dir[k]).c_str(), 0) != 0) return false;
  }
  return true;
}

}  // namespace

SafetyContext system_safety_context() {
  SafetyContext ctx;
  if (auto home = home_dir(); home.ok()) ctx.home = home->string();
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && xdg[0] == '/')
    ctx.data_home = xdg;
  else if (!ctx.home.empty())
    ctx.data_home = ctx.home + "/.local/share";
  auto add = [&](fs::path p) {
    std::string s = p.lexically_normal().string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    if (components(s).size() < 2) return;  // never the whole file system or one top folder
    for (const auto& have : ctx.own_folders)
      if (have == s) return;
    ctx.own_folders.push_back(std::move(s));
  };
  if (auto root = app_data_root(); root.ok()) {
    add(*root);
    std::error_code ec;
    fs::path resolved = fs::weakly_canonical(*root, ec);
    if (!ec) add(resolved);
  }
  return ctx;
}

bool names_own_data(const ShellWord& word, const SafetyContext& ctx) {
  // The identifier is ASCII, and no other letter lower-cases to one of its letters alone.
  static const std::string identifier = ascii_lower(kAppIdentifier);
  if (word.text.size() >= identifier.size() && ascii_lower(word.text).find(identifier) != std::string::npos)
    return true;
  if (word.text.find_first_of("~$/") == std::string::npos) return false;
  std::string text = expanded(word.text, ctx);
  // A path longer than PATH_MAX opens nothing, so only shorter ones are normalised.
  bool dotted = text.size() <= 4096 && (text.find("/.") != std::string::npos || text.find("//") != std::string::npos);
  std::string normal = dotted && text.starts_with('/') ? fs::path(text).lexically_normal().string() : text;
  for (const auto& folder : ctx.own_folders) {
    if (contains_folder(text, folder) || contains_folder(normal, folder)) return true;
    if (word.pattern && glob_reaches(text, folder)) return true;
  }
  return false;
}

}  // namespace tavrin
