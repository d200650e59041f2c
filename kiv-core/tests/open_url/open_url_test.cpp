// The rules for handing URLs to the system: the checks every open goes through, the error for an
// ungranted scheme, and the two-part hint a link shows.

#include "kiv-core/open_url/open_url.h"

#include "kiv-core/element/system.h"
#include "kiv-core/url/url.h"

#include <gtest/gtest.h>

#include <string>

namespace kiv_core::open_url {
namespace {

TEST(OpenUrlCheck, RefusesWhatMustNeverReachTheSystem) {
    struct Case {
        std::string text;
        std::string error;  // empty: passes
    };
    const std::string at_limit = "https://example.com/" + std::string(MAX_URL_BYTES - 20, 'a');
    const Case cases[] = {
        {"https://example.com/a?b#c", ""},
        {"mailto:someone@example.com", ""},
        {"tel:+1-555-0100", ""},
        {"otherapp://open/thing", ""},
        {at_limit, ""},
        {at_limit + "a", "openUrl: a URL has at most 16384 bytes (this one has 16385)"},
        {"https://example.com/a b", "openUrl: a URL has no whitespace or control characters"},
        {"https://example.com/\t", "openUrl: a URL has no whitespace or control characters"},
        {"https://example.com/\xC2\x85", "openUrl: a URL has no whitespace or control characters"},
        {"https://example.com/\xE3\x80\x80", "openUrl: a URL has no whitespace or control characters"},
        {"https://example.com/\x7F", "openUrl: a URL has no whitespace or control characters"},
        {"example.com", "openUrl: not a URL: it has no scheme (example.com)"},
        {"https://exa%20mple.com/", "openUrl: not a URL: its host is not valid (https://exa%20mple.com/)"},
        {"http://h:99999/", "openUrl: not a URL: its port is above 65535 (http://h:99999/)"},
        {"JavaScript:alert(1)", "openUrl: `javascript:` URLs are not opened"},
        {"VBSCRIPT:x", "openUrl: `vbscript:` URLs are not opened"},
        {"data:text/html,x", "openUrl: `data:` URLs are not opened"},
        {"blob:https://example.com/1", "openUrl: `blob:` URLs are not opened"},
        {"file:///etc/passwd", "openUrl: `file:` URLs are not opened"},
        {"about:blank", "openUrl: `about:` URLs are not opened"},
        {"asset:/icon.png", "openUrl: `asset:` URLs are not opened"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.size() > 80 ? c.text.substr(0, 80) + "…" : c.text);
        auto checked = check_url(c.text);
        EXPECT_EQ(checked.has_value() ? "" : checked.error(), c.error);
    }
}

TEST(OpenUrlNotGranted, NamesTheSchemeAsWrittenAndHowToGrantIt) {
    struct Case {
        const char* url;
        const char* scheme;
    };
    for (const Case& c : {Case{"MailTo:a@b", "MailTo"}, Case{"https://example.com/x", "https"},
                          Case{"no-colon-at-all", "no-colon-at-all"}}) {
        SCOPED_TRACE(c.url);
        const element::system::JsError error = not_granted(c.url);
        const std::string scheme = c.scheme;
        EXPECT_EQ(error.message(), "openUrl: `" + scheme + ":` URLs are not granted: add `\"openUrl\": true` (or `" +
                                       scheme + "` to `\"openUrl\": { \"schemes\": [...] }`) to capabilities in kiv.json");
        const element::system::ErrorFields* fields = error.fields();
        ASSERT_NE(fields, nullptr);
        ASSERT_EQ(fields->fields.size(), 3u);
        EXPECT_EQ(fields->fields[0].first, "code");
        EXPECT_EQ(fields->fields[0].second, element::Json("ERR_ACCESS_DENIED"));
        EXPECT_EQ(fields->fields[1].second, element::Json("openUrl"));
        EXPECT_EQ(fields->fields[2].first, "resource");
        EXPECT_EQ(fields->fields[2].second, element::Json(c.url));
    }
}

TEST(OpenUrlHint, SplitsWhoTheLinkLeadsToFromTheRest) {
    struct Case {
        std::string text;
        std::optional<Hint> hint;
    };
    const Case cases[] = {
        {"", std::nullopt},
        {" \t\xE3\x80\x80\n", std::nullopt},
        {"  https://Example.com/a?b#c  ", Hint{"https://example.com", "/a?b#c"}},
        {"https://user:pw@example.com:8080/p", Hint{"https://user:pw@example.com:8080", "/p"}},
        {"https://abcdefghijklmnopqrst@example.com/", Hint{"https://abcdefghijklmno\u2026@example.com", "/"}},
        {"https://abcdefghijklmnop@example.com/", Hint{"https://abcdefghijklmnop@example.com", "/"}},
        {"mailto:someone@example.com", Hint{"mailto:", "someone@example.com"}},
        {"about:", Hint{"about:", ""}},
        {"http://b\xC3\xBC" "cher.example/", Hint{"http://xn--bcher-kva.example", "/"}},
        // Without a scheme: the head keeps the slashes the user wrote, and a port typed as the default.
        {"//example.com/x", Hint{"//example.com", "/x"}},
        {"//example.com:443/x", Hint{"//example.com:443", "/x"}},
        {"//example.com:8443/x", Hint{"//example.com:8443", "/x"}},
        {"//u:1@[::1]:443/x", Hint{"//u:1@[::1]:443", "/x"}},
        {"//u:1@[::1]/x", Hint{"//u:1@[::1]", "/x"}},
        {"//exa mple.com/\xC3\xA9", Hint{"", "//exa%20mple.com/%C3%A9"}},
        // Not a URL: shown whole, escaped so it cannot pass for another address.
        {"http://exa mple.com/\xC3\xA9", Hint{"", "http://exa%20mple.com/%C3%A9"}},
        {"caf\xC3\xA9 \xE2\x80\x8B menu", Hint{"", "caf\xC3\xA9%20%E2%80%8B%20menu"}},
        {"1http://\xC3\xA9 x", Hint{"", "1http://\xC3\xA9%20x"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(hint_url(c.text, 64), c.hint);
    }
}

TEST(OpenUrlHint, ShortensTheTailInTheMiddleToTheBudget) {
    std::string tail = "/";
    for (int i = 0; tail.size() < 100; ++i) tail += char('a' + i % 26);
    // A head of 20 characters leaves 43 for the tail: 22 before the cut and 21 after it.
    auto hint = hint_url("https://exampl.co.uk" + tail, 64);
    ASSERT_TRUE(hint.has_value());
    ASSERT_EQ(hint->head.size(), 20u);
    EXPECT_EQ(hint->tail, tail.substr(0, 22) + "\u2026" + tail.substr(100 - 21));

    struct Case {
        std::string text;
        size_t budget;
        std::string tail;
    };
    const Case cases[] = {
        // Fits: as it is.
        {"https://a.b/" + std::string(51, 'x'), 64, "/" + std::string(51, 'x')},
        // The head takes the whole budget: the tail still keeps 12 characters.
        {"https://a.b/0123456789abcdef", 8, "/01234\u2026abcdef"},
        // Characters, not bytes, are counted and kept.
        {std::string(20, 'x') + "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 12, "xxxxxx\u2026\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto got = hint_url(c.text, c.budget);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(got->tail, c.tail);
    }
}

TEST(OpenUrlEscaped, EscapesInvisibleCharactersAndNonAsciiOnRequest) {
    struct Case {
        std::string text;
        bool non_ascii;
        std::string out;
    };
    const Case cases[] = {
        {"plain-ASCII/text?x=1", false, "plain-ASCII/text?x=1"},
        {"a b\tc\x7F", false, "a%20b%09c%7F"},
        {"\xC2\x9F\xC2\xA0", false, "%C2%9F%C2%A0"},
        {"x\xEF\xBB\xBFy\xE2\x80\xAEz\xEF\xB8\x8F", false, "x%EF%BB%BFy%E2%80%AEz%EF%B8%8F"},
        {"\xE1\x85\x9F\xE3\x85\xA4\xEF\xBE\xA0\xD8\x9C", false, "%E1%85%9F%E3%85%A4%EF%BE%A0%D8%9C"},
        {"caf\xC3\xA9", false, "caf\xC3\xA9"},
        {"caf\xC3\xA9", true, "caf%C3%A9"},
        {"bad\xFF", false, "bad%FF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(escaped(c.text, c.non_ascii), c.out);
    }
}

TEST(OpenUrlHint, ParsedPartsStartTheHeadAtTheSkip) {
    auto url = url::parse("https://example.com/x");
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(parsed_parts(*url, 0), (Hint{"https://example.com", "/x"}));
    EXPECT_EQ(parsed_parts(*url, 6), (Hint{"//example.com", "/x"}));
    EXPECT_EQ(parsed_parts(*url, 100), (Hint{"example.com", "/x"}));
    auto bare = url::parse("news:comp.lang");
    ASSERT_TRUE(bare.has_value());
    EXPECT_EQ(parsed_parts(*bare, 2), (Hint{"ws:", "comp.lang"}));
}

}  // namespace
}  // namespace kiv_core::open_url
