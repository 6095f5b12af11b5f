/*
 * Builds errors of each kind and turns one into the text a failing command hands back. Every
 * builder goes through make, and a kind's builder accepts only the parts that kind can carry.
 * into_invoke_err then decides again by kind which of detail and hint reach the output, because
 * TavrinError is an open struct whose fields can be set without a builder. Some hints are fixed
 * texts added only at that point.
 */
#include "core/error.h"

#include "core/json.h"

namespace tavrin {
namespace {

TavrinError make(ErrorKind kind, std::string message, std::optional<std::string> detail,
                 std::optional<std::string> hint) {
  return TavrinError{kind, std::move(message), std::move(detail), std::move(hint)};
}

constexpr std::string_view kShellValidationHint = "Use a real CLI command, e.g. command -v brew or brew install <pkg>.";
constexpr std::string_view kPathPolicyHint = "Approve the path or enable YOLO! in Settings.";
constexpr std::string_view kKeychainHint = "Check API keys in Settings or .env.";

}  // namespace

TavrinError shell_validation_error(std::string m, std::optional<std::string> d) {
  return make(ErrorKind::ShellValidation, std::move(m), std::move(d), {});
}
TavrinError shell_execution_error(std::string m, std::optional<std::string> d) {
  return make(ErrorKind::ShellExecution, std::move(m), std::move(d), {});
}
TavrinError safety_blocked_error(std::string m, std::optional<std::string> d, std::optional<std::string> h) {
  return make(ErrorKind::SafetyBlocked, std::move(m), std::move(d), std::move(h));
}
TavrinError path_policy_error(std::string m, std::optional<std::string> d, std::optional<std::string> h) {
  return make(ErrorKind::PathPolicy, std::move(m), std::move(d), std::move(h));
}
TavrinError fs_error(std::string m, std::optional<std::string> d) {
  return make(ErrorKind::Fs, std::move(m), std::move(d), {});
}
TavrinError llm_error(std::string m, std::optional<std::string> d) {
  return make(ErrorKind::Llm, std::move(m), std::move(d), {});
}
TavrinError keychain_error(std::string m) { return make(ErrorKind::Keychain, std::move(m), {}, {}); }
TavrinError internal_error(std::string m, std::optional<std::string> d) {
  return make(ErrorKind::Internal, std::move(m), std::move(d), {});
}
TavrinError plain_error(std::string m) { return make(ErrorKind::Plain, std::move(m), {}, {}); }

std::string_view error_code(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::ShellValidation:
      return "shell_validation";
    case ErrorKind::ShellExecution:
      return "shell_execution";
    case ErrorKind::SafetyBlocked:
      return "safety_blocked";
    case ErrorKind::PathPolicy:
      return "path_policy";
    case ErrorKind::Fs:
      return "fs";
    case ErrorKind::Llm:
      return "llm";
    case ErrorKind::Keychain:
      return "keychain";
    case ErrorKind::Internal:
      return "internal";
    case ErrorKind::Plain:
      return "";
  }
  // Reached only by a value outside the enum; the switch has no default, so the compiler can warn
  // when a new kind lacks a case.
  return "internal";
}

bool error_retryable(ErrorKind kind) {
  return kind == ErrorKind::ShellExecution || kind == ErrorKind::Llm || kind == ErrorKind::Internal;
}

std::string into_invoke_err(TavrinError err) {
  // A plain error leaves as bare text, not JSON, so a reader has to cope with both forms.
  if (err.kind == ErrorKind::Plain) return std::move(err.message);
  std::optional<std::string> detail;
  std::optional<std::string> hint;
  switch (err.kind) {
    case ErrorKind::ShellValidation:
      detail = std::move(err.detail);
      // Whatever hint the error holds is replaced by the fixed one.
      hint = std::string(kShellValidationHint);
      break;
    case ErrorKind::SafetyBlocked:
      detail = std::move(err.detail);
      hint = std::move(err.hint);
      break;
    case ErrorKind::PathPolicy:
      detail = std::move(err.detail);
      // The error's own hint wins, even an empty one; the fixed text fills in only when none was
      // set.
      hint = err.hint ? std::move(err.hint) : std::optional<std::string>(std::string(kPathPolicyHint));
      break;
    case ErrorKind::Keychain:
      // A detail set on such an error is left out here.
      hint = std::string(kKeychainHint);
      break;
    case ErrorKind::ShellExecution:
    case ErrorKind::Fs:
    case ErrorKind::Llm:
    case ErrorKind::Internal:
      detail = std::move(err.detail);
      break;
    case ErrorKind::Plain:
      break;
  }
  // Members are written by hand in a fixed order, and an absent detail or hint is left out rather
  // than sent as null. fs_error("disk full") gives {"code":"fs","message":"disk
  // full","retryable":false}.
  std::string out = "{\"code\":";
  out += json_quote(error_code(err.kind));
  out += ",\"message\":";
  out += json_quote(err.message);
  if (detail) {
    out += ",\"detail\":";
    out += json_quote(*detail);
  }
  if (hint) {
    out += ",\"hint\":";
    out += json_quote(*hint);
  }
  out += ",\"retryable\":";
  out += error_retryable(err.kind) ? "true" : "false";
  out += "}";
  return out;
}

}  // namespace tavrin
