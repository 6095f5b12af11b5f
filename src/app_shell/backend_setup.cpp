#include "app_shell/backend_setup.h"

#include "core/atomic_file.h"
#include "core/paths.h"
#include "settings/env_config.h"
#include "settings/keychain.h"
#include "storage/chat_history.h"
#include "storage/knowledge.h"

namespace tavrin {
namespace {

// The temporary files that killed saves left in the folders this program writes whole
// files into: the data folder, the chat store's and the knowledge store's folders, and
// the cache folder. Folders below them (staged attachments, knowledge files, which hold
// the user's own files) are not looked into.
void remove_stale_temporaries() {
  std::vector<fs::path> dirs;
  if (auto data = app_data_dir(); data.ok()) {
    dirs.push_back(data.value());
    dirs.push_back(data.value() / "knowledge");
  }
  if (auto chats = chats_dir(); chats.ok()) dirs.push_back(chats.value());
  if (auto cache = app_cache_dir(); cache.ok()) dirs.push_back(cache.value());
  for (const auto& dir : dirs) remove_stale_temp_files(dir);
}

}  // namespace

void run_backend_setup(AgentSettingsState& settings) {
  // The page's first calls read credentials; the store opens while the page loads.
  warm_credential_store();
  load_dotenv_files();
  remove_stale_temporaries();
  (void)init_knowledge_store();  // a failure is retried by the next knowledge command
  init_agent_settings(settings);
}

}  // namespace tavrin
