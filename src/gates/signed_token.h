// The mechanics both approval-token schemes share: "<version>.<base64url payload>.<hex
// HMAC-SHA-256>", where the payload is the compact JSON {v, <subject hash>, nonce,
// issued_at, expires_at, scope} and the signature covers exactly the bytes the token
// carries. Each scheme (command approval, path approval) brings its own version, subject
// key, lifetime, keychain account, nonce set and texts; a token of one never passes the
// other. The clock and the secret store are injected (TokenEnv) so tests move time and
// keep secrets in memory. Errors are TavrinErrors: the scheme's refusals and internal
// errors, or the keychain's message passed on unchanged as a plain error. Issuing takes no
// lock; a check locks the scheme's nonce set once, to look up and record one nonce, so one
// token passes at most once.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/result.h"

namespace tavrin {

struct TokenEnv {
  // Whole Unix seconds, or nothing when the clock reads before 1970.
  std::function<std::optional<std::uint64_t>()> now;
  // A keychain account's value; a missing entry reads as the empty text. Errors are the
  // keychain's plain texts.
  std::function<Result<std::string>(const std::string& account)> read_secret;
  std::function<Status(const std::string& account, const std::string& value)> store_secret;
};

// The wall clock and the keychain.
TokenEnv system_token_env();

struct TokenTexts {
  const char* malformed;
  const char* malformed_payload;
  const char* invalid_payload;
  const char* unsupported_version;
  const char* expired;
  const char* scope_mismatch;
  const char* subject_mismatch;
  const char* invalid_signature;
  const char* signature_mismatch;
  const char* already_used;
  const char* store_error;
  const char* secret_failed;
};

struct TokenScheme {
  std::string_view version;
  std::string_view subject_key;
  std::uint64_t lifetime_s;
  std::string secret_account;
  TokenTexts texts;
  // The refusal of a token (a kind with the scheme's re-approval hint).
  TavrinError (*refusal)(std::string message);
};

struct UsedNonces {
  std::mutex& mu;
  std::set<std::string>& used;
};

// The scheme's secret from the keychain, created (32 random bytes as hex) when blank.
TResult<std::string> load_or_create_secret(const TokenScheme& scheme, const TokenEnv& env);

// Lower-case hex HMAC-SHA-256 of `payload` keyed by the secret text's bytes.
std::string sign_payload(std::string_view secret, std::string_view payload);
// Refuses a signature that is not hex or not the payload's HMAC (constant time).
TResult<void> verify_signature(const TokenScheme& scheme, std::string_view secret, std::string_view payload,
                               std::string_view signature);

// A fresh token for `subject_hash` and the canonical `scope` text.
TResult<std::string> issue_token(const TokenScheme& scheme, const TokenEnv& env, std::string_view subject_hash,
                                 std::string_view scope);

// Checks `token` (trimmed) against the expected scope and subject, then consumes its nonce.
TResult<void> check_token(const TokenScheme& scheme, const TokenEnv& env, UsedNonces nonces, std::string_view token,
                          std::string_view scope, std::string_view subject_hash);

// Records a nonce; refuses one seen before.
TResult<void> mark_nonce_used(const TokenScheme& scheme, UsedNonces nonces, const std::string& nonce);

}  // namespace tavrin
