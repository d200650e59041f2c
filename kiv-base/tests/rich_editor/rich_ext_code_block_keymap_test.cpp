// The code-block keys installed as a key map and driven by key events: leaving a block with
// Backspace, the arrows and a third Enter, Tab and Shift-Tab over cursors and selections, toggling,
// and which keys the switches bind.

#include "kiv-base/rich_editor/extensions/code_block_keymap.h"
#include "kiv-base/rich_editor/extensions/keymap.h"
#include "kiv-base/tests/rich_editor/rich_ext_events_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rich_command_test {
namespace {

namespace rcb = kiv_base::rich_editor::extensions::code_block;
namespace rk = kiv_base::rich_editor::extensions::keymap;

rcb::CodeBlockKeymapOptions code_keys_with_tabs(uint32_t tab_size = 4) {
    rcb::CodeBlockKeymapOptions options;
    options.enable_tab_indentation = true;
    options.tab_size = tab_size;
    return options;
}

rcs::EditorState code_keys_state(const RichDoc& d, const rcb::CodeBlockKeymapOptions& options) {
    return rc_state(d, {rk::keymap(rcb::code_block_keymap(*rich_schema().node_type("code_block"),
                                                         *rich_schema().node_type("paragraph"), options))});
}

TEST(RichCodeBlockKeymap, KeysInAndAroundCodeBlocks) {
    struct CodeKeyCase {
        const char* what;
        RichDoc before;
        rcs::KeyEvent event;
        bool handled;
        const char* after;
        const char* selection;
    };
    const rcs::KeyEvent backspace = ext_key_event("Backspace");
    const rcs::KeyEvent tab = ext_key_event("Tab");
    const rcs::KeyEvent shift_tab = ext_key_event("Tab", false, false, false, true);
    const rcs::KeyEvent enter = ext_key_event("Enter");
    const rcs::KeyEvent up = ext_key_event("ArrowUp");
    const rcs::KeyEvent down = ext_key_event("ArrowDown");
    const rcs::KeyEvent toggle = ext_key_event("c", true, true, true);
    const std::vector<CodeKeyCase> cases = {
        {"Backspace in an empty block that is not first makes a paragraph", doc({p({"x"}), pre({"<a>"})}), backspace,
         true, "doc(paragraph(\"x\"), paragraph)", "4"},
        {"Backspace at the start of a non-empty later block falls through", doc({p({"x"}), pre({"<a>ab"})}), backspace,
         false, "doc(paragraph(\"x\"), code_block(\"ab\"))", "4"},
        {"Backspace at position 1 of the first block makes a paragraph", doc({pre({"<a>ab"})}), backspace, true,
         "doc(paragraph(\"ab\"))", "1"},
        {"Backspace in a paragraph falls through", doc({p({"<a>"})}), backspace, false, "doc(paragraph)", "1"},
        {"Tab at a cursor inserts the indent", doc({pre({"a<a>b"})}), tab, true, "doc(code_block(\"a    b\"))", "6"},
        {"Tab over three lines indents each, the empty one too", doc({pre({"<a>a\n\nb<b>"})}), tab, true,
         "doc(code_block(\"    a\\n    \\n    b\"))", "1-17"},
        {"Tab outside code falls through", doc({p({"a<a>"})}), tab, false, "doc(paragraph(\"a\"))", "2"},
        {"Shift-Tab removes up to the indent's spaces of the cursor's line", doc({pre({"x\n  y<a>z"})}), shift_tab,
         true, "doc(code_block(\"x\\nyz\"))", "4"},
        {"Shift-Tab on a line without spaces changes nothing", doc({pre({"x\ny<a>z"})}), shift_tab, true,
         "doc(code_block(\"x\\nyz\"))", "4"},
        {"Shift-Tab with the cursor inside the spaces puts it at the line start", doc({pre({"  <a>    y"})}),
         shift_tab, true, "doc(code_block(\"  y\"))", "1"},
        {"Shift-Tab over spaces only in one line deletes them", doc({pre({"a\n<a>   <b>"})}), shift_tab, true,
         "doc(code_block(\"a\\n\"))", "3"},
        {"Shift-Tab over lines outdents each", doc({pre({"<a>      a\n b<b>"})}), shift_tab, true,
         "doc(code_block(\"  a\\nb\"))", "1-6"},
        {"a third Enter leaves the block without its two line breaks", doc({pre({"ab\n\n<a>"})}), enter, true,
         "doc(code_block(\"ab\"), paragraph)", "5"},
        {"Enter after one trailing line break falls through", doc({pre({"ab\n<a>"})}), enter, false,
         "doc(code_block(\"ab\\n\"))", "4"},
        {"Enter inside the block falls through", doc({pre({"a<a>b\n\n"})}), enter, false,
         "doc(code_block(\"ab\\n\\n\"))", "2"},
        {"ArrowDown at the end of the last block makes a paragraph", doc({pre({"ab<a>"})}), down, true,
         "doc(code_block(\"ab\"), paragraph)", "5"},
        {"ArrowDown with a paragraph after moves into it", doc({pre({"ab<a>"}), p({"c"})}), down, true,
         "doc(code_block(\"ab\"), paragraph(\"c\"))", "5"},
        {"ArrowDown inside the block falls through", doc({pre({"a<a>b"})}), down, false, "doc(code_block(\"ab\"))",
         "2"},
        {"ArrowUp at the start of the first block makes a paragraph above", doc({pre({"<a>ab"})}), up, true,
         "doc(paragraph, code_block(\"ab\"))", "1"},
        {"ArrowUp at the start of a later block falls through", doc({p({"x"}), pre({"<a>ab"})}), up, false,
         "doc(paragraph(\"x\"), code_block(\"ab\"))", "4"},
        {"Mod-Alt-c makes a code block", doc({p({"a<a>b"})}), toggle, true, "doc(code_block(\"ab\"))", "2"},
        {"Mod-Alt-c in a code block makes a paragraph", doc({pre({"a<a>b"})}), toggle, true, "doc(paragraph(\"ab\"))",
         "2"},
    };
    for (const CodeKeyCase& c : cases) {
        const ExtKeyResult result = ext_key(code_keys_state(c.before, code_keys_with_tabs()), c.event);
        EXPECT_EQ(result.handled, c.handled) << c.what;
        EXPECT_EQ(result.state.doc().text_form(), c.after) << c.what;
        EXPECT_EQ(rc_selection(result.state.selection()), c.selection) << c.what;
    }
}

TEST(RichCodeBlockKeymap, SwitchesDecideTheKeys) {
    const NodeType code = *rich_schema().node_type("code_block");
    const NodeType para = *rich_schema().node_type("paragraph");
    const auto names = [](const rk::Bindings& keys) {
        std::string out;
        for (const auto& [name, command] : keys) out += (out.empty() ? "" : " ") + name;
        return out;
    };
    EXPECT_EQ(names(rcb::code_block_keymap(code, para)), "Mod-Alt-c Backspace Enter ArrowUp ArrowDown");
    EXPECT_EQ(names(rcb::code_block_keymap(code, para, code_keys_with_tabs())),
              "Mod-Alt-c Backspace Tab Shift-Tab Enter ArrowUp ArrowDown");
    rcb::CodeBlockKeymapOptions off;
    off.exit_on_triple_enter = off.exit_on_arrow_down = off.exit_on_arrow_up = false;
    EXPECT_EQ(names(rcb::code_block_keymap(code, std::nullopt, off)), "Backspace");
    // Without tab indentation Tab falls through.
    EXPECT_FALSE(ext_key(code_keys_state(doc({pre({"a<a>"})}), {}), ext_key_event("Tab")).handled);
    // The indent step is cut to 32 spaces; a step of 0 takes the key and changes nothing.
    const ExtKeyResult wide = ext_key(code_keys_state(doc({pre({"<a>"})}), code_keys_with_tabs(1000)), ext_key_event("Tab"));
    EXPECT_EQ(wide.state.doc().child(0).text_content(), std::string(32, ' '));
    const ExtKeyResult none = ext_key(code_keys_state(doc({pre({"<a>a"})}), code_keys_with_tabs(0)), ext_key_event("Tab"));
    EXPECT_TRUE(none.handled);
    EXPECT_EQ(none.state.doc().text_form(), "doc(code_block(\"a\"))");
    // Dry runs answer without building anything.
    const rcs::EditorState in_code = code_keys_state(doc({pre({"a<a>"})}), code_keys_with_tabs());
    for (const auto& [name, command] : rcb::code_block_keymap(code, para, code_keys_with_tabs())) {
        if (name == "Tab" || name == "Shift-Tab") {
            EXPECT_TRUE(command(in_code)) << name;
        }
    }
}

}  // namespace
}  // namespace rich_command_test
