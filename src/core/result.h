// Result<T, E>: a value or an error, never both. Every fallible function in the back end
// returns one instead of throwing; `[[nodiscard]]` makes an ignored error a warning.
// TRY(expr) unwraps a Result inside a function that itself returns a Result with a
// compatible error type, returning the error upward on failure (GCC statement expression).
// It takes its argument by value into a temporary: TRY(named) copies `named` and leaves it
// as it was; TRY(std::move(named)) or TRY(call()) move.
// Not thread-safe by itself: a Result is a plain value.
#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace tavrin {

// The error half, tagged so that Result<std::string, std::string> stays unambiguous.
template <class E>
struct Err {
  E error;
};
template <class E>
Err(E) -> Err<E>;
inline Err<std::string> Err_(const char* text) { return Err<std::string>{std::string(text)}; }

template <class T, class E = std::string>
class [[nodiscard]] Result {
 public:
  using value_type = T;
  using error_type = E;

  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT(implicit)
  template <class U, std::enable_if_t<std::is_constructible_v<T, U&&> && !std::is_same_v<std::decay_t<U>, Result> &&
                                          !std::is_same_v<std::decay_t<U>, T>,
                                      int> = 0>
  Result(U&& value) : v_(std::in_place_index<0>, T(std::forward<U>(value))) {}  // NOLINT
  template <class E2, std::enable_if_t<std::is_constructible_v<E, E2&&>, int> = 0>
  Result(Err<E2> err) : v_(std::in_place_index<1>, E(std::move(err.error))) {}  // NOLINT

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T take() { return std::get<0>(std::move(v_)); }
  T value_or(T fallback) const& { return ok() ? std::get<0>(v_) : std::move(fallback); }

  E& error() & { return std::get<1>(v_); }
  const E& error() const& { return std::get<1>(v_); }
  E&& error() && { return std::get<1>(std::move(v_)); }

  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

 private:
  std::variant<T, E> v_;
};

// Success without a value.
template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  Result() = default;
  template <class E2, std::enable_if_t<std::is_constructible_v<E, E2&&>, int> = 0>
  Result(Err<E2> err) : err_(E(std::move(err.error))) {}  // NOLINT

  bool ok() const { return !err_.has_value(); }
  explicit operator bool() const { return ok(); }
  void value() const {}
  void take() const {}
  E& error() & { return *err_; }
  const E& error() const& { return *err_; }
  E&& error() && { return std::move(*err_); }

 private:
  std::optional<E> err_;
};

using Status = Result<void, std::string>;

inline Result<void, std::string> ok_status() { return {}; }

}  // namespace tavrin

// Unwraps a Result or returns its error from the enclosing function.
#define TRY(...)                                                                     \
  ({                                                                                 \
    auto tavrin_try_r_ = (__VA_ARGS__);                                              \
    if (!tavrin_try_r_.ok()) return ::tavrin::Err{std::move(tavrin_try_r_).error()}; \
    std::move(tavrin_try_r_).take();                                                 \
  })
