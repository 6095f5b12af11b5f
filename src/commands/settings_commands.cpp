/*
 * Registers the commands that read and change agent settings, report the environment and cloud
 * configuration, and manage stored credentials. Settings commands work on the shared agent
 * settings state, while the other two groups need nothing from the App. Credential commands pass
 * the key through refuse_reserved before they touch the keychain, and storing also checks the
 * cloud base URL.
 */
#include "commands/command_table.h"
#include "commands/registrations.h"
#include "core/text.h"
#include "settings/agent_settings.h"
#include "settings/env_config.h"
#include "settings/keychain.h"

namespace tavrin {
namespace {

// The settings functions already produce JSON, so this converter for with_text hands it on
// unchanged.
OJson same(const OJson& j) { return j; }

// The two signing secrets belong to the approval tokens; the interface never reaches them.
Status refuse_reserved(std::string_view key) {
  // The match is exact, and it must come before the keychain call in each credential command that
  // takes a key from the page.
  if (key == kHitlSecretAccount || key == kPathGateSecretAccount)
    return Err{"The credential \"" + std::string(key) +
               "\" is an internal signing secret of Tavrin and cannot be read or changed from the interface."};
  return {};
}

// The cloud base URL is where every cloud request goes: only an http(s) address with a host
// is kept (the empty text clears it).
Status refuse_bad_base_url(std::string_view key, std::string_view value) {
  // Other credentials have no format to check, so they pass whatever their value.
  if (key != kCloudBaseUrlAccount) return {};
  const auto v = ascii_lower(trim(value));
  if (v.empty()) return {};
  for (std::string_view scheme : {"http://", "https://"}) {
    if (v.starts_with(scheme) && v.size() > scheme.size() &&
        std::string_view("/?#").find(v[scheme.size()]) == std::string_view::npos)
      return {};
  }
  return Err{"The cloud API base URL must be an http:// or https:// address, such as https://api.example.com/v1."};
}

void register_agent_settings(CommandTable& t) {
  t.add("get_agent_settings", Lane::Serial, [](App& app, const Args&) -> CommandOutcome {
    return get_agent_settings(app.state.agent_settings);
  });
  t.add("set_workspace_root", Lane::Serial, [](App& app, const Args& args) -> CommandOutcome {
    auto path = TRY(args.text("path"));
    return with_text(set_workspace_root(app.state.agent_settings, path), same);
  });
  t.add("set_trust_mode", Lane::Serial, [](App& app, const Args& args) -> CommandOutcome {
    auto mode = TRY(args.text("mode"));
    return with_text(set_trust_mode(app.state.agent_settings, mode), same);
  });
  // The four arguments are all required, so the page sends the complete planner setting even to
  // change one part of it.
  t.add("set_command_planner", Lane::Serial, [](App& app, const Args& args) -> CommandOutcome {
    auto enabled = TRY(args.boolean("enabled"));
    auto model = TRY(args.text("model"));
    auto use_chat_local_model = TRY(args.boolean("useChatLocalModel"));
    auto gguf_path = TRY(args.text("ggufPath"));
    return with_text(
        set_command_planner(app.state.agent_settings, enabled, model, use_chat_local_model, gguf_path), same);
  });
  // Both flags are set together; a caller changing one must send the other's current value too, or
  // it is overwritten.
  t.add("set_agent_experimental_flags", Lane::Serial, [](App& app, const Args& args) -> CommandOutcome {
    auto use_gguf = TRY(args.boolean("useGgufForLocalChat"));
    auto sandbox = TRY(args.boolean("sandboxShellInYolo"));
    return with_text(set_agent_experimental_flags(app.state.agent_settings, use_gguf, sandbox), same);
  });
}

void register_env_config(CommandTable& t) {
  t.add("get_env_llm_config", Lane::Serial,
        [](App&, const Args&) -> CommandOutcome { return to_json(get_env_llm_config()); });
  t.add("has_llm_configured", Lane::Serial, [](App&, const Args&) -> CommandOutcome {
    // The check can itself fail, so an error text is a different answer from false.
    return with_text(has_llm_configured(), [](bool b) { return OJson(b); });
  });
  t.add("get_cloud_api_config", Lane::Serial,
        [](App&, const Args&) -> CommandOutcome { return to_json(get_cloud_api_config()); });
  t.add("get_cloud_api_key_source", Lane::Serial,
        [](App&, const Args&) -> CommandOutcome { return OJson(to_text(cloud_api_key_source())); });
  t.add("get_effective_cloud_api_key", Lane::Serial, [](App&, const Args&) -> CommandOutcome {
    return with_text(effective_cloud_api_key(), [](const std::string& s) { return OJson(s); });
  });
}

void register_credentials(CommandTable& t) {
  t.add("store_credential", Lane::Serial, [](App&, const Args& args) -> CommandOutcome {
    auto key = TRY(args.text("key"));
    auto value = TRY(args.text("value"));
    // Both checks run before store_credential, so a refused key or address leaves the stored value
    // untouched.
    TRY(refuse_reserved(key));
    TRY(refuse_bad_base_url(key, value));
    return with_text(store_credential(key, value));
  });
  t.add("get_credential", Lane::Serial, [](App&, const Args& args) -> CommandOutcome {
    auto key = TRY(args.text("key"));
    TRY(refuse_reserved(key));
    // Refused before the keychain is read; has_credential still tells the page whether a key is
    // stored.
    if (key == kLlmApiKeyAccount)
      return Err_("The stored cloud API key is never sent to the interface. Replace or delete it in Settings instead.");
    return with_text(get_credential_value(key), [](const std::string& s) { return OJson(s); });
  });
  t.add("has_credential", Lane::Serial, [](App&, const Args& args) -> CommandOutcome {
    auto key = TRY(args.text("key"));
    TRY(refuse_reserved(key));
    // Sends only a yes or no, never the value. A credential of nothing but blanks is trimmed to
    // empty and counts as absent.
    return with_text(get_credential_value(key), [](const std::string& s) { return OJson(!trim(s).empty()); });
  });
  t.add("delete_credential", Lane::Serial, [](App&, const Args& args) -> CommandOutcome {
    auto key = TRY(args.text("key"));
    TRY(refuse_reserved(key));
    return with_text(delete_credential(key));
  });
}

}  // namespace

void register_settings_commands(CommandTable& t) {
  register_agent_settings(t);
  register_env_config(t);
  register_credentials(t);
}

}  // namespace tavrin
