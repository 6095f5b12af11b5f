/*
 * Issues and checks signed approval tokens that each pass at most once per nonce set. Issuing
 * builds a JSON payload with a random nonce and an expiry time, signs its bytes with the scheme's
 * secret and joins version, payload and signature with dots. Checking takes the same path
 * backwards: split, decode, parse, compare the fields, then verify the signature and record the
 * nonce last. Both sides get the secret through one loader, which creates it on first use. The
 * used nonces belong to the caller and are shared by reference under its mutex.
 */
#include "gates/signed_token.h"

#include <chrono>
#include <limits>
#include <vector>

#include "core/crypto.h"
#include "core/encoding.h"
#include "core/json.h"
#include "core/text.h"
#include "settings/keychain.h"

namespace tavrin {
namespace {

// Holds what the token claims; the values count as proven only once verify_signature has accepted
// the bytes they were parsed from.
struct Payload {
  std::string v;
  std::string subject_hash;
  std::string nonce;
  std::uint64_t issued_at = 0;
  std::uint64_t expires_at = 0;
  std::string scope;
};

// Clamps instead of wrapping: with a at max - 5 and b at 10, a exceeds max - 10, so the result is
// max and not 4.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

std::optional<Payload> parse_payload(const TokenScheme& scheme, std::string_view bytes) {
  if (!is_valid_utf8(bytes)) return std::nullopt;
  auto parsed = parse_json_strict(bytes);
  if (!parsed.ok() || !parsed->is_object()) return std::nullopt;
  const OJson& j = *parsed;
  auto text = [&](std::string_view key, std::string& out) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_string()) return false;
    out = it->get<std::string>();
    return true;
  };
  // A negative or fractional number is not of the unsigned kind, so it is refused here rather than
  // converted.
  auto number = [&](std::string_view key, std::uint64_t& out) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_number_unsigned()) return false;
    out = it->get<std::uint64_t>();
    return true;
  };
  Payload p;
  if (!text("v", p.v) || !text(scheme.subject_key, p.subject_hash) || !text("nonce", p.nonce) ||
      !number("issued_at", p.issued_at) || !number("expires_at", p.expires_at) || !text("scope", p.scope))
    return std::nullopt;
  return p;
}

}  // namespace

TokenEnv system_token_env() {
  return TokenEnv{
      []() -> std::optional<std::uint64_t> {
        auto since = std::chrono::system_clock::now().time_since_epoch();
        // Tested before the cast to whole seconds, which rounds toward zero and would turn half a
        // second before 1970 into 0.
        if (since.count() < 0) return std::nullopt;
        return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count());
      },
      [](const std::string& account) -> Result<std::string> { return get_credential_value(account); },
      [](const std::string& account, const std::string& value) -> Status { return store_credential(account, value); },
  };
}

TResult<std::string> load_or_create_secret(const TokenScheme& scheme, const TokenEnv& env) {
  std::string stored = TRY(plain_errors(env.read_secret(scheme.secret_account)));
  // Trimming serves only the blank test; the text is returned as stored, because its exact bytes
  // are the HMAC key.
  if (!trim(stored).empty()) return stored;
  auto bytes = random_bytes(32);
  if (!bytes.ok()) return Err{internal_error(scheme.texts.secret_failed, bytes.error())};
  std::string fresh = hex_lower(*bytes);
  auto st = env.store_secret(scheme.secret_account, fresh);
  if (st.ok()) return fresh;
  // A failed store may mean that another writer got there first, so a secret found now is used;
  // the store's error is reported only if the entry is still blank.
  std::string again = TRY(plain_errors(env.read_secret(scheme.secret_account)));
  if (!trim(again).empty()) return again;
  return Err{plain_error(std::move(st).error())};
}

std::string sign_payload(std::string_view secret, std::string_view payload) {
  return hex_lower(hmac_sha256(secret, payload));
}

TResult<void> verify_signature(const TokenScheme& scheme, std::string_view secret, std::string_view payload,
                               std::string_view signature) {
  auto given = hex_decode(signature);
  if (!given) return Err{scheme.refusal(scheme.texts.invalid_signature)};
  if (!constant_time_equal(hmac_sha256(secret, payload), *given))
    return Err{scheme.refusal(scheme.texts.signature_mismatch)};
  return {};
}

TResult<void> mark_nonce_used(const TokenScheme& scheme, UsedNonces nonces, const std::string& nonce) {
  std::lock_guard lock(nonces.mu);
  // The insert is lookup and record in one step under the lock, so of two threads holding the same
  // nonce only one succeeds.
  if (!nonces.used.insert(nonce).second) return Err{scheme.refusal(scheme.texts.already_used)};
  return {};
}

TResult<std::string> issue_token(const TokenScheme& scheme, const TokenEnv& env, std::string_view subject_hash,
                                 std::string_view scope) {
  std::uint64_t issued_at = env.now().value_or(0);
  auto nonce = random_bytes(16);
  if (!nonce.ok()) return Err{internal_error(scheme.texts.store_error, nonce.error())};
  OJson payload = OJson::object();
  payload["v"] = scheme.version;
  payload[std::string(scheme.subject_key)] = subject_hash;
  payload["nonce"] = hex_lower(*nonce);
  payload["issued_at"] = issued_at;
  payload["expires_at"] = saturating_add(issued_at, scheme.lifetime_s);
  payload["scope"] = scope;
  // Serialised once: the same string is encoded and signed, so the check can verify the decoded
  // bytes without rebuilding the JSON.
  std::string json = dump_compact(payload);
  std::string secret = TRY(load_or_create_secret(scheme, env));
  // The version must hold no dot, since the check expects exactly three parts.
  return std::string(scheme.version) + "." + base64url_encode(json) + "." + sign_payload(secret, json);
}

TResult<void> check_token(const TokenScheme& scheme, const TokenEnv& env, UsedNonces nonces, std::string_view token,
                          std::string_view scope, std::string_view subject_hash) {
  auto parts = split_dots(trim(token));
  if (parts.size() != 3 || parts[0] != scheme.version) return Err{scheme.refusal(scheme.texts.malformed)};
  auto bytes = base64url_decode(parts[1]);
  if (!bytes) return Err{scheme.refusal(scheme.texts.malformed_payload)};
  auto payload = parse_payload(scheme, *bytes);
  if (!payload) return Err{scheme.refusal(scheme.texts.invalid_payload)};
  // The signature does not cover the version prefix, only this copy inside the payload.
  if (payload->v != scheme.version) return Err{scheme.refusal(scheme.texts.unsupported_version)};
  // The last second still passes: issued at 1000 with a lifetime of 600, a token is accepted at
  // 1600 and refused at 1601.
  if (auto now = env.now(); now && *now > payload->expires_at) return Err{scheme.refusal(scheme.texts.expired)};
  if (payload->scope != scope) return Err{scheme.refusal(scheme.texts.scope_mismatch)};
  if (payload->subject_hash != subject_hash) return Err{scheme.refusal(scheme.texts.subject_mismatch)};
  std::string secret = TRY(load_or_create_secret(scheme, env));
  TRY(verify_signature(scheme, secret, *bytes, parts[2]));
  // Comes last so that a token refused for another reason does not use up its nonce, and only
  // nonces from signed payloads enter the set.
  TRY(mark_nonce_used(scheme, nonces, payload->nonce));
  return {};
}

}  // namespace tavrin
