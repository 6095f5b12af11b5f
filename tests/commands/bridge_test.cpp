// Drives the real tavrin-bridge program over its line transport.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "core/json.h"
#include "core/text.h"
#include "support/test_paths.h"

namespace tavrin {
namespace {

std::string run_bridge(const std::string& args, const std::string& input) {
  testing::TempDir dir;
  std::string in_path = (dir.path() / "in.jsonl").string();
  std::ofstream(in_path) << input;
  std::string cmd = "HOME=" + dir.path().string() + " XDG_DATA_HOME= XDG_CACHE_HOME= " + testing::bridge_path() +
                    " " + args + " < " + in_path;
  FILE* p = ::popen(cmd.c_str(), "r");
  std::string out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  EXPECT_EQ(::pclose(p), 0);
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
  EXPECT_EQ(names.size(), 68u);  // the whole command table
  for (const char* name : {"get_platform_info", "check_for_updates", "install_update"})
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
  for (const auto& n : names) EXPECT_EQ(trim(n), n);
}

}  // namespace
}  // namespace tavrin
