// TavrinError: the structured error of the system's own operations, and its IPC form.
// The domain layers return TResult and pass their errors up unchanged; the command bodies
// turn them into the failing command's error value once, with into_invoke_err(): the
// compact JSON text of an AgentErrorPayload ({code, message, detail?, hint?, retryable}),
// or for a plain error (a lower layer's own text, such as a keychain or file-system
// message, passed on as it is) the message alone. The display text of an error is its
// message alone. Pure values; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace tavrin {

enum class ErrorKind {
  ShellValidation,
  ShellExecution,
  SafetyBlocked,
  PathPolicy,
  Fs,
  Llm,
  Keychain,
  Internal,
  Plain,  // no payload: the error value is the message as it is
};

struct TavrinError {
  ErrorKind kind = ErrorKind::Internal;
  std::string message;
  std::optional<std::string> detail;  // every kind but Keychain and Plain
  std::optional<std::string> hint;    // SafetyBlocked and PathPolicy only

  const std::string& display() const { return message; }
};

// Builders, one per kind; detail and hint are dropped where the kind carries none.
TavrinError shell_validation_error(std::string message, std::optional<std::string> detail = {});
TavrinError shell_execution_error(std::string message, std::optional<std::string> detail = {});
TavrinError safety_blocked_error(std::string message, std::optional<std::string> detail = {},
                                 std::optional<std::string> hint = {});
TavrinError path_policy_error(std::string message, std::optional<std::string> detail = {},
                              std::optional<std::string> hint = {});
TavrinError fs_error(std::string message, std::optional<std::string> detail = {});
TavrinError llm_error(std::string message, std::optional<std::string> detail = {});
TavrinError keychain_error(std::string message);
TavrinError internal_error(std::string message, std::optional<std::string> detail = {});
TavrinError plain_error(std::string message);

// The kind's wire code ("shell_validation", ...); empty for Plain, which has none.
std::string_view error_code(ErrorKind kind);
// True for exactly shell_execution, llm and internal.
bool error_retryable(ErrorKind kind);

// The command's error value: the compact JSON text of the error's AgentErrorPayload, or
// the bare message of a plain error.
std::string into_invoke_err(TavrinError err);

template <class T>
using TResult = Result<T, TavrinError>;

// A plain-text result of a lower layer as a TResult: its error text becomes a plain error.
template <class T>
TResult<T> plain_errors(Result<T, std::string> r) {
  if (!r.ok()) return Err{plain_error(std::move(r).error())};
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(r).take();
  }
}

}  // namespace tavrin
