#include "shell/backend_setup.h"

namespace tavrin {

void run_backend_setup(App& app) {
  (void)app;
}

}  // namespace tavrin
