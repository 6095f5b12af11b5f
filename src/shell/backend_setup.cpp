#include "shell/backend_setup.h"

#include "storage/knowledge.h"

namespace tavrin {

void run_backend_setup(App& app) {
  (void)app;
  (void)init_knowledge_store();  // a failure is retried by the next knowledge command
}

}  // namespace tavrin
