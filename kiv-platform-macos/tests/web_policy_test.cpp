// What a web view may navigate to: local-file URLs, dot segments however they are spelled, the
// directory a local page is held to (links resolved), frames, and a web view made before its
// application was loaded. Also the string literal a message reaches the page in.

#include "kiv-platform-macos/native/web_policy.h"

#include "kiv-core/access/access.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace kiv_platform_macos::native {
namespace {

TEST(WebPolicy, LocalFilePathsTakeOnlyThisMachinesFileUrls) {
    struct Row {
        const char* url;
        std::optional<std::string> path;
    };
    const Row rows[] = {
        {"FILE://localhost/tmp/a/index.html", "/tmp/a/index.html"},
        {"file://LocalHost/tmp/a", "/tmp/a"},
        {"file:///tmp/a/b.html?x=1#y", "/tmp/a/b.html"},
        {"file:///tmp/a%20b/c.html#top", "/tmp/a%20b/c.html"},
        {"file://server/share/x", std::nullopt},
        {"file://localhostx/a", std::nullopt},
        {"file://", std::nullopt},
        {"file:/tmp/a", std::nullopt},
        {"http://localhost/tmp/a", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& row : rows) EXPECT_EQ(local_file_path(row.url), row.path) << row.url;
}

TEST(WebPolicy, DotSegmentsAreFoundAfterDecoding) {
    struct Row {
        const char* path;
        bool dot;
    };
    const Row rows[] = {
        {"/tmp/site/../secret", true},   {"/tmp/site/%2E%2E/secret", true}, {"/tmp/site/%2e%2e", true},
        {"/tmp/./a", true},              {"/tmp/%2e/a", true},              {"..", true},
        {"/tmp/site/..a/b", false},      {"/tmp/site/.hidden", false},      {"/tmp/site/%2e%2", false},
        {"/tmp/site/%zz/..%2fx", true}, {"/tmp/a%2F..%2Fb", true},         {"", false},
    };
    for (const auto& row : rows) EXPECT_EQ(has_dot_segment(row.path), row.dot) << row.path;
}

TEST(WebPolicy, MessagesBecomeStringLiteralsThePageReadsBackExactly) {
    struct Row {
        std::string text;
        std::string literal;
    };
    const Row rows[] = {
        {"a\"b\nc", R"("a\"b\nc")"},
        {std::string("x\x01y", 3), R"("x\u0001y")"},
        {"back\\slash\r", R"("back\\slash\r")"},
        {"line\xE2\x80\xA8para\xE2\x80\xA9", R"("line\u2028para\u2029")"},
        {"caf\xC3\xA9 \xE2\x80\xA7 </script>", "\"caf\xC3\xA9 \xE2\x80\xA7 </script>\""},
        {"", R"("")"},
    };
    for (const auto& row : rows) EXPECT_EQ(script_string_literal(row.text), row.literal) << row.text;
}

class WebPolicyFiles : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kiv-web-policy-XXXXXX";
        ASSERT_TRUE(mkdtemp(pattern));
        dir = pattern;
        std::filesystem::create_directories(dir / "site" / "img");
        for (auto file : {"site/index.html", "site/img/a.png", "other.html", "secret"}) std::ofstream(dir / file) << "x";
        // A link inside the page's directory that leads out of it.
        std::filesystem::create_symlink(dir / "secret", dir / "site" / "door");
        std::filesystem::create_directory_symlink(dir, dir / "site" / "up");
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string url(const std::string& rest) const { return "file://" + dir.string() + "/" + rest; }

    std::filesystem::path dir;
};

TEST_F(WebPolicyFiles, LocalFilesStayInThePagesDirectoryInEveryFrame) {
    NavigationRules rules{std::make_shared<const kiv_core::access::Access>(), dir.string() + "/site/"};
    struct Row {
        std::string url;
        bool allowed;
    };
    const Row rows[] = {
        {url("site/index.html"), true},
        {url("site/img/a.png"), true},
        {"FILE://localhost" + dir.string() + "/site/img/a.png", true},
        {url("other.html"), false},
        {url("site/%2E%2E/secret"), false},
        {url("site/../secret"), false},
        {url("site/door"), false},
        {url("site/up/secret"), false},
        {url("site/missing.html"), false},
        {"file://server" + dir.string() + "/site/index.html", false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(navigation_allowed(rules, row.url, true), row.allowed) << row.url;
        EXPECT_EQ(navigation_allowed(rules, row.url, false), row.allowed) << "frame " << row.url;
    }
    // Without a local root no file is reached at all.
    rules.local_root.reset();
    EXPECT_FALSE(navigation_allowed(rules, url("site/index.html"), true));
    EXPECT_FALSE(navigation_allowed(rules, url("site/index.html"), false));
}

TEST(WebPolicy, TheApplicationsRulesJudgeMainFramesAndNothingPassesBeforeItLoads) {
    kiv_core::access::Capabilities granted;
    granted.webview = std::vector<kiv_core::access::HostPattern>{{"example.com"}};
    NavigationRules loaded{std::make_shared<const kiv_core::access::Access>(granted, std::nullopt), std::nullopt};
    EXPECT_TRUE(navigation_allowed(loaded, "https://example.com/a", true));
    EXPECT_FALSE(navigation_allowed(loaded, "https://other.example/a", true));
    // Frames inside the page are the page's own business.
    EXPECT_TRUE(navigation_allowed(loaded, "https://other.example/a", false));
    EXPECT_TRUE(navigation_allowed(loaded, "", true));

    NavigationRules early{nullptr, std::nullopt};
    EXPECT_TRUE(navigation_allowed(early, "about:blank", true));
    EXPECT_TRUE(navigation_allowed(early, "about:blank", false));
    for (const char* url : {"https://example.com/a", "http://127.0.0.1/", "data:text/html,x", "about:srcdoc"}) {
        EXPECT_FALSE(navigation_allowed(early, url, true)) << url;
        EXPECT_FALSE(navigation_allowed(early, url, false)) << url;
    }
}

}  // namespace
}  // namespace kiv_platform_macos::native
