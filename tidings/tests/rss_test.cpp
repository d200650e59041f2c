#include "tidings/rss.h"

#include <gtest/gtest.h>

namespace tidings::rss {
namespace {

TEST(RssReader, ReadsAnRssItemWithEscapedMarkup) {
    const auto items = parse_feed(
        R"(<rss><channel><title>Forum</title>
        <item>
          <title>A &amp; B</title>
          <link>https://example.org/t/1</link>
          <guid isPermaLink="false">tag-1</guid>
          <pubDate>Tue, 07 May 2024 08:09:10 +0000</pubDate>
          <description>&lt;p&gt;Hello&lt;/p&gt;</description>
        </item></channel></rss>)",
        Source::Second);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0], (FeedItem{.id = "tag-1",
                                  .source = Source::Second,
                                  .title = "A & B",
                                  .link = "https://example.org/t/1",
                                  .date = "2024-05-07 08:09",
                                  .author = "",
                                  .summary = "<p>Hello</p>",
                                  .content = "<p>Hello</p>"}));
}

TEST(RssReader, FieldsComeFromEveryDialectAndFallBack) {
    const auto items = parse_feed(
        R"(<item><title><![CDATA[  <b>Bold</b> words  ]]></title><dc:creator>Ann</dc:creator>
             <content:encoded>  </content:encoded><description>Body</description></item>
           <item><title></title><link>https://skipped</link></item>
           <item><title>Href</title><link href="https://e.org/?a=1&amp;b=2"/></item>
           <item><title>Single</title><link rel='x' href='https://e.org/s'></item>
           <item><title>Only title</title><content:encoded><p></p></content:encoded><description>x</description></item>)",
        Source::First);
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].title, "Bold words");
    EXPECT_EQ(items[0].author, "Ann");
    EXPECT_EQ(items[0].content, "Body");
    EXPECT_EQ(items[0].id, "Bold words");
    EXPECT_EQ(items[1].link, "https://e.org/?a=1&b=2");
    EXPECT_EQ(items[1].id, "https://e.org/?a=1&b=2");
    EXPECT_EQ(items[2].link, "https://e.org/s");
    EXPECT_EQ(items[3].content, "");
    EXPECT_EQ(items[3].summary, "");
}

TEST(RssReader, AtomEntriesAndBrokenDocumentsGiveWhatCanBeRead) {
    EXPECT_TRUE(parse_feed("<feed><entry><title>T</title></entry></feed>", Source::First).empty());
    EXPECT_TRUE(parse_feed("", Source::First).empty());
    // An unterminated item ends the document; the items before it stay.
    const auto items = parse_feed("<item><title>One</title></item><item><title>Two</title>", Source::First);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].title, "One");
    EXPECT_TRUE(parse_feed("<item", Source::First).empty());
    EXPECT_TRUE(parse_feed("<itemized><title>x</title></itemized>", Source::First).empty());
}

TEST(RssReader, SummaryCutsAtCharactersNotBytes) {
    const std::string exactly(110, 'a');
    std::string longer;
    for (int i = 0; i < 111; ++i) {
        longer += "\u4E2D";
    }
    std::string cut;
    for (int i = 0; i < 110; ++i) {
        cut += "\u4E2D";
    }
    const auto items = parse_feed("<item><title>a</title><description>" + exactly +
                                      "</description></item><item><title>b</title><description>" + longer +
                                      "</description></item>",
                                  Source::First);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].summary, exactly);
    EXPECT_EQ(items[1].summary, cut + "\u2026");
    EXPECT_EQ(items[1].content, longer);
}

TEST(RssReader, FindsStartTagsOnlyOfTheExactName) {
    struct Case {
        std::string_view text;
        std::string_view name;
        std::optional<size_t> at;
    };
    const Case cases[] = {
        {"<title>x", "title", 0},
        {"ab<title class=\"a\">", "title", 2},
        {"<titles><title\t>", "title", 8},
        {"<title/>", "title", std::nullopt},
        {"<Title>", "title", std::nullopt},
        {"<content:encoded>", "content", std::nullopt},
        {"<title", "title", std::nullopt},
        {"<title\u00A0>", "title", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(find_tag_start(c.text, c.name), c.at) << c.text;
    }
}

TEST(RssReader, TagTakesTheFirstNamePresentWithItsClosingTag) {
    EXPECT_EQ(tag("<id>1</id><guid>2</guid>", {"guid", "id"}), "2");
    EXPECT_EQ(tag("<guid>open<id> 1 </id>", {"guid", "id"}), "1");
    EXPECT_EQ(tag("<a>x</a >", {"a"}), "");
    EXPECT_EQ(tag("<a><![CDATA[]]></a>", {"a"}), "");
    EXPECT_EQ(tag("<a> <![CDATA[ x ]]> </a>", {"a"}), " x ");
    EXPECT_EQ(tag("<a>&amp;</a>", {"a"}), "&amp;");
}

TEST(RssReader, DisplayDates) {
    struct Case {
        std::string_view text;
        std::string_view shown;
    };
    const Case cases[] = {
        {"2024-05-06T07:08:09Z", "2024-05-06 07:08"},
        {"2024-05-06T07:08:09+09:00", "2024-05-06 07:08"},
        {"  Tue, 07 May 2024 08:09:10 +0000 ", "2024-05-07 08:09"},
        {"Tue, 7 May 2024 8:09:10 GMT", "2024-05-07 8:09:"},
        {"Tue, +7 Dec 2024 08:09:10 GMT", "2024-12-07 08:09"},
        {"Tue, x7 Dec 2024 08:09:10 GMT", "2024-12-00 08:09"},
        {"Tue, 99999999999 Dec 2024 08:09:10 GMT", "2024-12-00 08:09"},
        {"07 May 2024", "07 May 2024"},
        {"Tue, 07 may 2024 08:09:10 +0000", "Tue, 07 may 2024 08:09:1"},
        {"", ""},
        // A 16-byte cut inside a character falls back to the character's start.
        {"2024-05-06 07:0\u4E2D", "2024-05-06 07:0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(display_date(c.text), c.shown) << c.text;
    }
}

TEST(RssReader, PlainTextOfMarkup) {
    struct Case {
        std::string_view fragment;
        std::string_view text;
    };
    const Case cases[] = {
        {"one<br>two<br/>three</p>four", "one\ntwo\nthree\nfour"},
        {"a<br />b<br class=\"x\">c</li >d", "a\nb\nc\nd"},
        {"a   b \t c", "a b c"},
        {"a</p>\n\n</p>  </div> b", "a\nb"},
        {"x<script type=\"t\">if (a < b) {}</script>y", "x y"},
        {"x<SCRIPT>a</Script>y<style>s</style>z", "x y z"},
        {"x<scripted>a</script>y", "x y"},
        {"x<script>unclosed", "xunclosed"},
        {"<P>A</P>B", "AB"},
        {"a > b &lt;i&gt;c&lt;/i&gt;", "a b <i>c</i>"},
        {"  <b> spaced </b>  ", "spaced"},
        // Text without markup: its white space and references are still handled, and a reference
        // that spells markup stays text.
        {"  line one \n\n  line two  ", "line one\nline two"},
        {"Tom &amp; Jerry&hellip;", "Tom & Jerry\u2026"},
        {"&lt;b&gt;bold&lt;/b&gt;", "<b>bold</b>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(plain(c.fragment), c.text) << c.fragment;
    }
}

// Breaks, drops and white space where the reader's passes meet: each break tag is tried on what the
// ones before it left of the tag, so `<br/p>` gives two line feeds (which can move a reference's `;`
// out of reach) and `<brbr />` loses its own `>`; a break inside a tag gives none; elements are
// dropped name by name in either case; White_Space beyond ASCII collapses, malformed bytes stay.
TEST(RssReader, PlainTextWhereBreaksDropsAndSpacesMeet) {
    struct Case {
        std::string_view fragment;
        std::string_view text;
    };
    const Case cases[] = {
        {"a<brbr />b", "a"},
        {"a<br/p>b", "a\nb"},
        {"&aaaaaaaaaaa<br/p>&amp;", "&aaaaaaaaaaa\n&"},
        {"&aaaaaaaaaaa<br>&amp;", "&aaaaaaaaaaa\n&amp;"},
        {"<a <br>b>c", "bc"},
        {"x<STYLE>s</STYLE><noscript>n</NOSCRIPT>y", "x y"},
        {"<style><script></style></script>z", "z"},
        {"a\u00A0\u2028b\u3000c", "a b c"},
        {"\xE2\x80 x \xF5y", "\xE2\x80 x \xF5y"},
        {"\n\n a \u0085", "a"},
        {"a &#10; b&#160;c", "a\nb c"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(plain(c.fragment), c.text) << c.fragment;
    }
}

// Which element each field comes from: the first start tag of the exact name, whose element must be
// closed (a later one of the same name is never tried); `<link` of any name for the `href`.
TEST(RssReader, FieldsComeFromTheFirstStartTagOfTheirName) {
    struct Case {
        std::string_view document;
        FeedItem item;
    };
    const Case cases[] = {
        {"<item><title>A</title><title>B</title></item>", {.id = "A", .title = "A"}},
        {"<item><title>open<title>x</title></item>", {.id = "openx", .title = "openx"}},
        {"<item><title>T</title><guid>no close<id>7</id></item>", {.id = "7", .title = "T"}},
        {"<item><titlex>t</titlex><title\u00A0>T</title><title>U</title></item>", {.id = "T", .title = "T"}},
        {"<item><title>T</title><linkx href='u&amp;v'><link>  </link></item>",
         {.id = "u&v", .title = "T", .link = "u&v"}},
        {"<item><title>T</title><pubDate>Tue,\u300007 May 2024\u00A008:09:10 GMT</pubDate></item>",
         {.id = "T", .title = "T", .date = "2024-05-07 08:09"}},
        {"<item><title>T</title><updated>2024-05-06T07:08Z</updated><published>x</published></item>",
         {.id = "T", .title = "T", .date = "x"}},
        {"<item><title>T</title><content:encoded><![CDATA[<p>One</p><p>Two &amp; "
         "three</p>]]></content:encoded>"
         "<summary>s</summary><creator>C</creator></item>",
         {.id = "T",
          .title = "T",
          .author = "C",
          .summary = "One\nTwo & three",
          .content = "One\nTwo & three"}},
        {"<item><title>T<script>x</script></title><description>d</description></item>",
         {.id = "T", .title = "T", .summary = "d", .content = "d"}},
    };
    for (const auto& c : cases) {
        const auto items = parse_feed(c.document, Source::First);
        ASSERT_EQ(items.size(), 1u) << c.document;
        EXPECT_EQ(items[0], c.item) << c.document;
    }
}

// An item stuffed with empty script elements up to the reader's 16 MiB cap: each removal used to
// shift the rest of the text, which took minutes at this size; the reader now keeps it linear.
TEST(RssReader, DropsAMillionScriptElementsInLinearTime) {
    constexpr size_t cap = 16 * 1024 * 1024;
    const std::string head = "<item><title>t</title><description><![CDATA[x";
    const std::string tail = "y]]></description></item>";
    const std::string_view stuffing = "<script></script>";
    std::string doc = head;
    doc.reserve(cap);
    size_t count = 0;
    while (doc.size() + stuffing.size() + tail.size() <= cap) {
        doc += stuffing;
        ++count;
    }
    doc += tail;
    ASSERT_GT(count, 900'000u);
    const auto items = parse_feed(doc, Source::First);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].content, "x y");
}

TEST(RssReader, DecodesCharacterReferences) {
    struct Case {
        std::string_view text;
        std::string_view decoded;
    };
    const Case cases[] = {
        {"&lt;&#65;&#x42;&#X43;&hellip;", "<ABC\u2026"},
        {"&quot;&apos;&#39;&nbsp;&mdash;&ndash;&amp;", "\"'' \u2014\u2013&"},
        {"&#xD800;x&#x110000;", "x"},
        {"&#x10FFFF;", "\U0010FFFF"},
        {"&#+65;&#x+41;", "AA"},
        {"&copy; &AMP; &; &#; &#x; &#-1; &#x-1; &#+;", "&copy; &AMP; &; &#; &#x; &#-1; &#x-1; &#+;"},
        {"a & b", "a & b"},
        {"a&b &amp; c", "a&b &amp; c"},
        {"&#4294967296;", "&#4294967296;"},
        {"&#4294967295;", ""},
        {"tail &am", "tail &am"},
        {"&abcdefghijklm;", "&abcdefghijklm;"},
        {"&abcdefghijkl;", "&abcdefghijkl;"},
        {"no ampersand", "no ampersand"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode_entities(c.text), c.decoded) << c.text;
    }
}

// An item's texts are one block, held by each text of the item: a text that is another's (the id
// that is the title or the link, the summary that is the whole body) is the very same bytes, and a
// copy of the item holds the block again instead of copying it. A body too long to share a block
// keeps one of its own.
TEST(RssReader, AnItemsTextsShareOneBlock) {
    const std::string long_body(2000, 'w');
    struct Case {
        std::string item;
        // The texts that hold the item's block, and the one the id and the summary are.
        long holders;
        const ItemText FeedItem::*id_is;
        const ItemText FeedItem::*summary_is;
    };
    const Case cases[] = {
        {"<title>Title only</title><pubDate>Tue, 07 May 2024 08:09:00 GMT</pubDate>"
         "<description>Summary of item 1.</description>",
         5, &FeedItem::title, &FeedItem::content},
        {"<title>T</title><link>https://e.org/1</link><description>Body</description>", 5, &FeedItem::link,
         &FeedItem::content},
        {"<title>T</title><guid>g-1</guid><link>https://e.org/1</link><dc:creator>Ann</dc:creator>"
         "<description>" + std::string(200, 'x') + "</description>",
         6, nullptr, nullptr},
        {"<title>T</title><description>" + long_body + "</description>", 3, &FeedItem::title, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item.substr(0, 60));
        const auto items = parse_feed("<item>" + c.item + "</item>", Source::First);
        ASSERT_EQ(items.size(), 1u);
        const FeedItem& item = items[0];
        EXPECT_EQ(item.title.use_count(), c.holders);
        if (c.id_is) {
            EXPECT_EQ(item.id.data(), (item.*c.id_is).data());
        } else {
            EXPECT_EQ(item.id.use_count(), c.holders);
        }
        if (c.summary_is) {
            EXPECT_EQ(item.summary.data(), (item.*c.summary_is).data());
        } else if (item.content.size() > 1024) {
            // The long body stands alone; its summary shares the block of the rest.
            EXPECT_EQ(item.content.use_count(), 1);
            EXPECT_EQ(item.summary.use_count(), c.holders);
        } else {
            EXPECT_NE(item.summary.data(), item.content.data());
            EXPECT_EQ(item.summary.use_count(), c.holders);
        }
        const std::vector<FeedItem> copy = items;
        EXPECT_EQ(copy[0], item);
        EXPECT_EQ(copy[0].title.data(), item.title.data());
        EXPECT_EQ(item.title.use_count(), 2 * c.holders);
    }
}

}  // namespace
}  // namespace tidings::rss
