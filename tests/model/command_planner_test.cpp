/*
 * Checks how an intent in plain words becomes one shell command. The first tests cover the pure
 * parts, picking a line out of a model's answer and building the prompt. The rest run the
 * plan_shell_command command against a fake Ollama server: the fake is given a reply, the command
 * is called, and then the result and the recorded requests are compared. The request count also
 * shows which calls must end before the server is contacted.
 */
#include "model/command_planner.h"

#include <gtest/gtest.h>

#include <fstream>

#include "model_fixture.h"

namespace tavrin::testing {
namespace {

TEST(ExtractCommandLine, PicksTheFirstCommandLine) {
  struct Case {
    const char* answer;
    const char* line;
  } cases[] = {
      {"ls -la", "ls -la"},
      {"  \n\n  git status  \n", "git status"},
      {"```bash\nbrew install wget\n```", "brew install wget"},
      {"```\r\nls\r\n```\r\n", "ls"},
      {"``` sh\n# first a comment\n\n  du -sh .  \n```", "du -sh ."},
      {"# list\nls -la", "ls -la"},
      {"ls\npwd\nwhoami", "ls"},
      {"```ls -la```", ""},  // the command sits on the fence line itself
      {"````\nuname -a\n````", "uname -a"},
      {"", ""},
      {"# only a comment", ""},
  };
  // Blank lines, # comments and fence lines are passed over, and the first line left is returned
  // trimmed. For "# list\nls -la" that is "ls -la"; with nothing left the result is "".
  for (const auto& c : cases) EXPECT_EQ(extract_command_line(c.answer), c.line) << c.answer;
}

TEST(PlannerPrompt, IsTheNineLinePromptAndTheTemplate) {
  const std::string prompt = kPlannerSystemPrompt;
  EXPECT_EQ(prompt.size(), 466u);
  EXPECT_EQ(std::count(prompt.begin(), prompt.end(), '\n'), 9);
  EXPECT_EQ(prompt.back(), '\n');
  // The prompt already ends in a line break, so the two added here leave two blank lines before
  // "User intent:".
  EXPECT_EQ(planner_gguf_prompt("list files"), prompt + "\n\nUser intent:\nlist files\n\nShell command:");
}

class Planner : public ModelTest {
 protected:
  // A null `url` stands for the fake server's address, so a test passes its own only to reach
  // somewhere else. `gguf` is sent as null by default, which leaves the choice to the model name.
  CommandOutcome plan(const std::string& intent, const std::string& model, OJson gguf = nullptr,
                      OJson url = OJson()) {
    return call("plan_shell_command", OJson{{"intent", intent},
                                            {"model", model},
                                            {"ollamaUrl", url.is_null() ? OJson(fake.base_url()) : url},
                                            {"ggufPath", std::move(gguf)}});
  }
  void answer(const std::string& content) {
    fake.set_reply(FakeRoute::OllamaChat, FakeReply{200, FakeModelServer::ollama_reply(content)});
  }
};

TEST_F(Planner, SendsTheExactBodyAndReturnsOneCommandLine) {
  // The fence holds two commands and only the first may come back. Intent and model are passed
  // with outer spaces, and the body below must carry both trimmed.
  answer("```bash\nbrew install wget\nbrew doctor\n```");
  auto out = plan("  install wget with brew \n", " llama3.2:1b ");
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_EQ(out.value(), "brew install wget");

  ASSERT_EQ(fake.request_count(), 1u);
  const RecordedRequest req = fake.requests()[0];
  EXPECT_EQ(req.path, "/api/chat");
  EXPECT_EQ(req.body, R"({"messages":[{"content":)" + json_quote(kPlannerSystemPrompt) +
                          R"(,"role":"system"},{"content":"install wget with brew","role":"user"}],)"
                          R"("model":"llama3.2:1b","options":{"temperature":0.1},"stream":false})");
}

TEST_F(Planner, RefusesAnswersThatAreNoCommand) {
  // This text is 137 characters long, and the expected message quotes the first 120, so the
  // refusal stays short however long the answer is.
  const std::string prose =
      "You can check whether Homebrew is installed by running a command in the terminal, and then you "
      "should look at what it prints out for you.";
  struct Case {
    std::string answer;
    std::string message;
  } cases[] = {
      {prose, "Planner produced invalid shell syntax: \"" + prose.substr(0, 120) + "\""},
      {"```ls -la```", "Planner returned an empty command."},
      {"\n# nothing to run\n", "Planner returned an empty command."},
  };
  for (const auto& c : cases) {
    answer(c.answer);
    auto out = plan("check brew", "m");
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error(), R"({"code":"llm","message":)" + json_quote(c.message) + R"(,"retryable":true})");
  }
}

TEST_F(Planner, ServerFaultsUseThePlannerWording) {
  struct Case {
    int status;
    std::string body;
    std::string message;
  } cases[] = {
      {404, "model 'm' not found", "Planner Ollama error (404 Not Found)."},
      {200, "{}", "Unexpected planner response shape."},
      {200, "[1,", "Invalid planner JSON."},
  };
  for (const auto& c : cases) {
    fake.set_reply(FakeRoute::OllamaChat, FakeReply{c.status, c.body});
    OJson p = payload(plan("list files", "m"));
    EXPECT_EQ(p["message"], c.message) << c.body;
    EXPECT_EQ(p["code"], "llm");
  }
  // A server is started just to learn a free port and is destroyed at the end of the block.
  // Nothing listens there afterwards, so the connection is refused at once.
  int closed_port = 0;
  {
    FakeModelServer gone;
    closed_port = gone.port();
  }
  const std::string closed = "http://127.0.0.1:" + std::to_string(closed_port);
  OJson p = payload(plan("list files", "m", nullptr, closed));
  EXPECT_EQ(p["message"], "Planner Ollama request failed. Is `ollama serve` running?");
  // Compares only the start of the detail, the address that was tried; the reason after it is left
  // open. A missing detail reads as "" and fails the check.
  EXPECT_EQ(p.value("detail", "").rfind(closed + "/api/chat: ", 0), 0u) << p.dump();
}

TEST_F(Planner, ChecksItsArgumentsBeforeAnyEngine) {
  struct Case {
    std::string intent;
    std::string model;
    OJson gguf;
    std::string error;
  } cases[] = {
      {" \t ", "m", "x.gguf", R"({"code":"llm","message":"Intent cannot be empty.","retryable":true})"},
      {"list", "  ", "   ",
       R"({"code":"llm","message":"Planner model name is not configured.","detail":"Set a planner model in )"
       R"(Settings → Agent access.","retryable":true})"},
  };
  // The rows fix the order of the checks. A blank intent is refused even when a GGUF path is
  // given, and a path of spaces counts as none, so the blank model name is then reported.
  for (const auto& c : cases) {
    auto out = plan(c.intent, c.model, c.gguf);
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error(), c.error);
  }
  EXPECT_EQ(fake.request_count(), 0u);
}

TEST_F(Planner, AGgufPathTakesTheEmbeddedEngine) {
  TempDir dir;
  const auto named_file = dir.path() / "planner.bin";
  // The unnamed stream is destroyed at the end of this statement, so the file is written and
  // closed before the planner looks for it.
  std::ofstream(named_file) << "GGUF";
  // Extension "gguf" (whether or not the file exists) or an existing regular file.
  for (const std::string& path : {std::string("/no/such/model.gguf"), " " + named_file.string() + " "}) {
    // The model name is empty here, yet the error is about the embedded engine: with a usable path
    // the name is not required. The second path also shows that outer spaces are trimmed.
    OJson p = payload(plan("list files", "", path));
    EXPECT_EQ(p["message"], "Embedded GGUF inference is not enabled in this build.") << path;
    EXPECT_EQ(p.value("detail", "").rfind("Rebuild with: ", 0), 0u);
  }
  EXPECT_EQ(fake.request_count(), 0u);

  // Upper-case extension naming nothing: the local server is asked instead.
  answer("ls -la");
  auto out = plan("list files", "m", "/no/such/MODEL.GGUF");
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_EQ(out.value(), "ls -la");
  EXPECT_EQ(fake.request_count(), 1u);
}

}  // namespace
}  // namespace tavrin::testing
