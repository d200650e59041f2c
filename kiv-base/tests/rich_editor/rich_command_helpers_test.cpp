// The state queries of the commands: attribute inclusion and overlay, active marks and nodes at
// cursors and over ranges, mark ranges around positions, attribute getters, join points and node
// positions.

#include "kiv-base/rich_editor/commands/helpers.h"
#include "kiv-base/tests/rich_editor/rich_command_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace rich_command_test {
namespace {

namespace rh = kiv_base::rich_editor::commands::helpers;
namespace rch = kiv_base::rich_editor::commands::chainable;

Attrs helpers_attrs(const char* json) { return object_attrs(Json::parse(json)); }

rcs::EditorState helpers_with_stored(const rcs::EditorState& state, std::vector<Mark> marks) {
    rcs::Transaction tr = state.tr();
    tr.set_stored_marks(std::move(marks));
    return state.apply(std::move(tr)).value();
}

Mark helpers_mark(const char* name, const char* attrs = "{}") {
    return rich_schema().mark(name, helpers_attrs(attrs)).value();
}

MarkType helpers_mark_type(const char* name) { return *rich_schema().mark_type(name); }
NodeType helpers_node_type(const char* name) { return *rich_schema().node_type(name); }

// A schema whose quotes are isolating.
const Schema& helpers_twin_schema() {
    static const Schema schema = [] {
        SchemaSpec spec = rich_test_spec();
        for (auto& [name, node] : spec.nodes) {
            if (name == "blockquote") node.isolating = true;
        }
        return Schema::create(spec).value();
    }();
    return schema;
}

TEST(RichCommandHelpers, ObjectIncludesComparesNumbersByValueOnlyAtTheTop) {
    struct IncludesCase {
        const char* attrs;
        const char* expected;
        bool includes;
    };
    const std::vector<IncludesCase> cases = {
        {R"({"level":1.0})", R"({"level":1})", true},
        {R"({"level":-2})", R"({"level":-2.0})", true},
        {R"({"level":1.5})", R"({"level":1})", false},
        {R"({"v":[1.0]})", R"({"v":[1]})", false},
        {R"({"v":[1]})", R"({"v":[1]})", true},
        {R"({"o":{"a":1,"b":2}})", R"({"o":{"b":2,"a":1}})", true},
        {"{}", R"({"k":null})", true},
        {R"({"a":1})", "{}", true},
        {"{}", R"({"k":1})", false},
        {R"({"k":"1"})", R"({"k":1})", false},
        {R"({"a":1,"b":2})", R"({"a":1,"b":3})", false},
        {R"({"k":true})", R"({"k":1})", false},
    };
    for (const IncludesCase& c : cases) {
        EXPECT_EQ(rh::object_includes(helpers_attrs(c.attrs), helpers_attrs(c.expected)), c.includes)
            << c.attrs << " includes " << c.expected;
    }
}

TEST(RichCommandHelpers, MergedLetsTheOverlayWin) {
    EXPECT_EQ(rch::merged(std::nullopt, helpers_attrs(R"({"a":1})")), helpers_attrs(R"({"a":1})"));
    EXPECT_EQ(rch::merged(helpers_attrs(R"({"a":1,"b":2})"), helpers_attrs(R"({"a":3})")),
              helpers_attrs(R"({"a":3,"b":2})"));
    EXPECT_EQ(rch::merged(helpers_attrs(R"({"b":2})"), Attrs()), helpers_attrs(R"({"b":2})"));
}

struct HelpersQueryCase {
    const char* what;
    rcs::EditorState state;
    std::function<bool(const rcs::EditorState&)> query;
    bool answer;
};

void run_helpers_queries(const std::vector<HelpersQueryCase>& cases) {
    for (const HelpersQueryCase& c : cases) EXPECT_EQ(c.query(c.state), c.answer) << c.what;
}

TEST(RichCommandHelpers, MarkActiveAtCursorsAndOverRanges) {
    const auto bold = [](const rcs::EditorState& s) { return rh::is_mark_active(s, helpers_mark_type("strong"), {}); };
    const auto any = [](const rcs::EditorState& s) { return rh::is_mark_active(s, std::nullopt, {}); };
    const auto link_x = [](const rcs::EditorState& s) {
        return rh::is_mark_active(s, helpers_mark_type("link"), helpers_attrs(R"({"href":"x"})"));
    };
    const rcs::EditorState in_bold = rc_state(doc({p({strong({"a<a>b"})})}));
    run_helpers_queries({
        {"cursor inside bold text", in_bold, bold, true},
        {"stored marks win even when empty", helpers_with_stored(in_bold, {}), bold, false},
        {"stored bold at a plain cursor", helpers_with_stored(rc_state(doc({p({"a<a>b"})})), {helpers_mark("strong")}),
         bold, true},
        {"only the first of two characters is bold", rc_state(doc({p({"<a>", strong({"a"}), "b<b>"})})), bold, false},
        {"a mark excluding bold covers the rest", rc_state(doc({p({"<a>", strong({"a"}), code({"b"}), "<b>"})})), bold,
         true},
        {"bold over the whole range", rc_state(doc({p({"x<a>", strong({"ab"}), "<b>y"})})), bold, true},
        {"a rule alone has no text and no marks", rc_state(doc({p({"a"}), "<n>", hr(), p({"b"})})), bold, false},
        {"a rule alone, any type", rc_state(doc({p({"a"}), "<n>", hr(), p({"b"})})), any, false},
        {"a code block that allows no bold does not count", rc_state(doc({pre({"<a>code"}), p({strong({"bold<b>"})})})),
         bold, true},
        {"any mark over an emphasised range", rc_state(doc({p({"<a>", em({"ab"}), "<b>"})})), any, true},
        {"no mark at all over a range", rc_state(doc({p({"<a>ab<b>"})})), any, false},
        {"a link with the wanted target", rc_state(doc({p({a("x", {"<a>ab<b>"})})})), link_x, true},
        {"a link with another target", rc_state(doc({p({a("y", {"<a>ab<b>"})})})), link_x, false},
        {"over two paragraphs, both bold", rc_state(doc({p({strong({"a<a>b"})}), p({strong({"c<b>d"})})})), bold, true},
    });
}

TEST(RichCommandHelpers, NodeActiveAndIsActive) {
    const Attrs level2 = helpers_attrs(R"({"level":2})");
    const auto heading2 = [level2](const rcs::EditorState& s) { return rh::is_active(s, "heading", level2); };
    const auto named = [](const char* name) {
        return [name](const rcs::EditorState& s) { return rh::is_active(s, name, {}); };
    };
    const Attrs missing_null = helpers_attrs(R"({"k":null})");
    const rcs::EditorState in_heading = rc_state(doc({h(2, {"a<a>b"})}));
    const rcs::EditorState in_item = rc_state(doc({ul({li({p({"a<a>"})}), li({p({"b<b>"})})})}));
    run_helpers_queries({
        {"cursor in a level-2 heading", in_heading, heading2, true},
        {"cursor in a level-1 heading", rc_state(doc({h(1, {"a<a>b"})})), heading2, false},
        {"a range from a heading into a paragraph", rc_state(doc({h(2, {"a<a>b"}), p({"c<b>d"})})), heading2, false},
        {"a range over two level-2 headings", rc_state(doc({h(2, {"a<a>b"}), h(2, {"c<b>d"})})), heading2, true},
        {"an unknown name", in_heading, named("nothing"), false},
        {"a mark name", rc_state(doc({p({em({"a<a>b"})})})), named("em"), true},
        {"a range over a list covers items", in_item, named("list_item"), true},
        {"without a name, any node", in_heading,
         [](const rcs::EditorState& s) { return rh::is_active(s, std::nullopt, {}); }, true},
        {"the loose test reads a missing key as null", in_heading,
         [missing_null](const rcs::EditorState& s) {
             return rh::is_node_active(s, helpers_node_type("heading"), missing_null);
         },
         true},
        {"the strict test fails on a missing key", in_heading,
         [missing_null](const rcs::EditorState& s) {
             return rc::is_node_active(s, helpers_node_type("heading"), missing_null);
         },
         false},
        {"the strict test tells 1 from 1.0", rc_state(doc({h(1, {"a<a>b"})})),
         [](const rcs::EditorState& s) {
             return rc::is_node_active(s, helpers_node_type("heading"), helpers_attrs(R"({"level":1.0})"));
         },
         false},
        {"the strict test with an equal integer", rc_state(doc({h(1, {"a<a>b"})})),
         [](const rcs::EditorState& s) {
             return rc::is_node_active(s, helpers_node_type("heading"), helpers_attrs(R"({"level":1})"));
         },
         true},
        {"the strict test finds the list around a range over two items", in_item,
         [](const rcs::EditorState& s) { return rc::is_node_active(s, helpers_node_type("bullet_list")); }, true},
        {"the strict test: no item holds both ends", in_item,
         [](const rcs::EditorState& s) { return rc::is_node_active(s, helpers_node_type("list_item")); }, false},
        {"the strict test takes a selected node", rc_state(doc({p({"a"}), "<n>", hr()})),
         [](const rcs::EditorState& s) { return rc::is_node_active(s, helpers_node_type("horizontal_rule")); }, true},
        {"the strict test reaches the document", in_heading,
         [](const rcs::EditorState& s) { return rc::is_node_active(s, helpers_node_type("doc")); }, true},
    });
}

TEST(RichCommandHelpers, MarkRangeAroundAPosition) {
    struct MarkRangeCase {
        const char* what;
        RichDoc d;
        const char* mark;
        std::optional<Attrs> attrs;
        std::optional<std::pair<size_t, size_t>> range;
    };
    using Range = std::pair<size_t, size_t>;
    const std::vector<MarkRangeCase> cases = {
        {"cursor before the first character of a link", doc({p({"x<a>", a("u", {"link"}), " y"})}), "link", {},
         Range{2, 6}},
        {"cursor after the last character of a link", doc({p({"x", a("u", {"link<a>"}), " y"})}), "link", {},
         Range{2, 6}},
        {"a link split by a plain space gives its own part", doc({p({a("u", {"a<a>b"}), " ", a("u", {"cd"})})}), "link",
         {}, Range{1, 3}},
        {"a link over several text nodes", doc({p({a("u", {"a<a>b"}), a("u", {strong({"cd"})}), "e"})}), "link", {},
         Range{1, 5}},
        {"without attributes, those found there", doc({p({a("u", {"a<a>b"}), a("v", {"cd"})})}), "link", {},
         Range{1, 3}},
        {"with attributes, the link after a boundary", doc({p({a("u", {"ab"}), a("v", {"<a>cd"})})}), "link",
         helpers_attrs(R"({"href":"v"})"), Range{3, 5}},
        {"with attributes the link does not carry", doc({p({a("u", {"a<a>b"})})}), "link",
         helpers_attrs(R"({"href":"v"})"), std::nullopt},
        {"no link around the position", doc({p({"ab<a>", a("u", {" cd"})})}), "em", {}, std::nullopt},
        {"an empty paragraph", doc({p({"<a>"})}), "link", {}, std::nullopt},
    };
    for (const MarkRangeCase& c : cases) {
        const ResolvedPos pos = ResolvedPos::resolve(c.d.node, c.d.tag("a")).value();
        EXPECT_EQ(rh::get_mark_range(pos, helpers_mark_type(c.mark), c.attrs), c.range) << c.what;
    }
}

TEST(RichCommandHelpers, AttributeGetters) {
    const rcs::EditorState stored_link =
        helpers_with_stored(rc_state(doc({p({a("v", {"a<a>b"})})})), {helpers_mark("link", R"({"href":"u"})")});
    EXPECT_EQ(rh::get_mark_attributes(stored_link, helpers_mark_type("link")), helpers_attrs(R"({"href":"u"})"))
        << "stored marks before the marks at the cursor";
    EXPECT_EQ(rh::get_attributes(rc_state(doc({p({"<a>x", a("u", {"a"}), a("v", {"b<b>"})})})), "link"),
              helpers_attrs(R"({"href":"u"})"))
        << "over a range, the first link met";
    EXPECT_EQ(rh::get_attributes(rc_state(doc({p({"a<a>b"})})), "link"), Attrs()) << "no link";
    EXPECT_EQ(rh::get_attributes(rc_state(doc({h(1, {"a<a>b"}), h(3, {"c<b>d"})})), "heading"),
              helpers_attrs(R"({"level":3})"))
        << "the last heading of a range";
    EXPECT_EQ(rh::get_attributes(rc_state(doc({h(2, {"a<a>b"})})), "nothing"), Attrs()) << "an unknown name";
    EXPECT_EQ(rh::get_node_attributes(rc_state(doc({ul({li({p({"a<a>"})})})})), helpers_node_type("heading")), Attrs())
        << "no node of the type";
}

TEST(RichCommandHelpers, JoinPointsAndNodePositions) {
    const RichDoc list = doc({ul({li({p({"a"})}), li({p({"b"})})})});
    EXPECT_FALSE(rh::can_join_items_at(list.node, 0)) << "nothing before the document's start";
    EXPECT_TRUE(rh::can_join_items_at(list.node, 6)) << "between two items";
    EXPECT_FALSE(rh::can_join_items_at(list.node, 1000)) << "outside the document";
    const Node quotes =
        Node::from_json(helpers_twin_schema(),
                        Json::parse(R"({"type":"doc","content":[{"type":"paragraph"},{"type":"blockquote","content":[{"type":"paragraph"}]}]})"))
            .value();
    EXPECT_FALSE(rh::can_join_items_at(quotes, 2)) << "next to an isolating node";

    const Node& second_item = list.node.child(0).child(1);
    EXPECT_EQ(rch::find_node_position(list.node, second_item), std::optional<size_t>(6));
    const RichDoc twin = doc({ul({li({p({"a"})}), li({p({"b"})})})});
    EXPECT_EQ(rch::find_node_position(list.node, twin.node.child(0).child(1)), std::nullopt)
        << "an equal node that is another instance";
    EXPECT_EQ(rch::find_node_position(list.node, list.node), std::nullopt) << "the document is not inside itself";
}

}  // namespace
}  // namespace rich_command_test
