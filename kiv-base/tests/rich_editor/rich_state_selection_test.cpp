// Selections of the rich-text editor state: constructors, the searches for a valid selection, gap
// cursors, content, equality, JSON and bookmarks.

#include "kiv-base/rich_editor/state/selection.h"
#include "kiv-base/tests/rich_editor/rich_model_support.h"

#include <gtest/gtest.h>

namespace rich_model_test {

namespace {

namespace st = kiv_base::rich_editor::state;

// A short form of a selection: "T3-9" text (anchor-head, "u" when upstream), "N4" node, "A", "G5".
std::string rich_sel_form(const st::Selection& s) {
    switch (s.kind()) {
        case st::Selection::Kind::Text:
            return "T" + std::to_string(s.anchor()) + "-" + std::to_string(s.head()) +
                   (s.affinity() == st::Affinity::Upstream ? "u" : "");
        case st::Selection::Kind::Node: return "N" + std::to_string(s.from());
        case st::Selection::Kind::All: return "A";
        case st::Selection::Kind::Custom: break;
    }
    return (s.is_gap_cursor() ? "G" : "C") + std::to_string(s.head());
}

std::string rich_sel_json_error(const Node& doc, const char* json) {
    auto read = st::Selection::from_json(doc, Json::parse(json));
    if (auto* error = std::get_if<st::StateError>(&read)) return error->text();
    return "read " + rich_sel_form(std::get<st::Selection>(read));
}

ResolvedPos rich_sel_at(const Node& doc, size_t pos) { return st::Selection::resolve(doc, pos); }

// A schema with gap-cursor-friendly blocks: a document of blocks where images are block leaves.
const Schema& rich_gap_schema() {
    static const Schema schema = [] {
        SchemaSpec spec;
        auto node = [&](const char* name, std::optional<std::string> content, std::optional<std::string> group) {
            NodeSpec s;
            s.content = std::move(content);
            s.group = std::move(group);
            spec.nodes.emplace_back(name, s);
            return &spec.nodes.back().second;
        };
        node("doc", "block+", std::nullopt);
        node("paragraph", "text*", "block");
        node("figure", std::nullopt, "block");
        NodeSpec* fixed = node("fixed", "figure+", "block");
        fixed->extra["allowGapCursor"] = Json(false);
        NodeSpec* atom = node("card", std::nullopt, "block");
        atom->selectable = false;
        atom->atom = true;
        node("text", std::nullopt, std::nullopt);
        return Schema::create(std::move(spec)).value();
    }();
    return schema;
}

Node rich_gap_doc(std::initializer_list<const char*> blocks) {
    const Schema& s = rich_gap_schema();
    std::vector<Node> nodes;
    for (const char* b : blocks) {
        std::string name(b);
        if (name == "fig") nodes.push_back(s.node("figure", std::nullopt, Fragment(), {}).value());
        else if (name == "card") nodes.push_back(s.node("card", std::nullopt, Fragment(), {}).value());
        else if (name == "fixed")
            nodes.push_back(s.node("fixed", std::nullopt,
                                   Fragment::from(std::vector<Node>{s.node("figure", std::nullopt, Fragment(), {}).value(),
                                                                    s.node("figure", std::nullopt, Fragment(), {}).value()}),
                                   {}).value());
        else
            nodes.push_back(s.node("paragraph", std::nullopt,
                                   name.empty() ? Fragment() : Fragment::from(s.text(name, {})), {}).value());
    }
    return s.node("doc", std::nullopt, Fragment::from(nodes), {}).value();
}

}  // namespace

TEST(RichStateSelection, TextSelectionConstruction) {
    RichDoc d = doc({p({"hello world"})});
    st::Selection cursor = st::TextSelection::create(d.node, 5);
    EXPECT_EQ(cursor.anchor(), 5u);
    EXPECT_EQ(cursor.head(), 5u);
    ASSERT_EQ(cursor.ranges().size(), 1u);
    EXPECT_TRUE(cursor.empty());
    EXPECT_EQ(cursor.affinity(), st::Affinity::Downstream);
    st::Selection back = st::TextSelection::create(d.node, 9, 3);
    EXPECT_EQ(back.from(), 3u);
    EXPECT_EQ(back.to(), 9u);
    EXPECT_EQ(back.anchor(), 9u);
    EXPECT_EQ(back.head(), 3u);
    EXPECT_FALSE(back.empty());
    st::Selection clamped = st::TextSelection::create(d.node, 1000, 2000);
    EXPECT_EQ(clamped.anchor(), d.node.content_size());
    EXPECT_EQ(clamped.head(), d.node.content_size());
    EXPECT_EQ(back.ranges()[0].text(), "SelectionRange { from: 3, to: 9 }");
}

TEST(RichStateSelection, BetweenTable) {
    // 0 <p>ab</p> 4 <p>cd</p> 8 <hr> 9 <p>ef</p> 13
    RichDoc d = doc({p({"ab"}), p({"cd"}), hr(), p({"ef"})});
    struct RichBetweenCase {
        size_t anchor, head;
        std::optional<int> bias;
        const char* form;
    } cases[] = {
        {2, 1, {}, "T2-1"},     // inside textblocks: unchanged, even backwards
        {1, 4, {}, "T1-3"},     // head between paragraphs moves back into the earlier one (dir -1)
        {0, 0, {}, "T1-1"},     // nothing before: forward
        {4, 4, {}, "T5-5"},     // anchor at the head's place follows the head (forward when empty)
        {4, 4, -1, "T3-3"},     // a bias decides the direction of an empty range
        {8, 1, {}, "T7-1"},     // anchor before the rule goes back, staying after the head
        {9, 11, {}, "T10-11"},  // anchor after the rule, head after it: forward first
        {13, 13, {}, "T12-12"}, // at the very end
        {4, 2, {}, "T3-2"},
    };
    for (const RichBetweenCase& c : cases) {
        st::Selection s = st::TextSelection::between(rich_sel_at(d.node, c.anchor), rich_sel_at(d.node, c.head), c.bias);
        EXPECT_EQ(rich_sel_form(s), c.form) << c.anchor << "," << c.head;
    }
    // Nothing textual anywhere: near of the head.
    RichDoc images = doc({hr(), hr()});
    EXPECT_EQ(rich_sel_form(st::TextSelection::between(rich_sel_at(images.node, 0), rich_sel_at(images.node, 1))),
              "N0");
}

TEST(RichStateSelection, SearchesTable) {
    RichDoc text = doc({p({"ab"}), blockquote({p({"cd"})}), hr()});
    RichDoc image_only = rich_model_test::doc({p({img("x")})});
    struct RichSearchCase {
        const Node* doc;
        size_t pos;
        int dir;
        bool text_only;
        const char* form;
    } cases[] = {
        {&text.node, 4, 1, false, "T6-6"},
        {&text.node, 4, -1, false, "T3-3"},
        {&text.node, 10, 1, false, "N10"},
        {&text.node, 10, 1, true, "none"},
        {&text.node, 11, -1, false, "N10"},
        {&text.node, 11, -1, true, "T8-8"},
        {&text.node, 11, 1, false, "none"},
        {&text.node, 0, -1, false, "none"},
    };
    for (const RichSearchCase& c : cases) {
        auto found = st::Selection::find_from(rich_sel_at(*c.doc, c.pos), c.dir, c.text_only);
        EXPECT_EQ(found ? rich_sel_form(*found) : "none", c.form) << c.pos << " dir " << c.dir;
    }
    EXPECT_EQ(rich_sel_form(st::Selection::at_start(text.node)), "T1-1");
    EXPECT_EQ(rich_sel_form(st::Selection::at_end(text.node)), "N10");
    EXPECT_EQ(rich_sel_form(st::Selection::near(rich_sel_at(text.node, 11), 1)), "N10");
    EXPECT_EQ(rich_sel_form(st::Selection::at_start(image_only.node)), "T1-1");

    // A document whose only child is a selectable leaf, and one with nothing selectable.
    Node leaf_doc = rich_gap_doc({"fig"});
    EXPECT_EQ(rich_sel_form(st::Selection::near(rich_sel_at(leaf_doc, 0))), "N0");
    Node nothing = rich_gap_doc({"card"});
    EXPECT_EQ(rich_sel_form(st::Selection::near(rich_sel_at(nothing, 1), -1)), "A");
    EXPECT_EQ(rich_sel_form(st::Selection::at_start(nothing)), "A");
    // Text only skips selectable leaves and does not descend into atoms.
    Node mixed = rich_gap_doc({"fig", "card", "xy"});
    auto found = st::find_selection_in(mixed, mixed, 0, 0, 1, true);
    ASSERT_TRUE(found);
    EXPECT_EQ(rich_sel_form(*found), "T3-3");
}

TEST(RichStateSelection, NodeAndAllSelections) {
    RichDoc d = doc({p({"ab"}), hr(), p({"c", img("i.png"), "d"})});
    st::Selection node = st::NodeSelection::create(d.node, 4);
    EXPECT_EQ(node.from(), 4u);
    EXPECT_EQ(node.to(), 5u);
    EXPECT_EQ(node.selected_node()->type().name(), "horizontal_rule");
    EXPECT_EQ(st::NodeSelection::create(d.node, 7).selected_node()->type().name(), "image");
    EXPECT_THROW(st::NodeSelection::create(d.node, 2000), kiv_core::Fatal);  // clamped to the end: no node after
    EXPECT_FALSE(st::NodeSelection::is_selectable(d.node.child(0).child(0)));
    EXPECT_TRUE(st::NodeSelection::is_selectable(d.node.child(1)));
    st::Selection all = st::AllSelection::create(d.node);
    EXPECT_EQ(all.from(), 0u);
    EXPECT_EQ(all.to(), d.node.content_size());
    EXPECT_EQ(all.content().content().text(), d.node.content().text());
    EXPECT_EQ(node.content().content().text(), "<horizontal_rule>");
    EXPECT_EQ(st::TextSelection::create(d.node, 2, 7).content().content().text(), "<paragraph(\"b\"), horizontal_rule, paragraph(\"c\")>");
}

TEST(RichStateSelection, Equality) {
    RichDoc d = doc({p({"abc"}), hr()});
    st::Selection a = st::TextSelection::create(d.node, 1, 3);
    EXPECT_TRUE(a.eq(st::TextSelection::create(d.node, 1, 3)));
    EXPECT_FALSE(a.eq(st::TextSelection::create(d.node, 3, 1)));
    st::Selection up = st::TextSelection::with_affinity(a.resolved_anchor(), a.resolved_head(), st::Affinity::Upstream);
    EXPECT_FALSE(a.eq(up));
    EXPECT_TRUE(st::NodeSelection::create(d.node, 5).eq(st::NodeSelection::create(d.node, 5)));
    EXPECT_FALSE(st::NodeSelection::create(d.node, 5).eq(st::TextSelection::create(d.node, 5, 6)));
    EXPECT_TRUE(st::AllSelection::create(d.node).eq(st::AllSelection::create(d.node)));
    st::Selection gap = st::GapCursor::create(rich_sel_at(d.node, 5));
    EXPECT_TRUE(gap.eq(st::GapCursor::create(rich_sel_at(d.node, 5))));
    EXPECT_FALSE(gap.eq(st::TextSelection::create(d.node, 5)));
    EXPECT_FALSE(st::TextSelection::create(d.node, 5).eq(gap));
    EXPECT_TRUE(gap.is_gap_cursor());
    ASSERT_NE(gap.as_custom<st::GapCursor>(), nullptr);
    EXPECT_EQ(gap.as_custom<st::GapCursor>()->pos().pos(), 5u);
    EXPECT_EQ(a.as_custom<st::GapCursor>(), nullptr);
    EXPECT_EQ(gap.text(), "GapCursor { pos: 5, ranges: [SelectionRange { from: 5, to: 5 }] }");
}

TEST(RichStateSelection, GapCursorValidity) {
    // 0 <fig> 1 <fig> 2 <p>ab</p> 6 <fixed> 7 fig 8 fig 9 </fixed> 10
    Node d = rich_gap_doc({"fig", "fig", "ab", "fixed"});
    const std::pair<size_t, bool> cases[] = {
        {0, true},   // before the first figure: nothing before, a closed leaf after
        {1, true},   // between two figures: the document's default type there is a paragraph
        {2, false},  // before a paragraph: its side is open
        {3, false},  // inside a paragraph
        {6, false},  // after a paragraph
        {8, false},  // between figures in a type that refuses gap cursors
    };
    for (const auto& [pos, valid] : cases) EXPECT_EQ(st::GapCursor::valid(rich_sel_at(d, pos)), valid) << pos;
    RichDoc inline_doc = doc({p({"a"})});
    EXPECT_FALSE(st::GapCursor::valid(rich_sel_at(inline_doc.node, 1)));

    // Finding: forward from inside the paragraph's end goes past its end to the next valid gap.
    Node walk = rich_gap_doc({"ab", "card", "card"});
    auto next = st::GapCursor::find_from(rich_sel_at(walk, 4), 1, false);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->pos(), 5u);
    auto moved = st::GapCursor::find_from(rich_sel_at(walk, 5), 1, true);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->pos(), 6u);
    EXPECT_FALSE(st::GapCursor::find_from(rich_sel_at(walk, 6), 1, true));
    auto back = st::GapCursor::find_from(rich_sel_at(walk, 6), -1, true);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pos(), 5u);
    // A selectable leaf stops the walk (a node selection takes it); a non-selectable atom is stepped over.
    EXPECT_FALSE(st::GapCursor::find_from(rich_sel_at(rich_gap_doc({"ab", "fig", "fig"}), 4), 1, false));
    Node over = rich_gap_doc({"ab", "card", "fig"});
    auto stepped = st::GapCursor::find_from(rich_sel_at(over, 4), 1, true);
    ASSERT_TRUE(stepped);
    EXPECT_EQ(stepped->pos(), 5u);
}

TEST(RichStateSelection, JsonRoundTripsTable) {
    RichDoc d = doc({p({"abc"}), hr(), p({"d"})});
    const char* texts[] = {
        R"({"type":"text","anchor":3,"head":3})",
        R"({"type":"text","anchor":1,"head":4,"affinity":"upstream"})",
        R"({"type":"node","anchor":5})",
        R"({"type":"all"})",
        R"({"type":"gapcursor","pos":0})",
        R"({"type":"node","anchor":6})",
    };
    for (const char* text : texts) {
        auto read = st::Selection::from_json(d.node, Json::parse(text));
        ASSERT_TRUE(std::holds_alternative<st::Selection>(read)) << text;
        Json written = std::get<st::Selection>(read).to_json();
        EXPECT_EQ(kiv_core::element::json_text(written), text);
        auto again = st::Selection::from_json(d.node, written);
        EXPECT_TRUE(std::get<st::Selection>(again).eq(std::get<st::Selection>(read))) << text;
        EXPECT_EQ(kiv_core::element::json_text(std::get<st::Selection>(again).to_json()), text);
    }
    // Other affinity texts read as downstream and are left out when written.
    auto other = st::Selection::from_json(d.node, Json::parse(R"({"type":"text","anchor":1,"head":1,"affinity":"Upstream"})"));
    EXPECT_EQ(kiv_core::element::json_text(std::get<st::Selection>(other).to_json()),
              R"({"type":"text","anchor":1,"head":1})");
    // A node selection read from JSON selects any node, a text node too.
    auto text_node = st::Selection::from_json(d.node, Json::parse(R"({"type":"node","anchor":1})"));
    EXPECT_TRUE(std::get<st::Selection>(text_node).selected_node()->is_text());
}

TEST(RichStateSelection, JsonFaultsTable) {
    RichDoc d = doc({p({"abc"})});
    const std::string range = "invalid editor state JSON: a selection's `anchor` out of range";
    struct RichSelFaultCase {
        const char* json;
        std::string message;
    } cases[] = {
        {R"({"type":"text","anchor":-1,"head":0})", range},
        {R"({"type":"text","anchor":2.5,"head":0})", range},
        {R"({"type":"text","anchor":"2","head":0})", range},
        {R"({"type":"text","anchor":6,"head":0})", range},
        {R"({"type":"text","head":0})", range},
        {R"({"type":"text","anchor":0,"head":99})", "invalid editor state JSON: a selection's `head` out of range"},
        {R"({"type":"node","anchor":4})", "invalid editor state JSON: a node selection without a node"},
        {R"({"type":"node","anchor":18446744073709551615})", range},
        {R"({"anchor":1})", "invalid editor state JSON: a selection without a type"},
        {R"({"type":7})", "invalid editor state JSON: a selection without a type"},
        {R"([1])", "invalid editor state JSON: a selection without a type"},
        {R"({"type":"Text"})", "invalid editor state JSON: unknown selection type `Text`"},
        {R"({"type":"gapcursor","pos":6})", "invalid editor state JSON: a gap cursor's `pos` out of range"},
        {R"({"type":"gapcursor"})", "invalid editor state JSON: a gap cursor's `pos` out of range"},
        {R"({"type":"cell","anchor":0,"head":0})", "invalid editor state JSON: a cell selection not on cells"},
        {R"({"type":"text","anchor":5,"head":0})", "read T5-0"},
    };
    for (const RichSelFaultCase& c : cases) EXPECT_EQ(rich_sel_json_error(d.node, c.json), c.message) << c.json;
    // A custom reader is asked only for the types the core does not know.
    std::vector<std::string> asked;
    st::Selection::Reader reader = [&](std::string_view type, const Node& doc, const Json&) -> std::optional<st::Selection> {
        asked.emplace_back(type);
        if (type == "mine") return st::AllSelection::create(doc);
        return std::nullopt;
    };
    for (const char* json : {R"({"type":"mine"})", R"({"type":"all"})", R"({"type":"theirs"})", R"({"type":"cell"})"})
        (void)st::Selection::from_json_with(d.node, Json::parse(json), reader);
    EXPECT_EQ(asked, (std::vector<std::string>{"mine", "theirs"}));
}

TEST(RichStateSelection, BookmarksResolve) {
    RichDoc d = doc({p({"abc"}), hr(), p({"d"})});
    struct RichBookmarkCase {
        st::Selection selection;
        const Node* target;
        const char* form;
    };
    RichDoc shorter = doc({p({"a"})});
    RichDoc no_rule = doc({p({"abc"}), p({"d"})});
    std::vector<RichBookmarkCase> cases = {
        {st::TextSelection::create(d.node, 1, 3), &d.node, "T1-3"},
        {st::TextSelection::with_affinity(rich_sel_at(d.node, 2), rich_sel_at(d.node, 2), st::Affinity::Upstream),
         &d.node, "T2-2u"},
        {st::NodeSelection::create(d.node, 5), &d.node, "N5"},
        {st::AllSelection::create(d.node), &d.node, "A"},
        {st::TextSelection::create(d.node, 8, 8), &shorter.node, "T2-2"},  // clamped, then moved inside
        {st::NodeSelection::create(d.node, 5), &no_rule.node, "N5"},       // another selectable node there
        {st::NodeSelection::create(d.node, 5), &shorter.node, "T2-2"},     // no node there any more: near
        {st::GapCursor::create(rich_sel_at(d.node, 5)), &d.node, "N5"},    // a gap not valid there: near
    };
    for (const RichBookmarkCase& c : cases)
        EXPECT_EQ(rich_sel_form(c.selection.bookmark().resolve(*c.target)), c.form) << c.selection.text();
    Node figures = rich_gap_doc({"fig", "fig"});
    st::SelectionBookmark gap = st::GapCursor::create(rich_sel_at(figures, 1)).bookmark();
    EXPECT_EQ(gap.kind(), st::SelectionBookmark::Kind::Custom);
    EXPECT_EQ(gap.text(), "GapBookmark(1)");
    EXPECT_EQ(rich_sel_form(gap.resolve(figures)), "G1");
}

}  // namespace rich_model_test

#include "kiv-base/rich_editor/state/editor_state.h"
#include "kiv-base/rich_editor/transform/replace_step.h"

#include <rapidcheck/gtest.h>

namespace rich_model_test {

namespace {

namespace stm = kiv_base::rich_editor::state;
namespace rtf = kiv_base::rich_editor::transform;

// The selection of a transaction over a document after an edit.
stm::Transaction rich_sel_tr(const Node& d, const stm::Selection& s) {
    stm::EditorStateConfig config{rich_schema(), d, s, std::nullopt, {}};
    return stm::EditorState::create(config).value().tr();
}

std::string rich_sel_mapped(const Node& before, const stm::Selection& s, size_t from, size_t to, const Slice& slice) {
    stm::Transaction tr = rich_sel_tr(before, s);
    if (!tr.replace(from, to, slice)) return "replace failed";
    return rich_sel_form(s.map(tr.doc(), tr.mapping()));
}

}  // namespace

TEST(RichStateSelection, MappingTable) {
    // 0 <p>abc</p> 5 <hr> 6 <p>de</p> 10
    RichDoc d = doc({p({"abc"}), hr(), p({"de"})});
    Slice x(Fragment::from(rich_schema().text("xy", {})), 0, 0);
    struct RichSelMapCase {
        const char* what;
        st::Selection selection;
        size_t from, to;
        Slice slice;
        const char* form;
    };
    std::vector<RichSelMapCase> cases = {
        {"text after an insertion", st::TextSelection::create(d.node, 2, 3), 1, 1, x, "T4-5"},
        {"text at an insertion point moves after it", st::TextSelection::create(d.node, 2), 2, 2, x, "T4-4"},
        {"head lands between blocks: near the head", st::TextSelection::create(d.node, 2, 7), 5, 10, Slice(), "T4-4"},
        {"anchor lands between blocks: collapses", st::TextSelection::create(d.node, 7, 2), 5, 10, Slice(), "T2-2"},
        {"node selection moves", st::NodeSelection::create(d.node, 5), 1, 1, x, "N7"},
        {"node selection deleted: near even with a node there", st::NodeSelection::create(d.node, 5), 5, 6, Slice(),
         "T6-6"},
        {"all selection covers the new document", st::AllSelection::create(d.node), 1, 1, x, "A"},
        {"gap cursor no longer valid: near", st::GapCursor::create(rich_sel_at(d.node, 5)), 1, 1, x, "N7"},
    };
    for (const RichSelMapCase& c : cases) EXPECT_EQ(rich_sel_mapped(d.node, c.selection, c.from, c.to, c.slice), c.form) << c.what;
    auto all = st::AllSelection::create(d.node);
    stm::Transaction tr = rich_sel_tr(d.node, all);
    ASSERT_TRUE(tr.replace(1, 1, x));
    EXPECT_EQ(all.map(tr.doc(), tr.mapping()).to(), 12u);
}

TEST(RichStateSelection, BookmarksMap) {
    RichDoc d = doc({p({"abcdef"}), hr(), p({"gh"})});
    struct RichBookmarkMapCase {
        const char* what;
        st::Selection selection;
        size_t from, to;
        const char* bookmark;
        const char* resolved;
    };
    std::vector<RichBookmarkMapCase> cases = {
        {"text shifted", st::TextSelection::create(d.node, 3, 5), 1, 2, "TextBookmark { anchor: 2, head: 4 }", "T2-4"},
        {"text deleted", st::TextSelection::create(d.node, 3, 5), 2, 7, "TextBookmark { anchor: 2, head: 2 }", "T2-2"},
        {"node deleted: a collapsed text bookmark", st::NodeSelection::create(d.node, 8), 8, 9,
         "TextBookmark { anchor: 8, head: 8 }", "T9-9"},
        {"node shifted", st::NodeSelection::create(d.node, 8), 1, 3, "NodeBookmark { anchor: 6 }", "N6"},
        {"all", st::AllSelection::create(d.node), 1, 3, "AllBookmark", "A"},
    };
    for (const RichBookmarkMapCase& c : cases) {
        stm::Transaction tr = rich_sel_tr(d.node, c.selection);
        ASSERT_TRUE(tr.delete_(c.from, c.to)) << c.what;
        st::SelectionBookmark mapped = c.selection.bookmark().map(tr.mapping());
        EXPECT_EQ(mapped.text(), c.bookmark) << c.what;
        EXPECT_EQ(rich_sel_form(mapped.resolve(tr.doc())), c.resolved) << c.what;
    }
    Node figures = rich_gap_doc({"fig", "fig"});
    st::SelectionBookmark gap = st::GapCursor::create(rich_sel_at(figures, 1)).bookmark();
    EXPECT_EQ(gap.map(rtf::StepMap({0, 0, 1})).text(), "GapBookmark(2)");
}

TEST(RichStateSelection, ReplaceAndReplaceWith) {
    // 0 <p>abc</p> 5 <p>de</p> 9
    RichDoc d = doc({p({"abc"}), p({"de"})});
    struct RichSelReplaceCase {
        const char* what;
        st::Selection selection;
        std::function<void(stm::Transaction&, const st::Selection&)> edit;
        const char* doc_form;
        const char* form;
    };
    Slice open_paragraph(Fragment::from(rich_schema().node("paragraph", std::nullopt, Fragment::from(rich_schema().text("xy", {})), {}).value()), 1, 1);
    Node rule = rich_schema().node("horizontal_rule", std::nullopt, Fragment(), {}).value();
    Node image = rich_schema().node("image", [] {
        Attrs a;
        a.set("src", Json("i"));
        return a;
    }(), Fragment(), {}).value();
    std::vector<RichSelReplaceCase> cases = {
        {"slice ending in an open paragraph: cursor after the text", st::TextSelection::create(d.node, 2, 3),
         [&](stm::Transaction& tr, const st::Selection& s) { s.replace(tr, open_paragraph); },
         "doc(paragraph(\"axyc\"), paragraph(\"de\"))", "T4-4"},
        {"empty slice deletes", st::TextSelection::create(d.node, 2, 7),
         [&](stm::Transaction& tr, const st::Selection& s) { s.replace(tr, Slice::empty()); },
         "doc(paragraph(\"ae\"))", "T2-2"},
        {"block node: the selection searched forward", st::TextSelection::create(d.node, 2, 3),
         [&](stm::Transaction& tr, const st::Selection& s) { s.replace_with(tr, rule); },
         "doc(paragraph(\"a\"), horizontal_rule, paragraph(\"c\"), paragraph(\"de\"))", "T5-5"},
        {"inline node: the selection searched backward", st::TextSelection::create(d.node, 2, 3),
         [&](stm::Transaction& tr, const st::Selection& s) { s.replace_with(tr, image); },
         "doc(paragraph(\"a\", image, \"c\"), paragraph(\"de\"))", "T3-3"},
        {"node selection replaced by a block", st::NodeSelection::create(d.node, 5),
         [&](stm::Transaction& tr, const st::Selection& s) { s.replace_with(tr, rule); },
         "doc(paragraph(\"abc\"), horizontal_rule)", "N5"},
        {"a custom kind that declines gets the default", st::GapCursor::create(rich_sel_at(d.node, 5)),
         [&](stm::Transaction& tr, const st::Selection& s) { s.replace(tr, Slice(Fragment::from(rule), 0, 0)); },
         "doc(paragraph(\"abc\"), horizontal_rule, paragraph(\"de\"))", "T7-7"},
    };
    for (RichSelReplaceCase& c : cases) {
        stm::Transaction tr = rich_sel_tr(d.node, c.selection);
        c.edit(tr, c.selection);
        EXPECT_EQ(tr.doc().text_form(), c.doc_form) << c.what;
        EXPECT_EQ(rich_sel_form(tr.selection()), c.form) << c.what;
    }
    // A last step that is not a replacement leaves the selection alone.
    stm::Transaction tr = rich_sel_tr(d.node, st::TextSelection::create(d.node, 1));
    ASSERT_TRUE(tr.add_mark(1, 3, rich_schema().mark("em", std::nullopt).value()));
    st::selection_to_insertion_end(tr, 0, 1);
    EXPECT_FALSE(tr.selection_set());
}

namespace {

Node rich_sel_prop_doc() {
    const Schema& s = rich_schema();
    std::vector<Node> blocks;
    int n = *rc::gen::inRange(1, 5);
    for (int i = 0; i < n; ++i) {
        int kind = *rc::gen::inRange(0, 4);
        if (kind == 0) {
            blocks.push_back(s.node("horizontal_rule", std::nullopt, Fragment(), {}).value());
        } else if (kind == 1) {
            blocks.push_back(s.node("blockquote", std::nullopt,
                                    Fragment::from(s.node("paragraph", std::nullopt, Fragment::from(s.text("qq", {})), {}).value()),
                                    {}).value());
        } else {
            std::string text(size_t(*rc::gen::inRange(0, 5)), 'a' + char(i));
            blocks.push_back(s.node("paragraph", std::nullopt, text.empty() ? Fragment() : Fragment::from(s.text(text, {})), {}).value());
        }
    }
    return s.node("doc", std::nullopt, Fragment::from(blocks), {}).value();
}

// A selection is valid in a document: its positions lie inside it, a text selection's head and
// anchor are in textblocks (when it came from a search), a node selection has its node after it.
bool rich_sel_valid(const Node& d, const st::Selection& s) {
    size_t size = d.content_size();
    for (const st::SelectionRange& r : s.ranges())
        if (r.from.pos() > r.to.pos() || r.to.pos() > size || !r.from.doc().same(d)) return false;
    if (s.kind() == st::Selection::Kind::Text)
        return s.resolved_head().parent().is_textblock() && s.resolved_anchor().parent().is_textblock();
    if (s.kind() == st::Selection::Kind::Node) {
        auto after = s.resolved_from().node_after();
        return after && after->eq(*s.selected_node());
    }
    return true;
}

}  // namespace

RC_GTEST_PROP(RichStateSelectionProps, MappedSelectionsStayValid, ()) {
    Node d = rich_sel_prop_doc();
    size_t size = d.content_size();
    size_t at = *rc::gen::inRange<size_t>(0, size + 1);
    int kind = *rc::gen::inRange(0, 3);
    st::Selection s = kind == 0   ? st::Selection::near(rich_sel_at(d, at), *rc::gen::element(1, -1))
                      : kind == 1 ? st::TextSelection::between(rich_sel_at(d, *rc::gen::inRange<size_t>(0, size + 1)),
                                                               rich_sel_at(d, at))
                                  : st::AllSelection::create(d);
    RC_ASSERT(rich_sel_valid(d, s));
    stm::Transaction tr = rich_sel_tr(d, s);
    int steps = *rc::gen::inRange(1, 4);
    for (int i = 0; i < steps; ++i) {
        size_t now = tr.doc().content_size();
        size_t from = *rc::gen::inRange<size_t>(0, now + 1);
        size_t to = *rc::gen::inRange<size_t>(from, now + 1);
        if (*rc::gen::inRange(0, 2) == 0) (void)tr.delete_range(from, to);
        else (void)tr.insert_text("z", from, to);
    }
    st::Selection mapped = s.map(tr.doc(), tr.mapping());
    RC_ASSERT(rich_sel_valid(tr.doc(), mapped));
    // Each JSON kind writes, reads and writes the same.
    Json written = mapped.to_json();
    auto read = st::Selection::from_json(tr.doc(), written);
    RC_ASSERT(std::holds_alternative<st::Selection>(read));
    RC_ASSERT(std::get<st::Selection>(read).eq(mapped));
    RC_ASSERT(kiv_core::element::json_text(std::get<st::Selection>(read).to_json()) == kiv_core::element::json_text(written));
    // A bookmark taken before the change and mapped resolves to a valid selection.
    RC_ASSERT(rich_sel_valid(tr.doc(), s.bookmark().map(tr.mapping()).resolve(tr.doc())));
}

}  // namespace rich_model_test
