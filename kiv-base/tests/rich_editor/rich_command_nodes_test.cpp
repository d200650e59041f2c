// The node, block-type, wrapping and attribute commands as tables of state before, command, state
// after, with the attributes of the blocks after.

#include "kiv-base/rich_editor/commands/chainable.h"
#include "kiv-base/tests/rich_editor/rich_command_support.h"
#include "kiv-core/element/json.h"
#include "kiv-core/log/log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rich_command_test {
namespace {

namespace rch = kiv_base::rich_editor::commands::chainable;

Attrs nodes_attrs(const char* json) { return object_attrs(Json::parse(json)); }
NodeType nodes_type(const char* name) { return *rich_schema().node_type(name); }
MarkType nodes_mark_type(const char* name) { return *rich_schema().mark_type(name); }

// The attributes of every block and mark after, in document order: `heading{"level":2} link{"href":"u"}`.
std::string nodes_attrs_form(const Node& doc) {
    std::string out;
    doc.nodes_between(0, doc.content_size(), [&](const Node& node, size_t, const Node*, size_t) {
        if (!node.attrs().empty()) {
            if (!out.empty()) out += " ";
            out += node.type().name() + kiv_core::element::json_text(node.attrs().to_json());
        }
        for (const Mark& m : node.marks()) {
            if (m.attrs().empty()) continue;
            if (!out.empty()) out += " ";
            out += m.type().name() + kiv_core::element::json_text(m.attrs().to_json());
        }
        return true;
    });
    return out;
}

struct NodesCommandCase {
    const char* what;
    RichDoc before;
    rc::CommandFn command;
    bool applies;
    const char* doc;
    const char* attrs;  // the attributes after
};

void run_nodes_table(const std::vector<NodesCommandCase>& cases) {
    for (const NodesCommandCase& c : cases) {
        const RcOutcome out = rc_run(c.command, rc_state(c.before));
        EXPECT_EQ(out.dry, c.applies) << c.what << ": dry run";
        EXPECT_EQ(out.real, c.applies) << c.what;
        EXPECT_EQ(out.handed, c.applies ? 1u : 0u) << c.what;
        if (!c.applies || !out.after) continue;
        EXPECT_EQ(out.doc, c.doc) << c.what;
        EXPECT_EQ(nodes_attrs_form(out.after->doc()), c.attrs) << c.what;
    }
}

TEST(RichCommandNodes, SetAndToggleNode) {
    const NodeType heading = nodes_type("heading"), paragraph = nodes_type("paragraph");
    run_nodes_table({
        {"a paragraph in a list item is cleared out of the list, then becomes a heading",
         doc({ul({li({p({"a<a>b"})})})}), rch::set_node(heading, nodes_attrs(R"({"level":2})")), true,
         "doc(heading(\"ab\"))", R"(heading{"level":2})"},
        {"the parent's attributes go under the given ones", doc({h(1, {"a<a>b"})}),
         rch::set_node(heading, nodes_attrs(R"({"level":3})")), true, "doc(heading(\"ab\"))", R"(heading{"level":3})"},
        {"over two blocks no attributes are carried", doc({h(2, {"a<a>b"}), p({"c<b>d"})}), rch::set_node(heading, {}),
         true, "doc(heading(\"ab\"), heading(\"cd\"))", R"(heading{"level":1} heading{"level":1})"},
        {"toggled off in a level-1 heading", doc({h(1, {"a<a>b"})}),
         rch::toggle_node(heading, paragraph, nodes_attrs(R"({"level":1})")), true, "doc(paragraph(\"ab\"))", ""},
        {"toggled in a level-2 heading sets level 1", doc({h(2, {"a<a>b"})}),
         rch::toggle_node(heading, paragraph, nodes_attrs(R"({"level":1})")), true, "doc(heading(\"ab\"))",
         R"(heading{"level":1})"},
        {"toggled on in a paragraph", doc({p({"a<a>b"})}),
         rch::toggle_node(heading, paragraph, nodes_attrs(R"({"level":2})")), true, "doc(heading(\"ab\"))",
         R"(heading{"level":2})"},
    });
}

TEST(RichCommandNodes, SetNodeRefusesOtherThanTextblocksWithAWarning) {
    for (const char* name : {"image", "bullet_list"}) {
        kiv_core::log::Capture capture;
        const RcOutcome out = rc_run(rch::set_node(nodes_type(name), {}), rc_state(doc({p({"a<a>b"})})));
        EXPECT_FALSE(out.dry) << name;
        EXPECT_FALSE(out.real) << name;
        EXPECT_EQ(out.handed, 0u) << name;
        const auto lines = capture.lines();
        ASSERT_EQ(lines.size(), 2u) << name << ": the dry run and the real one warn";
        EXPECT_EQ(lines[0].level, kiv_core::log::Level::Warn);
        EXPECT_EQ(lines[0].target, "kiv_base::rich_editor::commands::chainable");
        EXPECT_EQ(lines[0].message, "RichEditor: setNode only supports textblock types");
    }
    kiv_core::log::Capture capture;
    EXPECT_FALSE(rch::toggle_node(nodes_type("heading"), nodes_type("image"), {})(rc_state(doc({h(1, {"a<a>b"})}))));
    EXPECT_EQ(capture.lines().size(), 1u) << "a toggle to a type that is no textblock";
}

TEST(RichCommandNodes, WrapLiftAndClear) {
    const NodeType quote = nodes_type("blockquote");
    run_nodes_table({
        {"toggle wrap inside a quote lifts", doc({blockquote({p({"a<a>b"})})}), rch::toggle_wrap(quote, {}), true,
         "doc(paragraph(\"ab\"))", ""},
        {"toggle wrap outside wraps", doc({p({"a<a>b"})}), rch::toggle_wrap(quote, {}), true,
         "doc(blockquote(paragraph(\"ab\")))", ""},
        {"the guarded lift outside a quote", doc({p({"a<a>b"})}), rch::lift(quote, {}), false, "", ""},
        {"the guarded lift inside a quote", doc({blockquote({p({"a<a>b"})})}), rch::lift(quote, {}), true,
         "doc(paragraph(\"ab\"))", ""},
        {"clearing a heading in a quote", doc({blockquote({h(2, {"a<a>b"})})}), rch::clear_nodes(), true,
         "doc(paragraph(\"ab\"))", ""},
        {"clearing over a list", doc({ul({li({p({"<a>a"})}), li({p({"b<b>"})})})}), rch::clear_nodes(), true,
         "doc(paragraph(\"a\"), paragraph(\"b\"))", ""},
        {"clearing plain paragraphs applies and changes nothing", doc({p({"a<a>b"})}), rch::clear_nodes(), true,
         "doc(paragraph(\"ab\"))", ""},
    });
}

TEST(RichCommandNodes, UpdateAndResetAttributes) {
    const rch::SchemaType heading = nodes_type("heading"), link = nodes_mark_type("link");
    run_nodes_table({
        {"three headings, the first starting before the range", doc({h(1, {"a<a>b"}), h(2, {"c"}), h(1, {"d<b>e"})}),
         rch::update_attributes(heading, nodes_attrs(R"({"level":4})")), true,
         "doc(heading(\"ab\"), heading(\"c\"), heading(\"de\"))",
         R"(heading{"level":4} heading{"level":4} heading{"level":4})"},
        {"at a cursor, the heading around it", doc({p({"x"}), h(1, {"a<a>b"})}),
         rch::update_attributes(heading, nodes_attrs(R"({"level":5})")), true, "doc(paragraph(\"x\"), heading(\"ab\"))",
         R"(heading{"level":5})"},
        {"a mark at a cursor changes nothing", doc({p({a("u", {"a<a>b"})})}),
         rch::update_attributes(link, nodes_attrs(R"({"href":"n"})")), false, "", ""},
        {"a link from its start over part of it gets the new target there", doc({p({a("u", {"<a>ab<b>cd"})})}),
         rch::update_attributes(link, nodes_attrs(R"({"href":"n"})")), true,
         "doc(paragraph(link(\"ab\"), link(\"cd\")))", R"(link{"href":"n"} link{"href":"u"})"},
        {"a marked text starting before the range is not met", doc({p({a("u", {"a<a>bc<b>d"})})}),
         rch::update_attributes(link, nodes_attrs(R"({"href":"n"})")), false, "", ""},
        {"no node of the type", doc({p({"a<a>b"})}), rch::update_attributes(heading, nodes_attrs(R"({"level":2})")),
         false, "", ""},
        {"reset brings the level back to its default", doc({h(3, {"a<a>b"}), h(4, {"c<b>"})}),
         rch::reset_attributes(heading, {"level"}), true, "doc(heading(\"ab\"), heading(\"c\"))",
         R"(heading{"level":1} heading{"level":1})"},
        {"reset of another name keeps the level", doc({h(3, {"a<a>b"})}), rch::reset_attributes(heading, {"other"}), true,
         "doc(heading(\"ab\"))", R"(heading{"level":3})"},
        {"reset with no node of the type", doc({p({"a<a>b"})}), rch::reset_attributes(heading, {"level"}), false, "",
         ""},
    });
}

}  // namespace
}  // namespace rich_command_test
