// Attachment staging and prompt formatting. Files the user attaches are copied into the
// "chat-staging" folder of the application data folder and described as ChatAttachment
// records; at send time the staged copies are turned into one block of text for the
// prompt; copies no longer needed are deleted. Only files inside the staging folder are
// ever read for a prompt or deleted: paths are resolved (symbolic links followed, "." and
// ".." removed) and must lie below the resolved staging folder, component by component.
// A staged copy never replaces a different file: a name that is taken gets a counter.
// Failures are plain message texts. Not locked: callers run one operation at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace tavrin {

namespace fs = std::filesystem;

struct ChatAttachment {
  std::string id;    // "{index}_{size}", "-{n}" appended when that staged name was taken
  std::string name;  // the source's file name, sanitised
  std::string path;  // the staged copy
  std::string mime;
  std::string kind;  // "image", "text" or "file"
  std::uint64_t size_bytes = 0;
};

inline constexpr std::size_t kMaxAttachmentsPerStaging = 10;
inline constexpr std::size_t kPromptInlineMaxBytes = 48000;

struct MimeKind {
  std::string mime;
  std::string kind;
};

// MIME type and kind for a file extension (compared lower-cased, whole).
MimeKind mime_for_ext(std::string_view ext);
// A file name with every character other than ASCII letters, digits, "-" and "." as "_".
std::string sanitize_attachment_name(std::string_view name);

// The staging folder (not created).
Result<fs::path> staging_dir();

Result<std::vector<ChatAttachment>> stage_chat_attachments(const std::vector<std::string>& source_paths);

// What the prompt says in place of a path that lies outside the staging folder (under the
// file's name); the other attachments of the message are formatted as usual.
inline constexpr std::string_view kNotStagedNote =
    "[Not inlined: only staged attachments can be inlined. Attach the file again to stage a copy.]";
// One block of text for the staged files among `paths`, in their order: a missing path is
// left out, a path outside the staging folder gets kNotStagedNote.
Result<std::string> format_attachments_for_prompt(const std::vector<std::string>& paths);
void remove_staged_attachments(const std::vector<std::string>& paths);

OJson to_json(const ChatAttachment& attachment);

}  // namespace tavrin
