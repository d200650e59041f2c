// What a web view may navigate to: local-file URLs, dot segments however they are spelled, the
// directory a local page is held to (links resolved), frames, and a web view made before its
// application was loaded, the schemes a view serves itself. Also the string literal a message reaches
// the page in, and the names and directories downloads are saved under.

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

TEST(WebPolicy, TheSchemesAViewServesItselfAreItsOwnContentInTheMainFrame) {
    kiv_core::access::Capabilities granted;
    granted.webview = std::vector<kiv_core::access::HostPattern>{{"*"}};
    NavigationRules rules{std::make_shared<const kiv_core::access::Access>(granted, std::nullopt), std::nullopt, {"app"}};
    EXPECT_TRUE(navigation_allowed(rules, "app://tidings/index.html", true));
    EXPECT_TRUE(navigation_allowed(rules, "APP:index.html", true));
    for (const char* url : {"apps://tidings/", "ap://x", "app", "notes://app:x"}) EXPECT_FALSE(navigation_allowed(rules, url, true)) << url;
    // Not before the application is loaded.
    NavigationRules early{nullptr, std::nullopt, {"app"}};
    EXPECT_FALSE(navigation_allowed(early, "app://tidings/index.html", true));
}

TEST(WebPolicy, PagesCaptureOnlyTheMediaTheApplicationGrants) {
    using kiv_core::access::WebMediaKind;
    kiv_core::access::Capabilities granted;
    granted.webview = std::vector<kiv_core::access::HostPattern>{{"*"}};
    granted.webview_media = {WebMediaKind::Camera};
    auto camera_only = std::make_shared<const kiv_core::access::Access>(granted, std::nullopt);
    EXPECT_TRUE(media_capture_allowed(camera_only, true, false));
    EXPECT_FALSE(media_capture_allowed(camera_only, false, true));
    EXPECT_FALSE(media_capture_allowed(camera_only, true, true));
    EXPECT_FALSE(media_capture_allowed(nullptr, true, false));
    // Media are granted by name only, even by rules that grant everything else.
    EXPECT_FALSE(media_capture_allowed(std::make_shared<const kiv_core::access::Access>(), true, false));
}

TEST(WebInputKeys, TextIsTypedWithTheUsKeysThatGiveIt) {
    using Press = kiv_host::web::KeyPress;
    auto typed = [](std::string_view text) {
        std::vector<std::string> out;
        for (const Press& p : web_text_keys(text))
            out.push_back(p.characters + "|" + p.unmodified + "|" + std::to_string(p.code) + (p.shift ? "|shift" : ""));
        return out;
    };
    EXPECT_EQ(typed("A!"), (std::vector<std::string>{"A|a|0|shift", "!|1|18|shift"}));
    EXPECT_EQ(typed("z\n\t "), (std::vector<std::string>{"z|z|6", "\r|\r|36", "\t|\t|48", " | |49"}));
    EXPECT_EQ(typed("\xC3\xA9"), (std::vector<std::string>{"\xC3\xA9|\xC3\xA9|65535"}));
    EXPECT_EQ(typed("?~`{"), (std::vector<std::string>{"?|/|44|shift", "~|`|50|shift", "`|`|50", "{|[|33|shift"}));
    EXPECT_EQ(typed("\xFF"), (std::vector<std::string>{"\xEF\xBF\xBD|\xEF\xBF\xBD|65535"}));
    EXPECT_TRUE(typed("").empty());

    const Press backspace = web_key_press(kiv_core::ops::WebKey::Backspace);
    EXPECT_EQ(backspace.characters, "\x7F");
    EXPECT_EQ(backspace.code, 51);
    EXPECT_EQ(web_key_press(kiv_core::ops::WebKey::Escape).code, 53);
    EXPECT_EQ(web_key_press(kiv_core::ops::WebKey::Tab).characters, "\t");
    EXPECT_EQ(web_key_press(kiv_core::ops::WebKey::Enter).code, 36);
}

TEST(WebFileNames, SuggestedNamesBecomeOneSafeFileName) {
    const std::string long_stem(296, 'a');
    const std::string long_extension = "x." + std::string(250, 'e');
    const std::string cjk_stem = [] {
        std::string s;
        for (int i = 0; i < 100; ++i) s += "\xE6\x96\x87";  // 3 bytes each
        return s;
    }();
    const struct {
        std::string name;
        std::string safe;
    } cases[] = {
        {"..\\..\\evil.txt", "evil.txt"},
        {"../../etc/passwd", "passwd"},
        {"...", "download"},
        {"  ..  ", "download"},
        {". x", " x"},
        {"", "download"},
        {"a/", "download"},
        {"in\xE2\x80\xAEvoice.exe", "invoice.exe"},  // U+202E
        {"\xE2\x81\xA6" "a\xD8\x9C\xE2\x80\x8F" "b:c\x7F\xC2\x85" "d\te", "abcde"},
        {"\xE3\x80\x80 name.txt \xC2\xA0", "name.txt"},
        {"bad\xFF" "byte", "bad\xEF\xBF\xBD" "byte"},
        {long_stem + ".pdf", std::string(196, 'a') + ".pdf"},
        {long_extension, long_extension.substr(0, 200)},
        {cjk_stem + ".txt", cjk_stem.substr(0, 195) + ".txt"},
        {cjk_stem, cjk_stem.substr(0, 198)},
    };
    for (const auto& c : cases) EXPECT_EQ(file_name(c.name), c.safe) << c.name;
    EXPECT_EQ(file_name(long_stem + ".pdf").size(), 200u);
    // A hostile name: 100,000 path pieces of control characters and dots.
    std::string hostile;
    for (int i = 0; i < 100'000; ++i) hostile += "\x01./";
    EXPECT_EQ(file_name(hostile + std::string(100'000, 'n') + ".txt"), std::string(196, 'n') + ".txt");
    EXPECT_EQ(url_file_name("https://example.com/files/report.pdf?page=1#top"), "report.pdf");
    EXPECT_EQ(url_file_name("https://example.com/"), "download");
    EXPECT_EQ(url_file_name("data:text/plain,hi"), "plain,hi");
}

TEST(WebFileNames, DownloadIdsAreFreshLowerCaseUuids) {
    const std::string a = new_download_id();
    const std::string b = new_download_id();
    EXPECT_NE(a, b);
    ASSERT_EQ(a.size(), 36u);
    for (size_t i = 0; i < a.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23)
            EXPECT_EQ(a[i], '-');
        else
            EXPECT_TRUE((a[i] >= '0' && a[i] <= '9') || (a[i] >= 'a' && a[i] <= 'f')) << a;
    }
    EXPECT_EQ(a[14], '4');
}

TEST_F(WebPolicyFiles, ADownloadNeverWritesThroughWhatWasThereBefore) {
    const std::filesystem::path downloads = dir / "downloads";
    EXPECT_EQ(claim_download_file(downloads, downloads / "one", "a.txt"), "");
    EXPECT_TRUE(std::filesystem::is_regular_file(downloads / "one" / "a.txt"));
    EXPECT_EQ(std::filesystem::status(downloads / "one").permissions() & std::filesystem::perms::all, std::filesystem::perms::owner_all);
    // A directory that is already there is not a fresh one.
    EXPECT_NE(claim_download_file(downloads, downloads / "one", "b.txt"), "");
    // Nor one with a link placed where the file would go: nothing is written through it.
    std::filesystem::create_directories(downloads / "two");
    std::filesystem::create_symlink(dir / "target.txt", downloads / "two" / "a.txt");
    EXPECT_NE(claim_download_file(downloads, downloads / "two", "a.txt"), "");
    EXPECT_FALSE(std::filesystem::exists(dir / "target.txt"));
}

}  // namespace
}  // namespace kiv_platform_macos::native
