// Nodes, fragments and marks: sizes in UTF-16, cuts, queries, checks, JSON and display forms.

#include "kiv-base/tests/rich_editor/rich_model_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace rich_model_test {

namespace {
Json rich_node_json(const char* text) { return Json::parse(text); }
}  // namespace

TEST(RichModelNode, Utf16SizesAndCuts) {
    const Schema& s = rich_schema();
    Node t = s.text("a\xF0\x9F\x98\x80z", {});  // a, U+1F600, z
    EXPECT_EQ(t.node_size(), 4u);
    EXPECT_EQ(t.cut(1, 3).text(), "\xF0\x9F\x98\x80");
    EXPECT_TRUE(t.cut(0, 99).same(t));
    // An end between the two units of the pair moves back to the start of the character, at both
    // ends: a part holds whole characters only, one unit shorter at such an end.
    struct RichCutCase {
        size_t from, to;
        const char* text;
        size_t units;
    };
    const RichCutCase cuts[] = {{1, 2, "", 0},
                                {2, 3, "\xF0\x9F\x98\x80", 2},
                                {0, 2, "a", 1},
                                {2, 4, "\xF0\x9F\x98\x80z", 3},
                                {2, 2, "", 0},
                                {3, 1, "", 0},
                                {2, 99, "\xF0\x9F\x98\x80z", 3}};
    for (const auto& c : cuts) {
        Node cut = t.cut(c.from, c.to);
        EXPECT_EQ(cut.text(), c.text) << c.from << "," << c.to;
        EXPECT_EQ(cut.text_len(), kiv_core::text::utf16_length(cut.text())) << c.from << "," << c.to;
        EXPECT_EQ(cut.text_len(), c.units) << c.from << "," << c.to;
    }
    struct RichSliceCase {
        size_t from, to, start, end;
    };
    const RichSliceCase cases[] = {{0, 1, 0, 1}, {1, 3, 1, 5}, {2, 3, 1, 5}, {3, 4, 5, 6}, {4, 9, 6, 6}, {3, 1, 5, 5}};
    for (const auto& c : cases)
        EXPECT_EQ(utf16_slice("a\xF0\x9F\x98\x80z", c.from, c.to), std::make_pair(c.start, c.end)) << c.from << "," << c.to;
}

TEST(RichModelNode, LongTextsCutDownReadTheirPartInPlace) {
    // A long text cut to a part of at least half of it (a deletion at either end) reads that part
    // from the longer text (a cut inside a surrogate pair ends before that character); a short part,
    // a smaller one, a deletion from inside a pair on (its kept half written as U+FFFD), or an
    // insertion makes a string of its own. Either way the node is the one its text
    // makes: the same text, length, equality and JSON.
    const Schema& s = rich_schema();
    const std::string e_acute = "\xC3\xA9", grin = "\xF0\x9F\x98\x80", half = "\xEF\xBF\xBD";
    // Units: e-acute 0, a 1..600, the pair 601..602, b 603..1002.
    const std::string whole_text = e_acute + std::string(600, 'a') + grin + std::string(400, 'b');
    const Node whole = s.text(whole_text, {});
    ASSERT_EQ(whole.text_len(), 1003u);
    const Mark strong = s.mark("strong", std::nullopt).value();
    const std::string first_700 = e_acute + std::string(600, 'a') + grin + std::string(97, 'b');
    struct PartCase {
        const char* what;
        std::function<Node()> make;
        std::string text;
        bool in_place;
        std::vector<Mark> marks = {};
    };
    const std::vector<PartCase> cases = {
        {"the first character deleted", [&] { return whole.splice_text(0, 1, {}, 0); },
         std::string(600, 'a') + grin + std::string(400, 'b'), true},
        {"the last character deleted", [&] { return whole.splice_text(1002, 1003, {}, 0); },
         e_acute + std::string(600, 'a') + grin + std::string(399, 'b'), true},
        {"the pair deleted with all after it", [&] { return whole.splice_text(601, 1003, {}, 0); },
         e_acute + std::string(600, 'a'), true},
        {"cut from the second unit", [&] { return whole.cut(1); }, std::string(600, 'a') + grin + std::string(400, 'b'),
         true},
        {"cut to 700 units", [&] { return whole.cut(0, 700); }, first_700, true},
        {"a part of a part", [&] { return whole.cut(1).cut(10, 900); },
         std::string(590, 'a') + grin + std::string(298, 'b'), true},
        {"a part restyled", [&] { return whole.cut(1).mark({strong}); },
         std::string(600, 'a') + grin + std::string(400, 'b'), true, {strong}},
        {"a part joined to another", [&] { return whole.cut(0, 700).join_text(whole.cut(0, 700)); },
         first_700 + first_700, false},
        {"cut inside the pair: up to the character", [&] { return whole.cut(0, 602); }, e_acute + std::string(600, 'a'), true},
        {"deleted from inside the pair on", [&] { return whole.splice_text(602, 1003, {}, 0); },
         e_acute + std::string(600, 'a') + half, false},
        {"less than half kept", [&] { return whole.cut(0, 400); }, e_acute + std::string(399, 'a'), false},
        {"a short part", [&] { return whole.cut(300, 320); }, std::string(20, 'a'), false},
        {"a character replaced", [&] { return whole.splice_text(1002, 1003, "c", 1); },
         e_acute + std::string(600, 'a') + grin + std::string(399, 'b') + "c", false},
    };
    const char* const begin = whole.text().data();
    for (const PartCase& c : cases) {
        const Node part = c.make();
        const Node fresh = s.text(c.text, c.marks);
        const std::string_view view = part.text_view();
        EXPECT_EQ(view.data() >= begin && view.data() < begin + whole_text.size(), c.in_place) << c.what;
        EXPECT_EQ(view, c.text) << c.what;
        EXPECT_EQ(part.text(), c.text) << c.what;
        EXPECT_EQ(part.text_len(), fresh.text_len()) << c.what;
        EXPECT_EQ(part.marks(), c.marks) << c.what;
        EXPECT_TRUE(part == fresh) << c.what;
        EXPECT_EQ(part.to_json_text(), fresh.to_json_text()) << c.what;
        EXPECT_EQ(part.text_form(), fresh.text_form()) << c.what;
    }
    // A part in a paragraph: the document reads, checks and cuts as the same document made afresh.
    const NodeType para = *s.node_type("paragraph");
    const Node shrunk = Node::make(para, Attrs(), Fragment::from(whole.splice_text(0, 1, {}, 0)), {});
    const Node made = Node::make(para, Attrs(), Fragment::from(s.text(std::string(600, 'a') + grin + std::string(400, 'b'), {})), {});
    EXPECT_TRUE(bool(shrunk.check()));
    EXPECT_TRUE(shrunk == made);
    EXPECT_EQ(shrunk.text_content(), made.text_content());
    EXPECT_EQ(shrunk.text_between(590, 610), made.text_between(590, 610));
    EXPECT_TRUE(shrunk.cut(5, 700) == made.cut(5, 700));
}

TEST(RichModelNode, TextPointsAgreeWithACharacterWalk) {
    // Texts past several 64-byte blocks, seeked from both ends: every offset gives the character
    // start a plain walk gives, and says whether it lies inside a pair.
    static const char* const pieces[] = {"a", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
    std::string mixed, ascii(300, 'q');
    for (size_t i = 0; i < 400; ++i) mixed += pieces[(i * 7 + i / 5) % 4];
    for (const std::string& text : {mixed, ascii, std::string(), std::string("\xF0\x9F\x98\x80")}) {
        size_t length = kiv_core::text::utf16_length(text);
        std::vector<std::pair<size_t, bool>> walk;  // per offset: character start, inside a pair
        for (size_t i = 0; i < text.size(); i += kiv_core::text::utf8_length_at(text, i)) {
            walk.emplace_back(i, false);
            if (static_cast<unsigned char>(text[i]) >= 0xF0) walk.emplace_back(i, true);
        }
        for (size_t unit = 0; unit <= length + 1; ++unit) {
            TextPoint point = text_point(text, length, unit);
            std::pair<size_t, bool> want = unit < walk.size() ? walk[unit] : std::make_pair(text.size(), false);
            ASSERT_EQ(std::make_pair(point.byte, point.inside_pair), want) << unit << " of " << length;
        }
        for (size_t from = 0; from <= length; from += 37) {
            for (size_t to = from; to <= length; to += 53) {
                auto [s, e] = utf16_slice(text, from, to);
                ASSERT_EQ(s, text_point(text, length, from).byte);
                ASSERT_EQ(e, text_point(text, length, to).byte);
                Node cut = rich_schema().text(text.empty() ? "x" : text, {}).cut(from, to);
                const size_t moved = (text_point(text, length, from).inside_pair ? 1 : 0) - (text_point(text, length, to).inside_pair ? 1 : 0);
                ASSERT_EQ(cut.text_len(), text.empty() ? std::min<size_t>(to, 1) - std::min<size_t>(from, 1) : to - from + moved);
                ASSERT_EQ(cut.text_len(), kiv_core::text::utf16_length(cut.text()));
            }
        }
    }
}

TEST(RichModelNode, FragmentJoinsAndCuts) {
    const Schema& s = rich_schema();
    Mark em = s.mark("em", std::nullopt).value();
    Fragment f = Fragment::from({s.text("a", {}), s.text("b", {}), s.text("", {}), s.text("c", {em})});
    ASSERT_EQ(f.child_count(), 2u);
    EXPECT_EQ(f.child(0).text(), "ab");
    EXPECT_EQ(f.text(), "<\"ab\", em(\"c\")>");
    EXPECT_EQ(f.cut(1, 3).text(), "<\"b\", em(\"c\")>");
    EXPECT_TRUE(f.cut(0, 3).same_list(f));
    EXPECT_EQ(f.append(Fragment::from(s.text("d", {em}))).text(), "<\"ab\", em(\"cd\")>");
}

TEST(RichModelNode, QueriesOnADocument) {
    RichDoc d = doc({p({"ab", br(), "c"}), blockquote({p({"<x>de"})})});
    const Node& n = d.node;
    EXPECT_EQ(n.text_form(), "doc(paragraph(\"ab\", hard_break, \"c\"), blockquote(paragraph(\"de\")))");
    EXPECT_EQ(n.content_size(), 6u + 6u);
    EXPECT_EQ(d.tag("x"), 8u);
    EXPECT_EQ(n.node_at(0)->type().name(), "paragraph");
    EXPECT_EQ(n.node_at(2)->text(), "ab");
    EXPECT_EQ(n.node_at(3)->type().name(), "hard_break");
    EXPECT_FALSE(n.node_at(n.content_size()));
    auto before = n.child_before(0);
    EXPECT_FALSE(before.node);
    auto end_of_first = n.child_before(6);
    EXPECT_EQ(end_of_first.node->type().name(), "paragraph");
    EXPECT_EQ(end_of_first.index, 0u);
    auto inside_second = n.child_before(7);
    EXPECT_EQ(inside_second.node->type().name(), "blockquote");
    EXPECT_EQ(inside_second.index, 1u);
    EXPECT_EQ(inside_second.offset, 6u);
    EXPECT_EQ(n.text_content(), "ab\ncde");
    EXPECT_EQ(n.text_between(0, n.content_size(), std::string("|")), "ab\nc|de");
    EXPECT_EQ(n.text_between(0, n.content_size(), std::string("|"), std::string("*")), "ab*c|de");
    EXPECT_TRUE(n.can_replace(0, 1));
    EXPECT_FALSE(n.can_replace(0, 2));
    EXPECT_TRUE(n.can_replace_with(0, 1, *n.type().schema().node_type("heading"), std::nullopt));
    EXPECT_FALSE(n.can_replace_with(0, 1, n.type().schema().text_node_type(), std::nullopt));
    EXPECT_TRUE(n.child(0).has_markup(*rich_schema().node_type("paragraph"), std::nullopt, std::nullopt));
    std::vector<std::string> seen;
    n.nodes_between(2, 9, [&](const Node& node, size_t pos, const Node*, size_t) {
        seen.push_back(node.is_text() ? node.text() + "@" + std::to_string(pos) : node.type().name());
        return true;
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"paragraph", "ab@1", "hard_break", "c@4", "blockquote", "paragraph",
                                              "de@8"}));
}

TEST(RichModelNode, MarksAndChecks) {
    const Schema& s = rich_schema();
    Mark m_em = s.mark("em", std::nullopt).value();
    Mark m_strong = s.mark("strong", std::nullopt).value();
    Mark m_code = s.mark("code", std::nullopt).value();
    Attrs href;
    href.set("href", Json("x"));
    Mark m_link = s.mark("link", href).value();
    EXPECT_EQ(m_em.add_to_set({m_em}), (std::vector<Mark>{m_em}));
    EXPECT_EQ(m_link.add_to_set({m_em, m_strong}), (std::vector<Mark>{m_link, m_em, m_strong}));
    EXPECT_EQ(m_em.add_to_set({m_code}), (std::vector<Mark>{m_code}));
    EXPECT_EQ(m_code.add_to_set({m_em, m_strong}), (std::vector<Mark>{m_code}));
    EXPECT_EQ(m_em.remove_from_set({m_link, m_em}), (std::vector<Mark>{m_link}));
    Node wrong = s.text("x", {}).mark({m_strong, m_em});
    EXPECT_EQ(wrong.check().error().text(), "Invalid collection of marks for node text: strong, em");
    EXPECT_EQ(s.text("", {}).check().error().text(), "Empty text nodes are not allowed");
    Node bad = s.node("doc", std::nullopt, Fragment::from(s.text("x", {})), {}).value();
    EXPECT_EQ(bad.check().error().text(), "Invalid content for node doc: <\"x\">");
    Node good = doc({p({"a", em({"b"})}), hr()}).node;
    EXPECT_TRUE(good.check().ok());
    EXPECT_EQ(good.text_form(), "doc(paragraph(\"a\", em(\"b\")), horizontal_rule)");
    EXPECT_EQ(s.text("say \"hi\"", {}).text_form(), "\"say \\\"hi\\\"\"");
    EXPECT_TRUE(good.range_has_mark(0, 4, *s.mark_type("em")));
    EXPECT_FALSE(good.range_has_mark(0, 2, *s.mark_type("em")));
}

TEST(RichModelNode, JsonWriteAndReadTable) {
    const Schema& s = rich_schema();
    Node d = doc({h(2, {"T"}), p({a("u", {"l"}), img("s.png")})}).node;
    std::string written = kiv_core::element::json_text(d.to_json());
    EXPECT_EQ(written,
              "{\"type\":\"doc\",\"content\":[{\"type\":\"heading\",\"attrs\":{\"level\":2},\"content\":[{\"type\":"
              "\"text\",\"text\":\"T\"}]},{\"type\":\"paragraph\",\"content\":[{\"type\":\"text\",\"marks\":[{\"type\":"
              "\"link\",\"attrs\":{\"href\":\"u\"}}],\"text\":\"l\"},{\"type\":\"image\",\"attrs\":{\"alt\":null,"
              "\"src\":\"s.png\"}}]}]}");
    EXPECT_TRUE(Node::from_json(s, d.to_json()).value().eq(d));

    struct RichJsonCase {
        const char* json;
        const char* result;
    };
    const RichJsonCase cases[] = {
        {"5", "Invalid input for Node.fromJSON"},
        {"{}", "Invalid input for Node.fromJSON"},
        {"{\"type\":\"doc\",\"marks\":3}", "Invalid mark data for Node.fromJSON"},
        {"{\"type\":\"text\"}", "Invalid text node in JSON"},
        {"{\"type\":\"nope\"}", "There is no node type nope in this schema"},
        {"{\"type\":\"doc\",\"content\":{}}", "Invalid input for Fragment.fromJSON"},
        {"{\"type\":\"doc\",\"attrs\":[]}", "attrs must be an object"},
        {"{\"type\":\"text\",\"text\":\"x\",\"marks\":[{\"type\":\"zz\"}]}", "There is no mark type zz in this schema"},
        {"{\"type\":\"text\",\"text\":\"x\",\"marks\":[5]}", "Invalid input for Mark.fromJSON"},
        {"{\"type\":\"image\"}", "No value supplied for attribute src"},
        {"{\"type\":\"paragraph\",\"attrs\":{\"x\":1}}", "paragraph"},
        {"{\"type\":\"paragraph\",\"content\":[{\"type\":\"text\",\"text\":\"a\"},{\"type\":\"text\",\"text\":\"\"},"
         "{\"type\":\"text\",\"text\":\"b\"}]}",
         "paragraph(\"ab\")"},
        {"{\"type\":\"text\",\"text\":\"\"}", "\"\""},
    };
    for (const auto& c : cases) {
        auto read = Node::from_json(s, rich_node_json(c.json));
        EXPECT_EQ(read ? read.value().text_form() : read.error().text(), c.result) << c.json;
    }
    EXPECT_EQ(kiv_core::element::json_text(s.node("paragraph", std::nullopt, Fragment(), {}).value().to_json()),
              "{\"type\":\"paragraph\"}");
}

// The text written straight from the tree is the text of the JSON value, byte for byte: escapes,
// UTF-8 kept or mended, attribute values of every kind, marks with and without attributes, and
// fragments wide enough to be trees of chunks.
TEST(RichModelNode, JsonTextIsTheJsonValuesText) {
    const Schema& s = rich_schema();
    const auto image = [&](Json src) {
        Attrs attrs;
        attrs.set("src", std::move(src));
        return s.node("image", attrs, Fragment(), {}).value();
    };
    const auto para = [&](std::vector<Node> inline_nodes) {
        return s.node("paragraph", std::nullopt, Fragment::from(std::move(inline_nodes)), {}).value();
    };
    std::string controls;
    for (int c = 0; c < 0x20; ++c) controls += char(c);
    controls += "\x7F\"\\/";
    Attrs odd_href;
    odd_href.set("href", Json("a\"b\\c\n\u00e9"));
    const Mark link = s.mark("link", odd_href).value();
    const Mark em_mark = s.mark("em", std::nullopt).value();
    const Mark strong_mark = s.mark("strong", std::nullopt).value();
    std::vector<Node> wide;
    for (int i = 0; i < 1000; ++i) wide.push_back(para({s.text("p" + std::to_string(i), {})}));
    struct RichJsonTextCase {
        const char* name;
        Node node;
    };
    const RichJsonTextCase cases[] = {
        {"headings, links and pictures", doc({h(2, {"T"}), p({a("u", {"l"}), img("s.png")}), blockquote({p({em({"x"})})})}).node},
        {"control characters, quotes and backslashes", para({s.text(controls, {})})},
        {"UTF-8 beyond ASCII", para({s.text("caf\u00e9 \u6f22\u5b57 \U0001F600", {})})},
        {"broken UTF-8", para({s.text("a\xFF b\xED\xA0\x80 c\xE2\x82", {})})},
        {"marks with and without attributes", para({s.text("m", {link, em_mark, strong_mark})})},
        {"attribute values of every kind",
         para({image(Json(-3)), image(Json(1.5)), image(Json(1e300)), image(Json(uint64_t(18446744073709551615ull))),
               image(Json(true)), image(Json(nullptr)), image(Json::parse("[1,\"x\",{\"k\":[]}]")),
               image(Json("say \"\t\"")), image(Json("\xC3"))})},
        {"an empty paragraph", doc({p({})}).node},
        {"a thousand blocks", s.node("doc", std::nullopt, Fragment::from(std::move(wide)), {}).value()},
    };
    for (const RichJsonTextCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.node.to_json_text(), kiv_core::element::json_text(c.node.to_json()));
    }
    EXPECT_EQ(para({s.text("a\"\x01", {em_mark})}).to_json_text(),
              "{\"type\":\"paragraph\",\"content\":[{\"type\":\"text\",\"marks\":[{\"type\":\"em\"}],"
              "\"text\":\"a\\\"\\u0001\"}]}");
}

TEST(RichModelNode, MarkupAndLenientMatches) {
    const Schema& s = rich_schema();
    NodeType heading = *s.node_type("heading");
    Node h1 = s.node("heading", std::nullopt, Fragment(), {}).value();
    EXPECT_TRUE(h1.has_markup(heading, std::nullopt, std::nullopt));
    Attrs two;
    two.set("level", Json(2));
    EXPECT_FALSE(h1.has_markup(heading, two, std::nullopt));
    EXPECT_FALSE(h1.has_markup(*s.node_type("paragraph"), std::nullopt, std::nullopt));
    Node image = img("x").nodes[0];
    EXPECT_FALSE(image.has_markup(image.type(), std::nullopt, std::nullopt));  // src has no default
    // A list item of a paragraph then a heading: lenient matching stops where the content stops fitting.
    Node item = s.node("list_item", std::nullopt,
                       Fragment::from_joined({s.text("x", {}), p({"a"}).nodes[0]}), {})
                    .value();
    EXPECT_FALSE(item.content_match_at(1));
    EXPECT_EQ(item.content_match_at_lenient(2), heading.schema().node_type("list_item")->content_match());
    Node good = li({p({"a"}), p({"b"})}).nodes[0];
    EXPECT_TRUE(good.content_match_at(2)->valid_end());
    EXPECT_TRUE(good.copy(good.content()).same(good));
    EXPECT_TRUE(good.mark({}).same(good));
    Node t = s.text("a", {});
    EXPECT_TRUE(t.with_text("a").same(t));
    EXPECT_EQ(t.with_text("b").text(), "b");
}

}  // namespace rich_model_test
