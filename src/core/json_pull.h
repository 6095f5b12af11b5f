// A pull reader that decodes JSON text straight into typed records, for files too large
// to go through a document tree (the chat store). The caller asks for the value it expects
// next; a value of another JSON type, a number outside the asked range, a fraction where
// an integer belongs, a duplicate key or any syntax fault stops the reader. Faults read as
// parse_json_strict's do ("<what> at line L column C", counted in bytes the same way) and
// type faults as the command table's do ("invalid type: string \"x\", expected u64").
// The text must be valid UTF-8 (callers check it first). One reader per text; not shared.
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
  explicit JsonPull(std::string_view text) : s_(text) {}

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

  // Where the next value begins (white space skipped), and where the last one read ended:
  // byte offsets in the text, so a caller can note where a record lies.
  std::size_t next_value_offset() {
    skip_ws();
    return pos_;
  }
  std::size_t offset() const { return pos_; }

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
  bool read_number(Number& n, std::string_view expected);
  bool number_fault(const Number& n, std::string_view expected);
  bool lex_literal(std::string_view word);
  bool read_key(std::string_view& key, std::size_t seen_base);  // refuses a key seen since seen_base

  std::string_view s_;
  std::size_t pos_ = 0;
  int depth_ = 0;
  std::string what_;
  std::size_t fault_pos_ = 0;
  std::vector<std::string_view> seen_;  // keys of the open objects, innermost last
  std::deque<std::string> escaped_keys_;
  std::string scratch_;
};

}  // namespace tavrin
