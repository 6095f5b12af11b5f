#include "gates/command_safety.h"

#include <algorithm>
#include <vector>

#include "core/text.h"
#include "core/text_case.h"

namespace tavrin {
namespace {

constexpr std::string_view kAdminReason = "Administrative privilege escalation requested.";

}  // namespace

std::vector<std::string_view> split_unicode_words(std::string_view s) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < s.size()) {
    std::string_view rest = trim_start(s.substr(i));
    if (rest.empty()) break;
    i = s.size() - rest.size();
    std::size_t j = i;
    while (j < s.size()) {
      std::string_view tail = s.substr(j);
      if (trim_start(tail).size() != tail.size()) break;  // white space starts here
      ++j;
    }
    words.push_back(s.substr(i, j - i));
    i = j;
  }
  return words;
}

namespace {

bool has_word(const std::vector<std::string_view>& words, std::initializer_list<std::string_view> any) {
  return std::any_of(words.begin(), words.end(), [&](std::string_view w) {
    return std::find(any.begin(), any.end(), w) != any.end();
  });
}

bool one_of(std::string_view w, std::initializer_list<std::string_view> any) {
  return std::find(any.begin(), any.end(), w) != any.end();
}

void fire(CommandSafetyResult& r, std::string_view reason, bool admin) {
  r.requires_hitl_approval = true;
  if (admin) r.requires_admin = true;
  r.danger_reason = std::string(reason);
}

void classify_segment(std::string_view segment, CommandSafetyResult& r) {
  auto words = split_unicode_words(segment);
  if (words.empty()) return;
  std::string_view first = words.front();
  if (one_of(first, {"sudo", "pkexec", "dnf", "yum", "pacman", "apt-get", "launchctl", "systemctl",
                     "brew-services"}) ||
      has_word(words, {"sudo", "pkexec"}))
    fire(r, kAdminReason, true);

  if (first == "rm" && has_word(words, {"-rf", "-f", "-r"}))
    fire(r, "Destructive file deletion (rm -rf/rm -f) detected.", false);
  else if (one_of(first, {"dd", "mkfs", "fdisk", "parted"}))
    fire(r, "Low-level partition or disk write operation detected.", true);
  else if (one_of(first, {"chmod", "chown"}) && has_word(words, {"777", "root", "-r"}))
    fire(r, "Permission/ownership override detected.", false);
  else if (first == "mv" && has_word(words, {"/etc", "/var", "/system", "/usr"}))
    fire(r, "Moving files into core system directories detected.", true);
}

bool suggests_file_tools(std::string_view command) {
  std::string_view t = trim(command);
  if (t.empty()) return false;
  if (t.find('>') != std::string_view::npos) return true;
  std::string lower = unicode_lower(t);
  std::string_view l = lower;
  if (l.starts_with("tee ") || l.starts_with("sed -i") || l.find(" tee ") != std::string_view::npos ||
      l.find(" sed -i") != std::string_view::npos)
    return true;
  auto words = split_unicode_words(l);
  return !words.empty() && one_of(words.front(), {"cp", "mv", "touch", "install"});
}

}  // namespace

CommandSafetyResult check_command_safety(std::string_view command) {
  CommandSafetyResult r;
  std::string lower = unicode_lower(command);
  std::string_view rest = lower;
  while (true) {
    std::size_t cut = rest.find_first_of("&;|");
    classify_segment(rest.substr(0, cut), r);
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  r.suggest_agent_fs = suggests_file_tools(command);
  return r;
}

OJson to_json(const CommandSafetyResult& r) {
  OJson j = OJson::object();
  j["is_safe"] = r.is_safe;
  j["requires_hitl_approval"] = r.requires_hitl_approval;
  j["requires_admin"] = r.requires_admin;
  j["danger_reason"] = r.danger_reason ? OJson(*r.danger_reason) : OJson(nullptr);
  j["suggest_agent_fs"] = r.suggest_agent_fs;
  return j;
}

}  // namespace tavrin
