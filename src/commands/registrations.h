// One registration function per group of commands, each in its own source file beside
// this one. register_all_commands() calls them in this order.
#pragma once

namespace tavrin {

class CommandTable;

void register_window_commands(CommandTable& table);      // platform, window
void register_update_commands(CommandTable& table);      // updates, with the build's updater settings
void register_settings_commands(CommandTable& table);    // settings, environment, keychain
void register_model_commands(CommandTable& table);       // chat completions, planner, engine
void register_agent_commands(CommandTable& table);       // shell session, dispatcher, audit
void register_gate_commands(CommandTable& table);        // safety, elevation, tokens, files
void register_automation_commands(CommandTable& table);  // screen, input, window, clipboard
void register_chat_commands(CommandTable& table);        // chat store, attachments, error log
void register_knowledge_commands(CommandTable& table);   // knowledge, skill packs, bundle

}  // namespace tavrin
