/*
 * Checks how commands are looked up, how their JSON arguments are decoded and what a call answers
 * when something is refused. Most tests register a small command whose body reads arguments
 * through `Args`, run it directly with run_command, without a runner or threads, and compare the
 * result or the exact error text. The others register the full command table and look at its names
 * and at the platform record. A refusal leaves the body through TRY, so code after the failed read
 * does not run.
 */
#include "commands/command_table.h"

#include <gtest/gtest.h>

#include "core/json.h"
#include "support/command_harness.h"

namespace tavrin {
namespace {

// For literals that are valid JSON only, since the parse result is unwrapped without a check.
OJson J(const char* text) { return parse_json_strict(text).value(); }

// A table whose one command echoes the argument it read, so decoding can be checked alone.
struct Fixture : testing::CommandHarness {
  Fixture() : CommandHarness([](CommandTable&) {}) {}
  // Raised by a body once its argument has been read, to show which calls got that far.
  int body_runs = 0;
};

TEST(Args, IntegerKindsRefuseWhatDoesNotFit) {
  Fixture f;
  f.table().add("take_u32", Lane::Serial, [&](App&, const Args& a) -> CommandOutcome {
    // On a refusal TRY returns the error from the lambda at once, so the counter below is skipped.
    auto v = TRY(a.u32("n"));
    ++f.body_runs;
    return OJson(v);
  });
  CommandTable& table = f.table();
  table.add("take_i32", Lane::Serial, [&](App&, const Args& a) -> CommandOutcome { return OJson(TRY(a.i32("n"))); });
  table.add("take_u64", Lane::Serial, [&](App&, const Args& a) -> CommandOutcome { return OJson(TRY(a.u64("n"))); });
  // Exactly one of `result` and `reason` is set in each case. The numbers sit on the edges:
  // 4294967295 is the largest u32 and 4294967296 the first refused, and -2147483648 and 2147483648
  // do the same for i32. An argument value that is an array, such as [5], counts as lacking the
  // key.
  struct Case {
    const char* cmd;
    const char* args;
    const char* result;  // JSON of the result, or nullptr when refused
    const char* reason;  // refusal text after "invalid args `n` for command `CMD`: "
  } cases[] = {
      {"take_u32", R"({"n":5})", "5", nullptr},
      {"take_u32", R"({"n":4294967295})", "4294967295", nullptr},
      {"take_u32", R"({"n":4294967296})", nullptr, "invalid value: integer `4294967296`, expected u32"},
      {"take_u32", R"({"n":-1})", nullptr, "invalid value: integer `-1`, expected u32"},
      {"take_u32", R"({"n":1.5})", nullptr, "invalid type: floating point `1.5`, expected u32"},
      {"take_u32", R"({"n":"5"})", nullptr, "invalid type: string \"5\", expected u32"},
      {"take_u32", R"({"n":null})", nullptr, "invalid type: null, expected u32"},
      {"take_u32", R"({})", nullptr, "command take_u32 missing required key n"},
      {"take_u32", R"([5])", nullptr, "command take_u32 missing required key n"},
      {"take_i32", R"({"n":-5})", "-5", nullptr},
      {"take_i32", R"({"n":-2147483648})", "-2147483648", nullptr},
      {"take_i32", R"({"n":2147483648})", nullptr, "invalid value: integer `2147483648`, expected i32"},
      {"take_u64", R"({"n":18446744073709551615})", "18446744073709551615", nullptr},
      {"take_u64", R"({"n":-1})", nullptr, "invalid value: integer `-1`, expected u64"},
  };
  for (const auto& c : cases) {
    auto out = run_command(*f.table().find(c.cmd), f.app(), J(c.args));
    std::string label = std::string(c.cmd) + " " + c.args;
    if (c.result) {
      ASSERT_TRUE(out.ok()) << label << ": " << out.error();
      // Comparing the printed text keeps large numbers exact. 18446744073709551615, the largest
      // u64, would not survive a detour through a double.
      EXPECT_EQ(dump_compact(out.value()), c.result) << label;
    } else {
      ASSERT_FALSE(out.ok()) << label;
      // For take_u32 with -1 the full text is: invalid args `n` for command `take_u32`: invalid
      // value: integer `-1`, expected u32.
      EXPECT_EQ(out.error(), "invalid args `n` for command `" + std::string(c.cmd) + "`: " + c.reason) << label;
    }
  }
  // Only take_u32 counts its runs, and two of its cases are accepted, 5 and 4294967295.
  EXPECT_EQ(f.body_runs, 2);  // refused calls never reached the body
}

TEST(Args, OptionalAbsentAndNullAreAlikeAndExtraKeysAreIgnored) {
  Fixture f;
  f.table().add("opt", Lane::Serial, [](App&, const Args& a) -> CommandOutcome {
    // There are two layers here: TRY handles a value of the wrong type, and the optional it leaves
    // is empty when the key is absent or null.
    auto cwd = TRY(a.opt_text("cwd"));
    auto force = TRY(a.opt_bool("force"));
    OJson j = OJson::object();
    j["cwd"] = cwd ? OJson(*cwd) : OJson(nullptr);
    j["force"] = force ? OJson(*force) : OJson(nullptr);
    return j;
  });
  const auto& spec = *f.table().find("opt");
  EXPECT_EQ(dump_compact(run_command(spec, f.app(), J("{}")).value()), R"({"cwd":null,"force":null})");
  // "state" and "app" are keys the body never asks for, and they cause no error.
  EXPECT_EQ(dump_compact(run_command(spec, f.app(), J(R"({"cwd":null,"force":null,"state":1,"app":"x"})")).value()),
            R"({"cwd":null,"force":null})");
  EXPECT_EQ(dump_compact(run_command(spec, f.app(), J(R"({"cwd":"/tmp","force":true})")).value()),
            R"({"cwd":"/tmp","force":true})");
  // Optional does not mean lenient: a value that is present with the wrong type is still refused.
  auto bad = run_command(spec, f.app(), J(R"({"cwd":3})"));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "invalid args `cwd` for command `opt`: invalid type: integer `3`, expected a string");
}

// Arguments are checked in the order the body reads them, not in the order of the JSON keys.
TEST(Args, FirstRefusedArgumentEndsTheCall) {
  Fixture f;
  f.table().add("two", Lane::Serial, [](App&, const Args& a) -> CommandOutcome {
    auto first = TRY(a.boolean("first"));
    auto second = TRY(a.text_list("second"));
    return OJson(first && second.empty());
  });
  const auto& spec = *f.table().find("two");
  // Both values are wrong, but the error names only `first`, because TRY leaves before `second` is
  // read.
  auto out = run_command(spec, f.app(), J(R"({"first":"yes","second":5})"));
  ASSERT_FALSE(out.ok());
  EXPECT_NE(out.error().find("`first`"), std::string::npos);
  // The elements of a list are checked too, and the reason describes the bad element (integer 1)
  // rather than the list.
  out = run_command(spec, f.app(), J(R"({"first":true,"second":["a",1]})"));
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error(), "invalid args `second` for command `two`: invalid type: integer `1`, expected a string");
  // A lone string is not taken as a list of one.
  out = run_command(spec, f.app(), J(R"({"first":true,"second":"a"})"));
  EXPECT_EQ(out.error(), "invalid args `second` for command `two`: invalid type: string \"a\", expected a sequence");
}

TEST(CommandTable, NamesMatchExactly) {
  CommandTable t;
  register_all_commands(t);
  ASSERT_NE(t.find("get_platform_info"), nullptr);
  // Each name is one small step from a real one: another case, a trailing space, a missing ending,
  // a trailing newline, and the empty name.
  for (const char* near : {"Get_platform_info", "get_platform_info ", "get_platform", "get_platform_info\n", ""})
    EXPECT_EQ(t.find(near), nullptr) << near;
}

TEST(CommandTable, PlatformInfoKeysInDeclaredOrder) {
  Fixture f;
  register_all_commands(f.table());
  auto out = run_command(*f.table().find("get_platform_info"), f.app(), OJson::object());
  ASSERT_TRUE(out.ok());
  std::vector<std::string> keys;
  // Walks the object in its stored order, so the comparison below fails when keys are moved as
  // well as when one is added or dropped.
  for (auto it = out.value().begin(); it != out.value().end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"os", "trayRegionLabel", "panelModeMenuLabel", "hideToTrayLabel",
                                            "trayTooltip", "usesOverlayTitlebar", "hideInAppTitlebarWhenWindowed",
                                            "supportsActiveWindowContext", "supportsClipboardContext",
                                            "supportsAccessibilitySettings", "linuxSessionType",
                                            "trayLeftClickOpensMenu", "hideWindowButtonsWhenWindowed",
                                            "trayHostMissing"}));
  EXPECT_EQ(out.value()["os"], "linux");
  EXPECT_EQ(out.value()["hideWindowButtonsWhenWindowed"], true);
  EXPECT_EQ(out.value()["trayHostMissing"], false);
  // The second call passes a default-built value instead of an empty object, and the answer must
  // be identical.
  auto again = run_command(*f.table().find("get_platform_info"), f.app(), {});
  EXPECT_EQ(dump_compact(out.value()), dump_compact(again.value()));
}

// The record tells the page when the desktop had no tray host at start.
TEST(CommandTable, PlatformInfoReportsAMissingTrayHost) {
  Fixture f;
  register_all_commands(f.table());
  // Set after the commands are registered, so the test also shows that the flag is read at the
  // time of the call.
  f.app().state.tray.host_missing = true;
  auto out = run_command(*f.table().find("get_platform_info"), f.app(), OJson::object());
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out.value()["trayHostMissing"], true);
}

// An exception must not escape run_command. It comes back as an ordinary error whose text is a
// JSON object starting with the code "internal", and the rest of that text is left open.
TEST(CommandTable, BodiesThatThrowStillAnswerOnce) {
  Fixture f;
  f.table().add("throws", Lane::Serial, [](App&, const Args&) -> CommandOutcome { throw std::runtime_error("x"); });
  auto out = run_command(*f.table().find("throws"), f.app(), OJson::object());
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error().rfind("{\"code\":\"internal\"", 0), 0u);
}

}  // namespace
}  // namespace tavrin
