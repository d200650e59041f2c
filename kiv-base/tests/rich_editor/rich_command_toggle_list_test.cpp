// Toggling, converting and joining lists as tables of state before, command, state after, over a
// schema with bullet, ordered and task lists; and a long list toggled off whole.

#include "kiv-base/rich_editor/commands/chainable.h"
#include "kiv-base/rich_editor/commands/registry.h"
#include "kiv-base/tests/rich_editor/rich_command_support.h"

#include "kiv-base/rich_editor/commands/list.h"
#include "kiv-base/rich_editor/transform/structure.h"

#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include <algorithm>
#include <optional>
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

// The textblock starts of a document, in order.
std::vector<size_t> toggle_starts(const Node& d) {
    std::vector<size_t> starts;
    d.nodes_between(0, d.content_size(), [&](const Node& n, size_t pos, const Node*, size_t) {
        if (n.is_textblock()) starts.push_back(pos + 1);
        return !n.is_textblock();
    });
    return starts;
}

// The index of the last textblock start at or before a position (0 when none) and the offset from it.
std::pair<size_t, size_t> toggle_block_of(const std::vector<size_t>& starts, size_t pos) {
    size_t index = 0;
    while (index + 1 < starts.size() && starts[index + 1] <= pos) ++index;
    if (starts.empty() || starts[0] > pos) return {0, pos};
    return {index, pos - starts[index]};
}

// Lifting out of lists the slow and plain way: before every lift the starts of all textblocks are
// read again from the working document, and the block lifted is the one at the same index.
std::optional<rcs::EditorState> toggle_lift_rereading(const rcs::EditorState& state, const NodeType& item) {
    namespace rl = kiv_base::rich_editor::commands::list;
    const rc::CommandFn lift = rl::lift_list_item(item);
    if (!lift(state)) return std::nullopt;
    const std::vector<size_t> starts = toggle_starts(state.doc());
    const rcs::Selection& sel = state.selection();
    const auto anchor = toggle_block_of(starts, sel.anchor());
    const auto head = toggle_block_of(starts, sel.head());
    rcs::EditorState working = state;
    rcs::Transaction result = state.tr();
    for (size_t index = toggle_block_of(starts, sel.from()).first; index <= toggle_block_of(starts, sel.to()).first;
         ++index) {
        for (int attempt = 0; attempt < 64; ++attempt) {
            const std::vector<size_t> now = toggle_starts(working.doc());
            if (index >= now.size()) break;
            const ResolvedPos at = ResolvedPos::resolve(working.doc(), now[index]).value();
            bool inside = false;
            for (size_t d = 1; d <= at.depth(); ++d) inside = inside || at.node(d).type() == item;
            if (!inside) break;
            rcs::Transaction cursor = working.tr();
            cursor.set_selection(rcs::TextSelection::create(working.doc(), now[index]));
            working = working.apply(std::move(cursor)).value();
            std::optional<rcs::Transaction> kept;
            if (!lift(working, rc::DispatchFn([&](rcs::Transaction tr) { kept.emplace(std::move(tr)); })) || !kept)
                break;
            for (const auto& step : kept->steps()) EXPECT_TRUE(result.step(step->boxed_clone()));
            working = working.apply(std::move(*kept)).value();
        }
    }
    while (auto pos = rch::adjacent_lists(result.doc(), item)) {
        if (!kiv_base::rich_editor::transform::can_join(result.doc(), *pos) || !result.join(*pos, 1)) break;
    }
    const std::vector<size_t> after = toggle_starts(result.doc());
    if (anchor.first < after.size() && head.first < after.size()) {
        const size_t size = result.doc().content_size();
        result.set_selection(rcs::TextSelection::create(result.doc(), std::min(after[anchor.first] + anchor.second, size),
                                                        std::min(after[head.first] + head.second, size)));
    }
    return state.apply(std::move(result)).value();
}

Node toggle_random_block(int depth) {
    const int kind = *::rc::gen::inRange(0, depth >= 3 ? 3 : 6);
    if (kind == 0) return tp(*::rc::gen::element("", "a", "bc"));
    if (kind == 1) return tl("horizontal_rule", {});
    if (kind == 2) return tl("heading", {toggle_list_schema().text("h", {})});
    std::vector<Node> items;
    const int n = *::rc::gen::inRange(1, 4);
    for (int i = 0; i < n; ++i) {
        std::vector<Node> kids{tp(*::rc::gen::element("x", "yz", ""))};
        const int more = *::rc::gen::inRange(0, 3);
        for (int j = 0; j < more; ++j) kids.push_back(toggle_random_block(depth + 1));
        items.push_back(tl("list_item", std::move(kids)));
    }
    return tl(kind == 5 ? "ordered_list" : "bullet_list", std::move(items));
}

RC_GTEST_PROP(RichCommandToggleList, CarriedStartsAgreeWithStartsReadAgainBeforeEveryLift, ()) {
    std::vector<Node> blocks;
    const int n = *::rc::gen::inRange(1, 5);
    for (int i = 0; i < n; ++i) blocks.push_back(toggle_random_block(0));
    const Node d = tl("doc", std::move(blocks));
    const size_t size = d.content_size();
    const size_t anchor = *::rc::gen::inRange<size_t>(0, size + 1);
    const size_t head = *::rc::gen::inRange<size_t>(0, size + 1);
    rcs::EditorStateConfig config{toggle_list_schema(), d, std::nullopt, std::nullopt, {}};
    config.selection(rcs::TextSelection::between(rcs::Selection::resolve(d, anchor), rcs::Selection::resolve(d, head)));
    const rcs::EditorState state = rcs::EditorState::create(config).value();
    const NodeType item = toggle_type("list_item");

    const std::optional<rcs::EditorState> expected = toggle_lift_rereading(state, item);
    const RcOutcome out = rc_run(rch::lift_out_of_lists(item), state);
    RC_ASSERT(out.dry == bool(expected));
    RC_ASSERT(out.real == bool(expected));
    if (!expected) return;
    RC_ASSERT(out.after.has_value());
    RC_ASSERT(out.doc == expected->doc().text_form());
    RC_ASSERT(out.selection == rc_selection(expected->selection()));
    RC_ASSERT(!out.scroll);
}

TEST(RichCommandToggleList, TenThousandNestedItemsToggledOffWhole) {
    // Every item holds a paragraph and a nested list of two: each outer paragraph takes one lift, each
    // nested one two, and the starts carried through them must land on every block in turn.
    std::vector<Node> items;
    for (int i = 0; i < 10000; ++i) {
        if (i % 3 == 0) {
            items.push_back(tl("list_item", {tp("outer"), tl("bullet_list", {tli("inner"), tli("inner")})}));
            i += 2;
        } else {
            items.push_back(tli("flat"));
        }
    }
    const rcs::EditorState state = toggle_state({tl("bullet_list", std::move(items))}, 0, std::nullopt, true);
    const std::vector<size_t> before = toggle_starts(state.doc());
    const RcOutcome out = rc_run(rch::toggle_list(toggle_type("bullet_list"), toggle_type("list_item"), false, {}), state);
    ASSERT_TRUE(out.real && out.after);
    const Node& d = out.after->doc();
    ASSERT_EQ(d.child_count(), before.size());
    for (size_t i = 0; i < d.child_count(); ++i) {
        ASSERT_EQ(d.child(i).type(), toggle_type("paragraph")) << i;
        ASSERT_EQ(d.child(i).text_content(), ResolvedPos::resolve(state.doc(), before[i]).value().parent().text_content()) << i;
    }
}

}  // namespace
}  // namespace rich_command_test
