/*
 * Splits shell text into simple commands without running or expanding anything, and collects them
 * in a ShellParse. parse_list() drives the work: it pulls tokens from next(), sorts words into
 * assignments, arguments and redirection targets, and stores a command at each operator that ends
 * one. Substitutions met inside a word lead back to parse_list(), on the same text through
 * nested_list() or on a copied body through read_separately(). The readers share one output, so
 * commands found inside a word are stored before the command that holds the word. A failed read
 * clears `complete` and stops that reader, yet keeps what was found so far.
 */
#include "gates/shell_parse.h"

#include "core/text.h"

namespace tavrin {
namespace {

bool is_name_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_name_char(char c) { return is_name_start(c) || (c >= '0' && c <= '9'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
// These end an unquoted word. Blanks are missing because blank_len() finds them, and the callers
// exempt "<(" and ">(", which belong to a word.
bool is_meta(char c) {
  return c == ';' || c == '&' || c == '|' || c == '<' || c == '>' || c == '(' || c == ')' || c == '\n' || c == '\r';
}
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Operators, the longer before the shorter that they start with.
constexpr std::string_view kOperators[] = {";;&", ";;", ";&", ";",   "&&",  "&>>", "&>", "&",  "||",
                                           "|&",  "|",  "<<<", "<<-", "<<",  "<&",  "<>", "<",  ">>",
                                           ">&",  ">|", ">",   "(",   ")",   "\n",  "\r"};
constexpr std::string_view kRedirections[] = {"&>>", "&>", "<<<", "<<-", "<<", "<&", "<>", "<", ">>", ">&", ">|", ">"};

bool is_redirection(std::string_view op) {
  for (auto r : kRedirections)
    if (op == r) return true;
  return false;
}

// A here-document whose operator has been read but whose body starts only after the line's end.
// `quoted` is set when part of the delimiter was not plain, and its body is then literal text.
struct HereDoc {
  std::string delimiter;
  bool quoted = false;
  bool strip_tabs = false;
};

enum class Kind { End, Word, Op, Fail };
// `op` points into kOperators and not into the text, so it stays valid while parse_list() reads
// on. After a Fail, `word` holds what was read up to there.
struct Token {
  Kind kind = Kind::End;
  std::string_view op;
  ShellWord word;
};

// What a "$" began: a failure, a plain dollar sign, or an expansion.
enum class Dollar { Fail, Literal, Expansion };

// The methods share one cursor, i_, and leave it behind what they consumed; some start on the
// opening character (read_backtick, read_dollar, read_array), others just past it (read_dquoted,
// read_parameter, read_ansi_c, read_arithmetic). The text is only viewed, so it must outlive the
// reader.
class Reader {
 public:
  Reader(std::string_view text, ShellParse& out, int depth) : s_(text), out_(out), depth_(depth) {}

  // The whole text as a list of commands; false when the read had to stop.
  bool read_script() { return parse_list(false); }

  // The whole text as the body of an unquoted here-document (only its substitutions matter).
  bool read_expanding_body() {
    ShellWord ignored;
    return read_dquoted(ignored, true);
  }

 private:
  bool at_end() const { return i_ >= s_.size(); }
  bool next_is(std::size_t k, char c) const { return i_ + k < s_.size() && s_[i_ + k] == c; }
  bool fail() {
    out_.complete = false;
    return false;
  }

  // Bytes of the blank (space, tab, vertical tab, form feed or other Unicode white space
  // that is not a line break) at `at`, or 0.
  std::size_t blank_len(std::size_t at) const {
    auto c = static_cast<unsigned char>(s_[at]);
    if (c == ' ' || c == '\t' || c == '\v' || c == '\f') return 1;
    if (c < 0x80) return 0;
    std::size_t n = utf8_sequence_length(s_, at);
    if (n < 2) return 0;
    auto b = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s_[at + k]) & 0x3F); };
    // For U+3000, bytes E3 80 80, this gives 3 << 12 with two zero parts, 0x3000.
    char32_t cp = n == 2 ? ((c & 0x1F) << 6) | b(1)
                  : n == 3 ? ((c & 0x0F) << 12) | (b(1) << 6) | b(2)
                           : ((c & 0x07) << 18) | (b(1) << 12) | (b(2) << 6) | b(3);
    return is_unicode_space(cp) ? n : 0;
  }

  // Reads up to the matching ")", the opening one being consumed already. The depth is tested
  // before the level is entered, which bounds the recursion on text such as a long run of "(".
  bool nested_list() {
    if (depth_ + 1 > kMaxShellNesting) return fail();
    ++depth_;
    bool ok = parse_list(true);
    --depth_;
    return ok;
  }

  // A text of its own (a backtick body, a here-document) read with the same output.
  void read_separately(const std::string& text, bool as_body) {
    if (depth_ + 1 > kMaxShellNesting) {
      out_.complete = false;
      return;
    }
    // The new reader starts one level deeper, so copied bodies count toward the same limit, and it
    // has its own `pending_`. Its failure clears `complete` but does not stop this reader, which
    // is already past the body.
    Reader sub(text, out_, depth_ + 1);
    if (as_body)
      sub.read_expanding_body();
    else
      sub.read_script();
  }

  Token next() {
    for (;;) {
      while (!at_end()) {
        if (std::size_t n = blank_len(i_)) {
          i_ += n;
        } else if (s_[i_] == '\\' && next_is(1, '\n')) {
          i_ += 2;
        } else {
          break;
        }
      }
      if (at_end()) return {};
      if (s_[i_] != '#') break;
      std::size_t nl = s_.find('\n', i_);
      // Stops on the line break and not after it, since that break must still end the command and
      // start the here-document bodies.
      i_ = nl == std::string_view::npos ? s_.size() : nl;
    }
    char c = s_[i_];
    if (is_meta(c) && !((c == '<' || c == '>') && next_is(1, '('))) {
      std::string_view rest = s_.substr(i_);
      for (auto op : kOperators) {
        if (rest.starts_with(op)) {
          i_ += op.size();
          return {Kind::Op, op, {}};
        }
      }
    }
    Token t{Kind::Word, {}, {}};
    if (!read_word(t.word)) t.kind = Kind::Fail;
    return t;
  }

  // Keywords count only when written without quotes or escapes: for 'esac' in quotes plain_len is
  // 0 while the text has 4 bytes.
  static bool is_plain(const ShellWord& w, std::string_view text) {
    return w.text == text && w.plain_len == w.text.size();
  }

  // A list of commands up to the end of the text, or up to the ")" that closes it. Inside
  // `case … in … esac` the patterns before each ")" are skipped.
  bool parse_list(bool in_parens) {
    ShellCommand cur;
    int open_cases = 0;
    bool in_pattern = false;
    // Empty commands are dropped, so blank lines and repeated separators leave no entry. `cur` is
    // built anew because it may have been moved from.
    auto finish = [&] {
      if (!cur.words.empty() || !cur.assignments.empty() || !cur.redirect_targets.empty())
        out_.commands.push_back(std::move(cur));
      cur = ShellCommand{};
    };
    for (;;) {
      Token t = next();
      if (t.kind == Kind::Fail) {
        finish();
        return false;
      }
      if (t.kind == Kind::End) {
        finish();
        return in_parens ? fail() : true;
      }
      if (t.kind == Kind::Word) {
        const ShellWord& w = t.word;
        bool digits_only = !w.text.empty() && w.plain_len == w.text.size() && !w.pattern;
        for (char ch : w.text) digits_only = digits_only && is_digit(ch);
        // The cursor stands right behind the word, so the 2 of "2>err" is dropped, while in "echo
        // 2 >err" a blank follows and it stays an argument.
        if (digits_only && !at_end() && (s_[i_] == '<' || s_[i_] == '>')) continue;  // a descriptor number
        // "esac" closes a case only where a pattern or a command may begin; in "echo esac" it is
        // an argument.
        if (open_cases > 0 && (in_pattern || cur.words.empty()) && is_plain(w, "esac")) {
          finish();
          --open_cases;
          in_pattern = false;
          continue;
        }
        if (in_pattern) continue;
        // With exactly "case" and its subject read, "in" opens the patterns. Those two words are
        // stored as a command of their own.
        if (cur.words.size() == 2 && is_plain(cur.words[0], "case") && is_plain(w, "in")) {
          finish();
          ++open_cases;
          in_pattern = true;
          continue;
        }
        // Only words ahead of the command name are assignments: "A=1 env B=2" gives the assignment
        // A=1 and the words env and B=2.
        if (cur.words.empty() && is_assignment_word(w))
          cur.assignments.push_back(std::move(t.word));
        else
          cur.words.push_back(std::move(t.word));
        continue;
      }
      std::string_view op = t.op;
      if (in_pattern) {
        if (op == ")") in_pattern = false;
        if (op == "\n") read_here_bodies();
        if (op == ")" || op == "(" || op == "|" || op == "\n" || op == "\r") continue;
        finish();
        return fail();
      }
      if (open_cases > 0 && (op == ";;" || op == ";&" || op == ";;&")) {
        finish();
        in_pattern = true;
        continue;
      }
      if (op == ")") {
        finish();
        return in_parens ? true : fail();
      }
      // Serves subshells and also the "()" of a function definition, which reads as an empty list
      // after the name.
      if (op == "(") {
        finish();
        if (!nested_list()) return false;
        continue;
      }
      if (is_redirection(op)) {
        Token target = next();
        if (target.kind != Kind::Word) {
          finish();
          return fail();
        }
        // For <<'EOF' the text is EOF with plain_len 0, hence quoted; for <<EOF both lengths are
        // 3.
        if (op == "<<" || op == "<<-")
          pending_.push_back({target.word.text, target.word.plain_len != target.word.text.size(), op == "<<-"});
        if (op == "<<" || op == "<<-" || op == "<<<") cur.here_input = true;
        cur.redirect_targets.push_back(std::move(target.word));
        continue;
      }
      // What is left are separators, pipes and line breaks. The command is stored first, as
      // here-document bodies read next may add commands of their own.
      finish();
      if (op == "\n") read_here_bodies();
    }
  }

  // The bodies of the here-documents announced on the line that just ended.
  void read_here_bodies() {
    // Bodies follow in the order of their operators: after "cat <<A <<B" the lines up to A come
    // first. A delimiter that never appears makes the rest of the text the body, without failing.
    for (const HereDoc& h : pending_) {
      std::string body;
      while (!at_end()) {
        std::size_t nl = s_.find('\n', i_);
        std::size_t end = nl == std::string_view::npos ? s_.size() : nl;
        std::string_view line = s_.substr(i_, end - i_);
        i_ = nl == std::string_view::npos ? s_.size() : nl + 1;
        std::string_view bare = line;
        if (h.strip_tabs)
          while (!bare.empty() && bare.front() == '\t') bare.remove_prefix(1);
        if (!bare.empty() && bare.back() == '\r') bare.remove_suffix(1);
        if (bare == h.delimiter) break;
        body.append(line);
        body += '\n';
      }
      if (!h.quoted && body.find_first_of("$`") != std::string::npos) read_separately(body, true);
    }
    pending_.clear();
  }

  // Builds the word with its quotes removed. `plain_len` grows only until the first quoted,
  // escaped or expanded part, so a"b"c gives the text abc and plain_len 1.
  bool read_word(ShellWord& w) {
    bool plain = true;
    int brace = 0;  // 1: an unquoted "{" seen, 2: and a "," or ".." after it
    bool bracket = false;
    auto literal = [&](char c) {
      w.text += c;
      if (plain) w.plain_len = w.text.size();
    };
    while (!at_end()) {
      char c = s_[i_];
      if (blank_len(i_)) break;
      if ((c == '<' || c == '>') && next_is(1, '(')) {  // process substitution
        plain = false;
        w.expands = true;
        w.text += c;
        w.text += "(…)";
        i_ += 2;
        if (!nested_list()) return false;
        continue;
      }
      // Only a "(" right after the "=" opens an array; elsewhere it falls to is_meta() below and
      // ends the word.
      if (c == '(' && plain && is_assignment_word(w) && w.text.back() == '=') {
        if (depth_ + 1 > kMaxShellNesting) return fail();
        ++depth_;
        bool ok = read_array(w);
        --depth_;
        if (!ok) return false;
        plain = false;
        continue;
      }
      if (is_meta(c)) break;
      switch (c) {
        case '\\':
          if (i_ + 1 >= s_.size()) {
            literal('\\');
            ++i_;
          } else if (s_[i_ + 1] == '\n') {
            i_ += 2;
          } else {
            plain = false;
            w.text += s_[i_ + 1];
            i_ += 2;
          }
          break;
        case '\'': {
          plain = false;
          std::size_t end = s_.find('\'', i_ + 1);
          if (end == std::string_view::npos) return fail();
          w.text.append(s_.substr(i_ + 1, end - i_ - 1));
          i_ = end + 1;
          break;
        }
        case '"':
          plain = false;
          ++i_;
          if (!read_dquoted(w, false)) return false;
          break;
        case '`':
          plain = false;
          if (!read_backtick(w, false)) return false;
          break;
        case '$': {
          Dollar d = read_dollar(w, false);
          if (d == Dollar::Fail) return false;
          if (d == Dollar::Expansion) plain = false;
          // read_dollar() appended the sign itself, past literal(), so plain_len is brought up to
          // date here.
          if (d == Dollar::Literal && plain) w.plain_len = w.text.size();
          break;
        }
        case '*':
        case '?':
          w.pattern = true;
          literal(c);
          ++i_;
          break;
        case '[':  // a bracket expression only with its "]" ("[" and "[[" are commands)
          bracket = true;
          literal(c);
          ++i_;
          break;
        case ']':
          if (bracket) w.pattern = true;
          literal(c);
          ++i_;
          break;
        case '{':
          // {a,b} and {1..3} reach 2 and become patterns at the "}"; {} and {x} stay at 1 and do
          // not.
          if (brace == 0) brace = 1;
          literal(c);
          ++i_;
          break;
        case ',':
        case '.':
          if (brace == 1 && (c == ',' || next_is(1, '.'))) brace = 2;
          literal(c);
          ++i_;
          break;
        case '}':
          if (brace == 2) w.pattern = true;
          literal(c);
          ++i_;
          break;
        default:
          literal(c);
          ++i_;
      }
    }
    return true;
  }

  // NAME=( … ): the elements up to the closing parenthesis belong to the word.
  bool read_array(ShellWord& w) {
    ++i_;
    w.text += '(';
    for (;;) {
      while (!at_end() && (blank_len(i_) || s_[i_] == '\n')) i_ += blank_len(i_) ? blank_len(i_) : 1;
      if (at_end()) return fail();
      if (s_[i_] == ')') {
        ++i_;
        w.text += ')';
        return true;
      }
      // Other operators fail here, because read_word() would return at such a character without
      // moving and this loop would never end.
      if (is_meta(s_[i_]) && !((s_[i_] == '<' || s_[i_] == '>') && next_is(1, '('))) return fail();
      ShellWord element;
      if (!read_word(element)) return false;
      w.text += element.text;
      w.text += ' ';
      w.expands = w.expands || element.expands;
      w.pattern = w.pattern || element.pattern;
    }
  }

  // After an opening double quote (or over a whole here-document body): up to the
  // closing quote, with the backslash escapes of double quotes and their substitutions.
  bool read_dquoted(ShellWord& w, bool body) {
    for (;;) {
      if (at_end()) return body ? true : fail();
      char c = s_[i_];
      if (!body && c == '"') {
        ++i_;
        return true;
      }
      if (c == '\\' && i_ + 1 < s_.size()) {
        char n = s_[i_ + 1];
        if (n == '\n') {
          i_ += 2;
          continue;
        }
        // Before other characters the backslash stays in the text and is appended below; in a
        // here-document body that includes \".
        if (n == '$' || n == '`' || n == '\\' || (!body && n == '"')) {
          w.text += n;
          i_ += 2;
          continue;
        }
      }
      if (c == '$') {
        if (read_dollar(w, true) == Dollar::Fail) return false;
        continue;
      }
      if (c == '`') {
        if (!read_backtick(w, !body)) return false;
        continue;
      }
      w.text += c;
      ++i_;
    }
  }

  // The body is copied because one level of escapes must be removed before it can be read: \`
  // becomes a plain backtick, which then opens an inner substitution. A failure inside is recorded
  // by the sub-reader and does not fail this word.
  bool read_backtick(ShellWord& w, bool in_dquotes) {
    ++i_;
    std::string body;
    for (;;) {
      if (at_end()) return fail();
      char c = s_[i_];
      if (c == '`') {
        ++i_;
        break;
      }
      if (c == '\\' && i_ + 1 < s_.size()) {
        char n = s_[i_ + 1];
        if (n == '$' || n == '`' || n == '\\' || (in_dquotes && n == '"')) {
          body += n;
          i_ += 2;
          continue;
        }
      }
      body += c;
      ++i_;
    }
    w.expands = true;
    w.text += "`…`";
    read_separately(body, false);
    return true;
  }

  // Starts on the "$" and decides by the next character; "$((" is tested first, since it also
  // begins with "$(". In double quotes "$'" and "$"" are no quoting forms, so the sign is literal
  // there.
  Dollar read_dollar(ShellWord& w, bool in_dquotes) {
    if (i_ + 1 >= s_.size()) {
      w.text += '$';
      ++i_;
      return Dollar::Literal;
    }
    char n = s_[i_ + 1];
    if ((n == '(' || n == '{') && depth_ + 1 > kMaxShellNesting) {
      fail();
      return Dollar::Fail;
    }
    if (n == '(' && next_is(2, '(')) {
      i_ += 3;
      w.expands = true;
      w.text += "$((…))";
      ++depth_;
      bool ok = read_arithmetic(w);
      --depth_;
      return ok ? Dollar::Expansion : Dollar::Fail;
    }
    if (n == '(') {
      i_ += 2;
      w.expands = true;
      w.text += "$(…)";
      return nested_list() ? Dollar::Expansion : Dollar::Fail;
    }
    if (n == '{') {
      i_ += 2;
      w.expands = true;
      w.text += "${";
      ++depth_;
      bool ok = read_parameter(w, in_dquotes);
      --depth_;
      return ok ? Dollar::Expansion : Dollar::Fail;
    }
    if (!in_dquotes && n == '\'') {
      i_ += 2;
      return read_ansi_c(w) ? Dollar::Expansion : Dollar::Fail;
    }
    if (!in_dquotes && n == '"') {
      i_ += 2;
      return read_dquoted(w, false) ? Dollar::Expansion : Dollar::Fail;
    }
    if (is_name_start(n)) {
      std::size_t end = i_ + 1;
      while (end < s_.size() && is_name_char(s_[end])) ++end;
      // The name stays as written, so that $HOME can still be recognised and replaced in
      // own_data.cpp.
      w.text.append(s_.substr(i_, end - i_));
      w.expands = true;
      i_ = end;
      return Dollar::Expansion;
    }
    // One character only: "$12" is $1 followed by the text 2.
    if (is_digit(n) || std::string_view("@*#?-$!").find(n) != std::string_view::npos) {
      w.text.append(s_.substr(i_, 2));
      w.expands = true;
      i_ += 2;
      return Dollar::Expansion;
    }
    w.text += '$';
    ++i_;
    return Dollar::Literal;
  }

  // After "$((": up to the closing "))"; substitutions inside are read as commands. A body
  // whose parentheses close with anything but "))" is not taken apart.
  bool read_arithmetic(ShellWord& w) {
    // `open` counts parentheses inside the expression, so in $(((1+2)*3)) the first ")" only
    // closes the group. The text collected in `inner` is dropped.
    int open = 0;
    ShellWord inner;
    while (!at_end()) {
      char c = s_[i_];
      if (c == '(') {
        ++open;
        ++i_;
      } else if (c == ')') {
        if (open > 0) {
          --open;
          ++i_;
        } else if (next_is(1, ')')) {
          i_ += 2;
          w.expands = w.expands || inner.expands;
          return true;
        } else {
          return fail();
        }
      } else if (c == '$') {
        if (read_dollar(inner, true) == Dollar::Fail) return false;
      } else if (c == '`') {
        if (!read_backtick(inner, true)) return false;
      } else if (c == '"') {
        ++i_;
        if (!read_dquoted(inner, false)) return false;
      } else {
        ++i_;
      }
    }
    return fail();
  }

  // After "${": up to the matching brace, kept as written.
  bool read_parameter(ShellWord& w, bool in_dquotes) {
    // Starts at 1 for the "{" already consumed: ${A:-{x}} counts 2, 1, 0 and ends at the last
    // brace.
    int open = 1;
    while (!at_end()) {
      char c = s_[i_];
      if (c == '}' || c == '{') {
        open += c == '{' ? 1 : -1;
        w.text += c;
        ++i_;
        if (open == 0) return true;
      } else if (c == '\\' && i_ + 1 < s_.size()) {
        w.text.append(s_.substr(i_, 2));
        i_ += 2;
      } else if (c == '\'' && !in_dquotes) {
        std::size_t end = s_.find('\'', i_ + 1);
        if (end == std::string_view::npos) return fail();
        w.text.append(s_.substr(i_ + 1, end - i_ - 1));
        i_ = end + 1;
      } else if (c == '"') {
        ++i_;
        if (!read_dquoted(w, false)) return false;
      } else if (c == '$') {
        if (read_dollar(w, in_dquotes) == Dollar::Fail) return false;
      } else if (c == '`') {
        if (!read_backtick(w, in_dquotes)) return false;
      } else {
        w.text += c;
        ++i_;
      }
    }
    return fail();
  }

  // After "$'": the escapes of ANSI-C quoting decoded, up to the closing quote.
  bool read_ansi_c(ShellWord& w) {
    auto digits = [&](int base, int max) {
      std::uint32_t v = 0;
      int k = 0;
      for (; k < max && !at_end(); ++k) {
        int d = hex_value(s_[i_]);
        if (d < 0 || d >= base) break;
        v = v * base + d;
        ++i_;
      }
      return std::pair<std::uint32_t, int>{v, k};
    };
    while (!at_end()) {
      char c = s_[i_];
      if (c == '\'') {
        ++i_;
        return true;
      }
      if (c != '\\' || i_ + 1 >= s_.size()) {
        w.text += c;
        ++i_;
        continue;
      }
      char n = s_[i_ + 1];
      i_ += 2;
      switch (n) {
        case 'a': w.text += '\a'; break;
        case 'b': w.text += '\b'; break;
        case 'e':
        case 'E': w.text += '\x1b'; break;
        case 'f': w.text += '\f'; break;
        case 'n': w.text += '\n'; break;
        case 'r': w.text += '\r'; break;
        case 't': w.text += '\t'; break;
        case 'v': w.text += '\v'; break;
        case '\\':
        case '\'':
        case '"':
        case '?': w.text += n; break;
        case 'x': {
          auto [v, k] = digits(16, 2);
          if (k == 0)
            w.text += "\\x";
          else
            w.text += static_cast<char>(v);
          break;
        }
        case 'u':
        case 'U': {
          auto [v, k] = digits(16, n == 'u' ? 4 : 8);
          if (k == 0) {
            w.text += '\\';
            w.text += n;
          } else if (v <= 0x10FFFF && (v < 0xD800 || v > 0xDFFF)) {
            append_utf8(w.text, static_cast<char32_t>(v));
          }
          break;
        }
        case 'c':
          // Keeps the low five bits: \cA is 0x41 & 0x1F, the byte 1.
          if (!at_end()) w.text += static_cast<char>(s_[i_++] & 0x1F);
          break;
        default:
          if (n >= '0' && n <= '7') {
            // Steps back so that digits() sees the first octal digit too: \101 gives 65, and \777,
            // which is 511, is cut to 255.
            --i_;
            auto [v, k] = digits(8, 3);
            w.text += static_cast<char>(v & 0xFF);
          } else {
            w.text += '\\';
            w.text += n;
          }
      }
    }
    return fail();
  }

  std::string_view s_;
  std::size_t i_ = 0;
  ShellParse& out_;
  // Counts nested lists, arrays, expansions and separately read bodies together against
  // kMaxShellNesting.
  int depth_;
  std::vector<HereDoc> pending_;
};

}  // namespace

// Accepts NAME=, NAME+= and NAME[…]=, looking only at the plain start of the word: A="1" is an
// assignment, "A"=1 is not. The subscript ends at the first "]".
bool is_assignment_word(const ShellWord& w) {
  std::string_view t = std::string_view(w.text).substr(0, w.plain_len);
  if (t.empty() || !is_name_start(t[0])) return false;
  std::size_t k = 1;
  while (k < t.size() && is_name_char(t[k])) ++k;
  if (k < t.size() && t[k] == '[') {
    std::size_t close = t.find(']', k);
    if (close == std::string_view::npos) return false;
    k = close + 1;
  }
  if (k < t.size() && t[k] == '+') ++k;
  return k < t.size() && t[k] == '=';
}

ShellParse parse_shell(std::string_view text) {
  ShellParse out;
  Reader(text, out, 0).read_script();
  return out;
}

}  // namespace tavrin
