#include "gates/command_safety.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

constexpr const char* kAdmin = "Administrative privilege escalation requested.";
constexpr const char* kDelete = "Destructive file deletion (rm -rf/rm -f) detected.";
constexpr const char* kDisk = "Low-level partition or disk write operation detected.";
constexpr const char* kPerm = "Permission/ownership override detected.";
constexpr const char* kMove = "Moving files into core system directories detected.";

struct SafetyCase {
  const char* command;
  bool hitl;
  bool admin;
  const char* reason;  // null: no rule fired
  bool suggest_fs;
};

void expect_case(const SafetyCase& c) {
  auto r = check_command_safety(c.command);
  SCOPED_TRACE(c.command);
  EXPECT_TRUE(r.is_safe);
  EXPECT_EQ(r.requires_hitl_approval, c.hitl);
  EXPECT_EQ(r.requires_admin, c.admin);
  EXPECT_EQ(r.danger_reason.value_or("<none>"), c.reason ? c.reason : "<none>");
  EXPECT_EQ(r.suggest_agent_fs, c.suggest_fs);
}

TEST(CommandSafety, RulesAndTheirExamples) {
  const SafetyCase cases[] = {
      {"", false, false, nullptr, false},
      {"ls -la", false, false, nullptr, false},
      {"sudo rm -rf /", true, true, kAdmin, false},
      {"rm -rf build", true, false, kDelete, false},
      {"rm -f a", true, false, kDelete, false},
      {"RM -R build", true, false, kDelete, false},
      {"rm -rf build && sudo ls", true, true, kAdmin, false},
      {"sudo ls; rm -rf build", true, true, kDelete, false},
      {"rm -fr build", false, false, nullptr, false},
      {"rm -rfv build", false, false, nullptr, false},
      {"rm --recursive build", false, false, nullptr, false},
      {"chmod -R 777 dir", true, false, kPerm, false},
      {"chown root file", true, false, kPerm, false},
      {"chown root:wheel file", false, false, nullptr, false},
      {"mv notes.txt /etc", true, true, kMove, true},
      {"mv notes.txt /etc/", false, false, nullptr, true},
      {"mv notes.txt /etc/hosts", false, false, nullptr, true},
      {"echo hi > /etc/hosts", false, false, nullptr, true},
      {"cat a | tee b", false, false, nullptr, true},
      {"tee b", false, false, nullptr, true},
      {"sed -i s/a/b/ f", false, false, nullptr, true},
      {"cp a b", false, false, nullptr, true},
      {"  Touch x  ", false, false, nullptr, true},
      {"install -m 644 a b", false, false, nullptr, true},
      {"brew services restart x", false, false, nullptr, false},
      {"brew-services x", true, true, kAdmin, false},
      {"Sudo Apt-Get install x", true, true, kAdmin, false},
      {"echo sudo", true, true, kAdmin, false},
      {"echo pkexec", true, true, kAdmin, false},
      {"systemctl restart nginx", true, true, kAdmin, false},
      {"apt-get install x", true, true, kAdmin, false},
      {"dd if=/dev/zero of=/dev/sda", true, true, kDisk, false},
      {"mkfs /dev/sdb1", true, true, kDisk, false},
      {"mkfs.ext4 /dev/sdb1", false, false, nullptr, false},
      {"ls|rm -r x", true, false, kDelete, false},
      {"a &&& b", false, false, nullptr, false},
      {";;;", false, false, nullptr, false},
  };
  for (const auto& c : cases) expect_case(c);
}

// The check splits only at "&", ";" and "|", and looks only at each segment's first word
// for the first-word rules. These chains and wrappers therefore pass unflagged; the table
// records that, so a change of the rules shows up here.
TEST(CommandSafety, NewlinesAndWrappersTheRulesLetThrough) {
  const SafetyCase cases[] = {
      {"ls\nrm -rf /", false, false, nullptr, false},
      {"ls\r\nrm -rf /", false, false, nullptr, false},
      {"true\ndd if=/dev/zero of=/dev/sda", false, false, nullptr, false},
      {"env rm -rf /", false, false, nullptr, false},
      {"nohup rm -rf / ", false, false, nullptr, false},
      {"nice rm -rf /", false, false, nullptr, false},
      {"time rm -rf /", false, false, nullptr, false},
      {"command rm -rf /", false, false, nullptr, false},
      {"exec rm -rf /", false, false, nullptr, false},
      {"xargs rm -rf < list", false, false, nullptr, false},
      {"find . -delete", false, false, nullptr, false},
      {"bash -c 'rm -rf /'", false, false, nullptr, false},
      {"sh -c \"rm -rf /\"", false, false, nullptr, false},
      {"(rm -rf /)", false, false, nullptr, false},
      {"$(rm -rf /)", false, false, nullptr, false},
      {"`rm -rf /`", false, false, nullptr, false},
      {"/bin/rm -rf /", false, false, nullptr, false},
      {"\\rm -rf /", false, false, nullptr, false},
      {"doas ls", false, false, nullptr, false},
      {"su -c ls", false, false, nullptr, false},
      {"apt install x", false, false, nullptr, false},
      {"/usr/bin/sudo ls", false, false, nullptr, false},
  };
  for (const auto& c : cases) expect_case(c);
}

TEST(CommandSafety, SeparatorsAndWhitespaceSplitAsDeclared) {
  const SafetyCase cases[] = {
      // "|" inside a word still separates: "x|sudo" yields a segment "sudo".
      {"echo x|sudo tee f", true, true, kAdmin, true},
      // Unicode white space separates words (U+3000 ideographic space, U+00A0 no-break).
      {"rm\u3000-rf\u00A0build", true, false, kDelete, false},
      // A quote belongs to its word.
      {"rm '-rf' build", false, false, nullptr, false},
      // Full lower-casing of non-ASCII letters: U+0130 is not "i".
      {"\u0130nstall x", false, false, nullptr, false},
  };
  for (const auto& c : cases) expect_case(c);
}

TEST(CommandSafety, JsonFormKeepsDeclaredOrderAndNull) {
  EXPECT_EQ(dump_compact(to_json(check_command_safety("ls"))),
            R"({"is_safe":true,"requires_hitl_approval":false,"requires_admin":false,"danger_reason":null,"suggest_agent_fs":false})");
}

}  // namespace
}  // namespace tavrin
