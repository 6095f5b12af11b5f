#include "shell/backend_setup.h"

#include "model/agent_settings.h"
#include "model/env_config.h"

namespace tavrin {

void run_backend_setup(App& app) {
  load_dotenv_files();

  init_agent_settings(app, app.state.agent_settings);
}

}  // namespace tavrin
