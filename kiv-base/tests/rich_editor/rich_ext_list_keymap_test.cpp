// The list key map installed as a key map and driven by key events: Backspace lifting an item or
// pulling a following block into the last item, Delete joining or lifting what follows an item,
// Tab moving a block after a list into it, and list types the schema lacks skipped. Also the
// helpers those keys are built from: commands run together by the helpers' chain (every command
// on the state the earlier ones left, failures not stopping the later ones, one transaction with
// all changes, selection, stored marks, meta entries and the scroll request) and joining items.

#include "kiv-base/rich_editor/commands/base.h"
#include "kiv-base/rich_editor/extensions/helpers.h"
#include "kiv-base/rich_editor/extensions/keymap.h"
#include "kiv-base/rich_editor/extensions/list_keymap.h"
#include "kiv-base/tests/rich_editor/rich_ext_events_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rich_command_test {
namespace {

namespace rlk = kiv_base::rich_editor::extensions::list_keymap;
namespace rk = kiv_base::rich_editor::extensions::keymap;

// The test schema's names, after an item type it lacks.
rlk::ListKeymapOptions list_keys_options() {
    return rlk::ListKeymapOptions{
        {rlk::ListType::new_("taskItem", {"taskList"}), rlk::ListType::new_("list_item", {"bullet_list"})}};
}

TEST(RichListKeymap, KeysAtItemEdges) {
    struct ListKeyCase {
        const char* what;
        RichDoc before;
        const char* key;
        bool handled;
        const char* after;
        const char* selection;
    };
    const std::vector<ListKeyCase> cases = {
        {"Backspace at the start of an item's first paragraph lifts the item", doc({ul({li({p({"a"})}), li({p({"<a>b"})})})}),
         "Backspace", true, "doc(bullet_list(list_item(paragraph(\"a\"))), paragraph(\"b\"))", "8"},
        {"Backspace at the start of an item's second paragraph falls through",
         doc({ul({li({p({"a"}), p({"<a>b"})})})}), "Backspace", false,
         "doc(bullet_list(list_item(paragraph(\"a\"), paragraph(\"b\"))))", "6"},
        {"Backspace with a range in an item falls through", doc({ul({li({p({"<a>ab<b>"})})})}), "Backspace", false,
         "doc(bullet_list(list_item(paragraph(\"ab\"))))", "3-5"},
        {"Backspace after a list pulls the block into the last item", doc({ul({li({p({"a"})})}), p({"<a>b"})}),
         "Backspace", true, "doc(bullet_list(list_item(paragraph(\"ab\"))))", "4"},
        {"the last item in document order is the deepest", doc({ul({li({p({"a"}), ul({li({p({"b"})})})})}), p({"<a>c"})}),
         "Backspace", true, "doc(bullet_list(list_item(paragraph(\"a\"), bullet_list(list_item(paragraph(\"bc\"))))))",
         "9"},
        {"Backspace with the anchor below 2 looks at position 0", doc({p({"<a>x"})}), "Backspace", false,
         "doc(paragraph(\"x\"))", "1"},
        {"Delete at an item's end joins the next item at the same depth", doc({ul({li({p({"a<a>"})}), li({p({"b"})})})}),
         "Delete", true, "doc(bullet_list(list_item(paragraph(\"ab\"))))", "4"},
        {"Delete at the end of a nested item's last block joins the text after the list",
         doc({ul({li({p({"a"}), ul({li({p({"b<a>"})})})}), li({p({"c"})})})}), "Delete", true,
         "doc(bullet_list(list_item(paragraph(\"a\"), bullet_list(list_item(paragraph(\"bc\"))))))", "9"},
        {"Delete with a nested list after the item's paragraph falls through",
         doc({ul({li({p({"a<a>"}), ul({li({p({"b"})})})})})}), "Delete", false,
         "doc(bullet_list(list_item(paragraph(\"a\"), bullet_list(list_item(paragraph(\"b\"))))))", "4"},
        {"Delete inside an item's text falls through", doc({ul({li({p({"a<a>b"})})})}), "Delete", false,
         "doc(bullet_list(list_item(paragraph(\"ab\"))))", "4"},
        {"Delete outside a list falls through", doc({p({"a<a>"}), p({"b"})}), "Delete", false,
         "doc(paragraph(\"a\"), paragraph(\"b\"))", "2"},
        {"Tab after a list moves the block into the last item", doc({ul({li({p({"a"})})}), p({"<a>b"})}), "Tab", true,
         "doc(bullet_list(list_item(paragraph(\"a\"), paragraph(\"b\"))))", "6"},
        {"Tab in an item falls through", doc({ul({li({p({"a"})}), li({p({"<a>b"})})})}), "Tab", false,
         "doc(bullet_list(list_item(paragraph(\"a\")), list_item(paragraph(\"b\"))))", "8"},
        {"Tab inside a paragraph falls through", doc({ul({li({p({"a"})})}), p({"b<a>c"})}), "Tab", false,
         "doc(bullet_list(list_item(paragraph(\"a\"))), paragraph(\"bc\"))", "9"},
    };
    for (const ListKeyCase& c : cases) {
        const rcs::EditorState state = rc_state(c.before, {rk::keymap(rlk::list_keymap(list_keys_options()))});
        const ExtKeyResult result = ext_key(state, ext_key_event(c.key));
        EXPECT_EQ(result.handled, c.handled) << c.what;
        EXPECT_EQ(result.state.doc().text_form(), c.after) << c.what;
        EXPECT_EQ(rc_selection(result.state.selection()), c.selection) << c.what;
    }
}

TEST(RichListKeymap, BindingsAndDefaults) {
    const rk::Bindings keys = rlk::list_keymap();
    std::string names;
    for (const auto& [name, command] : keys) names += (names.empty() ? "" : " ") + name;
    EXPECT_EQ(names, "Delete Mod-Delete Backspace Mod-Backspace Tab");
    EXPECT_TRUE(keys[0].second.same(keys[1].second) && keys[2].second.same(keys[3].second));
    const rlk::ListKeymapOptions defaults = rlk::ListKeymapOptions::default_();
    ASSERT_EQ(defaults.list_types.size(), 2u);
    EXPECT_EQ(defaults.list_types[0].item_name, "listItem");
    EXPECT_EQ(defaults.list_types[0].wrapper_names, (std::vector<std::string>{"bulletList", "orderedList"}));
    EXPECT_EQ(defaults.list_types[1].item_name, "taskItem");
    // The defaults name types this schema lacks: every key falls through, nothing fails.
    const rcs::EditorState state = rc_state(doc({ul({li({p({"a"})}), li({p({"<a>b"})})})}), {rk::keymap(rlk::list_keymap())});
    for (const char* key : {"Backspace", "Delete", "Tab"}) EXPECT_FALSE(ext_key(state, ext_key_event(key)).handled) << key;
    // Mod-Backspace is Backspace.
    const rcs::EditorState mine = rc_state(doc({ul({li({p({"a"})}), li({p({"<a>b"})})})}),
                                           {rk::keymap(rlk::list_keymap(list_keys_options()))});
    EXPECT_TRUE(ext_key(mine, ext_key_event("Backspace", true, true)).handled);
}

namespace rxh = kiv_base::rich_editor::extensions::helpers;

rc::CommandFn helpers_chain_insert(std::string text, bool scroll = false, const char* meta = nullptr) {
    return rc::CommandFn([text, scroll, meta](const rcs::EditorState& s, rc::Dispatch d) {
        if (d) {
            rcs::Transaction tr = s.tr();
            tr.insert_text(text);
            if (scroll) tr.set_scroll_into_view();
            if (meta) tr.set_meta(meta, Json(text));
            (*d)(std::move(tr));
        }
        return true;
    });
}

const rc::CommandFn helpers_chain_refuse([](const rcs::EditorState&, rc::Dispatch) { return false; });
const rc::CommandFn helpers_chain_idle([](const rcs::EditorState&, rc::Dispatch) { return true; });

struct HelpersChainRun {
    bool answer = false;
    size_t handed = 0;
    std::optional<rcs::Transaction> tr;
};

HelpersChainRun helpers_chain_run(const rcs::EditorState& state, const std::vector<rc::CommandFn>& commands) {
    HelpersChainRun out;
    const auto take = [&](rcs::Transaction tr) {
        ++out.handed;
        out.tr.emplace(std::move(tr));
    };
    const rc::DispatchFn dispatch(take);
    out.answer = rxh::chain(state, &dispatch, commands);
    return out;
}

TEST(RichHelpersChain, CommandsRunTogether) {
    const rcs::EditorState state = rc_state(doc({p({"x<a>"})}));
    // Each command sees what the earlier ones did; one transaction carries both.
    HelpersChainRun both = helpers_chain_run(state, {helpers_chain_insert("a", false, "first"),
                                                     helpers_chain_insert("b", true, "second")});
    EXPECT_TRUE(both.answer);
    ASSERT_EQ(both.handed, 1u);
    EXPECT_TRUE(both.tr->scroll_into_view());
    EXPECT_TRUE(both.tr->get_meta("first") && both.tr->get_meta("second"));
    const rcs::EditorState after = state.apply(std::move(*both.tr)).value();
    EXPECT_EQ(after.doc().text_form(), "doc(paragraph(\"xab\"))");
    EXPECT_EQ(rc_selection(after.selection()), "4");
    // A failing first command does not stop the second: its change is handed on, the answer false.
    HelpersChainRun failing = helpers_chain_run(state, {helpers_chain_refuse, helpers_chain_insert("b")});
    EXPECT_FALSE(failing.answer);
    ASSERT_EQ(failing.handed, 1u);
    EXPECT_EQ(state.apply(std::move(*failing.tr)).value().doc().text_form(), "doc(paragraph(\"xb\"))");
    // Nothing changed: true, nothing handed on; a dry run hands nothing on either.
    HelpersChainRun idle = helpers_chain_run(state, {helpers_chain_idle, helpers_chain_idle});
    EXPECT_TRUE(idle.answer);
    EXPECT_EQ(idle.handed, 0u);
    EXPECT_TRUE(rxh::chain(state, nullptr, {helpers_chain_idle}));
    EXPECT_FALSE(rxh::chain(state, nullptr, {helpers_chain_insert("a"), helpers_chain_refuse}));
    // Stored marks set by one command reach the next one's state.
    const rc::CommandFn bold = kiv_base::rich_editor::commands::base::toggle_mark(*rich_schema().mark_type("strong"));
    HelpersChainRun marked = helpers_chain_run(state, {bold, helpers_chain_insert("b")});
    ASSERT_TRUE(marked.tr);
    EXPECT_EQ(state.apply(std::move(*marked.tr)).value().doc().text_form(), "doc(paragraph(\"x\", strong(\"b\")))");
}

TEST(RichHelpersChain, JoinItemForward) {
    RcOutcome joined = rc_run(rc::CommandFn(rxh::join_item_forward), rc_state(doc({ul({li({p({"a<a>"})}), li({p({"b"})})})})));
    EXPECT_TRUE(joined.dry && joined.real);
    EXPECT_EQ(joined.doc, "doc(bullet_list(list_item(paragraph(\"ab\"))))");
    EXPECT_FALSE(rxh::join_item_forward(rc_state(doc({p({"a<a>"})})), nullptr));
    // Isolating nodes on either side are not joined.
    SchemaSpec spec = rich_test_spec();
    NodeSpec cell;
    cell.content = "block+";
    cell.group = "block";
    cell.isolating = true;
    spec.nodes.emplace_back("cell", cell);
    const Schema schema = Schema::create(spec).value();
    const Node d = Node::from_json(schema, Json::parse(R"({"type":"doc","content":[
        {"type":"cell","content":[{"type":"paragraph","content":[{"type":"text","text":"a"}]}]},
        {"type":"cell","content":[{"type":"paragraph","content":[{"type":"text","text":"b"}]}]}]})"))
                       .value();
    rcs::EditorStateConfig config{schema, d, std::nullopt, std::nullopt, {}};
    config.selection(rcs::TextSelection::create(d, 3));
    EXPECT_FALSE(rxh::join_item_forward(rcs::EditorState::create(config).value(), nullptr));
}

}  // namespace
}  // namespace rich_command_test
