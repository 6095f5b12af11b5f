// fake-model-server: the tests' fake model servers as a program, for end-to-end runs.
// Usage: fake-model-server [--port N]   (N = 0 or absent: any free port)
// Listens on 127.0.0.1 only, prints its base address ("http://127.0.0.1:PORT") on one line
// of stdout, and serves /api/chat, /chat/completions and the /__fake/ control routes
// until it receives SIGINT or SIGTERM.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "support/fake_model_server.h"

int main(int argc, char** argv) {
  int port = 0;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--port" && i + 1 < argc) {
      char* end = nullptr;
      long v = std::strtol(argv[++i], &end, 10);
      if (!end || *end || v < 0 || v > 65535) {
        std::cerr << "fake-model-server: --port takes a number from 0 to 65535\n";
        return 2;
      }
      port = static_cast<int>(v);
    } else {
      std::cerr << "usage: fake-model-server [--port N]\n";
      return 2;
    }
  }

  // The server's threads inherit this mask, so the signals reach sigwait() below.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  tavrin::testing::FakeModelServer server(port);
  if (!server.listening()) {
    std::cerr << "fake-model-server: cannot listen on 127.0.0.1" << (port ? ":" + std::to_string(port) : "") << "\n";
    return 1;
  }
  std::cout << server.base_url() << std::endl;

  int sig = 0;
  sigwait(&stop_signals, &sig);
  return 0;
}
