// TavrinError: the structured error of the system's own operations, and its IPC form.
// into_invoke_err() turns one into the compact JSON text of an AgentErrorPayload
// ({code, message, detail?, hint?, retryable}); that text is the failing command's error
// value. The display text of an error is its message alone. Pure values; thread-safe.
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
};

struct TavrinError {
  ErrorKind kind = ErrorKind::Internal;
  std::string message;
  std::optional<std::string> detail;  // every kind but Keychain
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

// The kind's wire code ("shell_validation", ...).
std::string_view error_code(ErrorKind kind);
// True for exactly shell_execution, llm and internal.
bool error_retryable(ErrorKind kind);

// The compact JSON text of the error's AgentErrorPayload; falls back to the bare message.
std::string into_invoke_err(TavrinError err);

template <class T>
using TResult = Result<T, TavrinError>;

}  // namespace tavrin
