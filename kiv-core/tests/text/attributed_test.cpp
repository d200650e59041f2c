#include "kiv-core/text/attributed.h"

#include "kiv-core/fatal.h"
#include "kiv-core/text/unicode.h"

#include <gtest/gtest.h>

#include <memory>

using namespace kiv_core::text;
using kiv_core::style::Color;
using kiv_core::style::TextTransform;

namespace {

ResolvedTextStyle plain() { return ResolvedTextStyle{}; }
ResolvedTextStyle italic() {
    ResolvedTextStyle s;
    s.italic = true;
    return s;
}
ResolvedTextStyle colored(uint32_t c) {
    ResolvedTextStyle s;
    s.color = Color(c);
    return s;
}
ResolvedTextStyle hidden() {
    ResolvedTextStyle s;
    s.hidden = true;
    return s;
}

}  // namespace

TEST(AttributedText, EqualNeighbouringRunsMerge) {
    AttributedText t;
    t.push("a", plain());
    t.push("b", plain());
    ASSERT_EQ(t.spans.size(), 1u);
    EXPECT_EQ(t.spans[0].start, 0u);
    EXPECT_EQ(t.spans[0].end, 2u);
    AttributedText u;
    u.push("a", plain());
    u.push("b", colored(0xFF0000FF));
    ASSERT_EQ(u.spans.size(), 2u);
    EXPECT_EQ(u.spans[1].start, 1u);
    EXPECT_EQ(u.spans[1].end, 2u);
}

TEST(AttributedText, EmojiInItalicRunsAreSetUpright) {
    AttributedText t;
    t.push("ab\U0001F44Dcd", italic());
    ASSERT_EQ(t.spans.size(), 3u);
    EXPECT_TRUE(t.spans[0].style.italic);
    EXPECT_FALSE(t.spans[1].style.italic);
    EXPECT_TRUE(t.spans[2].style.italic);
    EXPECT_EQ(t.spans[1].start, 2u);
    EXPECT_EQ(t.spans[1].end, 4u);  // outside the BMP: two UTF-16 units
    EXPECT_EQ(t.len_utf16(), 6u);

    AttributedText text_style;
    text_style.push("x\u263A\uFE0E", italic());  // text presentation stays italic
    EXPECT_EQ(text_style.spans.size(), 1u);

    AttributedText keycap;
    keycap.push("x#\uFE0F\u20E3y", italic());
    ASSERT_EQ(keycap.spans.size(), 3u);
    EXPECT_EQ(keycap.spans[1].start, 1u);
    EXPECT_EQ(keycap.spans[1].end, 4u);
}

TEST(AttributedText, PushAppliesTheCaseTransform) {
    AttributedText t;
    ResolvedTextStyle s;
    s.transform = TextTransform::Uppercase;
    t.push("stra\u00DFe", s);
    EXPECT_EQ(t.text, "STRASSE");
    EXPECT_EQ(t.len_utf16(), 7u);
}

TEST(TextTransform, CaseMappings) {
    using kiv_core::style::apply_text_transform;
    EXPECT_EQ(apply_text_transform(TextTransform::Capitalize, "hello wORLD (again)"), "Hello WORLD (Again)");
    EXPECT_EQ(apply_text_transform(TextTransform::Uppercase, "\u00DF"), "SS");
    EXPECT_EQ(apply_text_transform(TextTransform::Lowercase, "\u039F\u0394\u039F\u03A3"),
              "\u03BF\u03B4\u03BF\u03C2");
    EXPECT_EQ(apply_text_transform(TextTransform::None, "MiXeD"), "MiXeD");
    EXPECT_EQ(apply_text_transform(TextTransform::Capitalize, "\u00E9t\u00E9 1st"), "\u00C9t\u00E9 1st");
}

TEST(Seek, StopsBeforeASurrogatePair) {
    std::string s = "a\U0001F600b";
    EXPECT_EQ(seek(s, 0, 0, 2), (std::pair<size_t, uint32_t>{1, 1}));
    EXPECT_EQ(seek(s, 0, 0, 3), (std::pair<size_t, uint32_t>{5, 3}));
    EXPECT_EQ(seek(s, 0, 0, 100), (std::pair<size_t, uint32_t>{6, 4}));
    EXPECT_THROW(seek(s, 2, 1, 3), kiv_core::Fatal);
}

TEST(NextCluster, KeepsMarksJoinersAndFlagPairsTogether) {
    using kiv_core::text_edit::next_cluster;
    std::string e_acute = "e\u0301x";
    EXPECT_EQ(next_cluster(e_acute, 0), 3u);
    std::string family = "\U0001F468\u200D\U0001F469!";
    EXPECT_EQ(next_cluster(family, 0), 11u);
    std::string flags = "\U0001F1E9\U0001F1EA\U0001F1EB";  // DE then a lone third indicator
    EXPECT_EQ(next_cluster(flags, 0), 8u);
    EXPECT_EQ(next_cluster(flags, 8), 12u);
    EXPECT_EQ(next_cluster("ab", 2), 2u);
    EXPECT_THROW(next_cluster(e_acute, 2), kiv_core::Fatal);
}

TEST(AttributedText, VisibleRangesSkipHiddenRuns) {
    AttributedText t;
    t.push("abcd", plain());
    t.push("ef", hidden());
    t.push("ghij", plain());
    using R = std::vector<std::pair<uint32_t, uint32_t>>;
    EXPECT_EQ(t.visible_ranges(2, 8), (R{{2, 4}, {6, 8}}));
    EXPECT_EQ(t.visible_ranges(8, 12), (R{{8, 12}}));
    std::string storage;
    EXPECT_EQ(t.visible_text(storage), "abcdghij");
    AttributedText shown;
    shown.push("abc", plain());
    EXPECT_EQ(shown.visible_ranges(5, 3), (R{{5, 3}}));
    EXPECT_EQ(shown.visible_text(storage).data(), shown.text.data());  // no copy
}

TEST(AttributedText, CopiedTextDropsAttachmentsAndHiddenRuns) {
    AttributedText t;
    AttachmentAlignments alignments;
    t.push("ab", plain());
    alignments.push(t, 0, plain(), 10, 10);
    t.push("cd", plain());
    t.push("xx", hidden());
    EXPECT_EQ(t.copied_text(0, 100), "abcd");
    std::string storage;
    EXPECT_EQ(t.visible_text(storage), "ab\uFFFCcd");
    ASSERT_EQ(t.attachments.size(), 1u);
    EXPECT_EQ(t.attachments[0].offset, 2u);
    AttributedText emoji;
    emoji.push("a\U0001F600b", plain());
    EXPECT_EQ(emoji.copied_text(2, 4), "\U0001F600b");  // a start inside the pair moves back
}

TEST(AttributedText, ComparisonsSeparateColourLayoutAndTestIds) {
    AttributedText one;
    one.push("abcd", plain());
    AttributedText two;
    two.push("ab", plain());
    two.push("cd", colored(0xFF0000FF));
    EXPECT_TRUE(one.same_but_colors(two));
    EXPECT_FALSE(one.rendering_eq(two));
    EXPECT_TRUE(one.layout_eq(one));

    AttributedText bigger;
    ResolvedTextStyle s;
    s.font_size = 20;
    bigger.push("abcd", s);
    EXPECT_FALSE(one.same_but_colors(bigger));
    EXPECT_FALSE(one.rendering_eq(bigger));
    EXPECT_FALSE(one.layout_eq(bigger));
    EXPECT_NE(one.layout_hash(), bigger.layout_hash());

    AttributedText tagged = one;
    tagged.test_ids.push_back(SpanTestId{"t", 0, 1});
    EXPECT_TRUE(one.rendering_eq(tagged));
    EXPECT_FALSE(one == tagged);

    AttributedText recoloured;
    recoloured.push("abcd", colored(0x00FF00FF));
    EXPECT_TRUE(one.layout_eq(recoloured));
    EXPECT_EQ(one.layout_hash(), recoloured.layout_hash());
    AttributedText empty_a, empty_b;
    EXPECT_TRUE(empty_a.same_but_colors(empty_b));
    EXPECT_FALSE(empty_a.same_but_colors(one));
}

TEST(AttributedText, InnermostLinkWins) {
    AttributedText t;
    t.push("0123456789", plain());
    t.links.push_back(TextLink{{}, 2, 4, 2, 0});
    t.links.push_back(TextLink{{}, 0, 10, 1, 0});
    EXPECT_EQ(t.link_at(3)->node, 2u);
    EXPECT_EQ(t.link_at(5)->node, 1u);
    EXPECT_EQ(t.link_at(10), nullptr);
}

TEST(AttributedText, SpanLookupsByOffset) {
    AttributedText t;
    EXPECT_EQ(t.span_at(0), nullptr);
    t.push("ab", plain());
    ResolvedTextStyle bg;
    bg.background = SpanBackground{Color(0xFF0000FF), 2, 7};
    t.push("cd", bg);
    EXPECT_FALSE(t.background_at(1));
    EXPECT_EQ(t.background_at(2)->owner, 7u);
    EXPECT_EQ(t.span_at(99), &t.spans.back());
    EXPECT_TRUE(t.has_backgrounds());
}

// Links, test ids, inline views and alignments live out of the text's record while it has any: a
// copy must own them, and a list emptied again must read like one never given any.
TEST(AttributedText, ACopyOwnsItsLinksTestIdsAndInlineViewsOnceTheOriginalIsGone) {
    auto original = std::make_unique<AttributedText>();
    original->push("see ", plain());
    AttachmentAlignments alignments;
    alignments.push(*original, 2, plain(), 12.0f, 8.0f);
    original->push("here", plain());
    original->links.push_back(TextLink{{1, 0}, 5, 9, 4, 1});
    original->test_ids.push_back(SpanTestId{"more", 5, 9});
    const AttributedText copy = *original;
    const AttachmentAlignments kept = alignments;
    original.reset();
    alignments = AttachmentAlignments{};

    ASSERT_EQ(copy.links.size(), 1u);
    EXPECT_EQ(copy.links[0].node, 4u);
    EXPECT_EQ(copy.link_at(6), &copy.links[0]);
    ASSERT_EQ(copy.test_ids.size(), 1u);
    EXPECT_EQ(copy.test_ids[0].id, "more");
    ASSERT_EQ(copy.attachments.size(), 1u);
    EXPECT_EQ(copy.attachments[0].offset, 4u);
    EXPECT_EQ(copy.attachments[0].width, 12.0f);
    EXPECT_EQ(kept.get(4), 2);
    EXPECT_NE(kept.layout_hash(copy), copy.layout_hash());

    AttributedText emptied = copy;
    emptied.links.erase(emptied.links.begin());
    emptied.test_ids.clear();
    AttributedText never = copy;
    never.links = decltype(never.links){};
    never.test_ids = decltype(never.test_ids){};
    EXPECT_EQ(emptied, never);
    EXPECT_NE(emptied, copy);
}

TEST(AttachmentAlignments, KeepsSortedNonDefaultEntries) {
    AttachmentAlignments a;
    a.set(5, 0);
    EXPECT_TRUE(a.entries().empty());
    a.set(9, 2);
    a.set(3, 1);
    a.set(9, 3);
    EXPECT_EQ(a.get(9), 3);
    EXPECT_EQ(a.get(3), 1);
    EXPECT_EQ(a.get(4), 0);
    a.set(3, 0);
    EXPECT_EQ(a.entries().size(), 1u);

    AttributedText t;
    t.push("x", plain());
    AttachmentAlignments none;
    EXPECT_EQ(none.layout_hash(t), t.layout_hash());
    EXPECT_NE(a.layout_hash(t), t.layout_hash());
}

TEST(AttributedText, MalformedUtf8IsReplacedOnceAsItComesIn) {
    // Each malformed sequence becomes one U+FFFD: its longest well-formed start is taken with it, and
    // a byte that can never start a character stands alone.
    struct Case {
        const char* given;
        const char* stored;
    };
    const Case cases[] = {
        {"#\x9C"
         "A",
         "#\uFFFD"
         "A"},                                                         // a stray continuation byte
        {"\xC0\xA0red", "\uFFFD\uFFFDred"},                            // an overlong space
        {"\xE0\x80\xA0", "\uFFFD\uFFFD\uFFFD"},                        // an overlong three-byte form
        {"\xED\xA0\x80x", "\uFFFD\uFFFD\uFFFDx"},                      // a surrogate
        {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},              // past U+10FFFF
        {"ab\xE6\x96", "ab\uFFFD"},                                    // cut short at the end
        {"\xE6\x96x\xF0\x9F\x98", "\uFFFDx\uFFFD"},                    // cut short before more text
        {"\xFF\xFE\xFD", "\uFFFD\uFFFD\uFFFD"},                        // bytes that never start a character
        {"ok \xE6\x96\xB0 \U0001F600", "ok \xE6\x96\xB0 \U0001F600"},  // well-formed text is kept
    };
    for (const Case& c : cases) {
        AttributedText run;
        run.push_run(c.given, plain());
        EXPECT_EQ(run.text, c.stored) << c.given;
        EXPECT_EQ(run.len_utf16(), utf16_length(run.text)) << c.given;
        // Copying walks the text by UTF-16 offsets: it must see every character the spans count.
        EXPECT_EQ(run.copied_text(0, run.len_utf16()), c.stored) << c.given;

        // Italic text is walked cluster by cluster to set emoji upright.
        AttributedText slanted;
        slanted.push(c.given, italic());
        EXPECT_EQ(slanted.text, c.stored) << c.given;
        EXPECT_EQ(slanted.len_utf16(), utf16_length(slanted.text)) << c.given;

        AttributedText upper;
        ResolvedTextStyle shouting;
        shouting.transform = TextTransform::Uppercase;
        upper.push(c.given, shouting);
        EXPECT_EQ(upper.len_utf16(), utf16_length(upper.text)) << c.given;
    }
}
