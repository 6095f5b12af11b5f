/*
 * Checks how run_builtin_call answers the shell: commands a page may send. RecordingHost stands
 * between the dispatcher and a headless shell: its callbacks note what they were asked and reply
 * at once from preset values. A test sets those presets, sends a command through call(), turns the
 * answer into one string with text_of, and then reads the records or the shell's window snapshot.
 * Records last as long as the RecordingHost, so the order of calls within a test matters.
 */
#include "app_shell/builtin_calls.h"

#include <gtest/gtest.h>

#include "app_shell/headless_app_shell.h"

namespace tavrin {
namespace {

// A host that records what the dispatcher asked of it and answers from preset values.
struct RecordingHost {
  HeadlessAppShell app_shell;
  PermissionSet permissions = main_window_permissions();
  std::vector<std::string> asked;
  // Stays empty until an open dialog is asked for, so a test can tell "never asked" from "asked
  // with default options".
  std::optional<OpenDialogOptions> open_options;
  std::optional<MessageDialogOptions> message_options;
  // Left at its default it stands for a cancelled dialog, which the page sees as null. An empty
  // list is a different state, see the dialog test below.
  DialogPaths dialog_answer;
  bool message_answer = true;

  // The values are matched to BuiltinHost by position, so their order here must follow its fields.
  // The callbacks capture this, so the result must not be used after the RecordingHost is gone.
  BuiltinHost host(std::string_view window = "main", bool local = true) {
    return BuiltinHost{
        app_shell,
        permissions,
        window,
        local,
        [this] {
          asked.push_back("drag");
          return ok_status();
        },
        [this](std::string_view theme) {
          asked.push_back("theme " + std::string(theme));
          return ok_status();
        },
        [this] {
          asked.push_back("pointer");
          return ok_status();
        },
        [this](const std::string& url) {
          asked.push_back("open " + url);
          return app_shell.open_url(url);
        },
        [this](const OpenDialogOptions& o, std::function<void(DialogPaths)> reply) {
          // Copied, since the reference need not stay valid after the callback returns and the
          // tests look at the options later.
          open_options = o;
          // Replying before the callback returns is what lets call() have its answer as soon as
          // run_builtin_call comes back.
          reply(dialog_answer);
        },
        [this](const MessageDialogOptions& o, std::function<void(bool)> reply) {
          message_options = o;
          reply(message_answer);
        },
    };
  }

  // Runs one command and returns its answer as a plain value. The reply callback writes to locals
  // by reference, so it has to run before this method returns.
  BuiltinAnswer call(const std::string& name, const OJson& args = OJson::object(), std::string_view window = "main",
                     bool local = true) {
    std::optional<BuiltinAnswer> answer;
    int answers = 0;
    run_builtin_call(host(window, local), name, args, [&](BuiltinAnswer r) {
      answer = std::move(r);
      ++answers;
    });
    // A command must reply exactly once; a lost or doubled reply fails here with the command's
    // name. With no reply, the next line returns an error value instead of reading an empty
    // optional.
    EXPECT_EQ(answers, 1) << name;
    return answer ? *answer : BuiltinAnswer(Err_("no answer"));
  }
};

// Puts both outcomes into one string, so a table can hold the expected value or error side by
// side: a JSON null becomes "null", a refusal "error: ...".
std::string text_of(const BuiltinAnswer& r) { return r.ok() ? dump_compact(r.value()) : "error: " + r.error(); }

// The refusals show how bad arguments are read: the number 1 as a theme and a missing url both
// count as empty text, and "Dark" fails because theme names are case-sensitive.
TEST(BuiltinCalls, AnswersEveryGrantedCallAndRefusesTheRest) {
  RecordingHost h;
  // Two paths make the multiple flag visible: with it the answer is the whole array, without it
  // just "/a".
  h.dialog_answer = std::vector<std::string>{"/a", "/b"};
  struct Case {
    const char* name;
    OJson args;
    const char* answer;
  } cases[] = {
      {"shell:window.start_dragging", OJson::object(), "null"},
      {"shell:window.minimize", OJson::object(), "null"},
      {"shell:window.toggle_maximize", OJson::object(), "null"},
      {"shell:window.hide", OJson::object(), "null"},
      {"shell:window.set_theme", {{"theme", "dark"}}, "null"},
      {"shell:window.set_theme", {{"theme", "Dark"}}, "error: unknown theme \"Dark\" (light, dark or system)"},
      {"shell:window.set_theme", {{"theme", 1}}, "error: unknown theme \"\" (light, dark or system)"},
      {"shell:window.refresh_pointer", OJson::object(), "null"},
      {"shell:opener.open_url", {{"url", "https://example.org/x"}}, "null"},
      {"shell:opener.open_url", {{"url", "file:///etc/passwd"}}, "error: Not allowed to open url file:///etc/passwd"},
      {"shell:opener.open_url", OJson::object(), "error: Not allowed to open url "},
      {"shell:dialog.message", {{"message", "Sure?"}}, "true"},
      {"shell:dialog.open", {{"multiple", true}}, R"(["/a","/b"])"},
      {"shell:dialog.open", OJson::object(), R"("/a")"},
      {"shell:window.close", OJson::object(), "error: Command shell:window.close not allowed by ACL"},
      {"shell:fs.read_file", OJson::object(), "error: Command shell:fs.read_file not allowed by ACL"},
  };
  // The cases share one host, so its records add up over the loop and are compared once
  // afterwards.
  for (const auto& c : cases) EXPECT_EQ(text_of(h.call(c.name, c.args)), c.answer) << c.name << dump_compact(c.args);
  // Only the calls that passed their checks reached the host.
  EXPECT_EQ(h.asked, (std::vector<std::string>{"drag", "theme dark", "pointer", "open https://example.org/x"}));
  EXPECT_EQ(h.app_shell.opened_urls(), (std::vector<std::string>{"https://example.org/x"}));
  // Minimizing and hiding have no callback in RecordingHost, so their effect is read from the
  // shell itself.
  auto w = h.app_shell.window_snapshot();
  EXPECT_TRUE(w.minimized);
  EXPECT_FALSE(w.visible);
}

// The window name and the local flag are each wrong once while the other is right, so neither
// check can stand in for the other. Both give the same text as a command that was not granted.
TEST(BuiltinCalls, OnlyTheGrantedWindowOnItsOwnPageMayCall) {
  RecordingHost h;
  EXPECT_EQ(text_of(h.call("shell:window.hide", OJson::object(), "other")),
            "error: Command shell:window.hide not allowed by ACL");
  EXPECT_EQ(text_of(h.call("shell:window.hide", OJson::object(), "main", false)),
            "error: Command shell:window.hide not allowed by ACL");
  EXPECT_TRUE(h.asked.empty());
}

TEST(BuiltinCalls, DialogsGetTheirOptionsAndAnswers) {
  RecordingHost h;
  OJson open = {{"title", "Pick"},
                {"directory", true},
                {"multiple", "yes"},  // not a flag: reads as false
                {"filters", OJson::array({{{"name", "Images"}, {"extensions", {"png", 3, "jpg"}}}, "junk"})}};
  EXPECT_EQ(text_of(h.call("shell:dialog.open", open)), "null");  // cancelled
  ASSERT_TRUE(h.open_options);
  EXPECT_EQ(h.open_options->title, "Pick");
  EXPECT_TRUE(h.open_options->directory);
  EXPECT_FALSE(h.open_options->multiple);
  // "junk" is not an object and is dropped, which leaves one filter of the two entries. In the
  // same way the number 3 disappears from the extensions below.
  ASSERT_EQ(h.open_options->filters.size(), 1u);
  EXPECT_EQ(h.open_options->filters[0].first, "Images");
  EXPECT_EQ(h.open_options->filters[0].second, (std::vector<std::string>{"png", "jpg"}));
  // A dialog that returns an empty list reads as null when one path was asked for, but as [] when
  // several were.
  h.dialog_answer = std::vector<std::string>{};
  EXPECT_EQ(text_of(h.call("shell:dialog.open", OJson::object())), "null");
  EXPECT_EQ(text_of(h.call("shell:dialog.open", {{"multiple", true}})), "[]");

  h.message_answer = false;
  EXPECT_EQ(text_of(h.call("shell:dialog.message",
                           {{"title", "T"}, {"message", "M"}, {"kind", "warning"}, {"buttons", "okcancel"}})),
            "false");
  ASSERT_TRUE(h.message_options);
  EXPECT_EQ(h.message_options->title, "T");
  EXPECT_EQ(h.message_options->message, "M");
  EXPECT_EQ(h.message_options->kind, "warning");
  EXPECT_TRUE(h.message_options->confirm);
  // "ok" turns confirm off where "okcancel" turned it on; the host's false still comes back
  // unchanged.
  EXPECT_EQ(text_of(h.call("shell:dialog.message", {{"buttons", "ok"}})), "false");
  EXPECT_FALSE(h.message_options->confirm);
}

}  // namespace
}  // namespace tavrin
