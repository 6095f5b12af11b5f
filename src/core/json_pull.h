// The one JSON lexer and a pull reader over it, which decodes JSON text straight into
// typed records, for files too large to go through a document tree (the chat store); the
// strict reader parse_json_strict (json.h) is this reader asked for any value. The caller
// asks for the value it expects next; a value of another JSON type, a number outside the
// asked range, a fraction where an integer belongs, a duplicate key or any syntax fault
// stops the reader. Faults read "<what> at line L column C" (the line counted from 1, the
// column in bytes after the last line feed) and type faults as the command table's do
// ("invalid type: string \"x\", expected u64"). Strings are checked for valid UTF-8 only
// when the reader is told to (Utf8::Check); otherwise the caller has checked the text.
// One reader per text; not shared.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace tavrin {

class JsonPull {
 public:
  enum class Utf8 { Trusted, Check };
  explicit JsonPull(std::string_view text, Utf8 utf8 = Utf8::Trusted) : s_(text), check_utf8_(utf8 == Utf8::Check) {}

  // Where and why reading stopped.
  JsonError error() const;
  const std::string& what() const { return what_; }
  bool failed() const { return !what_.empty(); }

  // True (and the null consumed) when the next value is null.
  bool take_null();
  bool read_string(std::string& out);
  bool read_bool(bool& out);
  // An integer within [0, max] / [min, max]; `expected` names the type in faults ("u64").
  bool read_unsigned(std::uint64_t& out, std::uint64_t max, std::string_view expected);
  bool read_signed(std::int64_t& out, std::int64_t min, std::int64_t max, std::string_view expected);
  // Any value, checked and dropped.
  bool skip_value();
  // Any value as a document: keys in their order, integers that fit 64 bits as signed
  // (negative) or unsigned, every other number as a double.
  bool read_value(OJson& out);

  // An object: `field(key)` runs with the reader at that key's value and must read or
  // skip it, returning false on a fault. `expected` names the record ("struct X").
  template <class F>
  bool read_object(std::string_view expected, F&& field) {
    if (!open('{', expected)) return false;
    std::size_t seen_base = seen_.size();
    bool ok = each_member('}', seen_base, [&](std::string_view key) { return field(key); });
    seen_.resize(seen_base);
    --depth_;
    return ok;
  }
  // An array: `element()` reads one value and returns false on a fault.
  template <class F>
  bool read_array(F&& element) {
    if (!open('[', "a sequence")) return false;
    bool ok = each_member(']', seen_.size(), [&](std::string_view) { return element(); });
    --depth_;
    return ok;
  }

  // Stops the reader with `what` at the current position (after the last value read).
  bool fail(std::string what);
  // Only white space may follow the value read.
  bool finish();

 private:
  static constexpr int kMaxDepth = 512;

  bool at_end() const { return pos_ >= s_.size(); }
  char peek() const { return s_[pos_]; }
  void skip_ws();
  bool fail_at_next(std::string what);  // consumes the offending character first
  bool open(char bracket, std::string_view expected);
  bool wrong_type(std::string_view expected);
  bool each_member(char close, std::size_t seen_base, const std::function<bool(std::string_view)>& member);
  bool lex_string(std::string* out);
  bool lex_hex4(unsigned& v);
  struct Number {
    std::size_t start = 0;
    bool is_integer = true;  // else a fraction, an exponent or too wide for 64 bits
    bool negative = false;
    std::uint64_t magnitude = 0;
  };
  bool lex_number(Number& n);
  OJson number_value(const Number& n) const;
  bool read_number(Number& n, std::string_view expected);
  bool number_fault(const Number& n, std::string_view expected);
  bool lex_literal(std::string_view word);
  bool read_key(std::string_view& key, std::size_t seen_base);  // refuses a key seen since seen_base

  std::string_view s_;
  bool check_utf8_ = false;
  std::size_t pos_ = 0;
  int depth_ = 0;
  std::string what_;
  std::size_t fault_pos_ = 0;
  std::vector<std::string_view> seen_;  // keys of the open objects, innermost last
  std::deque<std::string> escaped_keys_;
  std::string scratch_;
};

}  // namespace tavrin
