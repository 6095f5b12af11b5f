// Recognises a command word that reaches the application's own files or keyring entries:
// one that holds the application identifier (the data folder's name and the keychain
// service), or names the data folder by its path, its resolved path, or the forms a shell
// expands to it (`~`, `$HOME`, `${HOME}`, `$XDG_DATA_HOME`, `${XDG_DATA_HOME}`), a glob
// that matches it included. The context is passed in, so the match is a pure function;
// system_safety_context() reads this process's environment and file system. Thread-safe.
#pragma once

#include <string>
#include <vector>

#include "gates/shell_parse.h"

namespace tavrin {

// What the check knows of this user's installation.
struct SafetyContext {
  std::vector<std::string> own_folders;  // the application data folder: its path, and resolved
  std::string home;                      // $HOME ("" when unknown)
  std::string data_home;                 // $XDG_DATA_HOME, else HOME/.local/share
};

SafetyContext system_safety_context();

bool names_own_data(const ShellWord& word, const SafetyContext& context);

}  // namespace tavrin
