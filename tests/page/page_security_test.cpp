/*
 * Exercises the rules that decide what the app's page may load, call and open. Hashes of inline
 * scripts go into a policy text, and that text goes into the page's head; the other checks judge
 * an origin, a built-in command, an address to open or a requested file path. Most tests hand
 * literal strings to free functions and share no state. The file path tests need a real folder
 * tree with links, which their fixture builds anew for each test.
 */
#include "page/page_security.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/crypto.h"
#include "core/encoding.h"
#include "support/test_paths.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;

TEST(ContentSecurity, HashSourceOfAKnownScript) {
  EXPECT_EQ(csp_hash_source(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
  // The literal digest above checks hashing, base64 and quoting from outside; this expectation is
  // built with the project's own helpers, so it checks just how the parts are joined.
  EXPECT_EQ(csp_hash_source("b()"), "'sha256-" + base64_encode(sha256("b()")) + "'");
}

TEST(ContentSecurity, HashesOnlyInlineScriptsOfThePage) {
  std::string html =
      "<html><head><SCRIPT>var a=1;</SCRIPT><script type=\"module\" src=\"/x.js\"></script>"
      "<script>b()</script></head></html>";
  // The upper-case tag counts, the script with a src does not, and the hashes come in page order
  // over the exact text between the tags.
  EXPECT_EQ(inline_script_hashes(html),
            (std::vector<std::string>{csp_hash_source("var a=1;"), csp_hash_source("b()")}));

  // Reads the real page from the source tree, so adding a second inline script there makes this
  // count fail.
  std::ifstream in(std::string(TAVRIN_SOURCE_DIR) + "/web/index.html");
  std::stringstream page;
  page << in.rdbuf();
  EXPECT_EQ(inline_script_hashes(page.str()).size(), 1u);  // the theme script
}

TEST(ContentSecurity, PolicyAllowsOurSchemesAndTheHashesOnly) {
  std::string policy = content_security_policy({"'sha256-abc='"});
  EXPECT_NE(policy.find("default-src 'none'"), std::string::npos);
  EXPECT_NE(policy.find("script-src tavrin: 'sha256-abc='"), std::string::npos);
  EXPECT_NE(policy.find("frame-src 'none'"), std::string::npos);
  EXPECT_NE(policy.find("img-src tavrin: tavrin-file:"), std::string::npos);
  EXPECT_NE(policy.find("font-src tavrin: data:;"), std::string::npos);  // the embedded font only
  // Searching for the bare words covers any directive: neither an unsafe keyword nor an http or
  // https source may appear.
  EXPECT_EQ(policy.find("unsafe"), std::string::npos);
  EXPECT_EQ(policy.find("http"), std::string::npos);

  std::string page = with_csp_meta("<!doctype html><html><head lang=x><title>T</title></head></html>", policy);
  auto meta = page.find("<meta http-equiv=\"Content-Security-Policy\"");
  // The tag must sit directly after the opening head tag, attributes included, because a policy in
  // a meta element does not govern content that precedes it.
  EXPECT_EQ(meta, page.find("<head lang=x>") + std::string("<head lang=x>").size());
  EXPECT_LT(meta, page.find("<title>"));
}

TEST(Origins, OnlyOurOwnSchemeAndHostCount) {
  struct Case {
    const char* uri;
    bool own;
  } cases[] = {{"tavrin://localhost/index.html", true}, {"tavrin://localhost", true},
               {"tavrin://localhost.evil/x", false},    {"tavrin://localhostx/", false},
               {"tavrin-file://localhost/a", false},    {"https://localhost/index.html", false},
               {"about:blank", false},                  {"", false}};
  // Two of the refused hosts begin with the text "localhost", so a plain prefix comparison would
  // let them through.
  for (const auto& c : cases) EXPECT_EQ(is_own_origin(c.uri), c.own) << c.uri;
  EXPECT_EQ(app_page_url("index.html"), "tavrin://localhost/index.html");
  EXPECT_EQ(asset_key_for_path("index.html"), "/index.html");
  EXPECT_EQ(asset_key_for_path("/vite.svg"), "/vite.svg");
}

TEST(Permissions, BuiltinCallsPassOnlyForTheMainWindowOnLocalPages) {
  PermissionSet set = main_window_permissions();
  for (const char* granted : {"window.start_dragging", "window.toggle_maximize", "window.minimize", "window.hide",
                              "window.set_theme", "window.refresh_pointer", "dialog.open", "dialog.message",
                              "opener.open_url"})
    EXPECT_TRUE(check_builtin_call(set, "main", true, granted).ok()) << granted;
  // The rows vary the command, the window or the locality of an otherwise granted call; "Main"
  // shows that window names are compared with case.
  struct Refused {
    const char* window;
    bool local;
    const char* command;
  } refused[] = {{"main", true, "window.close"}, {"main", true, "window.set_size"}, {"main", true, "shortcut.register"},
                 {"other", true, "window.hide"}, {"main", false, "window.hide"},  {"Main", true, "dialog.open"}};
  for (const auto& r : refused) {
    auto s = check_builtin_call(set, r.window, r.local, r.command);
    ASSERT_FALSE(s.ok()) << r.command;
    EXPECT_EQ(s.error(), "Command shell:" + std::string(r.command) + " not allowed by ACL");
  }
}

TEST(Opener, OnlyWebMailAndPhoneAddressesOpen) {
  for (const char* ok : {"https://tavrinstudio.com", "http://127.0.0.1:8080/x", "mailto:a@b.c", "tel:+123", "HTTPS://X"})
    EXPECT_TRUE(check_opener_url(ok).ok()) << ok;
  // "httpx" starts with "http", so the scheme has to match as a whole, while "HTTPS" above shows
  // that case is ignored.
  for (const char* bad : {"file:///etc/passwd", "javascript:alert(1)", "ftp://x", "httpx://y", "", "/etc/passwd"}) {
    auto s = check_opener_url(bad);
    ASSERT_FALSE(s.ok()) << bad;
    EXPECT_EQ(s.error(), "Not allowed to open url " + std::string(bad));
  }
}

class LocalFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    root = tmp.path() / "data" / "tavrin";
    fs::create_directories(root / "chat-staging");
    // This sibling's path starts with the same characters as the root, which catches a containment
    // check done on text instead of path parts.
    fs::create_directories(tmp.path() / "data" / "tavrin-evil");
    write(root / "chat-staging" / "a b%.png");
    write(tmp.path() / "data" / "tavrin-evil" / "x.png");
    write(tmp.path() / "outside.txt");
    // One link leads out of the root and the other leads into it, so the answer must depend on the
    // target and not on where the link lies.
    fs::create_symlink(tmp.path() / "outside.txt", root / "link.txt");
    fs::create_symlink(root / "chat-staging" / "a b%.png", tmp.path() / "inward.png");
  }
  static void write(const fs::path& p) { std::ofstream(p) << "x"; }
  testing::TempDir tmp;
  fs::path root;
};

TEST_F(LocalFiles, ServesOnlyRegularFilesBelowTheDataFolder) {
  std::string r = root.string();
  std::string t = tmp.path().string();
  // The request is percent-decoded once: "%20" gives a space and "%25" a percent sign, which
  // yields the name "a b%.png".
  auto served = resolve_local_file(r + "/chat-staging/a%20b%25.png", root);
  ASSERT_TRUE(served.ok()) << served.error();
  EXPECT_EQ(served.value(), fs::canonical(root / "chat-staging" / "a b%.png"));
  EXPECT_TRUE(resolve_local_file(t + "/inward.png", root).ok());  // a link that resolves inside
  // Several of these name files that exist, so they are refused for their place and not for being
  // absent. Decoded, "/%2e%2e/../outside.txt" climbs two folders from the root to the real
  // outside.txt. The rest are folders, a missing file, a relative path, a zero byte and a
  // malformed escape.
  for (const std::string& bad :
       {r + "/../tavrin-evil/x.png", t + "/data/tavrin-evil/x.png", r + "/link.txt", r + "/%2e%2e/../outside.txt",
        r + "/chat-staging", r, r + "/missing.png", std::string("chat-staging/a%20b%25.png"), r + "/a%00b", r + "/%zz",
        std::string("/etc/passwd")})
    EXPECT_FALSE(resolve_local_file(bad, root).ok()) << bad;
}

}  // namespace
}  // namespace tavrin
