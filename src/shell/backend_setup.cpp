#include "shell/backend_setup.h"

#include "settings/env_config.h"
#include "storage/knowledge.h"

namespace tavrin {

void run_backend_setup(AgentSettingsState& settings) {
  load_dotenv_files();
  (void)init_knowledge_store();  // a failure is retried by the next knowledge command
  init_agent_settings(settings);
}

}  // namespace tavrin
