// Drives the real tavrin-bridge program over its line transport, in a cleaned environment.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/json.h"
#include "core/text.h"
#include "support/bridge_child.h"
#include "support/test_paths.h"

namespace tavrin {
namespace {

std::string run_bridge(const std::string& args, const std::string& input) {
  testing::TempDir dir;
  int status = -1;
  std::string out = testing::BridgeChild::isolated(dir.path(), dir.path()).run_raw({args}, input, &status);
  EXPECT_EQ(status, 0);
  return out;
}

TEST(Bridge, StdioAnswersPlatformInfoInDeclaredOrder) {
  std::string out = run_bridge("--stdio", "{\"id\":1,\"cmd\":\"get_platform_info\",\"args\":{}}\n");
  auto lines = split_lines(trim(out));
  ASSERT_EQ(lines.size(), 1u) << out;
  EXPECT_EQ(lines[0].rfind(R"({"id":1,"ok":{"os":"linux","trayRegionLabel":)", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find(R"("linuxSessionType":)"), std::string::npos);
}

TEST(Bridge, StdioRefusesUnknownNamesAndKeepsIds) {
  std::string out = run_bridge("--stdio",
                               "{\"id\":\"a\",\"cmd\":\"GET_PLATFORM_INFO\",\"args\":{}}\n"
                               "not json\n"
                               "{\"id\":7,\"cmd\":\"get_platform_info\"}\n");
  EXPECT_NE(out.find(R"({"id":"a","err":"command GET_PLATFORM_INFO not found"})"), std::string::npos) << out;
  EXPECT_NE(out.find(R"({"id":null,"err":"bad request line: )"), std::string::npos) << out;
  EXPECT_NE(out.find(R"({"id":7,"ok":{)"), std::string::npos) << out;
}

TEST(Bridge, ListsRegisteredCommands) {
  std::string out = run_bridge("--list-commands", "");
  auto names = split_lines(trim(out));
  EXPECT_NE(std::find(names.begin(), names.end(), "get_platform_info"), names.end());
  for (const auto& n : names) EXPECT_EQ(trim(n), n);
}

}  // namespace
}  // namespace tavrin
