// Links found in plain text: the three passes and their order, trimming, boundaries, the domain
// list, whole-word links, allowed targets and the auto-link test, plus hostile sizes (100,000
// addresses, 100,000 closing brackets, long runs without white space) that must stay linear.

#include "kiv-base/rich_editor/extensions/link_detect.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace rl = kiv_base::rich_editor::extensions::link;

// "text|href|start|end" per link, joined by "; ".
std::string link_detect_form(const std::vector<rl::FoundLink>& links) {
    std::string out;
    for (const rl::FoundLink& l : links) {
        if (!out.empty()) out += "; ";
        out += l.text + "|" + l.href + "|" + std::to_string(l.start) + "|" + std::to_string(l.end);
    }
    return out;
}

TEST(RichLinkDetect, FindLinks) {
    struct LinkDetectCase {
        const char* what;
        std::string text;
        std::vector<std::string> protocols;
        const char* expected;
    };
    const std::vector<LinkDetectCase> cases = {
        {"empty text", "", {}, ""},
        {"full stop after a scheme address", "see https://a.io/x.", {}, "https://a.io/x|https://a.io/x|4|18"},
        {"a balanced pair in the path stays", "(https://w.org/a_(b))", {},
         "https://w.org/a_(b)|https://w.org/a_(b)|1|20"},
        {"word colon word is no link", "note:thing", {}, ""},
        {"mailto from the first pass only", "mailto:a@b.com", {}, "mailto:a@b.com|mailto:a@b.com|0|14"},
        {"plain e-mail address", "write to ann@example.org today", {},
         "ann@example.org|mailto:ann@example.org|9|24"},
        {"unlisted three-letter label", "ann@example.zzz and x.zzz", {}, ""},
        {"two-letter label counts", "open notes.md now", {}, "notes.md|http://notes.md|5|13"},
        {"full stops ending words are no domains", "The end. So it goes.", {}, ""},
        {"a label after the dot ends the text", "stop. go to end.so", {}, "end.so|http://end.so|12|18"},
        {"domain followed by @ is no domain", "host.io@", {}, ""},
        {"after a hyphen", "-a.com", {}, ""},
        {"after a dot", "..a.com", {}, ""},
        {"after a slash", "/a.com", {}, ""},
        {"after an underscore", "_a.com", {}, ""},
        {"after a non-ASCII letter", "\xC3\xA9" "a.com", {}, ""},
        {"after a quote", "\"a.com\"", {}, "a.com|http://a.com|1|6"},
        {"letters-only scheme with slashes", "x foo://bar", {}, "foo://bar|foo://bar|2|11"},
        {"scheme with a hyphen needs the list", "my-app://open", {}, ""},
        {"scheme with a hyphen in the list", "my-app://open", {"MY-APP"}, "my-app://open|my-app://open|0|13"},
        {"special schemes without slashes", "tel:123 sms:4 xmpp:a@b callto:x", {},
         "tel:123|tel:123|0|7; sms:4|sms:4|8|13; xmpp:a@b|xmpp:a@b|14|22; callto:x|callto:x|23|31"},
        {"nothing after the slashes", "http:// and http:", {}, ""},
        {"case kept in text and href", "HTTPS://A.IO", {}, "HTTPS://A.IO|HTTPS://A.IO|0|12"},
        {"domain with port and path", "at a.com:8080/x?y=1#z, ok", {},
         "a.com:8080/x?y=1#z|http://a.com:8080/x?y=1#z|3|21"},
        {"sorted across passes", "b.com a@c.com http://d", {},
         "b.com|http://b.com|0|5; a@c.com|mailto:a@c.com|6|13; http://d|http://d|14|22"},
        {"non-breaking space ends a link", "http://a.b\xC2\xA0" "c", {}, "http://a.b|http://a.b|0|10"},
        {"ideographic space ends a link", "http://a.b\xE3\x80\x80" "c", {}, "http://a.b|http://a.b|0|10"},
        {"angle brackets end a link", "<http://a.b>", {}, "http://a.b|http://a.b|1|11"},
        {"not well-formed UTF-8", "http://a.b \xFF", {}, ""},
    };
    for (const LinkDetectCase& c : cases) {
        EXPECT_EQ(link_detect_form(rl::find_links(c.text, "http", c.protocols)), c.expected) << c.what;
    }
    EXPECT_EQ(link_detect_form(rl::find_links("go to a.io", "https", {})), "a.io|https://a.io|6|10");
}

// A stretch free of white space ends at each character the patterns take for white space (ASCII
// and beyond) and at no other: an address runs on through the others.
TEST(RichLinkDetect, WhiteSpaceEndsStretches) {
    struct LinkSpaceCase {
        const char* what;
        std::string between;
        bool ends;
    };
    const std::vector<LinkSpaceCase> cases = {
        {"space", " ", true},
        {"tab", "\t", true},
        {"line feed", "\n", true},
        {"vertical tab", "\v", true},
        {"form feed", "\f", true},
        {"carriage return", "\r", true},
        {"next line", "\xC2\x85", true},
        {"ogham space mark", "\xE1\x9A\x80", true},
        {"em space", "\xE2\x80\x83", true},
        {"line separator", "\xE2\x80\xA8", true},
        {"narrow no-break space", "\xE2\x80\xAF", true},
        {"unit separator", "\x1F", false},
        {"zero-width space", "\xE2\x80\x8B", false},
        {"a letter beyond ASCII", "\xC3\xA9", false},
        {"no-break space", "\xC2\xA0", true},
        {"medium mathematical space", "\xE2\x81\x9F", true},
        {"ideographic space", "\xE3\x80\x80", true},
        {"ideographic comma", "\xE3\x80\x81", false},
        {"a CJK character", "\xE4\xB8\xAD", false},
        {"a character beyond the basic plane", "\xF0\x9F\x98\x80", false},
    };
    for (const LinkSpaceCase& c : cases) {
        const std::string text = "x http://a.b" + c.between + "c y";
        const std::string url = c.ends ? "http://a.b" : "http://a.b" + c.between + "c";
        EXPECT_EQ(link_detect_form(rl::find_links(text)), url + "|" + url + "|2|" + std::to_string(2 + url.size()))
            << c.what;
    }
}

TEST(RichLinkDetect, BytesBeyondAsciiAfterADot) {
    // Text with neither a colon nor an "@" whose dots are followed by bytes beyond ASCII: broken
    // UTF-8 finds nothing (and is never given to the engine), valid white space after a full stop
    // still ends the stretch before it.
    struct LinkDotCase {
        const char* what;
        std::string text;
        std::string links;
    };
    const std::vector<LinkDotCase> cases = {
        {"a cut-off three-byte character", "a.\xE2\x80", ""},
        {"a lone lead byte at the end", "a.\xE2", ""},
        {"a two-byte lead without its tail", "a.\xC2 b.com", ""},
        {"a tail byte without its lead", "a.\x80\x80 b.com", ""},
        {"an ideographic lead cut off", "a.\xE3\x80", ""},
        {"an em space after a full stop", "The end.\xE2\x80\x83Next", ""},
        {"a no-break space after a full stop", "The end.\xC2\xA0Next", ""},
        {"a domain after an em space", "x.\xE2\x80\x83y.com", "y.com|http://y.com|5|10"},
    };
    for (const LinkDotCase& c : cases) EXPECT_EQ(link_detect_form(rl::find_links(c.text)), c.links) << c.what;
}

TEST(RichLinkDetect, TrimEnd) {
    struct TrimCase {
        const char* candidate;
        const char* expected;
    };
    const std::vector<TrimCase> cases = {
        {"", ""},
        {"a.b.,;:!?", "a.b"},
        {"a\"'*_~", "a"},
        {"a(b)", "a(b)"},
        {"a(b))", "a(b)"},
        {"a]", "a"},
        {"a[b]}).", "a[b]"},
        {"a<b>>", "a<b>"},
        {"{a}", "{a}"},
        {"a)b", "a)b"},
        {"a\xC3\xA9", "a\xC3\xA9"},
        {"!!!", ""},
    };
    for (const TrimCase& c : cases) EXPECT_EQ(rl::trim_end(c.candidate), c.expected) << c.candidate;
}

TEST(RichLinkDetect, BoundariesAndTlds) {
    struct BoundaryCase {
        const char* text;
        size_t offset;
        bool expected;
    };
    const std::vector<BoundaryCase> boundaries = {
        {"x", 0, true},     {" x", 1, true},   {"(x", 1, true},  {"ax", 1, false},   {"9x", 1, false},
        {"-x", 1, false},   {".x", 1, false},  {"/x", 1, false}, {":x", 1, false},   {"@x", 1, false},
        {"_x", 1, false},   {"\xC3\xA9x", 2, false},             {"\xD9\xA3x", 2, false},
        {"\xE2\x80\x94x", 3, true},
    };
    for (const BoundaryCase& c : boundaries) {
        EXPECT_EQ(rl::starts_on_boundary(c.text, c.offset), c.expected) << c.text << " at " << c.offset;
    }
    for (const char* label : {"com", "COM", "Travel", "xn--fiqs8s", "io", "ZZ", "youtube", "wtf"}) {
        EXPECT_TRUE(rl::is_tld(label)) << label;
    }
    for (const char* label : {"", "c", "zzz", "c0", "1a", "comm", "xn--", "\xC3\xA9\xC3\xA9"}) {
        EXPECT_FALSE(rl::is_tld(label)) << label;
    }
    for (char32_t c : {U'\0', U'\t', U' ', U'\u00A0', U'\u1680', U'\u180E', U'\u2000', U'\u2029', U'\u205F',
                       U'\u3000'}) {
        EXPECT_TRUE(rl::is_link_whitespace(c)) << uint32_t(c);
    }
    for (char32_t c : {U'!', U'\u0085', U'\u202A', U'\u2060', U'\uFEFF'}) {
        EXPECT_FALSE(rl::is_link_whitespace(c)) << uint32_t(c);
    }
}

TEST(RichLinkDetect, WordLink) {
    struct WordCase {
        const char* word;
        const char* expected;  // the link's form, or "" for none
    };
    const std::vector<WordCase> cases = {
        {"example.com", "example.com|http://example.com|0|11"},
        {"[example.com]", "example.com|http://example.com|1|12"},
        {"(http://a.b)", "http://a.b|http://a.b|1|11"},
        {"example.com].", ""},
        {"example.com.", ""},
        {"(example.com]", ""},
        {"a.com,b.com", ""},
        {"word", ""},
    };
    for (const WordCase& c : cases) {
        auto got = rl::word_link(c.word);
        EXPECT_EQ(got ? link_detect_form({*got}) : "", c.expected) << c.word;
    }
}

TEST(RichLinkDetect, IsAllowedUri) {
    struct AllowedCase {
        const char* target;
        std::vector<std::string> protocols;
        bool expected;
    };
    const std::vector<AllowedCase> cases = {
        {"", {}, true},
        {" \t\n\xE3\x80\x80", {}, true},
        {"https://a.b", {}, true},
        {"HTTPS://a.b", {}, true},
        {"ht\ttps://a.b", {}, true},
        {"mailto:a@b.c", {}, true},
        {"xmpp:a@b", {}, true},
        {"/relative/path", {}, true},
        {"#fragment", {}, true},
        {"1abc:x", {}, true},
        {"example.com/x", {}, true},
        {"a@b.com", {}, true},
        {"plainword", {}, true},
        {"javascript:alert(1)", {}, false},
        {"java\tscript:alert(1)", {}, false},
        {"JavaScript:alert(1)", {}, false},
        {"data:text/html,x", {}, false},
        {"vbscript:x", {}, false},
        {"foo:bar", {}, false},
        {"foo:bar", {"foo"}, true},
        {"FOO:bar", {"foo"}, true},
        {"foo+x:bar", {"foo+x"}, true},
        {"foo.x:bar", {"foo"}, false},
        {"c++:x", {"c++"}, true},
        {"ab:x", {"a|b"}, false},
        {"foo:bar", {"", "foo"}, true},
        {"http\xFF://x", {}, false},
    };
    for (const AllowedCase& c : cases) {
        EXPECT_EQ(rl::is_allowed_uri(c.target, c.protocols), c.expected) << c.target;
    }
    // A protocol that cannot be part of a pattern refuses everything but the always-allowed forms.
    EXPECT_FALSE(rl::is_allowed_uri("http://a", {"\xFF"}));
}

TEST(RichLinkDetect, ShouldAutoLink) {
    struct AutoCase {
        const char* text;
        bool expected;
    };
    const std::vector<AutoCase> cases = {
        {"https://a", true},     {"localhost:8080", true}, {"192.168.0.1", false}, {"192.168.0.1/x", false},
        {"ann@mail.example", true}, {"ann@localhost", false}, {"localhost", false},  {"a.b", true},
        {"mailto:a@b", false},   {"x@a.b:25", true},       {"", false},            {"1.2.3.4.5", true},
    };
    for (const AutoCase& c : cases) EXPECT_EQ(rl::should_auto_link(c.text), c.expected) << c.text;
}

// 100,000 addresses in about a megabyte of text: each found once, in order (linear by design: the
// test would take minutes if the overlap check or the searches were quadratic).
TEST(RichLinkDetect, HundredThousandAddresses) {
    std::string text;
    const size_t count = 100'000;
    for (size_t i = 0; i < count; ++i) {
        switch (i % 3) {
            case 0: text += "https://h" + std::to_string(i) + ".io/p "; break;
            case 1: text += "u" + std::to_string(i) + "@mail.com, "; break;
            default: text += "w" + std::to_string(i) + ".org; "; break;
        }
    }
    const std::vector<rl::FoundLink> links = rl::find_links(text);
    ASSERT_EQ(links.size(), count);
    for (size_t i = 1; i < links.size(); ++i) ASSERT_LT(links[i - 1].end, links[i].start);
    EXPECT_EQ(links[1].href, "mailto:u1@mail.com");
    EXPECT_EQ(links[2].href, "http://w2.org");
}

TEST(RichLinkDetect, HostileRuns) {
    // 100,000 closing brackets after an address: trimmed in one pass.
    const std::string brackets = "http://a.b/" + std::string(100'000, ')');
    EXPECT_EQ(rl::trim_end(brackets), "http://a.b/");
    auto links = rl::find_links(brackets);
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].text, "http://a.b/");

    // Long stretches without white space where a plain search would try every start and read on
    // to the end from each (quadratic: minutes at this size): found in one pass each, the
    // addresses around them kept.
    std::string labels;
    for (size_t i = 0; i < 50'000; ++i) labels += "a.";
    struct HostileCase {
        const char* what;
        std::string stretch;
        size_t links;  // inside the stretch
    };
    const std::vector<HostileCase> cases = {
        {"one-letter labels", labels, 0},
        {"labels and then a top-level label", labels + "com", 1},
        {"address characters and one @ at the end", labels + "@", 0},
        {"scheme characters before a colon at the end", labels + ":", 0},
        {"many @ with short domains", [] {
             std::string t;
             for (size_t i = 0; i < 20'000; ++i) t += "a@b.";
             return t;
         }(), 0},
        {"a long label run", std::string(100'000, 'a') + ".com", 0},
        {"hyphens", std::string(100'000, '-') + "a.io", 0},
        {"brackets", std::string(100'000, '(') + "a.io", 1},
    };
    for (const HostileCase& c : cases) {
        const std::string hostile = "first.com " + c.stretch + " last.com";
        links = rl::find_links(hostile);
        ASSERT_EQ(links.size(), 2 + c.links) << c.what;
        EXPECT_EQ(links.front().text, "first.com") << c.what;
        EXPECT_EQ(links.back().text, "last.com") << c.what;
    }
}

}  // namespace
