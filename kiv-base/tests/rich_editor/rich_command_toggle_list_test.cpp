// Toggling, converting and joining lists as tables of state before, command, state after, over a
// schema with bullet, ordered and task lists; and a long list toggled off whole.

#include "kiv-base/rich_editor/commands/chainable.h"
#include "kiv-base/rich_editor/commands/registry.h"
#include "kiv-base/tests/rich_editor/rich_command_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rich_command_test {
namespace {

namespace rch = kiv_base::rich_editor::commands::chainable;

const Schema& toggle_list_schema() {
    static const Schema schema = [] {
        SchemaSpec spec;
        const auto node = [&](std::string name, std::optional<std::string> content, std::optional<std::string> group) {
            NodeSpec s;
            s.content = std::move(content);
            s.group = std::move(group);
            spec.nodes.emplace_back(std::move(name), std::move(s));
            return &spec.nodes.back().second;
        };
        node("doc", "block+", std::nullopt);
        node("paragraph", "inline*", "block");
        node("horizontal_rule", std::nullopt, "block");
        NodeSpec* heading = node("heading", "inline*", "block");
        heading->attrs.emplace_back("level", rich_attr(Json(1)));
        node("bullet_list", "list_item+", "block list");
        NodeSpec* ordered = node("ordered_list", "list_item+", "block list");
        ordered->attrs.emplace_back("order", rich_attr(Json(1)));
        ordered->attrs.emplace_back("type", rich_attr(Json(nullptr)));
        node("task_list", "task_item+", "block list");
        node("list_item", "paragraph block*", std::nullopt);
        NodeSpec* task = node("task_item", "paragraph block*", std::nullopt);
        task->attrs.emplace_back("checked", rich_attr(Json(false)));
        node("text", std::nullopt, "inline");
        spec.marks.emplace_back("strong", MarkSpec{});
        return Schema::create(spec).value();
    }();
    return schema;
}

NodeType toggle_type(const char* name) { return *toggle_list_schema().node_type(name); }

Node tl(const char* type, std::vector<Node> children, std::optional<Attrs> attrs = std::nullopt) {
    return toggle_list_schema().node(type, attrs, Fragment::from(std::move(children)), {}).value();
}
Node tp(const char* text) {
    if (!*text) return tl("paragraph", {});
    return tl("paragraph", {toggle_list_schema().text(text, {})});
}
Node tli(const char* text) { return tl("list_item", {tp(text)}); }
Attrs toggle_attrs(const char* json) { return kiv_base::rich_editor::model::object_attrs(Json::parse(json)); }

rcs::EditorState toggle_state(std::vector<Node> blocks, size_t anchor, std::optional<size_t> head = std::nullopt,
                              bool all = false) {
    Node d = tl("doc", std::move(blocks));
    rcs::EditorStateConfig config{toggle_list_schema(), d, std::nullopt, std::nullopt, {}};
    config.selection(all ? rcs::Selection::all(d) : rcs::TextSelection::create(d, anchor, head));
    return rcs::EditorState::create(config).value();
}

struct ToggleListCase {
    const char* what;
    rcs::EditorState before;
    rc::CommandFn command;
    bool applies;
    const char* doc;  // "" when the document stays as it was
    const char* selection;
};

void run_toggle_table(const std::vector<ToggleListCase>& cases) {
    for (const ToggleListCase& c : cases) {
        const RcOutcome out = rc_run(c.command, c.before);
        EXPECT_EQ(out.dry, c.applies) << c.what << ": dry run";
        EXPECT_EQ(out.real, c.applies) << c.what;
        EXPECT_EQ(out.handed, c.applies ? 1u : 0u) << c.what;
        if (!c.applies) continue;
        EXPECT_EQ(out.doc, *c.doc ? std::string(c.doc) : c.before.doc().text_form()) << c.what;
        EXPECT_EQ(out.selection, c.selection) << c.what;
    }
}

TEST(RichCommandToggleList, JoiningAdjacentLists) {
    const rc::CommandFn back = rch::join_list_backwards(toggle_type("bullet_list"));
    const rc::CommandFn forward = rch::join_list_forwards(toggle_type("bullet_list"));
    const rc::CommandFn ordered_back = rch::join_list_backwards(toggle_type("ordered_list"));
    const char* merged = "doc(bullet_list(list_item(paragraph(\"a\")), list_item(paragraph(\"b\"))))";
    run_toggle_table({
        {"backward from the second list", toggle_state({tl("bullet_list", {tli("a")}), tl("bullet_list", {tli("b")})}, 10),
         back, true, merged, "8"},
        {"forward from the first list", toggle_state({tl("bullet_list", {tli("a")}), tl("bullet_list", {tli("b")})}, 3),
         forward, true, merged, "3"},
        {"backward from the first list: nothing before", toggle_state({tl("bullet_list", {tli("a")}), tl("bullet_list", {tli("b")})}, 3),
         back, true, "", "3"},
        {"a \"type\" of a against none stays apart",
         toggle_state({tl("ordered_list", {tli("a")}, toggle_attrs(R"({"type":"a"})")), tl("ordered_list", {tli("b")})}, 10),
         ordered_back, true, "", "10"},
        {"a \"type\" of 1 counts as none",
         toggle_state({tl("ordered_list", {tli("a")}, toggle_attrs(R"({"type":"1"})")), tl("ordered_list", {tli("b")})}, 10),
         ordered_back, true, "doc(ordered_list(list_item(paragraph(\"a\")), list_item(paragraph(\"b\"))))", "8"},
        {"a bullet list next to an ordered list", toggle_state({tl("ordered_list", {tli("a")}), tl("bullet_list", {tli("b")})}, 10),
         back, true, "", "10"},
        {"outside any list", toggle_state({tp("a"), tl("bullet_list", {tli("b")})}, 1), back, true, "", "1"},
    });
}

TEST(RichCommandToggleList, AdjacentListsFindsTheFirstBoundary) {
    const NodeType item = toggle_type("list_item");
    // Two nested lists touching inside an item (at 15) come before two top-level ones (at 24).
    const Node nested = tl("doc", {tp("x"),
                                   tl("bullet_list", {tl("list_item", {tp("a"), tl("bullet_list", {tli("b")}),
                                                                       tl("bullet_list", {tli("c")})})}),
                                   tl("bullet_list", {tli("d")})});
    EXPECT_EQ(rch::adjacent_lists(nested, item), std::optional<size_t>(15));
    const Node apart = tl("doc", {tl("bullet_list", {tli("a")}), tp("b"), tl("bullet_list", {tli("c")})});
    EXPECT_EQ(rch::adjacent_lists(apart, item), std::nullopt);
    const Node kinds = tl("doc", {tl("bullet_list", {tli("a")}), tl("ordered_list", {tli("b")})});
    EXPECT_EQ(rch::adjacent_lists(kinds, item), std::nullopt);
}

TEST(RichCommandToggleList, JoinItem) {
    run_toggle_table({
        {"backward at the start of the second item",
         toggle_state({tl("bullet_list", {tli("a"), tli("b")})}, 8), rch::join_item(-1), true,
         "doc(bullet_list(list_item(paragraph(\"ab\"))))", "4"},
        {"forward at the end of the first item", toggle_state({tl("bullet_list", {tli("a"), tli("b")})}, 4),
         rch::join_item(1), true, "doc(bullet_list(list_item(paragraph(\"ab\"))))", "4"},
        {"backward with no item before", toggle_state({tl("bullet_list", {tli("a")})}, 3), rch::join_item(-1), false,
         "", ""},
    });
}

TEST(RichCommandToggleList, ToggleList) {
    const NodeType bullet = toggle_type("bullet_list"), item = toggle_type("list_item");
    const rc::CommandFn bullets = rch::toggle_list(bullet, item, false, {});
    const rc::CommandFn ordered = rch::toggle_list(toggle_type("ordered_list"), item, false, {});
    const rc::CommandFn tasks = rch::toggle_list(toggle_type("task_list"), toggle_type("task_item"), false, {});
    run_toggle_table({
        {"a paragraph is wrapped and merged with the list before",
         toggle_state({tl("bullet_list", {tli("a")}), tp("b")}, 9), bullets, true,
         "doc(bullet_list(list_item(paragraph(\"a\")), list_item(paragraph(\"b\"))))", "9"},
        {"a heading becomes a paragraph first", toggle_state({tl("heading", {toggle_list_schema().text("ab", {})})}, 2),
         bullets, true, "doc(bullet_list(list_item(paragraph(\"ab\"))))", "4"},
        {"the same list type lifts the block out", toggle_state({tl("bullet_list", {tli("a"), tli("bc")})}, 9),
         bullets, true, "doc(bullet_list(list_item(paragraph(\"a\"))), paragraph(\"bc\"))", "9"},
        {"a nested item leaves every list",
         toggle_state({tl("bullet_list", {tl("list_item", {tp("a"), tl("bullet_list", {tli("b")})})})}, 9), bullets,
         true, "doc(bullet_list(list_item(paragraph(\"a\"))), paragraph(\"b\"))", "9"},
        {"another list type that holds the items retypes the outermost list and those inside",
         toggle_state({tl("bullet_list", {tl("list_item", {tp("a"), tl("bullet_list", {tli("b")})})})}, 9), ordered,
         true, "doc(ordered_list(list_item(paragraph(\"a\"), ordered_list(list_item(paragraph(\"b\"))))))", "9"},
        {"a list type with other items converts the list, the cursor staying at its text",
         toggle_state({tl("bullet_list", {tli("ab"), tli("cd")})}, 9), tasks, true,
         "doc(task_list(task_item(paragraph(\"ab\")), task_item(paragraph(\"cd\"))))", "9"},
        {"every selected block leaves its items, nested ones too, each at its own place",
         toggle_state({tl("bullet_list", {tl("list_item", {tp("a"), tp("b")}),
                                          tl("list_item", {tp("c"), tl("bullet_list", {tli("d")})})})},
                      3, 17),
         bullets, true, "doc(paragraph(\"a\"), paragraph(\"b\"), paragraph(\"c\"), paragraph(\"d\"))", "1-11"},
        {"the walk to the next block passes over a leaf block",
         toggle_state({tl("bullet_list", {tl("list_item", {tp("a"), tl("horizontal_rule", {}), tp("b")})})}, 3, 8),
         bullets, true, "doc(paragraph(\"a\"), horizontal_rule, paragraph(\"b\"))", "1-6"},
        {"the whole document as one list of the type is lifted out whole",
         toggle_state({tl("bullet_list", {tli("a"), tli("b")})}, 0, std::nullopt, true), bullets, true,
         "doc(paragraph(\"a\"), paragraph(\"b\"))", "1-5"},
    });
}

TEST(RichCommandToggleList, KeepMarksLeavesTheAnswerAndTheWrapAsTheyAre) {
    // The marks are ensured on the first chained transaction; the wrapping steps after it then
    // clear them again, as any change of the document clears stored marks set before it.
    const NodeType bullet = toggle_type("bullet_list"), item = toggle_type("list_item");
    const Mark strong = toggle_list_schema().mark("strong", std::nullopt).value();
    for (size_t cursor : {size_t(1), size_t(3)}) {
        const rcs::EditorState state =
            toggle_state({tl("heading", {toggle_list_schema().text("ab", {strong})})}, cursor);
        const RcOutcome kept = rc_run(rch::toggle_list(bullet, item, true, {}), state);
        const RcOutcome plain = rc_run(rch::toggle_list(bullet, item, false, {}), state);
        EXPECT_EQ(kept.dry, plain.dry) << cursor;
        EXPECT_TRUE(kept.real) << cursor;
        EXPECT_EQ(kept.doc, "doc(bullet_list(list_item(paragraph(strong(\"ab\")))))") << cursor;
        EXPECT_EQ(kept.doc, plain.doc) << cursor;
        EXPECT_EQ(kept.selection, plain.selection) << cursor;
    }
}

TEST(RichCommandToggleList, ConvertList) {
    const Node list = tl("bullet_list", {tl("list_item", {tp("a"), tl("bullet_list", {tli("b")})})});
    auto converted = rch::convert_list(list, toggle_type("task_list"), toggle_type("task_item"));
    ASSERT_TRUE(converted);
    EXPECT_EQ(converted->text_form(), "task_list(task_item(paragraph(\"a\"), task_list(task_item(paragraph(\"b\")))))");
    EXPECT_TRUE(converted->child(0).child(0).same(list.child(0).child(0))) << "blocks are kept as they are";
    EXPECT_FALSE(rch::convert_list(tl("bullet_list", {tli("a")}), toggle_type("heading"), toggle_type("task_item")));
}

TEST(RichCommandToggleList, AListOfTwoThousandItemsToggledOffWhole) {
    std::vector<Node> items;
    for (int i = 0; i < 2000; ++i) items.push_back(tli(i % 2 ? "odd" : "even"));
    const rcs::EditorState state = toggle_state({tl("bullet_list", std::move(items))}, 0, std::nullopt, true);
    const RcOutcome out = rc_run(rch::toggle_list(toggle_type("bullet_list"), toggle_type("list_item"), false, {}), state);
    ASSERT_TRUE(out.real && out.after);
    const Node& d = out.after->doc();
    ASSERT_EQ(d.child_count(), 2000u);
    for (size_t i = 0; i < d.child_count(); ++i) {
        ASSERT_EQ(d.child(i).type(), toggle_type("paragraph")) << i;
        ASSERT_EQ(d.child(i).text_content(), i % 2 ? "odd" : "even") << i;
    }
}

}  // namespace
}  // namespace rich_command_test
