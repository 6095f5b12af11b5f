// The bridge's line transport: reads {"id":ID,"cmd":"NAME","args":{...}} per line and
// writes {"id":ID,"ok":RESULT} or {"id":ID,"err":TEXT} per reply and
// {"event":"NAME","payload":PAYLOAD} per event, one line each, as they happen. A line the
// strict reader refuses is answered with its id when one can still be read from it, else
// with a null id. At end of input it waits for outstanding replies and returns 0.
#pragma once

#include <iosfwd>

#include "app_shell/headless_app_shell.h"
#include "commands/command_runner.h"

namespace tavrin {

int run_stdio_transport(HeadlessAppShell& app_shell, CommandRunner& runner, std::istream& in, std::ostream& out);

}  // namespace tavrin
