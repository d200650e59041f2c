#include "kiv-updater/config.h"
#include "kiv-package/tests/package_maker.h"

#include <gtest/gtest.h>

namespace kiv_updater {
namespace {

using kiv_package::testing::bytes_of;
using kiv_package::testing::KeyPair;

std::string parse_error(const std::string& text) {
    auto config = Config::parse(bytes_of(text));
    return config ? "valid" : config.error().text();
}

TEST(UpdaterConfig, ValidationRunsInItsOrder) {
    std::string key = KeyPair::make().text();
    std::string root = KeyPair::make().text();
    auto doc = [&](nlohmann::json extra) {
        nlohmann::json c = {{"id", "org.example.app"}, {"version", "1.2.0"}};
        c.update(extra);
        return c.dump();
    };
    std::string short_key = kiv_package::testing::base64_of(std::string(31, 'k'));
    std::string long_key = kiv_package::testing::base64_of(std::string(33, 'k'));
    struct Row {
        std::string name;
        std::string text;
        std::string result;
    } rows[] = {
        {"github alone", doc({{"github", "owner/repo"}}), "valid"},
        {"github with key, build and packages",
         doc({{"github", "o-1/r_2.x"},
              {"publicKey", key + "\n"},
              {"build", 3},
              {"packages", {{"roots", {root}}}},
              {"comment", "ignored"}}),
         "valid"},
        {"loopback url with key",
         doc({{"url", "http://127.0.0.1:8080/latest.json"}, {"publicKey", "  " + key + " "}}), "valid"},
        {"nulls count as absent",
         doc({{"github", "o/r"}, {"url", nullptr}, {"publicKey", nullptr}, {"packages", nullptr}}), "valid"},
        {"bad version first", doc({{"version", "v1.2.0"}, {"github", "o/r"}, {"url", "https://x"}}),
         "update configuration: version \"v1.2.0\": unexpected character in major version number"},
        {"neither source", doc(nlohmann::json::object()), "update configuration: set one of github and url"},
        {"both sources", doc({{"github", "o/r"}, {"url", "https://x/latest.json"}}),
         "update configuration: set one of github and url"},
        {"plain http url", doc({{"url", "http://example.com/latest.json"}, {"publicKey", key}}),
         "update configuration: \"http://example.com/latest.json\" is not an https:// URL"},
        {"url without key", doc({{"url", "https://example.com/latest.json"}}),
         "update configuration: url: a custom host needs publicKey (`kiv keygen`'s .pub): whoever controls "
         "the host "
         "would otherwise control what the app runs"},
        {"github trailing slash", doc({{"github", "o/r/"}}),
         "update configuration: github: expected \"owner/repo\", got \"o/r/\""},
        {"github one part", doc({{"github", "repo"}}),
         "update configuration: github: expected \"owner/repo\", got \"repo\""},
        {"github empty owner", doc({{"github", "/r"}}),
         "update configuration: github: expected \"owner/repo\", got \"/r\""},
        {"github space", doc({{"github", "o /r"}}),
         "update configuration: github: expected \"owner/repo\", got \"o /r\""},
        {"github non-ASCII", doc({{"github", "ö/r"}}),
         "update configuration: github: expected \"owner/repo\", got \"ö/r\""},
        {"key without padding", doc({{"github", "o/r"}, {"publicKey", key.substr(0, 43)}}),
         "update configuration: publicKey: expected 32 bytes of base64"},
        {"key of 31 bytes", doc({{"github", "o/r"}, {"publicKey", short_key}}),
         "update configuration: publicKey: expected 32 bytes of base64"},
        {"key of 33 bytes", doc({{"github", "o/r"}, {"publicKey", long_key}}),
         "update configuration: publicKey: expected 32 bytes of base64"},
        {"key of small order",
         doc({{"github", "o/r"},
              {"publicKey",
               kiv_package::testing::base64_of(std::string("\x01", 1) + std::string(31, '\0'))}}),
         "update configuration: publicKey: not the encoding of a curve point of prime order"},
        {"packages empty object", doc({{"github", "o/r"}, {"packages", nlohmann::json::object()}}),
         "update configuration: missing field `roots` at line 1 column 52"},
        {"packages no roots", doc({{"github", "o/r"}, {"packages", {{"roots", nlohmann::json::array()}}}}),
         "update configuration: packages.roots: name at least one root key (`kiv keygen`'s root.pub)"},
        {"bad second root", doc({{"github", "o/r"}, {"packages", {{"roots", {root, "abc"}}}}}),
         "update configuration: packages.roots: expected 32 bytes of base64"},
        {"repeated key", R"({"id":"a","id":"b","version":"1.0.0"})",
         "update configuration: duplicate field `id` at line 1 column 14"},
        {"missing id", R"({"version":"1.0.0"})",
         "update configuration: missing field `id` at line 1 column 19"},
        {"build not a number", doc({{"github", "o/r"}, {"build", "3"}}),
         "update configuration: invalid type: string \"3\", expected u64 at line 1 column 12"},
        {"trailing text", R"({"id":"a","version":"1.0.0","github":"o/r"} x)",
         "update configuration: syntax error while parsing value - invalid literal; last read: '\"o/r\"} x'; "
         "expected end of "
         "input at line 1 column 45"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(parse_error(row.text), row.result) << row.name;
    }
}

TEST(UpdaterConfig, OnlyHttpsAndLoopbackUrlsAreFetched) {
    for (std::string_view url :
         {"https://", "https://x.example/latest.json", "http://127.0.0.1", "http://127.0.0.1:99/a",
          "http://localhost", "http://localhost/x", "http://[::1]", "http://[::1]:8080"}) {
        EXPECT_TRUE(check_url(url)) << url;
    }
    for (std::string_view url :
         {"http://127.0.0.10", "http://localhostx", "http://localhost.evil", "HTTPS://x", "Https://x",
          "ftp://x", "file:///etc/passwd", "http://[::1]x", "", " https://x"}) {
        auto checked = check_url(url);
        ASSERT_FALSE(checked) << url;
        EXPECT_EQ(checked.error(), fmt::format("\"{}\" is not an https:// URL", url));
    }
    EXPECT_EQ(check_url("http://a\"b\n").error(), "\"http://a\\\"b\\n\" is not an https:// URL");
}

TEST(UpdaterConfig, PackageRootsAndManifestUrls) {
    auto github = Config::parse(bytes_of(R"({"id":"a","version":"1.0.0","github":"o/r"})"));
    ASSERT_TRUE(github);
    EXPECT_TRUE(github->package_roots().empty());
    EXPECT_EQ(github->manifest_url(), "https://github.com/o/r/releases/latest/download/latest.json");
    EXPECT_FALSE(github->signature_url());

    std::string key = KeyPair::make().text();
    auto custom = Config::parse(bytes_of(nlohmann::json{
        {"id", "a"}, {"version", "1.0.0"}, {"url", "https://h/d/feed.json?x=1#f"}, {"publicKey", key}}
                                             .dump()));
    ASSERT_TRUE(custom);
    EXPECT_EQ(custom->manifest_url(), "https://h/d/feed.json?x=1#f");
    EXPECT_EQ(custom->signature_url(), "https://h/d/latest.json.sig");
}

}  // namespace
}  // namespace kiv_updater
