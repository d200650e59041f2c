// Node markup changed in one pass over the document: the very steps, maps and documents that the
// same changes give made one at a time, over documents with marks, nested lists, quotes, tables and
// mixed inline content; the pass declining, with the transform untouched, where it cannot promise
// that; and the whole-document commands made on it handing on what one change at a time gives.
// Clearing, where blocks lift out of lists and quotes, hands on what clearing one node after
// another gives, over whole and partial selections, cells, and a document whose content reads its
// first block apart. Wrapping blocks in a list splits its item before each block at once, as
// splitting one block after another does.

#include "kiv-base/rich_editor/commands/base.h"
#include "kiv-base/rich_editor/commands/chainable.h"
#include "kiv-base/rich_editor/commands/helpers.h"
#include "kiv-base/rich_editor/commands/list.h"
#include "kiv-base/rich_editor/transform/structure.h"
#include "kiv-base/tests/rich_editor/rich_table_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

namespace rich_table_test {
namespace {

namespace rtr = kiv_base::rich_editor::transform;
namespace rb = kiv_base::rich_editor::commands::base;
namespace rch = kiv_base::rich_editor::commands::chainable;

Json markup_steps_json(const rtr::Transform& tr) {
    Json out = Json::array();
    for (const auto& step : tr.steps()) out.push_back(step->to_json());
    return out;
}

using MapRanges = std::vector<std::tuple<size_t, size_t, size_t, size_t>>;

std::vector<MapRanges> markup_maps(const rtr::Transform& tr) {
    std::vector<MapRanges> out;
    for (const auto& map : tr.mapping().maps()) {
        MapRanges ranges;
        map.for_each([&](size_t a, size_t b, size_t c, size_t d) { ranges.emplace_back(a, b, c, d); });
        out.push_back(std::move(ranges));
    }
    return out;
}

// The same steps, maps, documents before each step and resulting document.
void expect_same_transform(const rtr::Transform& made, const rtr::Transform& expected, const std::string& what) {
    EXPECT_EQ(markup_steps_json(made), markup_steps_json(expected)) << what;
    EXPECT_EQ(markup_maps(made), markup_maps(expected)) << what;
    EXPECT_TRUE(made.doc().eq(expected.doc())) << what << ": " << made.doc().to_json().dump() << " vs "
                                               << expected.doc().to_json().dump();
    ASSERT_EQ(made.docs().size(), expected.docs().size()) << what;
    for (size_t i = 0; i < made.docs().size(); ++i)
        EXPECT_TRUE(made.docs()[i].eq(expected.docs()[i])) << what << ": the document before step " << i;
    EXPECT_EQ(bool(made.doc().check()), bool(expected.doc().check())) << what;
}

// A change for every node `pick` answers one for.
using MarkupPick = std::function<std::optional<rtr::NodeMarkup>(const Node&, size_t)>;

std::vector<rtr::NodeMarkup> markup_changes(const Node& d, const MarkupPick& pick) {
    std::vector<rtr::NodeMarkup> out;
    d.nodes_between(0, d.content_size(), [&](const Node& n, size_t pos, const Node*, size_t) {
        if (auto change = pick(n, pos)) out.push_back(std::move(*change));
        return true;
    });
    return out;
}

Attrs markup_attrs(const char* json) { return object_attrs(Json::parse(json)); }

// Textblocks (of any type but `except`) retyped to `type` of the document's schema.
MarkupPick markup_retype(std::string type, std::optional<Attrs> attrs, std::string except = "") {
    return [=](const Node& n, size_t pos) -> std::optional<rtr::NodeMarkup> {
        auto to = n.type().schema().node_type(type);
        if (!to || !n.is_textblock() || n.type().name() == except) return std::nullopt;
        return rtr::NodeMarkup{pos, *to, attrs, n.marks()};
    };
}

// Nodes of a type retyped to another, keeping their attributes.
MarkupPick markup_type_to(std::string from, std::string type) {
    return [=](const Node& n, size_t pos) -> std::optional<rtr::NodeMarkup> {
        auto to = n.type().schema().node_type(type);
        if (!to || n.type().name() != from) return std::nullopt;
        return rtr::NodeMarkup{pos, *to, n.attrs(), std::nullopt};
    };
}

MarkupPick markup_every_node_with_content() {
    return [](const Node& n, size_t pos) -> std::optional<rtr::NodeMarkup> {
        if (n.is_text() || n.is_leaf()) return std::nullopt;
        return rtr::NodeMarkup{pos, std::nullopt, std::nullopt, std::nullopt};
    };
}

// More children than one chunk holds, so changes run through inner chunks and their memos.
Node markup_wide_doc() {
    const Schema& s = rich_schema();
    std::vector<Node> blocks;
    const Mark em_mark = s.mark("em", std::nullopt).value();
    for (size_t i = 0; i < 300; ++i) {
        std::vector<Mark> marks;
        if (i % 7 == 0) marks.push_back(em_mark);
        const Node text = s.text("w" + std::to_string(i), marks);
        if (i % 5 == 0) {
            const std::string words = "h" + std::to_string(i);
            blocks.push_back(h(int(1 + i % 3), {words.c_str()}).nodes[0]);
        } else if (i % 11 == 0) {
            blocks.push_back(blockquote({p({"q"}), p({"r"})}).nodes[0]);
        } else {
            blocks.push_back(s.node("paragraph", std::nullopt, Fragment::from(text), {}).value());
        }
    }
    return s.node("doc", std::nullopt, Fragment::from(std::move(blocks)), {}).value();
}

// A quote holding a text beside its paragraphs, made without a check: a step that changes a child
// of it fails on the quote's content, and one change at a time skips each; the pass declines the
// document.
Node markup_invalid_parent_doc() {
    const Schema& s = rich_schema();
    const NodeType quote = *s.node_type("blockquote");
    const Fragment inside = Fragment::from(std::vector<Node>{p({"a"}).nodes[0], s.text("loose", {}), h(1, {"b"}).nodes[0]});
    const Node bad = Node::make(quote, Attrs(), inside, {});
    return s.node("doc", std::nullopt, Fragment::from(std::vector<Node>{p({"c"}).nodes[0], bad}), {}).value();
}

// A schema whose document opens with a heading or holds paragraphs only: retyping its first
// paragraph leads the document's match elsewhere.
const Schema& markup_two_forms_schema() {
    static const Schema schema = [] {
        SchemaSpec spec = rich_test_spec();
        spec.nodes[0].second.content = "heading block* | paragraph+";
        return Schema::create(spec).value();
    }();
    return schema;
}

Node markup_two_forms_doc() {
    const Schema& s = markup_two_forms_schema();
    std::vector<Node> blocks;
    for (const char* text : {"a", "b", "c"})
        blocks.push_back(s.node("paragraph", std::nullopt, Fragment::from(s.text(text, {})), {}).value());
    return s.node("doc", std::nullopt, Fragment::from(std::move(blocks)), {}).value();
}

std::vector<std::pair<std::string, Node>> markup_docs() {
    return {
        {"marks and mixed inline",
         doc({p({"one ", em({"two"}), " ", strong({a("x", {"three"})})}), h(1, {"four"}), p({"five", br(), "six"}),
              p({img("a.png"), "seven"}), hr(), pre({"code"}), p({})})
             .node},
        {"nested lists",
         doc({ul({li({p({"a"}), ul({li({p({"b"})}), li({p({strong({"c"})}), blockquote({p({"d"}), h(2, {"e"})})})})}),
                  li({p({"f"})})}),
              p({"g"})})
             .node},
        {"quotes", doc({blockquote({h(2, {"x"}), p({"y"}), blockquote({p({em({"z"})})})}), p({}), h(3, {})}).node},
        {"a table", table_doc({{"*a", "b"}, {"c", "d"}})},
        {"a spanning table", table_doc({{"*a", "b:1x2"}, {"c"}})},
        {"wide", markup_wide_doc()},
        {"an invalid parent", markup_invalid_parent_doc()},
        {"two forms", markup_two_forms_doc()},
    };
}

struct MarkupCase {
    std::string name;
    MarkupPick pick;
};

std::vector<MarkupCase> markup_cases() {
    return {
        {"textblocks to level-2 headings", markup_retype("heading", markup_attrs(R"({"level":2})"))},
        {"textblocks to paragraphs", markup_retype("paragraph", std::nullopt)},
        {"paragraphs to headings of default level", markup_retype("heading", std::nullopt, "heading")},
        {"headings to level 3", markup_type_to("heading", "heading")},
        {"every node with content, defaults", markup_every_node_with_content()},
        {"textblocks to code blocks", markup_retype("code_block", std::nullopt)},
        {"textblocks to starter code blocks", markup_retype("codeBlock", std::nullopt)},
        {"cells to header cells", markup_type_to("tableCell", "tableHeader")},
        {"header cells to cells", markup_type_to("tableHeader", "tableCell")},
        {"list items to paragraphs", markup_type_to("list_item", "paragraph")},
        {"quotes to lists", markup_type_to("blockquote", "bullet_list")},
    };
}

TEST(RichTransformMarkup, OnePassMakesTheStepsOfOneChangeAtATime) {
    for (const auto& [doc_name, d] : markup_docs()) {
        for (const MarkupCase& c : markup_cases()) {
            const std::string what = doc_name + ", " + c.name;
            std::vector<rtr::NodeMarkup> changes = markup_changes(d, c.pick);
            if (c.name == "headings to level 3")
                for (rtr::NodeMarkup& change : changes) change.attrs = markup_attrs(R"({"level":3})");
            rtr::Transform one_by_one(d);
            for (const rtr::NodeMarkup& change : changes)
                (void)one_by_one.set_node_markup(change.pos, change.type, change.attrs, change.marks);
            rtr::Transform at_once(d);
            if (rtr::set_nodes_markup(at_once, changes)) {
                expect_same_transform(at_once, one_by_one, what);
            } else {
                EXPECT_TRUE(at_once.steps().empty()) << what;
                EXPECT_TRUE(at_once.doc().same(d)) << what;
            }
        }
    }
}

TEST(RichTransformMarkup, OnePassIsTakenWhereTypesReadAlike) {
    // Each of these changes only markup that its parents read alike, so the pass makes them.
    const struct {
        size_t doc;
        size_t change;
    } taken[] = {{0, 0}, {0, 1}, {0, 3}, {1, 3}, {2, 0}, {2, 1}, {2, 2}, {3, 0}, {3, 4}, {3, 7}, {4, 8}, {5, 0}, {5, 1}, {5, 4}};
    const auto docs = markup_docs();
    const auto cases = markup_cases();
    for (const auto& t : taken) {
        const Node& d = docs[t.doc].second;
        rtr::Transform at_once(d);
        EXPECT_TRUE(rtr::set_nodes_markup(at_once, markup_changes(d, cases[t.change].pick)))
            << docs[t.doc].first << ", " << cases[t.change].name;
        EXPECT_FALSE(at_once.steps().empty()) << docs[t.doc].first << ", " << cases[t.change].name;
    }
    // A paragraph first in a list item cannot become a heading: its step fails on the item, as
    // one change at a time fails it, and the textblocks elsewhere change.
    rtr::Transform headings(docs[1].second);
    EXPECT_TRUE(rtr::set_nodes_markup(headings, markup_changes(docs[1].second, cases[0].pick)));
    EXPECT_EQ(headings.steps().size(), 3u);  // "d", "e" in the quote and "g"
    // List items cannot hold a paragraph's content as paragraphs: no step is made.
    rtr::Transform items(docs[1].second);
    EXPECT_TRUE(rtr::set_nodes_markup(items, markup_changes(docs[1].second, cases[9].pick)));
    EXPECT_TRUE(items.steps().empty());
    // A document that fails its check is left to one change at a time.
    rtr::Transform invalid(docs[6].second);
    EXPECT_FALSE(rtr::set_nodes_markup(invalid, markup_changes(docs[6].second, cases[0].pick)));
    // A heading first leads the document's match elsewhere than a paragraph does: the pass leaves
    // that to one change at a time.
    const Node& two = docs[7].second;
    rtr::Transform first(two);
    EXPECT_FALSE(rtr::set_nodes_markup(first, markup_changes(two, cases[0].pick)));
    EXPECT_TRUE(first.steps().empty());
}

TEST(RichTransformMarkup, OnePassDeclinesChangesOutOfOrderOrBetweenNodes) {
    const Node d = doc({p({"ab"}), h(1, {"cd"}), p({"ef"})}).node;
    const NodeType heading = *rich_schema().node_type("heading");
    const std::vector<std::vector<rtr::NodeMarkup>> declined = {
        {{4, heading, std::nullopt, std::nullopt}, {0, heading, std::nullopt, std::nullopt}},  // out of order
        {{0, heading, std::nullopt, std::nullopt}, {0, heading, std::nullopt, std::nullopt}},  // twice
        {{2, heading, std::nullopt, std::nullopt}},                                            // inside a text
        {{1, heading, std::nullopt, std::nullopt}},                                            // a text
        {{12, heading, std::nullopt, std::nullopt}},                                           // the end
        {{0, heading, std::nullopt, std::vector<Mark>{rich_schema().mark("em", std::nullopt).value()}}},  // new marks
    };
    for (const auto& changes : declined) {
        rtr::Transform tr(d);
        EXPECT_FALSE(rtr::set_nodes_markup(tr, changes));
        EXPECT_TRUE(tr.steps().empty());
        EXPECT_TRUE(tr.doc().same(d));
    }
    // A change whose node cannot be made is skipped, as one change at a time skips it.
    Attrs bad;
    bad.set("level", Json(2));
    const std::vector<rtr::NodeMarkup> some = {{0, heading, std::nullopt, std::nullopt},
                                               {4, *rich_schema().node_type("image"), bad, std::nullopt},
                                               {8, heading, bad, std::nullopt}};
    rtr::Transform one_by_one(d);
    for (const rtr::NodeMarkup& change : some)
        (void)one_by_one.set_node_markup(change.pos, change.type, change.attrs, change.marks);
    rtr::Transform at_once(d);
    ASSERT_TRUE(rtr::set_nodes_markup(at_once, some));
    expect_same_transform(at_once, one_by_one, "a change skipped");
}

rcs::Transaction markup_handed(const rc::CommandFn& command, const rcs::EditorState& state) {
    std::optional<rcs::Transaction> handed;
    const auto take = [&](rcs::Transaction tr) { handed.emplace(std::move(tr)); };
    EXPECT_TRUE(command(state, rc::DispatchFn(take)));
    EXPECT_TRUE(handed);
    return handed ? std::move(*handed) : state.tr();
}

rcs::EditorState markup_all(const Node& d) {
    rcs::EditorStateConfig config{d.type().schema(), d, std::nullopt, std::nullopt, {}};
    config.selection(rcs::Selection::all(d));
    return rcs::EditorState::create(config).value();
}

TEST(RichTransformMarkup, WholeDocumentCommandsHandOnOneChangeAtATime) {
    const NodeType heading = *rich_schema().node_type("heading");
    const NodeType paragraph = *rich_schema().node_type("paragraph");
    const Attrs level2 = markup_attrs(R"({"level":2})");
    for (const auto& [doc_name, d] : markup_docs()) {
        if (!(d.type().schema() == rich_schema()) || !d.check()) continue;
        const rcs::EditorState state = markup_all(d);
        // Attributes of every heading, each set where it stands.
        {
            const rcs::Transaction made = markup_handed(rch::update_attributes(heading, level2), state);
            rtr::Transform expected(d);
            for (const rtr::NodeMarkup& change : markup_changes(d, markup_type_to("heading", "heading")))
                (void)expected.set_node_markup(change.pos, heading, rch::merged(d.node_at(change.pos)->attrs(), level2),
                                               d.node_at(change.pos)->marks());
            expect_same_transform(made, expected, doc_name + ", update_attributes");
        }
        // Every textblock that can be a level-2 heading where it stands made one.
        {
            const rcs::Transaction made = markup_handed(rb::set_block_type(heading, level2), state);
            rtr::Transform expected(d);
            d.nodes_between(0, d.content_size(), [&](const Node& n, size_t pos, const Node* parent, size_t index) {
                if (!n.is_textblock()) return true;
                if (!n.has_markup(heading, level2, n.marks()) && parent->can_replace_with(index, index + 1, heading, std::nullopt))
                    (void)expected.set_node_markup(pos, heading, level2, n.marks());
                return false;
            });
            EXPECT_FALSE(made.steps().empty()) << doc_name;
            expect_same_transform(made, expected, doc_name + ", set_block_type");
            // The steps inverted in reverse give the document back.
            Node back = made.doc();
            for (size_t i = made.steps().size(); i-- > 0;)
                back = made.steps()[i]->invert(made.docs()[i])->apply(back).value();
            EXPECT_TRUE(back.eq(d)) << doc_name;
        }
        // Paragraphs everywhere.
        {
            const rcs::Transaction made = markup_handed(rb::set_block_type(paragraph, std::nullopt), state);
            rtr::Transform expected(d);
            for (const rtr::NodeMarkup& change : markup_changes(d, markup_retype("paragraph", std::nullopt, "paragraph")))
                (void)expected.set_node_markup(change.pos, change.type, change.attrs, change.marks);
            expect_same_transform(made, expected, doc_name + ", paragraphs");
        }
    }
}

TEST(RichTransformMarkup, AChainHandsOnTheStepsOfItsCommandsMadeAtOnce) {
    const NodeType heading = *rich_schema().node_type("heading");
    const Attrs level2 = markup_attrs(R"({"level":2})");
    const rcs::EditorState state = markup_all(markup_wide_doc());
    const rcs::Transaction alone = markup_handed(rb::set_block_type(heading, level2), state);
    rcs::Transaction chained = markup_handed(rc::chain({rb::set_block_type(heading, level2)}), state);
    expect_same_transform(chained, alone, "a chain of one");
    // set_node goes through a chain too, and changes what set_block_type changes.
    const rcs::Transaction set = markup_handed(rch::set_node(heading, level2), state);
    expect_same_transform(set, alone, "set_node");
    EXPECT_TRUE(state.apply(std::move(chained)));
}

TEST(RichTransformMarkup, ClearingFlatBlocksRetypesEachToTheDefault) {
    // No block lifts: each textblock becomes a paragraph where it stands, a code block with its
    // text too, and the rule stays.
    const Node d = doc({h(1, {"a", br(), "x"}), pre({"b"}), hr(), h(2, {em({"c"}), img("i.png")}), p({"d"})}).node;
    const rcs::Transaction made = markup_handed(rch::clear_nodes(), markup_all(d));
    rtr::Transform expected(d);
    for (const rtr::NodeMarkup& change : markup_changes(d, markup_retype("paragraph", std::nullopt)))
        (void)expected.set_node_markup(change.pos, change.type, std::nullopt, std::nullopt);
    expect_same_transform(made, expected, "clear_nodes");
    EXPECT_TRUE(made.doc().eq(doc({p({"a", br(), "x"}), p({"b"}), hr(), p({em({"c"}), img("i.png")}), p({"d"})}).node));
    // In a quote, the blocks lift out of it: one node after another, as before.
    const Node quoted = doc({blockquote({h(1, {"a", br(), "b"})}), p({"c"})}).node;
    const rcs::Transaction lifted = markup_handed(rch::clear_nodes(), markup_all(quoted));
    EXPECT_TRUE(lifted.doc().eq(doc({p({"a", br(), "b"}), p({"c"})}).node)) << lifted.doc().to_json().dump();
}

// Clearing as it reads: each node between each range's ends in turn, its ends mapped through every
// step made before it; a textblock takes the default type where it stands, and the node lifts
// where it can.
rtr::Transform clear_one_node_at_a_time(const Node& d, const std::vector<std::pair<size_t, size_t>>& ranges) {
    rtr::Transform tr(d);
    for (const auto& [from, to] : ranges) {
        d.nodes_between(from, to, [&](const Node& node, size_t pos, const Node*, size_t) {
            if (node.is_text()) return true;
            auto start = ResolvedPos::resolve(tr.doc(), tr.mapping().map(pos, 1));
            auto end = ResolvedPos::resolve(tr.doc(), tr.mapping().map(pos + node.node_size(), 1));
            if (!start || !end) return true;
            auto block = start.value().block_range(end.value());
            if (!block) return true;
            const std::optional<size_t> target = rtr::lift_target(*block);
            const ResolvedPos& at = start.value();
            if (node.is_textblock())
                if (auto type = at.parent().content_match_at_lenient(at.index(at.depth())).default_type())
                    (void)tr.set_node_markup(block->start(), *type, std::nullopt, std::nullopt);
            if (target) (void)tr.lift(*block, *target);
            return true;
        });
    }
    return tr;
}

// Clearing the state's selection hands on what clearing one node after another gives, a valid
// document, and steps that inverted in reverse give the document back.
void expect_clear_as_one_node_at_a_time(const rcs::EditorState& state, const std::string& what) {
    std::vector<std::pair<size_t, size_t>> ranges;
    for (const rcs::SelectionRange& range : state.selection().ranges()) ranges.emplace_back(range.from.pos(), range.to.pos());
    const rcs::Transaction made = markup_handed(rch::clear_nodes(), state);
    const rtr::Transform expected = clear_one_node_at_a_time(state.doc(), ranges);
    expect_same_transform(made, expected, what);
    EXPECT_TRUE(made.doc().check()) << what;
    Node back = made.doc();
    for (size_t i = made.steps().size(); i-- > 0;) back = made.steps()[i]->invert(made.docs()[i])->apply(back).value();
    EXPECT_TRUE(back.eq(state.doc())) << what;
}

// The starts of a document's textblocks' content.
std::vector<size_t> clear_textblock_starts(const Node& d) {
    std::vector<size_t> out;
    d.nodes_between(0, d.content_size(), [&](const Node& n, size_t pos, const Node*, size_t) {
        if (n.is_textblock()) out.push_back(pos + 1);
        return !n.is_textblock();
    });
    return out;
}

std::vector<std::pair<std::string, Node>> clear_lift_docs() {
    std::vector<std::pair<std::string, Node>> out = {
        {"nested lists",
         doc({ul({li({p({"a"}), ul({li({p({"b"})}), li({p({"c"}), ul({li({p({"d"})})}), p({"e"})})})}), li({p({"f"})})}),
              p({"g"})})
             .node},
        {"quotes in lists",
         doc({ul({li({p({"a"}), blockquote({p({"b"}), p({"c"})})}), li({p({"d"}), blockquote({h(2, {"e"})})})}),
              ul({li({blockquote({p({"f"})}), p({"g"})})})})
             .node},
        {"lists in quotes",
         doc({blockquote({p({"a"}), ul({li({p({"b"})}), li({p({"c"}), blockquote({p({"d"})})})})}),
              blockquote({blockquote({pre({"x"}), ul({li({h(1, {"y"})})})})})})
             .node},
        {"mixed",
         doc({h(1, {"x"}), ul({li({p({em({"a"}), img("i.png")}), ul({li({p({"b", br(), "c"})})})})}), hr(),
              blockquote({hr(), p({strong({"d"})})}), pre({"e"}), ul({li({p({"f"})}), li({p({"g"}), p({"h"})})}),
              p({"i"})})
             .node},
    };
    // More top blocks than a chunk holds, lists and quotes among paragraphs.
    std::vector<Node> blocks;
    for (size_t i = 0; i < 90; ++i) {
        const Node& from = out[i % out.size()].second;
        blocks.push_back(from.child(i % from.child_count()));
    }
    out.emplace_back("many blocks", rich_schema().node("doc", std::nullopt, Fragment::from(std::move(blocks)), {}).value());
    return out;
}

TEST(RichTransformMarkup, ClearingLiftsBlocksAsOneNodeAfterAnother) {
    auto docs = clear_lift_docs();
    for (auto& named : markup_docs()) docs.push_back(std::move(named));
    for (const auto& [doc_name, d] : docs) {
        if (!d.check()) continue;
        const rcs::EditorState all = markup_all(d);
        expect_clear_as_one_node_at_a_time(all, doc_name + ", all");
        const std::vector<size_t> starts = clear_textblock_starts(d);
        if (starts.size() < 2) continue;
        // From inside the first textblock to inside the last; from the second to the one before
        // the last; a cursor in the middle one.
        const size_t n = starts.size();
        const std::vector<std::pair<size_t, size_t>> selections = {
            {starts[0], starts[n - 1]}, {starts[1], starts[n - 2]}, {starts[n / 2], starts[n / 2]}};
        for (const auto& [a, b] : selections) {
            rcs::Transaction select = all.tr();
            select.set_selection(rcs::TextSelection::create(d, a, b));
            const rcs::EditorState state = all.apply(std::move(select)).value();
            expect_clear_as_one_node_at_a_time(state, doc_name + ", " + std::to_string(a) + "-" + std::to_string(b));
        }
    }
}

TEST(RichTransformMarkup, ClearingReadsEachBlockInPlaceWhereTheDocumentReadsItsFirstApart) {
    // The document opens with a heading or holds paragraphs only: blocks are cleared where they
    // stand in the whole document.
    const Schema& s = markup_two_forms_schema();
    const Json content = Json::parse(R"([
        {"type":"heading","content":[{"type":"text","text":"a"}]},
        {"type":"bullet_list","content":[{"type":"list_item","content":[
            {"type":"paragraph","content":[{"type":"text","text":"b"}]},
            {"type":"bullet_list","content":[{"type":"list_item","content":[
                {"type":"paragraph","content":[{"type":"text","text":"c"}]}]}]}]}]},
        {"type":"blockquote","content":[{"type":"heading","content":[{"type":"text","text":"d"}]}]}])");
    const Node d = Node::from_json(s, Json::object({{"type", "doc"}, {"content", content}})).value();
    const rcs::EditorState state = markup_all(d);
    expect_clear_as_one_node_at_a_time(state, "two forms");
    // The heading stays the first block; the nested list and the quote lift out, the first
    // paragraph of the outer item stays in it.
    const rcs::Transaction made = markup_handed(rch::clear_nodes(), state);
    const Json expected = Json::parse(R"([
        {"type":"heading","attrs":{"level":1},"content":[{"type":"text","text":"a"}]},
        {"type":"bullet_list","content":[{"type":"list_item","content":[
            {"type":"paragraph","content":[{"type":"text","text":"b"}]}]}]},
        {"type":"paragraph","content":[{"type":"text","text":"c"}]},
        {"type":"paragraph","content":[{"type":"text","text":"d"}]}])");
    EXPECT_EQ(made.doc().to_json()["content"], expected);
}

TEST(RichTransformMarkup, ClearingCellsLiftsInEachCellAsOneNodeAfterAnother) {
    // Cells holding a list and a quote, all selected: one range per cell.
    Json table = table_json({{"a", "b"}, {"c", "d"}});
    for (Json& row : table["content"])
        for (Json& cell : row["content"])
            cell["content"] = Json::parse(R"([
                {"type":"bulletList","content":[{"type":"listItem","content":[
                    {"type":"paragraph","content":[{"type":"text","text":"x"}]},
                    {"type":"bulletList","content":[{"type":"listItem","content":[
                        {"type":"paragraph","content":[{"type":"text","text":"y"}]}]}]}]}]},
                {"type":"blockquote","content":[{"type":"paragraph","content":[{"type":"text","text":"z"}]}]}])");
    const Json paragraph = Json::parse(R"({"type":"paragraph","content":[{"type":"text","text":"p"}]})");
    const Node d =
        Node::from_json(starter::schema(), Json::object({{"type", "doc"}, {"content", Json::array({paragraph, table, paragraph})}}))
            .value();
    ASSERT_TRUE(d.check());
    const rcs::EditorState state = table_state(d, table_cells(d, 0, 0, 1, 1), false);
    ASSERT_EQ(state.selection().ranges().size(), 4u);
    expect_clear_as_one_node_at_a_time(state, "cells");
    // In each cell the nested list and the quote lift out; the first paragraph stays in its item.
    const rcs::Transaction made = markup_handed(rch::clear_nodes(), state);
    const Node& cleared = made.doc().child(1);
    EXPECT_EQ(table_text(cleared), "xyz xyz | xyz xyz");
    const Fragment cell = Fragment::from_json(starter::schema(), Json::parse(R"([
        {"type":"bulletList","content":[{"type":"listItem","content":[
            {"type":"paragraph","content":[{"type":"text","text":"x"}]}]}]},
        {"type":"paragraph","content":[{"type":"text","text":"y"}]},
        {"type":"paragraph","content":[{"type":"text","text":"z"}]}])")).value();
    for (size_t r = 0; r < cleared.child_count(); ++r)
        for (size_t c = 0; c < cleared.child(r).child_count(); ++c)
            EXPECT_TRUE(cleared.child(r).child(c).content() == cell) << r << ", " << c;
}

// Wrapping the selection's blocks in a bullet list as it reads: the blocks wrapped in one list of
// one item, then the item split before each block after the first where it can be.
rtr::Transform list_wrap_then_split(const rcs::EditorState& state) {
    const Node& d = state.doc();
    rtr::Transform tr(d);
    const auto range = state.selection().resolved_from().block_range(state.selection().resolved_to());
    EXPECT_TRUE(range);
    if (!range) return tr;
    const auto wrappers = rtr::find_wrapping(*range, *d.type().schema().node_type("bullet_list"));
    EXPECT_TRUE(wrappers);
    if (!wrappers || !tr.wrap(*range, *wrappers)) return tr;
    size_t split_pos = range->start() + wrappers->size();
    for (size_t i = range->start_index(); i < range->end_index(); ++i) {
        if (i > range->start_index() && rtr::can_split(tr.doc(), split_pos, 1)) {
            EXPECT_TRUE(tr.split(split_pos, 1));
            split_pos += 2;
        }
        split_pos += range->parent().child(i).node_size();
    }
    return tr;
}

// Items of pairs of paragraphs: an item splits only where both halves hold whole pairs.
const Schema& list_pairs_schema() {
    static const Schema schema = [] {
        SchemaSpec spec = rich_test_spec();
        for (auto& [name, node] : spec.nodes)
            if (name == "list_item") node.content = "(paragraph paragraph)+";
        return Schema::create(spec).value();
    }();
    return schema;
}

Node list_paragraphs_doc(const Schema& s, size_t n) {
    std::vector<Node> paragraphs;
    for (size_t i = 0; i < n; ++i) {
        Fragment text = i % 9 == 0 ? Fragment() : Fragment::from(s.text("w", {}));
        paragraphs.push_back(s.node("paragraph", std::nullopt, std::move(text), {}).value());
    }
    return s.node("doc", std::nullopt, Fragment::from(std::move(paragraphs)), {}).value();
}

TEST(RichTransformMarkup, WrappingInAListSplitsAtOnceAsOneSplitAfterAnother) {
    const Node many = list_paragraphs_doc(rich_schema(), 70);
    // Splits before a heading, a code block or a quote fail: an item opens with a paragraph.
    const Node mixed = doc({p({"a"}), h(1, {"b"}), p({"c"}), pre({"d"}), hr(), p({"e"}), blockquote({p({"f"})}), p({"g"}),
                            p({em({"h"})})})
                           .node;
    const Node quoted = doc({p({"x"}), blockquote({p({"a"}), p({"b"}), h(2, {"c"}), p({"d"})}), p({"y"})}).node;
    const struct {
        std::string name;
        Node d;
        size_t from_block, to_block;  // textblock indices
    } cases[] = {
        {"many paragraphs", many, 0, 69},
        {"some paragraphs", many, 5, 40},
        {"mixed", mixed, 0, 7},
        {"mixed, after the heading", mixed, 2, 7},
        {"in a quote", quoted, 1, 4},
        {"pairs", list_paragraphs_doc(list_pairs_schema(), 10), 0, 9},
    };
    for (const auto& c : cases) {
        const std::vector<size_t> starts = clear_textblock_starts(c.d);
        rcs::EditorState state = markup_all(c.d);
        rcs::Transaction select = state.tr();
        select.set_selection(rcs::TextSelection::create(c.d, starts[c.from_block], starts[c.to_block]));
        state = state.apply(std::move(select)).value();
        const rc::CommandFn wrap =
            kiv_base::rich_editor::commands::list::wrap_in_list(*c.d.type().schema().node_type("bullet_list"));
        const rcs::Transaction made = markup_handed(wrap, state);
        const rtr::Transform expected = list_wrap_then_split(state);
        EXPECT_GT(expected.steps().size(), 2u) << c.name;
        expect_same_transform(made, expected, c.name);
        EXPECT_TRUE(made.doc().check()) << c.name;
    }
    // The pairs split into five items of two.
    const rcs::Transaction pairs = markup_handed(
        kiv_base::rich_editor::commands::list::wrap_in_list(*list_pairs_schema().node_type("bullet_list")),
        markup_all(list_paragraphs_doc(list_pairs_schema(), 10)));
    ASSERT_EQ(pairs.doc().child_count(), 1u);
    EXPECT_EQ(pairs.doc().child(0).child_count(), 5u);
}

}  // namespace
}  // namespace rich_table_test
