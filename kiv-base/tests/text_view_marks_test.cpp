// The rewrites that run before the Markdown parser: CJK emphasis marks, URL end marks, the record of
// insertions and the mapping of positions back to the text as written.
#include "kiv-base/text_view/markdown/autolink.h"
#include "kiv-base/text_view/markdown/cjk.h"
#include "kiv-base/text_view/markdown/offsets.h"
#include "kiv-markdown/markdown.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv_base::text_view::markdown {
namespace {

// Marks made visible: the emphasis mark as "|" and the URL end mark as "^" (neither occurs in the
// texts below).
std::string marks_shown(std::string s) {
    std::string out;
    for (size_t i = 0; i < s.size();) {
        if (s.compare(i, 3, cjk::EMPHASIS_MARK) == 0) {
            out += '|';
            i += 3;
        } else if (s.compare(i, 2, autolink::URL_END_MARK) == 0) {
            out += '^';
            i += 2;
        } else {
            out += s[i++];
        }
    }
    return out;
}

struct MarksCase {
    std::string text;
    std::string expected;  // the rewritten text with marks shown; empty for "unchanged"
    std::vector<size_t> positions;
};

TEST(TextViewCjkMark, MarksRunsThatCjkPunctuationKeepsFromFlanking) {
    const std::vector<MarksCase> cases = {
        // The closing run after 」 before a kana gets a mark before it; the opening run at the
        // text start has nothing before it.
        {"**「强调」**に", "**「强调」|**に", {14}},
        // The opening run after a letter before 「 gets a mark after it; the last run has nothing
        // after it.
        {"中文**「引用」**", "中文**|「引用」**", {8}},
        {"plain ascii **bold**", "", {}},
        {"没有星号的文本", "", {}},
        // No CJK neighbour at all.
        {"é**(x)**y", "", {}},
        // Only a block-quote marker before the run on its line; with text before the `>` there is.
        {">**中", "", {}},
        {" > >**中", "", {}},
        {"x>**中", "x>|**中", {2}},
        {"中**「", "中**|「", {5}},
        {"中\\**「", "", {}},
        // An even count is no escape, but a backslash is punctuation itself: no case applies.
        {"中\\\\**「", "", {}},
        // Runs next to another delimiter character are left to the grammar.
        {"中**_「", "", {}},
        {"中~~「", "中~~|「", {5}},
        // An ideographic variation selector before the run.
        {"a\xF3\xA0\x84\x80**!", "a\xF3\xA0\x84\x80**|!", {7}},
        // A standardized variation selector counts its base; U+FE0F is its own base and not CJK.
        {"中\xEF\xB8\x80**(", "中\xEF\xB8\x80**|(", {8}},
        {"a\xEF\xB8\x80**(", "", {}},
        {"中\xEF\xB8\x8F**(", "", {}},
        {"\xEF\xB8\x80**(中", "", {}},
        // Two lines: the second line's run opens its line.
        {"中」**x\n>**中", "中」|**x\n>**中", {6}},
    };
    for (const auto& c : cases) {
        std::vector<size_t> positions;
        const auto out = cjk::mark(c.text, positions);
        if (c.expected.empty()) {
            EXPECT_FALSE(out.has_value()) << c.text << " -> " << marks_shown(out.value_or(""));
        } else {
            ASSERT_TRUE(out.has_value()) << c.text;
            EXPECT_EQ(marks_shown(*out), c.expected) << c.text;
        }
        EXPECT_EQ(positions, c.positions) << c.text;
    }
}

TEST(TextViewCjkMark, AppendsToPositionsAlreadyHeld) {
    std::vector<size_t> positions = {1, 2};
    ASSERT_TRUE(cjk::mark("中**「", positions).has_value());
    EXPECT_EQ(positions, (std::vector<size_t>{1, 2, 5}));
}

TEST(TextViewCjkClass, ClassesSpacePunctuationAndOther) {
    const std::vector<std::pair<std::optional<char32_t>, uint8_t>> cases = {
        {std::nullopt, 0}, {U' ', 0},    {U'\t', 0},    {U'\r', 0},    {U'\u00A0', 0}, {U'\u3000', 0},
        {U'\u0085', 0},    {U'!', 1},    {U'/', 1},     {U'@', 1},     {U'`', 1},      {U'~', 1},
        {U'a', 2},         {U'7', 2},    {U'\x7F', 2},  {U'\x01', 2},  {U'」', 1},     {U'€', 1},
        {U'字', 2},        {U'é', 2},    {U'\uFDD0', 2}, {U'\u00A7', 1}, {U'\U0001F600', 1},
    };
    for (const auto& [c, expected] : cases)
        EXPECT_EQ(cjk::char_class(c), expected) << (c ? uint32_t(*c) : 0xFFFFFFFFu);
}

TEST(TextViewCjkClass, PunctuationIsTheUnicodePunctuationAndSymbolCategories) {
    for (char32_t c : {U'~', U'€', U'「', U'+', U'^', U'©', U'\u2014'}) EXPECT_TRUE(cjk::is_punctuation(c)) << uint32_t(c);
    for (char32_t c : {U'a', U'字', U' ', U'\uFDD0', U'\u0301', U'5'}) EXPECT_FALSE(cjk::is_punctuation(c)) << uint32_t(c);
}

TEST(TextViewCjkClass, CjkRangesHoldAtTheirEdges) {
    const std::vector<std::pair<char32_t, bool>> cases = {
        {0x10FF, false}, {0x1100, true},   {0x11FF, true},   {0x1200, false}, {0x20A9, true},  {0x20AA, false},
        {0x303E, true},  {0x303F, false},  {0x3040, false},  {0x3041, true},  {0x4E2D, true},  {0xA48C, true},
        {0xA48D, false}, {0xAC00, true},   {0xD7A3, true},   {0xFE53, false}, {0xFF01, true},  {0xFFBE, true},
        {0xFFBF, false}, {0x1F200, true},  {0x1F201, false}, {0x1F600, false}, {0x20000, true}, {0x3FFFD, true},
        {0x3FFFE, false}, {U'a', false},   {0x1B132, true},  {0x1B133, false},
    };
    for (const auto& [c, expected] : cases) EXPECT_EQ(cjk::is_cjk(c), expected) << std::hex << uint32_t(c);
}

TEST(TextViewAutolink, EndsBareUrlsBeforeCjkText) {
    const std::vector<MarksCase> cases = {
        {"见https://example.com中文", "见https://example.com^中文", {22}},
        // After a `/` CJK letters belong to the path, but CJK punctuation still ends it.
        {"见https://example.com/中文。后", "见https://example.com/中文^。后", {29}},
        {"见https://a.com/路径」", "见https://a.com/路径^」", {23}},
        {"见 www.example.com中文", "见 www.example.com^中文", {19}},
        {"见 http://x.com“quoted”", "见 http://x.com^“quoted”", {16}},
        // Ends at white space, `<` or the text end: no mark.
        {"见 https://a.com 中", "", {}},
        {"见 https://a.com<中", "", {}},
        {"见 https://a.com/中", "", {}},
        {"见 https://a.com\u3000中", "", {}},
        // Left to the grammar: link destinations, definitions, angle brackets.
        {"[见](https://a.com中)", "", {}},
        {"[见]( https://a.com中)", "", {}},
        {"[a]: https://a.com中", "", {}},
        {"<https://a.com中>", "", {}},
        // Not a start: "www." after a letter or digit, "http" after a letter.
        {"中xwww.a.com中", "", {}},
        {"中1www.a.com中", "", {}},
        {"中xhttps://a.com中", "", {}},
        {"中1https://a.com中", "中1https://a.com^中", {17}},
        {"中(www.a.com中", "中(www.a.com^中", {13}},
        {"WWW.A.COM中", "WWW.A.COM^中", {9}},
        {"HTTPS://A.COM中", "HTTPS://A.COM^中", {13}},
        {"https://example.com", "", {}},
        // Two URLs, both marked.
        {"www.a.com中 www.b.com中", "www.a.com^中 www.b.com^中", {9, 22}},
    };
    for (const auto& c : cases) {
        std::vector<size_t> positions;
        const auto out = autolink::end_urls(c.text, positions);
        if (c.expected.empty()) {
            EXPECT_FALSE(out.has_value()) << c.text << " -> " << marks_shown(out.value_or(""));
        } else {
            ASSERT_TRUE(out.has_value()) << c.text;
            EXPECT_EQ(marks_shown(*out), c.expected) << c.text;
        }
        EXPECT_EQ(positions, c.positions) << c.text;
    }
}

TEST(TextViewOffsets, InsertShiftsEarlierRecordsAndKeepsTheRecordSorted) {
    using offsets::Insertion;
    struct InsertCase {
        std::vector<Insertion> before;
        std::vector<size_t> positions;
        size_t width;
        std::vector<Insertion> after;
    };
    const std::vector<InsertCase> cases = {
        {{{5, 3}}, {2}, 2, {{2, 2}, {7, 3}}},
        {{{5, 3}}, {5, 9}, 1, {{5, 1}, {6, 3}, {10, 1}}},
        {{}, {0, 0, 4}, 2, {{0, 2}, {2, 2}, {8, 2}}},
        {{{1, 2}}, {}, 3, {{1, 2}}},
        {{{0, 2}, {10, 3}}, {3, 13, 20}, 1, {{0, 2}, {3, 1}, {11, 3}, {14, 1}, {22, 1}}},
    };
    for (const auto& c : cases) {
        offsets::Inserted record{c.before};
        record.insert(c.positions, c.width);
        EXPECT_EQ(record.pairs, c.after);
    }
}

TEST(TextViewOffsets, PointsMapBackToTheTextAsWritten) {
    // One emphasis mark at offset 4 of a line, then a second line.
    const std::string text = "abcd" + std::string(cjk::EMPHASIS_MARK) + "efghij\nklmnop";
    offsets::Inserted record;
    const std::vector<size_t> at = {4};
    record.insert(at, 3);
    const offsets::Restorer restorer(text, record);
    struct PointCase {
        offsets::Point in;
        offsets::Point out;
    };
    const std::vector<PointCase> cases = {
        {{1, 11, 10}, {1, 8, 7}},  // after the mark: offset and column drop by 3
        {{1, 6, 5}, {1, 5, 4}},    // inside the mark: only the part before counts
        {{1, 5, 4}, {1, 5, 4}},    // at the mark: nothing inserted before it
        {{1, 1, 0}, {1, 1, 0}},
        {{2, 3, 16}, {2, 3, 13}},  // a later line keeps its column
        {{2, 1, 14}, {2, 1, 11}},
    };
    for (const auto& c : cases) EXPECT_EQ(restorer.point(c.in), c.out) << c.in.offset;
}

TEST(TextViewOffsets, RoundTripsEveryOffsetOfMarkedTexts) {
    // Rewrite with both passes and the record, then every character of the original maps to itself
    // from its offset in the rewritten text.
    for (const std::string original : {"见https://a.com中文 **「强调」**に", "中文**「引用」**\n见 www.b.org。\n中**「"}) {
        offsets::Inserted record;
        std::vector<size_t> urls;
        std::string text = original;
        if (auto out = autolink::end_urls(text, urls)) text = std::move(*out);
        record.insert(urls, 2);
        std::vector<size_t> emphasis;
        if (auto out = cjk::mark(text, emphasis)) text = std::move(*out);
        record.insert(emphasis, 3);
        ASSERT_FALSE(record.empty());
        const offsets::Restorer restorer(text, record);
        std::string stripped = text;
        offsets::strip(stripped);
        EXPECT_EQ(stripped, original);
        // Walk both texts: every byte of the rewritten text that is not a mark maps to its twin.
        size_t j = 0;
        for (size_t i = 0; i < text.size();) {
            if (text.compare(i, 3, cjk::EMPHASIS_MARK) == 0) {
                i += 3;
                continue;
            }
            if (text.compare(i, 2, autolink::URL_END_MARK) == 0) {
                i += 2;
                continue;
            }
            EXPECT_EQ(restorer.offset(i), j) << original << " at " << i;
            ++i;
            ++j;
        }
        EXPECT_EQ(restorer.offset(text.size()), original.size());
    }
}

TEST(TextViewOffsets, StripRemovesBothMarksAndLeavesOtherTextAlone) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a\xEF\xB7\x90" "b\xC2\x85" "c", "abc"},
        {"author\xC2\x85wrote", "authorwrote"},
        {"\xEF\xB7\x91 \xC2\x86 é", "\xEF\xB7\x91 \xC2\x86 é"},  // neighbours of the marks stay
        {"", ""},
        {"\xEF\xB7", "\xEF\xB7"},
        {"\xEF\xB7\x90\xEF\xB7\x90", ""},
    };
    for (const auto& [in, expected] : cases) {
        std::string s = in;
        offsets::strip(s);
        EXPECT_EQ(s, expected);
    }
}

// The rewrites as the reader runs them on one segment: URL ends, emphasis marks, parse, restore.
struct MarkedTreeForTest {
    kiv_markdown::Tree tree;
    std::string rewritten;
};

MarkedTreeForTest marked_tree(const std::string& original, bool strip_marks = true) {
    offsets::Inserted record;
    std::string text = original;
    std::vector<size_t> urls;
    if (auto out = autolink::end_urls(text, urls)) text = std::move(*out);
    record.insert(urls, autolink::URL_END_MARK_WIDTH);
    std::vector<size_t> emphasis;
    if (auto out = cjk::mark(text, emphasis)) text = std::move(*out);
    record.insert(emphasis, cjk::EMPHASIS_MARK_WIDTH);
    auto parsed = kiv_markdown::parse(text, kiv_markdown::Constructs::gfm());
    EXPECT_FALSE(parsed.error.has_value());
    offsets::restore(parsed.tree, text, record, strip_marks);
    return {std::move(parsed.tree), std::move(text)};
}

// The first node of a kind, depth first.
kiv_markdown::NodeId first_of(const kiv_markdown::Tree& tree, kiv_markdown::Kind kind) {
    std::vector<kiv_markdown::NodeId> stack = {kiv_markdown::Tree::root()};
    while (!stack.empty()) {
        const kiv_markdown::NodeId id = stack.back();
        stack.pop_back();
        if (tree[id].kind == kind) return id;
        std::vector<kiv_markdown::NodeId> children;
        for (auto c = tree[id].first_child; c != kiv_markdown::kNoNode; c = tree[c].next_sibling) children.push_back(c);
        stack.insert(stack.end(), children.rbegin(), children.rend());
    }
    return kiv_markdown::kNoNode;
}

TEST(TextViewOffsetsRestore, CjkBoldParsesAndMapsBackToTheTextAsWritten) {
    const std::string original = "前**「强调」**に";
    const auto marked = marked_tree(original);
    const auto strong = first_of(marked.tree, kiv_markdown::Kind::strong);
    ASSERT_NE(strong, kiv_markdown::kNoNode) << "the marks make the run flank";
    const auto& pos = marked.tree[strong].position;
    EXPECT_EQ(original.substr(pos.start.offset, pos.end.offset - pos.start.offset), "**「强调」**");
    EXPECT_EQ(pos.start.column, 4u);
    EXPECT_EQ(pos.end.column, uint32_t(1 + original.size() - 3));
    const auto text = first_of(marked.tree, kiv_markdown::Kind::text);
    ASSERT_NE(text, kiv_markdown::kNoNode);
    // Every text value is free of marks, and the root spans the whole original.
    for (kiv_markdown::NodeId id = 0; id < marked.tree.nodes.size(); ++id)
        EXPECT_EQ(marked.tree.value(id).find(cjk::EMPHASIS_MARK), std::string_view::npos);
    EXPECT_EQ(marked.tree[kiv_markdown::Tree::root()].position.end.offset, original.size());
}

TEST(TextViewOffsetsRestore, BareUrlEndsBeforeCjkTextAndKeepsItsPlace) {
    const std::string original = "第二行\n见https://example.com中文";
    const auto marked = marked_tree(original);
    const auto link = first_of(marked.tree, kiv_markdown::Kind::link);
    ASSERT_NE(link, kiv_markdown::kNoNode);
    EXPECT_EQ(marked.tree.text(marked.tree.extra(link).url), "https://example.com");
    const auto& pos = marked.tree[link].position;
    EXPECT_EQ(original.substr(pos.start.offset, pos.end.offset - pos.start.offset), "https://example.com");
    EXPECT_EQ(pos.start.line, 2u);
    EXPECT_EQ(pos.start.column, 4u);  // after 见, in bytes
    EXPECT_EQ(pos.end.column, 4u + 19u);
}

TEST(TextViewOffsetsRestore, WithoutStripTheMarksStayInTheValues) {
    // Positions are mapped either way; only the strip switch touches the strings.
    const auto marked = marked_tree("前**「强调」**に", false);
    bool found = false;
    for (kiv_markdown::NodeId id = 0; id < marked.tree.nodes.size(); ++id)
        found |= marked.tree.value(id).find(cjk::EMPHASIS_MARK) != std::string_view::npos;
    EXPECT_TRUE(found);
}

}  // namespace
}  // namespace kiv_base::text_view::markdown
