/*
 * Answers a file request in stages, and a failure at any of them, even an unreadable file, gives
 * the default empty 403.
 */
#include "bridge/local_files.h"

#include "core/atomic_file.h"
#include "core/paths.h"
#include "page/page_security.h"

namespace tavrin {

LocalFileReply bridge_local_file(std::string_view encoded_path, bool token_ok) {
  if (!token_ok) return {};
  auto root = app_data_dir();
  if (!root.ok()) return {};
  auto file = resolve_local_file(encoded_path, root.value());
  if (!file.ok()) return {};
  auto body = read_file(file.value());
  if (!body.ok()) return {};
  // The content type comes from the resolved path, not the encoded request text.
  return {200, std::move(body).take(), std::string(local_file_content_type(file->string()))};
}

}  // namespace tavrin
