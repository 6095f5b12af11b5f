// Knowledge store, skill packs and the agent context bundle. Every command fails with a
// plain message text.
#include "commands/command_table.h"
#include "commands/registrations.h"
#include "storage/context_bundle.h"
#include "storage/knowledge.h"
#include "storage/skill_packs.h"

namespace tavrin {
namespace {

// These overloads must stay above answer(): for a std::string, argument-dependent lookup searches
// only namespace std, so the template finds them only if they are already declared.
OJson as_json(const std::string& text) { return OJson(text); }
OJson as_json(const std::vector<KnowledgeFileEntry>& entries) { return knowledge_entries_json(entries); }
OJson as_json(const std::vector<SkillPackInfo>& packs) { return skill_packs_json(packs); }

// Turns a storage result into a command outcome; the type T picks the as_json overload, so a new
// result type needs an overload above before it can be answered this way.
template <class T>
CommandOutcome answer(Result<T> r) {
  return with_text(std::move(r), [](const T& v) { return as_json(v); });
}

}  // namespace

// The handlers leave the App unused, because the storage functions work without the managed state.
// Those that change something, namely import, delete, append and install, are given the current
// time in seconds as an argument, read once per call.
void register_knowledge_commands(CommandTable& table) {
  table.add("list_knowledge_files", Lane::Serial, [](App&, const Args& args) -> CommandOutcome {
    // The category is optional and goes on as it is, so the storage function decides what a
    // missing one means.
    auto category = TRY(args.opt_text("category"));
    return answer(list_knowledge_files(category));
  });
  table.add("import_knowledge_files", Lane::Serial, [](App&, const Args& args) -> CommandOutcome {
    // Arguments are read in a fixed order, so with both missing the error is about sourcePaths.
    auto sources = TRY(args.text_list("sourcePaths"));
    auto category = TRY(args.text("category"));
    return answer(import_knowledge_files(sources, category, unix_now_secs()));
  });
  table.add("delete_knowledge_file", Lane::Serial, [](App&, const Args& args) -> CommandOutcome {
    auto id = TRY(args.text("id"));
    return with_text(delete_knowledge_file(id, unix_now_secs()));
  });
  table.add("read_knowledge_file", Lane::Serial, [](App&, const Args& args) -> CommandOutcome {
    auto id = TRY(args.text("id"));
    return answer(read_knowledge_file(id));
  });
  table.add("get_knowledge_root", Lane::Serial,
            [](App&, const Args&) -> CommandOutcome { return answer(knowledge_root_text()); });
  table.add("append_user_preference", Lane::Serial, [](App&, const Args& args) -> CommandOutcome {
    auto note = TRY(args.text("note"));
    auto source = TRY(args.opt_text("source"));
    return with_text(append_user_preference(note, source, unix_now_secs()));
  });
  table.add("list_skill_packs", Lane::Serial,
            [](App&, const Args&) -> CommandOutcome { return answer(list_skill_packs(skill_packs_root())); });
  // Installs under the same root that list_skill_packs reads; the two must stay the same for an
  // installed pack to be listed.
  table.add("install_skill_pack", Lane::Serial, [](App&, const Args& args) -> CommandOutcome {
    auto pack_id = TRY(args.text("packId"));
    return answer(install_skill_pack(skill_packs_root(), pack_id, unix_now_secs()));
  });
  table.add("get_agent_context_bundle", Lane::Serial,
            [](App&, const Args&) -> CommandOutcome { return answer(get_agent_context_bundle()); });
}

}  // namespace tavrin
