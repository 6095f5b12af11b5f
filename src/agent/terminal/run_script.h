// The run script of a shell session: one file in a private folder (0700, ours, under the
// temporary folder) that each run rewrites with its command and the session's call line
// sources (shell_protocol.h). It is rewritten in place through descriptors held open; when
// the folder at its path is no longer the one held, or the script lost its name (a command
// removed either), it is made again, and a folder that is not ours alone is never written
// into. Not thread-safe: one session writes it, one run at a time.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "core/fd.h"

namespace tavrin {

class RunScript {
 public:
  // Makes the folder; a script that could not be made writes nothing (path() is empty).
  RunScript();
  ~RunScript();  // removes the folder
  RunScript(const RunScript&) = delete;
  RunScript& operator=(const RunScript&) = delete;

  const std::filesystem::path& path() const { return file_; }
  const std::filesystem::path& folder() const { return dir_; }  // empty when none was made
  // Replaces the script's text; false when it cannot be written.
  bool write(std::string_view text);

 private:
  bool open_folder();

  std::filesystem::path dir_, file_;
  Fd dir_fd_, file_fd_;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
};

}  // namespace tavrin
