/*
 * Follows the agent settings from the JSON file through the commands and back to disk. A command
 * is called through the harness, its reply is compared field by field or as whole text, and the
 * file or the in-memory state is then inspected. The main rule is all or nothing: a file that
 * breaks the expected shape gives the defaults for all its fields, and a change that cannot be
 * saved is not kept in memory. The last two tests call the path helpers directly.
 */
#include "settings/agent_settings.h"

#include <gtest/gtest.h>

#include <fstream>

#include "commands/registrations.h"
#include "core/atomic_file.h"
#include "core/text.h"
#include "support/command_harness.h"
#include "support/scoped_env.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;

class AgentSettingsTest : public ::testing::Test, public testing::CommandHarness {
 protected:
  AgentSettingsTest() : CommandHarness(register_settings_commands) {}

  fs::path file() const { return home().data_dir() / "agent-settings.json"; }
  // Binary mode keeps the bytes exactly as given, which matters for the row with a byte that is
  // not valid UTF-8. The data folder is created here because a fresh home has none.
  void write_file(const std::string& text) {
    fs::create_directories(home().data_dir());
    std::ofstream(file(), std::ios::binary) << text;
  }
  std::string home_text() const { return home().home().string(); }
  // A valid file with the given replacements of its parts.
  std::string file_text(const std::string& extra = "", const std::string& root = "") const {
    // The extra text lands before the closing brace and must bring its own leading comma, which
    // also makes it possible to repeat a key. An empty root stands for the home folder. The
    // homeDir value is a decoy: replies must show the real home. The keys for local GGUF chat and
    // the sandbox are left out, so the plain text also proves them optional.
    return "{\"workspaceRoot\":\"" + (root.empty() ? home_text() : root) +
           "\",\"trustMode\":\"standard\",\"homeDir\":\"/ignored\",\"commandPlannerEnabled\":true,"
           "\"commandPlannerModel\":\"m\",\"commandPlannerUseChatLocalModel\":true,"
           "\"commandPlannerGgufPath\":\"/g.gguf\"" +
           extra + "}";
  }

};

TEST_F(AgentSettingsTest, FreshStartGivesTheDefaultsInDeclaredOrderAndWritesNothing) {
  OJson dto = ok("get_agent_settings");
  // Comparing the whole text pins the key order, the value types and the absence of further keys
  // in one step.
  EXPECT_EQ(dump_compact(dto), "{\"workspaceRoot\":\"" + home_text() + "\",\"trustMode\":\"standard\",\"homeDir\":\"" +
                                   home_text() +
                                   "\",\"commandPlannerEnabled\":false,\"commandPlannerModel\":\"llama3.2:1b\","
                                   "\"commandPlannerUseChatLocalModel\":false,\"commandPlannerGgufPath\":\"\","
                                   "\"useGgufForLocalChat\":false,\"sandboxShellInYolo\":false,\"sandboxLevel\":\"full\"}");
  // Asking for the settings must not even create the data folder.
  EXPECT_FALSE(fs::exists(home().data_dir()));
}

TEST_F(AgentSettingsTest, FileVariantsLoadAsTheyShould) {
  fs::create_directories(home().home() / "ws");
  std::string ws = (home().home() / "ws").string();
  // Unknown keys are tolerated, but a wrong type, a null, a repeated key, trailing text, a missing
  // required key or a bad byte rejects the whole file. A workspace root that is relative or gone
  // does not reject it; the root falls back to home while the other fields stay.
  struct Case {
    std::string text;
    bool loads;  // false: the defaults
    // Empty means that the home folder is expected.
    std::string root = "";
    bool yolo = false;
    std::string model = "m";
  } cases[] = {
      {file_text(), true},
      {file_text(",\"trustMode2\":1,\"sandboxLevel\":\"none\""), true},
      {file_text(",\"useGgufForLocalChat\":\"yes\""), false},
      {file_text(",\"sandboxLevel\":3"), false},
      {file_text(",\"sandboxShellInYolo\":null"), false},
      {file_text(",\"commandPlannerEnabled\":false"), false},  // duplicate key
      {file_text() + " x", false},
      {"[]", false},
      {"{\"workspaceRoot\":\"" + ws + "\"}", false},
      {replace_all(file_text(), ",\"homeDir\":\"/ignored\"", ""), false},
      {replace_all(file_text(), "\"commandPlannerEnabled\":true", "\"commandPlannerEnabled\":\"true\""), false},
      {replace_all(file_text({}, ws), "\"standard\"", "\"YoLo\""), true, ws, true},
      {file_text({}, "ws"), true, home_text()},
      {file_text({}, ws + "/gone"), true, home_text()},
      {replace_all(file_text(), "\"m\"", "\" \\t \""), true, "", false, "llama3.2:1b"},
      {replace_all(file_text(), "\"m\"", "\"  padded \""), true, "", false, "  padded "},
      {replace_all(file_text(), "/g.gguf", "\xff"), false},
  };
  for (const auto& c : cases) {
    // All rows share one harness, so the command has to take up the newly written file on each
    // call and not answer from the previous row.
    write_file(c.text);
    OJson dto = ok("get_agent_settings");
    // The planner flag tells the two outcomes apart: the file text sets it to true, while its
    // default is false.
    EXPECT_EQ(dto["commandPlannerEnabled"], c.loads) << c.text;
    if (!c.loads) {
      EXPECT_EQ(dto["commandPlannerModel"], "llama3.2:1b") << c.text;
      EXPECT_EQ(dto["workspaceRoot"], home_text()) << c.text;
      continue;
    }
    EXPECT_EQ(dto["workspaceRoot"], c.root.empty() ? home_text() : c.root) << c.text;
    EXPECT_EQ(dto["trustMode"], c.yolo ? "yolo" : "standard") << c.text;
    // A blank model becomes the default, but a padded one is loaded with its spaces; trimming
    // belongs to the setter.
    EXPECT_EQ(dto["commandPlannerModel"], c.model) << c.text;
    EXPECT_EQ(dto["commandPlannerGgufPath"], "/g.gguf") << c.text;
    EXPECT_EQ(dto["useGgufForLocalChat"], false) << c.text;
    EXPECT_EQ(dto["homeDir"], home_text()) << c.text;
  }
}

TEST_F(AgentSettingsTest, SetTrustModeStoresTheCanonicalWordInAPrettyFile) {
  OJson dto = ok("set_trust_mode", {{"mode", "YOLO"}});
  EXPECT_EQ(dto["trustMode"], "yolo");
  auto text = read_file(file());
  ASSERT_TRUE(text.ok());
  // The file is the reply itself in pretty form, so both have the same keys in the same order.
  EXPECT_EQ(text.value(), dump_pretty(dto));
  // The 21 characters are the brace, the line break, two spaces of indent, the quoted key of 15,
  // the colon and a space.
  EXPECT_EQ(text.value().substr(0, 21), "{\n  \"workspaceRoot\": ");
  EXPECT_NE(text.value().back(), '\n');
  // The mask leaves out the set-id and sticky bits; what remains must be read and write for the
  // owner alone.
  EXPECT_EQ(fs::status(file()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  // The word is matched without regard to case but is not trimmed, and anything unrecognised
  // becomes "standard" without an error.
  EXPECT_EQ(ok("set_trust_mode", {{"mode", " yolo"}})["trustMode"], "standard");
  EXPECT_EQ(ok("set_trust_mode", {{"mode", "anything"}})["trustMode"], "standard");
}

TEST_F(AgentSettingsTest, ASetterAfterAnInvalidFileWritesTheDefaultsPlusItsChange) {
  write_file(file_text(",\"sandboxLevel\":7"));
  ok("get_agent_settings");
  OJson dto = ok("set_agent_experimental_flags", {{"useGgufForLocalChat", true}, {"sandboxShellInYolo", true}});
  // The rejected file held true and a path for these two fields. Neither survives, since the
  // setter starts from the defaults and not from the parts that were valid.
  EXPECT_EQ(dto["commandPlannerEnabled"], false);
  EXPECT_EQ(dto["commandPlannerGgufPath"], "");
  EXPECT_EQ(dto["useGgufForLocalChat"], true);
  EXPECT_EQ(dto["sandboxShellInYolo"], true);
  EXPECT_EQ(read_file(file()).value(), dump_pretty(dto));
}

TEST_F(AgentSettingsTest, SetWorkspaceRootResolvesAgainstHome) {
  fs::create_directories(home().home() / "projects" / "a");
  // A second "projects" folder under the next root makes a wrong lookup visible: resolving against
  // the current root would succeed there and give another path.
  fs::create_directories(home().path() / "elsewhere" / "projects");
  fs::create_directory_symlink(home().home() / "projects" / "a", home().home() / "link");
  std::ofstream(home().home() / "notes.txt") << "x";
  std::string a = (home().home() / "projects" / "a").string();

  EXPECT_EQ(ok("set_workspace_root", {{"path", (home().path() / "elsewhere").string()}})["workspaceRoot"],
            (home().path() / "elsewhere").string());
  EXPECT_EQ(ok("set_workspace_root", {{"path", " projects "}})["workspaceRoot"], (home().home() / "projects").string())
      << "relative to the home folder, not to the current root";
  EXPECT_EQ(ok("set_workspace_root", {{"path", "link"}})["workspaceRoot"], a) << "a link is stored as its target";
  EXPECT_EQ(ok("set_workspace_root", {{"path", "projects/a/../a/./"}})["workspaceRoot"], a);
  EXPECT_EQ(ok("set_workspace_root", {{"path", ""}})["workspaceRoot"], home_text());

  // Puts the root at a folder other than home, so that a refused call which reset it would show.
  ok("set_workspace_root", {{"path", "link"}});
  // A path that exists but is no folder gets a fixed sentence, whereas a missing one carries the
  // system's own message.
  EXPECT_EQ(call("set_workspace_root", {{"path", "notes.txt"}}).error(), "Workspace path must be an existing directory.");
  EXPECT_EQ(call("set_workspace_root", {{"path", "missing"}}).error(), "Invalid workspace path: No such file or directory");
  EXPECT_EQ(ok("get_agent_settings")["workspaceRoot"], a) << "a refused path changes nothing";
}

TEST_F(AgentSettingsTest, SetCommandPlannerTrimsAndDefaultsTheModel) {
  OJson dto = ok("set_command_planner",
                 {{"enabled", true}, {"model", " \t "}, {"useChatLocalModel", true}, {"ggufPath", "  /m/x.gguf \n"}});
  EXPECT_EQ(dto["commandPlannerEnabled"], true);
  // A model of spaces and tabs counts as empty and takes the default, while the GGUF path is just
  // trimmed and may stay empty.
  EXPECT_EQ(dto["commandPlannerModel"], "llama3.2:1b");
  EXPECT_EQ(dto["commandPlannerUseChatLocalModel"], true);
  EXPECT_EQ(dto["commandPlannerGgufPath"], "/m/x.gguf");
  EXPECT_EQ(ok("set_command_planner", {{"enabled", false}, {"model", " qwen2.5 "}, {"useChatLocalModel", false},
                                       {"ggufPath", ""}})["commandPlannerModel"],
            "qwen2.5");
  // The wrong type is reported although other arguments are missing too.
  EXPECT_EQ(call("set_command_planner", {{"enabled", "yes"}, {"model", "m"}}).error(),
            "invalid args `enabled` for command `set_command_planner`: invalid type: string \"yes\", expected a boolean");
}

TEST_F(AgentSettingsTest, AFailedWriteLeavesMemoryAsItWas) {
  ok("set_trust_mode", {{"mode", "yolo"}});
  fs::remove(file());
  fs::create_directories(file());  // a folder where the file belongs: reads and writes fail
  // Takes the values before the failing call, so the comparison does not rest on what the defaults
  // are.
  AgentSettings before = read_settings(state().agent_settings);
  auto r = call("set_command_planner", {{"enabled", true}, {"model", "big"}, {"useChatLocalModel", true}, {"ggufPath", ""}});
  ASSERT_FALSE(r.ok());
  EXPECT_FALSE(r.error().empty());
  AgentSettings after = read_settings(state().agent_settings);
  EXPECT_EQ(after.command_planner_model, before.command_planner_model);
  EXPECT_EQ(after.command_planner_enabled, before.command_planner_enabled);
  // The trust mode came from the earlier successful call and must outlive both the removed file
  // and the failed save.
  EXPECT_TRUE(after.yolo);
  EXPECT_EQ(ok("get_agent_settings")["commandPlannerModel"], "llama3.2:1b");
}

TEST_F(AgentSettingsTest, WithoutAHomeTheDataFolderIsUnknown) {
  testing::ScopedEnv env;
  env.set("HOME", "");
  // A relative XDG_DATA_HOME does not count under the XDG rules, so with HOME empty as well there
  // is no place left to derive the data folder from.
  env.set("XDG_DATA_HOME", "relative/ignored");
  EXPECT_EQ(default_workspace_root(), fs::path());
  auto r = call("set_trust_mode", {{"mode", "yolo"}});
  // Calling rfind with position 0 tests for a prefix; the text after it is left open.
  EXPECT_EQ(r.error().rfind("app data dir: ", 0), 0u) << r.error();
  // Reading still works without a data folder, and the mode that could not be saved was not kept.
  EXPECT_EQ(ok("get_agent_settings")["trustMode"], "standard");
}

TEST(ResolvePathInput, TurnsUserTextIntoAPath) {
  testing::TempDir tmp;
  fs::path base = tmp.path();
  fs::create_directories(base / "dir");
  fs::create_directory_symlink(base / "dir", base / "ln");
  // The temporary folder may itself lie behind a link. Inputs that exist are expected in canonical
  // form, while missing ones are expected joined to the base as given.
  fs::path canon = fs::canonical(base);
  struct Case {
    std::string input;
    fs::path expected;
  } cases[] = {
      {"", canon},
      {" . ", canon},
      {"dir/../dir", canon / "dir"},
      {"  ln  ", canon / "dir"},
      {"/etc/../etc", "/etc"},
      {"no/such/thing", base / "no/such/thing"},
      {"/no/such/abs", "/no/such/abs"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_path_input(c.input, base), c.expected) << c.input;
  EXPECT_EQ(resolve_path_input(".", base / "gone"), base / "gone") << "a missing base comes back as given";
}

TEST(LocalGgufChatPath, OnlyAnExistingRegularFileWithTheFlagOn) {
  testing::TempDir tmp;
  std::ofstream(tmp.path() / "m.gguf") << "x";
  fs::create_symlink(tmp.path() / "m.gguf", tmp.path() / "link.gguf");
  AgentSettings s;
  s.use_gguf_for_local_chat = true;
  struct Case {
    std::string path;
    bool found;
  } cases[] = {{"", false}, {"  ", false}, {(tmp.path() / "m.gguf").string(), true},
               {" " + (tmp.path() / "link.gguf").string() + " ", true}, {tmp.path().string(), false},
               {(tmp.path() / "none.gguf").string(), false}};
  for (const auto& c : cases) {
    s.command_planner_gguf_path = c.path;
    auto p = local_gguf_chat_path(s);
    EXPECT_EQ(p.has_value(), c.found) << c.path;
    if (p) {
      // The result is the trimmed text of the setting: a link is accepted if it leads to a regular
      // file, but its own path is returned and not the target's.
      EXPECT_EQ(p->string(), std::string(trim(c.path)));
    }
  }
  // With the flag off, even a file that was accepted above gives no path.
  s.use_gguf_for_local_chat = false;
  s.command_planner_gguf_path = (tmp.path() / "m.gguf").string();
  EXPECT_FALSE(local_gguf_chat_path(s).has_value());
}

}  // namespace
}  // namespace tavrin
