/*
 * Pins how an error becomes the text sent to the page. The helper functions build an error of a
 * given kind, and into_invoke_err turns it into one line of JSON with the keys in the order code,
 * message, detail, hint, retryable. The plain kind is the exception, since its text goes out as it
 * stands. The kind alone decides the code and the retryable flag.
 */
#include "core/error.h"

#include <gtest/gtest.h>

#include "core/json.h"

namespace tavrin {
namespace {

// The name only labels a failure. An error left without a detail has no detail key in the expected
// text, whereas an empty detail that was given, as in the `disk` case, stays as `"detail":""`.
struct PayloadCase {
  const char* name;
  TavrinError error;
  const char* expected;
};

TEST(ErrorPayload, EveryKindConvertsAsDeclared) {
  const std::string kv = "Use a real CLI command, e.g. command -v brew or brew install <pkg>.";
  const PayloadCase cases[] = {
      {"keychain has hint, never detail",
       keychain_error("No cloud API key configured. Add an API key to .env or set one in Settings."),
       R"({"code":"keychain","message":"No cloud API key configured. Add an API key to .env or set one in Settings.","hint":"Check API keys in Settings or .env.","retryable":false})"},
      {"path policy default hint", path_policy_error("outside"),
       R"({"code":"path_policy","message":"outside","hint":"Approve the path or enable YOLO! in Settings.","retryable":false})"},
      {"path policy own hint", path_policy_error("outside", "d", "mine"),
       R"({"code":"path_policy","message":"outside","detail":"d","hint":"mine","retryable":false})"},
      {"safety without hint", safety_blocked_error("blocked"),
       R"({"code":"safety_blocked","message":"blocked","retryable":false})"},
      {"safety with hint", safety_blocked_error("blocked", {}, "approve it"),
       R"({"code":"safety_blocked","message":"blocked","hint":"approve it","retryable":false})"},
      {"validation always hints", shell_validation_error("bad", "why"),
       R"({"code":"shell_validation","message":"bad","detail":"why","hint":"Use a real CLI command, e.g. command -v brew or brew install <pkg>.","retryable":false})"},
      {"execution retryable", shell_execution_error("ran"),
       R"({"code":"shell_execution","message":"ran","retryable":true})"},
      {"fs empty detail kept", fs_error("disk", ""), R"({"code":"fs","message":"disk","detail":"","retryable":false})"},
      {"llm", llm_error("model", "503"), R"({"code":"llm","message":"model","detail":"503","retryable":true})"},
      {"internal", internal_error("boom"), R"({"code":"internal","message":"boom","retryable":true})"},
      {"escaping stays on one line", fs_error("say \"hi\"\nnow", "tab\there \\ é"),
       R"({"code":"fs","message":"say \"hi\"\nnow","detail":"tab\there \\ é","retryable":false})"},
  };
  for (const auto& c : cases) {
    std::string text = into_invoke_err(c.error);
    EXPECT_EQ(text, c.expected) << c.name;
    // A line break in a message must leave as the two characters `\n`, so that the payload stays
    // on one line.
    EXPECT_EQ(text.find('\n'), std::string::npos) << c.name;
    EXPECT_EQ(text.front(), '{') << c.name;
    // The strict parser also refuses duplicate keys, so this shows that no key was written twice.
    EXPECT_TRUE(parse_json_strict(text).ok()) << c.name;
  }
}

TEST(ErrorPayload, RetryableExactlyForThreeKinds) {
  const ErrorKind kinds[] = {ErrorKind::ShellValidation, ErrorKind::ShellExecution, ErrorKind::SafetyBlocked,
                             ErrorKind::PathPolicy,      ErrorKind::Fs,             ErrorKind::Llm,
                             ErrorKind::Keychain,        ErrorKind::Internal,       ErrorKind::Plain};
  std::vector<std::string> retryable;
  for (auto k : kinds)
    if (error_retryable(k)) retryable.emplace_back(error_code(k));
  // The codes come out in the order of the list above, so rearranging that list changes this
  // expectation too.
  EXPECT_EQ(retryable, (std::vector<std::string>{"shell_execution", "llm", "internal"}));
}

// A lower layer's text travels as it is, whatever it holds: never wrapped, never escaped.
TEST(ErrorPayload, PlainErrorIsItsTextAlone) {
  // One of the texts looks like a payload and one is empty: neither is parsed, wrapped or
  // replaced.
  for (const char* text : {"keychain is locked", "No such file or directory", "{\"code\":\"x\"}", "", "two\nlines"})
    EXPECT_EQ(into_invoke_err(plain_error(text)), text);
  // Lifting a lower layer's result changes the error type only: a failure becomes the plain kind
  // with its text intact, and a value or an ok status comes through as it was.
  TResult<int> lifted = plain_errors(Result<int>(Err_("Permission denied")));
  ASSERT_FALSE(lifted.ok());
  EXPECT_EQ(lifted.error().kind, ErrorKind::Plain);
  EXPECT_EQ(into_invoke_err(lifted.error()), "Permission denied");
  EXPECT_EQ(plain_errors(Result<int>(7)).value(), 7);
  EXPECT_TRUE(plain_errors(ok_status()).ok());
}

TEST(ErrorPayload, DisplayTextIsTheMessageAlone) {
  auto e = path_policy_error("Path is outside the workspace.", "/etc/passwd", "approve");
  // The detail and the hint were both given, yet neither shows in the display text.
  EXPECT_EQ(e.display(), "Path is outside the workspace.");
}

TEST(ErrorPayload, InvalidUtf8IsReplacedNotFatal) {
  std::string text = into_invoke_err(fs_error(std::string("bad \xff byte")));
  // The byte FF can never occur in UTF-8, so it becomes U+FFFD, the three bytes EF BF BD, and the
  // words around it survive.
  EXPECT_NE(text.find("bad \xEF\xBF\xBD byte"), std::string::npos);
}

}  // namespace
}  // namespace tavrin
