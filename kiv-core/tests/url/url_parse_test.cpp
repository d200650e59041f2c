// The URL parser: the shared conformance cases (every case of tests/data/urltestdata.json, read as
// data), then the parts the rest of the system reads (offsets, hosts) and the input limit.

#include "kiv-core/url/url.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace kiv_core::url {
namespace {

// The surrogate number of an escape "\\uXXXX" at `i`: 1 for a high, 2 for a low one, else 0.
int surrogate_at(const std::string& text, size_t i) {
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return 0;
    const char d = char(std::tolower(static_cast<unsigned char>(text[i + 2])));
    const char e = char(std::tolower(static_cast<unsigned char>(text[i + 3])));
    if (d != 'd') return 0;
    if (e == '8' || e == '9' || e == 'a' || e == 'b') return 1;
    if (e == 'c' || e == 'd' || e == 'e' || e == 'f') return 2;
    return 0;
}

// The data holds lone UTF-16 surrogates, which a script string turns into U+FFFD before a URL
// parser sees it: they are read as U+FFFD here too (the JSON reader refuses them).
std::string lone_surrogates_replaced(std::string text) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
            ++i;
            continue;
        }
        const int kind = surrogate_at(text, i);
        if (kind == 1 && surrogate_at(text, i + 6) == 2) {
            i += 11;
        } else if (kind != 0) {
            text.replace(i, 6, "\\uFFFD");
            i += 5;
        }
    }
    return text;
}

nlohmann::json conformance_cases() {
    const char* root = std::getenv("KIV_SOURCE_DIR");
    std::ifstream in(std::string(root ? root : ".") + "/kiv-core/tests/data/urltestdata.json");
    if (!in) return nlohmann::json();
    std::stringstream text;
    text << in.rdbuf();
    return nlohmann::json::parse(lone_surrogates_replaced(text.str()));
}

std::string field(const nlohmann::json& test, const char* name) {
    return test.contains(name) ? test[name].get<std::string>() : std::string();
}

TEST(UrlConformance, EveryCaseOfTheSharedDataParsesAsExpected) {
    const nlohmann::json cases = conformance_cases();
    ASSERT_TRUE(cases.is_array()) << "kiv-core/tests/data/urltestdata.json is missing (is KIV_SOURCE_DIR set?)";
    size_t checked = 0;
    for (const nlohmann::json& test : cases) {
        if (test.is_string()) continue;  // the data's own comments
        const std::string input = test["input"].get<std::string>();
        SCOPED_TRACE("input: " + input + (test["base"].is_string() ? "  base: " + test["base"].get<std::string>() : ""));
        ++checked;
        std::optional<Url> base;
        if (test["base"].is_string()) {
            auto parsed = parse(test["base"].get<std::string>());
            if (!parsed) {
                EXPECT_TRUE(test.value("failure", false)) << "the base does not parse: " << error_text(parsed.error());
                continue;
            }
            base = std::move(*parsed);
        }
        auto url = parse(input, base ? &*base : nullptr);
        if (test.value("failure", false)) {
            EXPECT_FALSE(url.has_value()) << "parsed as " << url->href();
            continue;
        }
        ASSERT_TRUE(url.has_value()) << error_text(url.error());
        EXPECT_EQ(url->href(), field(test, "href"));
        EXPECT_EQ(url->scheme + ":", field(test, "protocol"));
        EXPECT_EQ(url->username, field(test, "username"));
        EXPECT_EQ(url->password, field(test, "password"));
        EXPECT_EQ(url->host_and_port(), field(test, "host"));
        EXPECT_EQ(url->host.value_or(""), field(test, "hostname"));
        EXPECT_EQ(url->port ? std::to_string(*url->port) : "", field(test, "port"));
        EXPECT_EQ(url->pathname(), field(test, "pathname"));
        EXPECT_EQ(url->search(), field(test, "search"));
        EXPECT_EQ(url->hash(), field(test, "hash"));
        if (test.contains("origin")) {
            EXPECT_EQ(url->origin(), field(test, "origin"));
        }
        // A serialisation reads back as the same URL.
        auto again = parse(url->href());
        ASSERT_TRUE(again.has_value()) << url->href();
        EXPECT_EQ(again->href(), url->href());
    }
    EXPECT_GT(checked, 0u);
}

TEST(UrlParse, OffsetsMarkTheAuthorityHostAndWhatFollowsThePort) {
    struct Case {
        const char* input;
        const char* before_authority;
        const char* userinfo;
        const char* host_and_port;
    };
    const Case cases[] = {
        {"https://user:pw@example.com:8080/p?q#f", "https://", "user:pw@", "example.com:8080"},
        {"http://example.com", "http://", "", "example.com"},
        {"HTTP://A.com:80/x", "http://", "", "a.com"},
        {"foo://@h/x", "foo://", "", "h"},
        {"ftp://:secret@[::1]:2121/", "ftp://", ":secret@", "[::1]:2121"},
        {"file:///etc/hosts", "file://", "", ""},
        {"mailto:someone@example.com", "mailto:", "", ""},
        {"about:", "about:", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        auto url = parse(c.input);
        ASSERT_TRUE(url.has_value());
        const std::string href = url->href();
        const Url::Offsets at = url->offsets();
        EXPECT_EQ(href.substr(0, at.authority), c.before_authority);
        EXPECT_EQ(href.substr(at.authority, at.host - at.authority), c.userinfo);
        EXPECT_EQ(href.substr(at.host, at.after_port - at.host), c.host_and_port);
        EXPECT_EQ(href.substr(at.after_port), url->pathname() + (url->query ? "?" + *url->query : "") +
                                                  (url->fragment ? "#" + *url->fragment : ""));
    }
}

TEST(UrlParse, HostsAreReadByKind) {
    struct Case {
        const char* input;
        const char* host;
        HostKind kind;
    };
    const Case cases[] = {
        {"http://EXAMPLE.com./", "example.com.", HostKind::Domain},
        {"http://0x7f.1/", "127.0.0.1", HostKind::Ipv4},
        {"http://[0:0::1]/", "[::1]", HostKind::Ipv6},
        {"http://b\xC3\xBC" "cher.example/", "xn--bcher-kva.example", HostKind::Domain},
        {"foo://B%C3%BCcher/", "B%C3%BCcher", HostKind::Opaque},
        {"file:///x", "", HostKind::Empty},
        {"file://localhost/x", "", HostKind::Empty},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        auto url = parse(c.input);
        ASSERT_TRUE(url.has_value());
        EXPECT_EQ(url->host, c.host);
        EXPECT_EQ(url->host_kind, c.kind);
    }
}

TEST(UrlParse, FailuresSayWhy) {
    struct Case {
        const char* input;
        ParseError error;
    };
    const Case cases[] = {
        {"no scheme here", ParseError::MissingScheme},
        {"http://exa mple.com/", ParseError::InvalidHost},
        {"http://1.2.3.256/", ParseError::InvalidIpv4},
        {"http://[1::2::3]/", ParseError::InvalidIpv6},
        {"http://user@/", ParseError::MissingHost},
        {"http://h:8o/", ParseError::InvalidPort},
        {"http://h:65536/", ParseError::PortOutOfRange},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        auto url = parse(c.input);
        ASSERT_FALSE(url.has_value());
        EXPECT_EQ(url.error(), c.error);
        EXPECT_FALSE(error_text(c.error).empty());
    }
}

TEST(UrlParse, InputIsBoundedAndMalformedUtf8ReadsAsReplacement) {
    std::string longest = "https://example.com/" + std::string(MAX_INPUT_BYTES - 20, 'a');
    ASSERT_EQ(longest.size(), MAX_INPUT_BYTES);
    EXPECT_TRUE(parse(longest).has_value());
    auto over = parse(longest + "a");
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error(), ParseError::TooLong);
    EXPECT_EQ(error_text(over.error()), "a URL has at most 1048576 bytes");

    auto url = parse("https://example.com/\xFFx");
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->pathname(), "/%EF%BF%BDx");
}

}  // namespace
}  // namespace kiv_core::url
