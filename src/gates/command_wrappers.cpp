/*
 * Works out which command or script a list of shell words ends up running. find_inner_command
 * steps over reserved words and peels off wrappers one by one, guided by kWrappers, until it meets
 * a word that is no wrapper. script_run_by then takes that word's base name and position and
 * reports the script text it would run, or that the text cannot be known yet. Both return
 * positions or text and leave judging and recursion to the caller.
 */
#include "gates/command_wrappers.h"

#include "core/text_case.h"

namespace tavrin {
namespace {

// Tells the option loop how many words to skip for a wrapper. An option missing from the value
// lists is taken as a plain flag, so its separate value would then be mistaken for the command.
struct WrapperSpec {
  std::string_view name;
  std::string_view short_with_value;  // option letters whose value may be the next word
  std::string_view long_with_value;   // " --name --other " (value after "=" or in the next word)
  bool assignments;                   // NAME=value words may come before the command
  int operands;                       // words between the options and the command
  bool elevates;
};

// Rows are looked up by lower-cased base name, so names here must be lower case and without a
// path.
constexpr WrapperSpec kWrappers[] = {
    {"command", "", "", false, 0, false},
    {"builtin", "", "", false, 0, false},
    {"exec", "a", "", false, 0, false},
    {"env", "uCS", " --unset --chdir --split-string ", true, 0, false},
    {"nice", "n", " --adjustment ", false, 0, false},
    {"nohup", "", "", false, 0, false},
    {"time", "fo", " --format --output ", false, 0, false},
    {"timeout", "ks", " --kill-after --signal ", false, 1, false},
    {"stdbuf", "ioe", " --input --output --error ", false, 0, false},
    {"xargs", "adEILnPs",
     " --arg-file --delimiter --max-args --max-procs --max-chars --process-slot-var ", false, 0, false},
    {"sudo", "ugCDhprtTUR",
     " --user --group --close-from --chdir --host --prompt --role --type --command-timeout --other-user --chroot ",
     true, 0, true},
    {"doas", "uC", "", false, 0, true},
    {"pkexec", "", " --user ", false, 0, true},
};

constexpr std::string_view kReservedOpeners[] = {"!",  "{",  "}",    "if",   "then",  "else",  "elif",
                                                 "fi", "do", "done", "while", "until", "coproc"};
constexpr std::string_view kShells[] = {"bash", "sh", "zsh", "dash", "ksh", "mksh", "ash"};

bool listed(std::string_view list, std::string_view option) {
  // The spaces on both sides force a whole-name match: "--user" is found in " --user --group " but
  // "--use" is not. Each list therefore has to start and end with a space.
  std::string key = " " + std::string(option) + " ";
  return list.find(key) != std::string_view::npos;
}

bool is_reserved_opener(const ShellWord& w) {
  if (w.plain_len != w.text.size()) return false;
  for (auto r : kReservedOpeners)
    if (w.text == r) return true;
  return false;
}

bool looks_like_assignment(std::string_view t) {
  // A name is needed before "=", and a digit may not come first: "A1=x" passes, "1A=x" and "=x" do
  // not. The value is not looked at and may be empty.
  std::size_t eq = t.find('=');
  if (eq == 0 || eq == std::string_view::npos) return false;
  for (std::size_t k = 0; k < eq; ++k) {
    char c = t[k];
    bool ok = c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (k > 0 && c >= '0' && c <= '9');
    if (!ok) return false;
  }
  return true;
}

const WrapperSpec* wrapper_named(std::string_view name) {
  for (const auto& w : kWrappers)
    if (w.name == name) return &w;
  return nullptr;
}

std::string joined(const std::vector<ShellWord>& words, std::size_t from, std::string first) {
  for (std::size_t k = from; k < words.size(); ++k) {
    if (!first.empty()) first += ' ';
    first += words[k].text;
  }
  return first;
}

// A script operand that only the running line can know.
bool unreadable_script_operand(const ShellWord& w) {
  std::string_view t = w.text;
  return w.expands || w.pattern || t == "-" || t.starts_with("/dev/stdin") || t.starts_with("/dev/fd/") ||
         t.starts_with("/proc/self/fd/");
}

}  // namespace

std::string_view base_name(std::string_view word) {
  std::size_t slash = word.find_last_of('/');
  // A word that ends in a slash is returned whole, so a path never yields an empty name.
  return slash == std::string_view::npos || slash + 1 == word.size() ? word : word.substr(slash + 1);
}

InnerCommand find_inner_command(const std::vector<ShellWord>& words) {
  InnerCommand r;
  const std::size_t n = words.size();
  std::size_t j = 0;
  while (j < n && is_reserved_opener(words[j])) ++j;
  r.first = j;
  while (j < n) {
    const ShellWord& w = words[j];
    if (w.expands || w.pattern) break;  // the caller cannot read such a command word
    std::string lower = unicode_lower(w.text);
    const WrapperSpec* spec = wrapper_named(base_name(lower));
    if (!spec) break;
    // Once set, this stays set through further wrappers, as in "sudo nice rm x".
    r.elevated = r.elevated || spec->elevates;
    ++j;
    while (j < n) {
      std::string_view a = words[j].text;
      if (a == "--") {
        ++j;
        break;
      }
      if (spec->assignments && looks_like_assignment(a)) {
        ++j;
        continue;
      }
      if (spec->name == "env" && a == "-") {
        ++j;
        continue;
      }
      if (a.size() < 2 || a[0] != '-') break;
      // This must come before the general option handling, which would skip the value as plain
      // option data and lose the command inside it.
      if (spec->name == "env" && (a.starts_with("-S") || a.starts_with("--split-string"))) {
        // env -S 'cmd args' splits its value into the command line it runs.
        std::size_t eq = a.find('=');
        bool attached = a.starts_with("-S") ? a.size() > 2 : eq != std::string_view::npos;
        // rest is the first word after the value. In "env -S 'rm -f' a" the value is a word of its
        // own, so rest is 3 and the script becomes "rm -f a".
        std::size_t rest = j + (attached ? 1 : 2);
        if (!attached && j + 1 >= n) break;
        const ShellWord& value = attached ? words[j] : words[j + 1];
        std::string text(attached ? (a.starts_with("-S") ? a.substr(2) : a.substr(eq + 1)) : value.text);
        r.unknown = r.unknown || value.expands;
        r.script = joined(words, rest, std::move(text));
        // Pointing past the end tells the caller that no word here is the command; script holds
        // it.
        r.index = n;
        return r;
      }
      if (a.starts_with("--")) {
        // "--user=bob" takes up one word and "--user bob" two.
        bool separate_value = a.find('=') == std::string_view::npos && listed(spec->long_with_value, a);
        j += separate_value ? 2 : 1;
        continue;
      }
      bool separate_value = false;
      for (std::size_t k = 1; k < a.size(); ++k) {
        // The first letter that takes a value ends the cluster. For sudo, "-nu bob" ends in u, so
        // the next word is the value; in "-ubob" the value is attached and one word is skipped.
        if (spec->short_with_value.find(a[k]) != std::string_view::npos) {
          separate_value = k + 1 == a.size();
          break;
        }
      }
      j += separate_value ? 2 : 1;
    }
    // In "timeout -k 5 10 rm x" the options end at index 3, and the one operand, 10, moves j to rm
    // at 4.
    j += static_cast<std::size_t>(spec->operands);
  }
  // Skipped values and operands can carry j past the end: "sudo -u" leaves it at 3 with two words,
  // so it is cut back to n, meaning no command.
  r.index = j < n ? j : n;
  return r;
}

NestedScript script_run_by(std::string_view name, const std::vector<ShellWord>& words, std::size_t index) {
  const std::size_t n = words.size();
  NestedScript r;
  if (name == "eval") {
    // The arguments form one text, so a single one that expands makes the whole script unreadable.
    for (std::size_t k = index + 1; k < n; ++k)
      if (words[k].expands) {
        r.unreadable = true;
        return r;
      }
    // eval joins its arguments with spaces and reads the result as shell text again, so "eval rm
    // '-rf x'" gives "rm -rf x". An empty result runs nothing and leaves text unset.
    std::string text = joined(words, index + 1, "");
    if (!text.empty()) r.text = std::move(text);
    return r;
  }
  if (name == "source" || name == ".") {
    std::size_t k = index + 1;
    if (k < n && words[k].text == "--") ++k;
    // An ordinary file name sets neither field, because the contents of script files are not read
    // here.
    r.unreadable = k < n && unreadable_script_operand(words[k]);
    return r;
  }
  bool shell = false;
  for (auto s : kShells) shell = shell || name == s;
  if (!shell) return r;
  bool from_string = false, from_input = false;
  std::size_t k = index + 1;
  while (k < n) {
    std::string_view a = words[k].text;
    if (a == "--" || a == "-") {
      ++k;
      break;
    }
    // With these options the shell prints its text and exits without running a script.
    if (a == "--version" || a == "--help") return r;
    if (a.starts_with("--")) {
      k += (a == "--rcfile" || a == "--init-file") ? 2 : 1;
      continue;
    }
    if (a.size() < 2 || (a[0] != '-' && a[0] != '+')) break;
    bool value_next = false;
    // Letters may be clustered, so "-lc" counts as -c. An o or O takes the next word: in "bash -o
    // pipefail -c ls" the scan jumps from 1 to 3, and the operand is ls at 4.
    for (char c : a.substr(1)) {
      from_string = from_string || c == 'c';
      from_input = from_input || c == 's';
      value_next = value_next || c == 'o' || c == 'O';
    }
    k += value_next ? 2 : 1;
  }
  // The script is the first word after all options, not the one right behind -c, so "bash -c -e
  // ls" also yields ls. Words after it become $0, $1 and so on, and are not part of the script.
  const ShellWord* operand = k < n ? &words[k] : nullptr;
  if (from_string) {
    if (operand && operand->expands)
      r.unreadable = true;
    else if (operand)
      r.text = operand->text;
    return r;
  }
  // Without a script operand the shell reads its commands from standard input.
  r.unreadable = from_input || !operand || unreadable_script_operand(*operand);
  return r;
}

}  // namespace tavrin
