// The bridge's loopback HTTP transport. Binds 127.0.0.1 only and prints
// "http://127.0.0.1:PORT/#token=TOKEN" (a random token per run) as its first line. Serves
// the embedded assets at "/", answers POST /ipc/NAME (the arguments as the JSON body,
// "Authorization: Bearer TOKEN") with {"ok":RESULT} or {"err":TEXT}, and streams events as
// server-sent events on /events with the same header; serves files of the application
// data folder for the page's thumbnails under /__bridge/file/ (local_files.h). Requests
// whose Host or Origin is not this loopback address, whose token is missing, or whose body
// would pass 8 MiB are refused on their head alone, before any of the body is read; no
// CORS headers are sent. Connection limits and time-outs: http_guard.h. Runs until killed.
#pragma once

#include "app_shell/headless_app_shell.h"
#include "commands/command_runner.h"

namespace tavrin {

int run_http_transport(HeadlessAppShell& app_shell, CommandRunner& runner, int port);

}  // namespace tavrin
