/*
 * Classifies a command text in two passes and merges them. The first cuts the lower-cased text at
 * "&", ";" and "|" and matches bare words, blind to quotes; the second walks the commands from
 * parse_shell, looks through wrappers and recurses into the scripts they run. Both report through
 * fire, where flags add up and the last reason wins, so the order of the rule calls decides which
 * reason is shown. The file-tool hint is worked out apart from this, from the raw text.
 */
#include "gates/command_safety.h"

#include <algorithm>
#include <vector>

#include "core/text.h"
#include "core/text_case.h"
#include "gates/command_wrappers.h"
#include "gates/shell_parse.h"

namespace tavrin {
namespace {

constexpr std::string_view kAdminReason = "Administrative privilege escalation requested.";
constexpr std::string_view kDeleteReason = "Destructive file deletion (rm -rf/rm -f) detected.";
constexpr std::string_view kDiskReason = "Low-level partition or disk write operation detected.";
constexpr std::string_view kPermissionReason = "Permission/ownership override detected.";
constexpr std::string_view kMoveReason = "Moving files into core system directories detected.";
constexpr std::string_view kUncheckedReason = "Command could not be checked; review it before it runs.";
constexpr std::string_view kOwnDataReason = "Command touches Tavrin's own settings, keys or records.";

// How deep scripts inside scripts (sh -c, eval, env -S) are followed.
constexpr int kMaxScriptDepth = 5;

bool one_of(std::string_view w, std::initializer_list<std::string_view> any) {
  return std::find(any.begin(), any.end(), w) != any.end();
}

template <class Words>
bool has_word(const Words& words, std::initializer_list<std::string_view> any) {
  return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return one_of(w, any); });
}

bool is_admin_first_word(std::string_view w) {
  return one_of(w, {"sudo", "pkexec", "dnf", "yum", "pacman", "apt-get", "launchctl", "systemctl", "brew-services"});
}

// The flags are never lowered here, but the reason is overwritten by each call. For "sudo ls; rm
// -rf a" the split pass ends with requires_admin set by the first segment and the deletion reason
// from the second.
void fire(CommandSafetyResult& r, std::string_view reason, bool admin) {
  r.requires_hitl_approval = true;
  if (admin) r.requires_admin = true;
  r.danger_reason = std::string(reason);
}

// ---- the rules over the text split at "&", ";" and "|" ---------------------------------

void classify_segment(std::string_view segment, CommandSafetyResult& r) {
  auto words = split_unicode_words(segment);
  if (words.empty()) return;
  std::string_view first = words.front();
  // The first word picks the rule in the chain below, but sudo and pkexec count at any position,
  // so even "echo sudo" asks for approval.
  if (is_admin_first_word(first) || has_word(words, {"sudo", "pkexec"})) fire(r, kAdminReason, true);

  // Words are compared whole, with no path stripped and no option cluster opened. "/bin/rm -rf x"
  // and "rm -fr x" match nothing in this chain and are left to the parsed pass.
  if (first == "rm" && has_word(words, {"-rf", "-f", "-r"}))
    fire(r, kDeleteReason, false);
  else if (one_of(first, {"dd", "mkfs", "fdisk", "parted"}))
    fire(r, kDiskReason, true);
  else if (one_of(first, {"chmod", "chown"}) && has_word(words, {"777", "root", "-r"}))
    fire(r, kPermissionReason, false);
  else if (first == "mv" && has_word(words, {"/etc", "/var", "/system", "/usr"}))
    fire(r, kMoveReason, true);
}

void classify_segments(std::string_view command, CommandSafetyResult& r) {
  // The segments and their words are views into this string, so it has to live until the loop
  // ends.
  std::string lower = unicode_lower(command);
  std::string_view rest = lower;
  while (true) {
    // "a && b" gives "a ", an empty segment and " b"; classify_segment drops the empty one. With
    // no separator left, cut is npos, substr takes the whole rest and the loop stops after it.
    std::size_t cut = rest.find_first_of("&;|");
    classify_segment(rest.substr(0, cut), r);
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
}

// ---- the rules over the parsed commands -------------------------------------------------

struct Args {
  const std::vector<ShellWord>& words;
  const std::vector<std::string>& lower;
  std::size_t from;  // the first argument

  // An argument that expands when the line runs could turn into an option such as -rf, so rules
  // that found no match ask this before letting the command pass.
  bool any_unknown() const {
    for (std::size_t k = from; k < words.size(); ++k)
      if (words[k].expands) return true;
    return false;
  }
};

// rm's -r, -R, -f in any cluster and order, or --recursive / --force (or a prefix of them).
bool rm_recursive_or_forced(const Args& a) {
  for (std::size_t k = a.from; k < a.lower.size(); ++k) {
    std::string_view w = a.lower[k];
    // After "--" rm reads the remaining words as file names, so "rm -- -rf" names a file and does
    // not match.
    if (w == "--") break;
    if (w.starts_with("--")) {
      // The name is what lies between the two dashes and "=". For "--force=x" the "=" is at 7,
      // which leaves 5 characters, "force". The test asks whether the option is a prefix of the
      // full name, so "--rec" and "--f" match too.
      std::string_view name = w.substr(2, w.find('=') == std::string_view::npos ? w.npos : w.find('=') - 2);
      if (!name.empty() && (std::string_view("recursive").starts_with(name) || std::string_view("force").starts_with(name)))
        return true;
    } else if (w.size() > 1 && w[0] == '-' && w.find_first_of("rf") != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

// chmod/chown: the words "777", "root", "-r" (any case), -R in a cluster, or --recursive.
bool permission_override(const Args& a) {
  for (std::size_t k = a.from; k < a.lower.size(); ++k) {
    std::string_view w = a.lower[k];
    // Lower-casing loses the difference between -R and -r inside a cluster, so "-vR" has to be
    // recognized from the original text.
    std::string_view raw = a.words[k].text;
    if (one_of(w, {"777", "root", "-r"})) return true;
    if (raw.size() > 1 && raw[0] == '-' && raw[1] != '-' && raw.find('R') != std::string_view::npos) return true;
    // At least "--rec" is required, because "--re" could equally begin --reference.
    if (w.size() > 4 && w.starts_with("--rec") && std::string_view("--recursive").starts_with(w)) return true;
  }
  return false;
}

// Walks a script command by command: script parses, command unwraps and orders the reasons,
// run_rules judges the command that finally runs and calls script again for nested text. It keeps
// references, so the context and the result must outlive it.
class Classifier {
 public:
  Classifier(const SafetyContext& ctx, CommandSafetyResult& r) : ctx_(ctx), r_(r) {}

  void script(std::string_view text, int depth) {
    // The outermost text has depth 0, so depths 0 to 5 are parsed and a script at depth 6 is
    // marked as unchecked. This bounds the recursion.
    if (depth > kMaxScriptDepth) {
      fire(r_, kUncheckedReason, false);
      return;
    }
    ShellParse parse = parse_shell(text);
    for (const auto& c : parse.commands) command(c, depth);
    // Commands read before the parser gave up are still judged and keep their flags, but the
    // unchecked reason replaces theirs.
    if (!parse.complete) fire(r_, kUncheckedReason, false);
  }

 private:
  void command(const ShellCommand& c, int depth) {
    std::vector<std::string> lower;
    lower.reserve(c.words.size());
    for (const auto& w : c.words) lower.push_back(unicode_lower(w.text));
    bool admin_word = has_word(lower, {"sudo", "pkexec"});
    for (const auto* list : {&c.assignments, &c.redirect_targets})
      for (const auto& w : *list) admin_word = admin_word || one_of(unicode_lower(w.text), {"sudo", "pkexec"});

    InnerCommand inner = find_inner_command(c.words);
    const std::size_t n = c.words.size();
    // When there are no words, or reserved words alone, inner.first equals n and must not be used
    // as an index.
    bool admin_first = inner.first < n && is_admin_first_word(base_name(lower[inner.first]));
    // Through sudo, doas or pkexec the administrative reason comes last, after the rules
    // of the command they run.
    if ((admin_first || admin_word) && !inner.elevated) fire(r_, kAdminReason, true);
    // For env -S the index is n, so the rules are skipped here and the text in inner.script is
    // judged instead.
    if (inner.index < n) run_rules(c.words, lower, inner, depth);
    if (inner.script) script(*inner.script, depth + 1);
    if (inner.unknown) fire(r_, kUncheckedReason, false);
    // Assignments and redirect targets count as much as arguments. This runs after the rules so
    // that its reason replaces theirs; within one command, the reason for elevation alone can
    // follow it.
    bool own = false;
    for (const auto* list : {&c.assignments, &c.words, &c.redirect_targets})
      for (const auto& w : *list) own = own || names_own_data(w, ctx_);
    if (own) fire(r_, kOwnDataReason, false);
    if (inner.elevated) fire(r_, kAdminReason, true);
  }

  void run_rules(const std::vector<ShellWord>& words, const std::vector<std::string>& lower, const InnerCommand& inner,
                 int depth) {
    const ShellWord& word = words[inner.index];
    // The name of the command is not known before the line runs, so no rule can be chosen and
    // approval is required.
    if (word.expands || word.pattern) {
      fire(r_, kUncheckedReason, false);
      return;
    }
    std::string_view name = base_name(lower[inner.index]);
    Args args{words, lower, inner.index + 1};
    // The first word was already tested in command. This catches an administrative command behind
    // a wrapper: in "nohup systemctl stop x" first is 0 and index is 1.
    if (inner.index != inner.first && is_admin_first_word(name)) fire(r_, kAdminReason, true);
    if (name == "rm") {
      if (rm_recursive_or_forced(args))
        fire(r_, kDeleteReason, false);
      else if (args.any_unknown())
        fire(r_, kUncheckedReason, false);
    } else if (one_of(name, {"dd", "mkfs", "fdisk", "parted"})) {
      fire(r_, kDiskReason, true);
    } else if (one_of(name, {"chmod", "chown"})) {
      if (permission_override(args))
        fire(r_, kPermissionReason, false);
      else if (args.any_unknown())
        fire(r_, kUncheckedReason, false);
    } else if (name == "mv") {
      if (std::any_of(lower.begin() + static_cast<long>(args.from), lower.end(),
                      [](const std::string& w) { return one_of(w, {"/etc", "/var", "/system", "/usr"}); }))
        fire(r_, kMoveReason, true);
      else if (args.any_unknown())
        fire(r_, kUncheckedReason, false);
    } else if (name == "secret-tool") {
      // The first word that is not an option is the subcommand, and the loop stops there. A later
      // "search" given as an attribute value therefore does not count.
      for (std::size_t k = args.from; k < lower.size(); ++k) {
        if (lower[k].starts_with("-")) continue;
        if (one_of(lower[k], {"lookup", "clear", "search"})) fire(r_, kOwnDataReason, false);
        break;
      }
    }
    // This is tried whichever rule matched above. "bash -c 'rm -rf x'" matches no rule by its own
    // name, but its text goes back to script one level deeper and fires the deletion rule there.
    NestedScript nested = script_run_by(name, words, inner.index);
    if (nested.unreadable)
      fire(r_, kUncheckedReason, false);
    else if (nested.text)
      script(*nested.text, depth + 1);
  }

  const SafetyContext& ctx_;
  CommandSafetyResult& r_;
};

bool suggests_file_tools(std::string_view command) {
  std::string_view t = trim(command);
  if (t.empty()) return false;
  // Any ">" counts, even in "2>&1" or inside quotes, since this sets a hint and does not affect
  // approval.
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

// The words are views into s, so the caller must keep that text alive.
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
      // If trimming the tail shortens it, white space begins at j and the word ends. For " rm  -f"
      // the first word spans 1 to 3 and the second 5 to 7.
      if (trim_start(tail).size() != tail.size()) break;  // white space starts here
      ++j;
    }
    words.push_back(s.substr(i, j - i));
    i = j;
  }
  return words;
}

CommandSafetyResult check_command_safety(std::string_view command, const SafetyContext& context) {
  // The split rules first; the parsed reading adds what they miss, and where it fired,
  // its reason is the one shown.
  CommandSafetyResult r;
  classify_segments(command, r);
  CommandSafetyResult parsed;
  Classifier(context, parsed).script(command, 0);
  // Neither pass can cancel the other. In "echo 'a; rm -rf b'" the split pass sees a segment that
  // starts with rm and asks for approval, although the shell would only print the text.
  r.requires_hitl_approval = r.requires_hitl_approval || parsed.requires_hitl_approval;
  r.requires_admin = r.requires_admin || parsed.requires_admin;
  if (parsed.danger_reason) r.danger_reason = std::move(parsed.danger_reason);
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
