// The checks on addresses from outside the application: sizes at the limit, refused characters,
// claimed schemes, page addresses, origins, and the local path a file link names.
#include "kiv-core/file_type/file_type.h"
#include "kiv-core/url_scheme/checks.h"

#include <gtest/gtest.h>

#include <string>

namespace kiv_core::url_scheme {
namespace {

std::string outcome(const Checked& checked) { return checked ? "ok" : checked.error(); }

// "myapp://" followed by filler up to `bytes` bytes.
std::string link_of(size_t bytes) {
    std::string link = "myapp://x/";
    link.resize(bytes, 'a');
    return link;
}

TEST(UrlSchemeChecks, LinksInClaimedSchemesWithinTheLimitPass) {
    const std::vector<std::string> claimed{"myapp", "file"};
    struct Row {
        std::string text;
        std::string result;
    } rows[] = {
        {link_of(16'384), "ok"},
        {link_of(16'385), "a link has at most 16384 bytes (this one has 16385)"},
        {"MyApp://x", "ok"},
        {"myapp://x/a\tb", "a link has no whitespace or control characters"},
        {"myapp://x/a\xC2\xA0"
         "b",
         "a link has no whitespace or control characters"},
        {"myapp://x/a\xE2\x80\xA8", "a link has no whitespace or control characters"},
        {"myapp://x/a\xE3\x80\x80", "a link has no whitespace or control characters"},
        {"myapp://x/\x7F", "a link has no whitespace or control characters"},
        {"myapp://x/\xC2\x85", "a link has no whitespace or control characters"},
        {"myapp://x/a b", "a link has no whitespace or control characters"},
        {"myapp://x/\xE2\x80\x8B", "ok"},  // a zero-width space is no White_Space character
        {"mailto:someone@example.com", "`mailto:` is not a scheme the app claims (kiv.json `schemes`)"},
        {"no scheme at all", "a link has no whitespace or control characters"},
        {"noscheme", "a link is not a URL: it has no scheme"},
        {"https://[::1", "a link is not a URL: its IPv6 address is not valid"},
        {"myapp:", "ok"},
    };
    for (const Row& row : rows) EXPECT_EQ(outcome(check_url(row.text, claimed)), row.result) << row.text.substr(0, 40);
}

TEST(UrlSchemeChecks, AddressesAndPageAddresses) {
    struct Row {
        std::string text;
        std::string address;
        std::string page;
    } rows[] = {
        {"https://app.example/a", "ok", "ok"},
        {"http://app.example/", "ok", "ok"},
        {"file:///tmp/a", "ok", "a page's address is http(s), not `file:`"},
        {"myapp://x", "ok", "a page's address is http(s), not `myapp:`"},
        {"https://app.example/\n", "an address has no whitespace or control characters",
         "an address has no whitespace or control characters"},
        {std::string(16'385, 'a'), "an address has at most 16384 bytes (this one has 16385)",
         "an address has at most 16384 bytes (this one has 16385)"},
        {"https://", "ok", "a page's address is not a URL: it has no host"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(outcome(check_address(row.text)), row.address) << row.text.substr(0, 40);
        EXPECT_EQ(outcome(check_page_url(row.text)), row.page) << row.text.substr(0, 40);
    }
}

TEST(UrlSchemeChecks, SameOriginIsTheWebsOrigin) {
    struct Row {
        std::optional<std::string> base;
        const char* url;
        bool same;
    } rows[] = {
        {"https://app.example/base/", "https://app.example:443/other", true},
        {"https://app.example/", "http://app.example/", false},
        {"https://app.example/", "https://APP.example/x", true},
        {"https://app.example/", "https://app.example.evil.test/", false},
        {"https://app.example/", "https://app.example@evil.test/", false},
        {"https://app.example/", "https://app.example:8443/", false},
        {std::nullopt, "anything", true},
        {"not a url", "https://elsewhere/", true},
        {"https://app.example/", "not a url", false},
        // Opaque origins equal nothing, not even the same address.
        {"myapp://x", "myapp://x", false},
    };
    for (const Row& row : rows) EXPECT_EQ(same_origin(row.base, row.url), row.same) << row.url;
}

TEST(FileType, FileLinksAndTheLocalPathsTheyName) {
    struct Row {
        const char* text;
        bool file_url;
        std::optional<std::string> path;
    } rows[] = {
        {"file:///tmp/a%20b", true, "/tmp/a b"},
        {"file://localhost/tmp/a%20b", true, "/tmp/a b"},
        {"FILE:///tmp/x", true, "/tmp/x"},
        {"file://elsewhere/tmp/a", true, std::nullopt},
        {"file", false, std::nullopt},
        {"file:", true, "/"},
        // Dot segments are resolved by the parser, written or encoded: the path never climbs out.
        {"file:///tmp/../etc/passwd", true, "/etc/passwd"},
        {"file:///tmp/%2e%2e/x", true, "/x"},
        // A segment that decodes to a separator or a NUL byte would name another file.
        {"file:///tmp/a%2Fb", true, std::nullopt},
        {"file:///tmp/a%00b", true, std::nullopt},
        {"https://localhost/tmp/a", false, std::nullopt},
        {"file:///caf%C3%A9", true, "/caf\xC3\xA9"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(file_type::is_file_url(row.text), row.file_url) << row.text;
        EXPECT_EQ(file_type::file_path(row.text), row.path) << row.text;
    }
}

}  // namespace
}  // namespace kiv_core::url_scheme
