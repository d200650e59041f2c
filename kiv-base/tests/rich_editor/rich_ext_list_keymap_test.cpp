// The list key map installed as a key map and driven by key events: Backspace lifting an item or
// pulling a following block into the last item, Delete joining or lifting what follows an item,
// Tab moving a block after a list into it, and list types the schema lacks skipped.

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

}  // namespace
}  // namespace rich_command_test
