// The Secret Service credential store (libsecret). Each call runs the asynchronous
// libsecret operation in a private main context of the calling thread, with a timer that
// cancels it, so no call waits longer than the time-out for a daemon that never answers.
#include <libsecret/secret.h>

#include <string>

#include "core/identity.h"
#include "core/text.h"
#include "settings/keychain.h"

namespace tavrin {
namespace {

const SecretSchema* credential_schema() {
  // Entries are matched on their attributes alone, so `secret-tool lookup service ID
  // account NAME` finds them too.
  static const SecretSchema schema = {
      "com.tavrinstudio.tavrin.Credential",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
  };
  return &schema;
}

bool holds_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

// The attribute table for one account; the strings must outlive the call.
GHashTable* attributes_for(const std::string& service, const std::string& account) {
  GHashTable* attrs = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(attrs, const_cast<char*>("service"), const_cast<char*>(service.c_str()));
  g_hash_table_insert(attrs, const_cast<char*>("account"), const_cast<char*>(account.c_str()));
  return attrs;
}

// What an outstanding call shares with its callbacks. Left allocated when a call is
// abandoned, because libsecret may still hold its address.
struct Pending {
  GAsyncResult* result = nullptr;
  GCancellable* cancellable = nullptr;
  bool timed_out = false;
  bool abandoned = false;
};

void on_ready(GObject*, GAsyncResult* res, gpointer data) {
  static_cast<Pending*>(data)->result = G_ASYNC_RESULT(g_object_ref(res));
}

gboolean on_grace_over(gpointer data) {
  static_cast<Pending*>(data)->abandoned = true;
  return G_SOURCE_REMOVE;
}

gboolean on_timeout(gpointer data) {
  auto* p = static_cast<Pending*>(data);
  p->timed_out = true;
  g_cancellable_cancel(p->cancellable);
  return G_SOURCE_REMOVE;
}

std::string timeout_text(std::chrono::milliseconds timeout) {
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(timeout).count();
  return "the Secret Service did not answer within " + std::to_string(secs < 1 ? 1 : secs) +
         (secs == 1 ? " second" : " seconds") + " (is a keyring daemon running and unlocked?)";
}

std::string error_text(GError* error) {
  if (!error) return "unknown error";
  g_dbus_error_strip_remote_error(error);
  return utf8_lossy(error->message ? error->message : "unknown error");
}

// Starts the operation with `start(cancellable, callback, data)`, waits for it or for
// the time-out, and hands the result to `finish(result, &error)`.
template <class T, class Start, class Finish>
Result<T> run_call(std::chrono::milliseconds timeout, Start start, Finish finish) {
  GMainContext* ctx = g_main_context_new();
  g_main_context_push_thread_default(ctx);
  auto* pending = new Pending;
  pending->cancellable = g_cancellable_new();

  GSource* timer = g_timeout_source_new(static_cast<guint>(timeout.count()));
  g_source_set_callback(timer, on_timeout, pending, nullptr);
  g_source_attach(timer, ctx);
  GSource* grace = nullptr;

  start(pending->cancellable, on_ready, pending);
  while (!pending->result && !pending->abandoned) {
    if (pending->timed_out && !grace) {
      // The cancelled call normally ends at once; give it a moment, then walk away.
      grace = g_timeout_source_new(2000);
      g_source_set_callback(grace, on_grace_over, pending, nullptr);
      g_source_attach(grace, ctx);
    }
    g_main_context_iteration(ctx, TRUE);
  }
  g_source_destroy(timer);
  g_source_unref(timer);
  if (grace) {
    g_source_destroy(grace);
    g_source_unref(grace);
  }

  Result<T> out = Err{timeout_text(timeout)};
  if (pending->result) {
    GError* error = nullptr;
    out = finish(pending->result, &error);
    if (error) {
      out = Err{pending->timed_out ? timeout_text(timeout) : error_text(error)};
      g_error_free(error);
    }
    g_object_unref(pending->result);
    g_object_unref(pending->cancellable);
    delete pending;
  }
  g_main_context_pop_thread_default(ctx);
  g_main_context_unref(ctx);
  return out;
}

}  // namespace

CredentialStore secret_service_store(std::chrono::milliseconds timeout) {
  const std::string service(kAppIdentifier);
  CredentialStore store;
  store.open = [](std::string_view account) -> Status {
    if (holds_nul(account)) return Err_("an account name cannot hold a NUL character");
    if (!is_valid_utf8(account)) return Err_("an account name must be valid UTF-8");
    return {};
  };
  store.set = [service, timeout](std::string_view account, std::string_view value) -> Status {
    if (holds_nul(value)) return Err_("a value with a NUL character cannot be stored");
    std::string acc(account), val(value);
    std::string label = std::string(kProductName) + " credential: " + acc;
    GHashTable* attrs = attributes_for(service, acc);
    auto r = run_call<bool>(
        timeout,
        [&](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
          secret_password_storev(credential_schema(), attrs, SECRET_COLLECTION_DEFAULT,
                                 label.c_str(), val.c_str(), c, cb, data);
        },
        [](GAsyncResult* res, GError** error) { return secret_password_store_finish(res, error) != FALSE; });
    g_hash_table_unref(attrs);
    if (!r) return Err{r.error()};
    return {};
  };
  store.get = [service, timeout](std::string_view account) -> Result<std::optional<std::string>> {
    std::string acc(account);
    GHashTable* attrs = attributes_for(service, acc);
    auto r = run_call<std::optional<std::string>>(
        timeout,
        [&](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
          secret_password_lookupv(credential_schema(), attrs, c, cb, data);
        },
        [](GAsyncResult* res, GError** error) -> std::optional<std::string> {
          gchar* secret = secret_password_lookup_finish(res, error);
          if (!secret) return std::nullopt;
          std::string value(secret);
          secret_password_free(secret);
          return value;
        });
    g_hash_table_unref(attrs);
    return r;
  };
  store.remove = [service, timeout](std::string_view account) -> Status {
    std::string acc(account);
    GHashTable* attrs = attributes_for(service, acc);
    auto r = run_call<bool>(
        timeout,
        [&](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
          secret_password_clearv(credential_schema(), attrs, c, cb, data);
        },
        [](GAsyncResult* res, GError** error) { return secret_password_clear_finish(res, error) != FALSE; });
    g_hash_table_unref(attrs);
    if (!r) return Err{r.error()};
    return {};
  };
  // The first search is what costs (the service's proxies and the daemon's collection); one
  // for an account that never holds an entry pays it without reading a secret or asking to
  // unlock anything.
  store.warm = [get = store.get] { (void)get("store-warm-up"); };
  return store;
}

}  // namespace tavrin
