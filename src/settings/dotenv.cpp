/*
 * Reads the text in one pass with a cursor that the reading methods share and move forward. The
 * main loop skips blank lines and comments and hands each remaining line to read_entry, which
 * reads the name and picks a reader for the value by its first character. A method that fails
 * stores its reason and returns nothing, and the loop adds the line number and stops.
 */
#include "settings/dotenv.h"

namespace tavrin {
namespace {

class Reader {
 public:
  explicit Reader(std::string_view text) : s_(text) {
    // A UTF-8 byte order mark is no name character, so leaving it in would make the first entry
    // fail.
    if (s_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
  }

  DotenvParse run() {
    DotenvParse out;
    while (true) {
      skip_blanks();
      if (at_end()) break;
      if (at_line_end()) {
        next_line();
        continue;
      }
      if (peek() == '#') {
        skip_to_line_end();
        continue;
      }
      // Kept because a quoted value can move line_ on; the error names the line where the entry
      // began.
      std::size_t start_line = line_;
      auto entry = read_entry();
      if (!entry) {
        out.error = "line " + std::to_string(start_line) + ": " + error_;
        break;
      }
      out.entries.push_back(std::move(*entry));
    }
    return out;
  }

 private:
  bool at_end() const { return pos_ >= s_.size(); }
  char peek() const { return s_[pos_]; }
  // The end of the text counts as a line end. A "\r" counts only before "\n"; alone it is ordinary
  // text.
  bool at_line_end() const {
    return at_end() || peek() == '\n' || (peek() == '\r' && pos_ + 1 < s_.size() && s_[pos_ + 1] == '\n');
  }
  void next_line() {
    if (!at_end() && peek() == '\r') ++pos_;
    if (!at_end() && peek() == '\n') ++pos_, ++line_;
  }
  void skip_blanks() {
    while (!at_end() && (peek() == ' ' || peek() == '\t')) ++pos_;
  }
  void skip_to_line_end() {
    while (!at_line_end()) ++pos_;
  }
  static bool name_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
  }
  // Returns nullopt itself, so one helper serves methods with different optional types.
  std::nullopt_t fail(std::string why) {
    error_ = std::move(why);
    return std::nullopt;
  }

  std::string read_name() {
    std::size_t start = pos_;
    while (!at_end() && name_char(peek())) ++pos_;
    return std::string(s_.substr(start, pos_ - start));
  }

  std::optional<std::pair<std::string, std::string>> read_entry() {
    std::string name = read_name();
    // "export" is a keyword only before a blank, so "export=1" still sets a variable named export.
    if (name == "export" && !at_end() && (peek() == ' ' || peek() == '\t')) {
      skip_blanks();
      name = read_name();
    }
    if (name.empty()) return fail("expected a variable name");
    skip_blanks();
    if (at_end() || peek() != '=') return fail("expected `=` after " + name);
    ++pos_;
    skip_blanks();
    std::optional<std::string> value;
    if (!at_end() && (peek() == '\'' || peek() == '"')) {
      value = peek() == '\'' ? read_single_quoted() : read_double_quoted();
      if (!value) return std::nullopt;
      skip_blanks();
      // After a closing quote a "#" starts a comment even without a space, and any other text is
      // an error, as in "x"y.
      if (!at_end() && peek() == '#') skip_to_line_end();
      if (!at_line_end()) return fail("unexpected text after the closing quote of " + name);
    } else {
      value = read_bare();
    }
    // A C string ends at its first NUL, so such a value would be cut short in the environment.
    if (value->find('\0') != std::string::npos) return fail("the value of " + name + " holds a NUL character");
    next_line();
    return std::make_pair(std::move(name), std::move(*value));
  }

  std::optional<std::string> read_single_quoted() {
    // Steps over the opening quote. A backslash has no meaning here, so the value cannot hold a
    // single quote.
    std::size_t start = ++pos_;
    while (!at_end() && peek() != '\'') {
      if (peek() == '\n') ++line_;
      ++pos_;
    }
    if (at_end()) return fail("a single quote is not closed");
    std::string value(s_.substr(start, pos_ - start));
    ++pos_;
    return value;
  }

  std::optional<std::string> read_double_quoted() {
    std::string value;
    ++pos_;
    while (!at_end() && peek() != '"') {
      char c = peek();
      // A backslash and the next character are taken as a pair, which keeps \" from closing the
      // value. A backslash at the very end is taken as text, and the missing quote is then
      // reported.
      if (c == '\\' && pos_ + 1 < s_.size()) {
        char e = s_[pos_ + 1];
        switch (e) {
          case 'n': value += '\n'; break;
          case 't': value += '\t'; break;
          case 'r': value += '\r'; break;
          case '"': case '\\': case '$': value += e; break;
          // An unknown escape keeps both characters: \d stays \d.
          default: value += c; value += e; break;
        }
        if (e == '\n') ++line_;
        pos_ += 2;
        continue;
      }
      if (c == '\n') ++line_;
      value += c;
      ++pos_;
    }
    if (at_end()) return fail("a double quote is not closed");
    ++pos_;
    return value;
  }

  std::string read_bare() {
    std::size_t start = pos_;
    std::size_t end = pos_;
    while (!at_line_end()) {
      // "a#b" is kept whole. In "a #b" the loop stops at the "#" with `end` just before it,
      // leaving "a " to be trimmed to "a".
      if (peek() == '#' && pos_ > start && (s_[pos_ - 1] == ' ' || s_[pos_ - 1] == '\t')) {
        skip_to_line_end();
        break;
      }
      ++pos_;
      end = pos_;
    }
    std::string_view v = s_.substr(start, end - start);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
    return std::string(v);
  }

  // Only a view, so the text must outlive the reader; the entries are copies and do not depend on
  // it.
  std::string_view s_;
  std::size_t pos_ = 0;
  std::size_t line_ = 1;
  std::string error_;
};

}  // namespace

DotenvParse parse_dotenv(std::string_view text) { return Reader(text).run(); }

}  // namespace tavrin
