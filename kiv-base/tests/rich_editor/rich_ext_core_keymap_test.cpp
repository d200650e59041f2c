// The core key tables installed as key maps and driven by key events under both modifier
// conventions: Enter, Backspace (taking back an input rule, clearing an empty first block),
// Delete, select-all and the Apple line-editing keys.

#include "kiv-base/rich_editor/extensions/core_keymap.h"
#include "kiv-base/rich_editor/extensions/input_rules.h"
#include "kiv-base/rich_editor/extensions/keymap.h"
#include "kiv-base/rich_editor/model/schema_json.h"
#include "kiv-base/tests/rich_editor/rich_ext_events_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rich_command_test {
namespace {

namespace rck = kiv_base::rich_editor::extensions::core_keymap;
namespace rk = kiv_base::rich_editor::extensions::keymap;
namespace rir = kiv_base::rich_editor::extensions::input_rules;
namespace rpat = kiv_base::rich_editor::extensions::pattern;

enum class CoreKeysPlatform { Apple, Other };

// Apple events: Command is the primary modifier and reported as Meta; elsewhere Ctrl is.
rcs::KeyEvent core_keys_event(CoreKeysPlatform platform, std::string key, bool mod, bool ctrl, bool alt, bool shift) {
    const bool apple = platform == CoreKeysPlatform::Apple;
    return ext_key_event(std::move(key), mod, ctrl || (mod && !apple), alt, shift, mod && apple);
}

rcs::EditorState core_keys_state(const RichDoc& d, CoreKeysPlatform platform, rcs::Plugins more = {}) {
    more.push_back(rk::keymap(platform == CoreKeysPlatform::Apple ? rck::mac_core_keymap() : rck::pc_core_keymap()));
    return rc_state(d, std::move(more));
}

TEST(RichCoreKeymap, KeysUnderBothConventions) {
    using P = CoreKeysPlatform;
    struct CoreKeyCase {
        const char* what;
        P platform;
        RichDoc before;
        const char* key;
        bool mod, ctrl, alt, shift;
        bool handled;
        const char* after;
        const char* selection;
    };
    const std::vector<CoreKeyCase> cases = {
        {"Enter splits the paragraph", P::Other, doc({p({"ab<a>cd"})}), "Enter", false, false, false, false, true,
         "doc(paragraph(\"ab\"), paragraph(\"cd\"))", "5"},
        {"Enter in code is a line break", P::Apple, doc({pre({"ab<a>"})}), "Enter", false, false, false, false, true,
         "doc(code_block(\"ab\\n\"))", "4"},
        {"Enter in an empty item lifts it", P::Other, doc({ul({li({p({"a"})}), li({p({"<a>"})})})}), "Enter", false,
         false, false, false, true, "doc(bullet_list(list_item(paragraph(\"a\"))), paragraph)", "8"},
        {"Mod-Enter leaves code", P::Other, doc({pre({"ab<a>"})}), "Enter", true, false, false, false, true,
         "doc(code_block(\"ab\"), paragraph)", "5"},
        {"Backspace turns an empty first heading into a paragraph", P::Other, doc({h(2, {"<a>"})}), "Backspace", false,
         false, false, false, true, "doc(paragraph)", "1"},
        {"Shift-Backspace is Backspace", P::Apple, doc({h(2, {"<a>"})}), "Backspace", false, false, false, true, true,
         "doc(paragraph)", "1"},
        {"an empty first paragraph is already the default: nothing to do", P::Other, doc({p({"<a>"}), p({"x"})}),
         "Backspace", false, false, false, false, false, "doc(paragraph, paragraph(\"x\"))", "1"},
        {"a heading with text is not cleared", P::Other, doc({h(1, {"<a>ab"})}), "Backspace", false, false, false,
         false, false, "doc(heading(\"ab\"))", "1"},
        {"an empty heading after a paragraph joins backward", P::Other, doc({p({"x"}), h(1, {"<a>"})}), "Backspace",
         false, false, false, false, true, "doc(paragraph(\"x\"))", "2"},
        {"a range is deleted, the heading kept", P::Other, doc({h(1, {"<a>ab<b>"})}), "Backspace", false, false, false,
         false, true, "doc(heading)", "1"},
        {"Backspace joins backward", P::Apple, doc({p({"a"}), p({"<a>b"})}), "Backspace", false, false, false, false,
         true, "doc(paragraph(\"ab\"))", "2"},
        {"Delete removes an empty paragraph", P::Other, doc({p({"<a>"}), p({"x"})}), "Delete", false, false, false,
         false, true, "doc(paragraph(\"x\"))", "1"},
        {"Mod-Delete is Delete", P::Other, doc({p({"a<a>"}), p({"b"})}), "Delete", true, false, false, false, true,
         "doc(paragraph(\"ab\"))", "2"},
        {"Mod-a selects all on Apple (Command-a)", P::Apple, doc({p({"a<a>b"})}), "a", true, false, false, false, true,
         "doc(paragraph(\"ab\"))", "all"},
        {"Mod-a selects all elsewhere (Ctrl-a)", P::Other, doc({p({"a<a>b"})}), "a", true, false, false, false, true,
         "doc(paragraph(\"ab\"))", "all"},
        {"Apple Ctrl-a goes to the block start", P::Apple, doc({p({"x"}), p({"a<a>b"})}), "a", false, true, false,
         false, true, "doc(paragraph(\"x\"), paragraph(\"ab\"))", "4"},
        {"Apple Ctrl-e goes to the block end", P::Apple, doc({p({"a<a>b"}), p({"x"})}), "e", false, true, false, false,
         true, "doc(paragraph(\"ab\"), paragraph(\"x\"))", "3"},
        {"Apple Ctrl-d joins forward at a block end", P::Apple, doc({p({"a<a>"}), p({"b"})}), "d", false, true, false,
         false, true, "doc(paragraph(\"ab\"))", "2"},
        {"Apple Ctrl-h joins backward at a block start", P::Apple, doc({p({"a"}), p({"<a>b"})}), "h", false, true,
         false, false, true, "doc(paragraph(\"ab\"))", "2"},
        {"inside text the chains leave the character to the view", P::Apple, doc({p({"a<a>bc"})}), "d", false, true,
         false, false, false, "doc(paragraph(\"abc\"))", "2"},
        {"Apple Alt-Backspace runs the backspace chain", P::Apple, doc({p({"a"}), p({"<a>b"})}), "Backspace", false,
         false, true, false, true, "doc(paragraph(\"ab\"))", "2"},
        {"Apple Ctrl-Alt-Backspace deletes forward", P::Apple, doc({p({"a<a>"}), p({"b"})}), "Backspace", false, true,
         true, false, true, "doc(paragraph(\"ab\"))", "2"},
        {"Apple Alt-Delete and Alt-d delete forward", P::Apple, doc({p({"a<a>"}), p({"b"})}), "d", false, false, true,
         false, true, "doc(paragraph(\"ab\"))", "2"},
        {"Ctrl-d elsewhere is not bound", P::Other, doc({p({"a<a>bc"})}), "d", true, false, false, false, false,
         "doc(paragraph(\"abc\"))", "2"},
        {"Ctrl-e elsewhere is not bound", P::Other, doc({p({"a<a>b"})}), "e", true, false, false, false, false,
         "doc(paragraph(\"ab\"))", "2"},
    };
    for (const CoreKeyCase& c : cases) {
        const rcs::EditorState state = core_keys_state(c.before, c.platform);
        const ExtKeyResult result =
            ext_key(state, core_keys_event(c.platform, c.key, c.mod, c.ctrl, c.alt, c.shift));
        EXPECT_EQ(result.handled, c.handled) << c.what;
        EXPECT_EQ(result.state.doc().text_form(), c.after) << c.what;
        EXPECT_EQ(rc_selection(result.state.selection()), c.selection) << c.what;
    }
}

TEST(RichCoreKeymap, BackspaceTakesBackAnInputRuleFirst) {
    auto rules = rir::input_rules({rir::InputRule::text(rpat::Pattern::builtin("--$"), "\xE2\x80\x94")});
    rcs::EditorState state = core_keys_state(doc({h(1, {"<a>"})}), CoreKeysPlatform::Other, {rules});
    state = ext_type(state, "a--");
    ASSERT_EQ(state.doc().text_form(), "doc(heading(\"a\xE2\x80\x94\"))");
    const ExtKeyResult back = ext_key(state, ext_key_event("Backspace"));
    EXPECT_TRUE(back.handled);
    EXPECT_EQ(back.state.doc().text_form(), "doc(heading(\"a--\"))");
    // The rule is taken back once: the next Backspace inside the text is left to the view.
    const ExtKeyResult again = ext_key(back.state, ext_key_event("Backspace"));
    EXPECT_FALSE(again.handled);
    EXPECT_EQ(again.state.doc().text_form(), "doc(heading(\"a--\"))");
}

TEST(RichCoreKeymap, ClearFirstTextblockInAnIsolatingNode) {
    // A schema with an isolating cell: an empty heading alone in it counts as at the start.
    SchemaSpec spec = rich_test_spec();
    NodeSpec cell;
    cell.content = "block+";
    cell.group = "block";
    cell.isolating = true;
    spec.nodes.emplace_back("cell", cell);
    const Schema schema = Schema::create(spec).value();
    const Json json = Json::parse(R"({"type":"doc","content":[
        {"type":"paragraph","content":[{"type":"text","text":"x"}]},
        {"type":"cell","content":[{"type":"heading","attrs":{"level":1}}]}]})");
    const Node d = Node::from_json(schema, json).value();
    struct IsolatedCase {
        const char* what;
        size_t cursor;
        bool applies;
        const char* after;
    };
    const std::vector<IsolatedCase> cases = {
        {"the heading alone in the cell is cleared", 5, true, "doc(paragraph(\"x\"), cell(paragraph))"},
        {"in the paragraph before nothing is cleared", 2, false, ""},
    };
    for (const IsolatedCase& c : cases) {
        rcs::EditorStateConfig config{schema, d, std::nullopt, std::nullopt, {}};
        config.selection(rcs::TextSelection::create(d, c.cursor));
        const rcs::EditorState state = rcs::EditorState::create(config).value();
        const RcOutcome out = rc_run(rc::CommandFn(rck::clear_first_textblock), state);
        EXPECT_EQ(out.dry, c.applies) << c.what;
        EXPECT_EQ(out.real, c.applies) << c.what;
        EXPECT_EQ(out.doc, c.after) << c.what;
    }
    // A non-empty selection is refused at once.
    const rcs::EditorState ranged = rc_state(doc({h(1, {"<a>a<b>"})}));
    EXPECT_FALSE(rck::clear_first_textblock(ranged, nullptr));
}

TEST(RichCoreKeymap, TablesInOrderWithSharedCommands) {
    const rk::Bindings pc = rck::pc_core_keymap();
    const rk::Bindings mac = rck::mac_core_keymap();
    std::vector<std::string> pc_names;
    for (const auto& [name, command] : pc) pc_names.push_back(name);
    EXPECT_EQ(pc_names, (std::vector<std::string>{"Enter", "Mod-Enter", "Backspace", "Mod-Backspace",
                                                  "Shift-Backspace", "Delete", "Mod-Delete", "Mod-a"}));
    std::vector<std::string> mac_names;
    for (const auto& [name, command] : mac) mac_names.push_back(name);
    std::vector<std::string> expected = pc_names;
    for (const char* extra : {"Ctrl-h", "Alt-Backspace", "Ctrl-d", "Ctrl-Alt-Backspace", "Alt-Delete", "Alt-d",
                              "Ctrl-a", "Ctrl-e"})
        expected.emplace_back(extra);
    EXPECT_EQ(mac_names, expected);
    EXPECT_TRUE(pc[2].second.same(pc[3].second) && pc[2].second.same(pc[4].second));
    EXPECT_TRUE(pc[5].second.same(pc[6].second));
    EXPECT_FALSE(pc[2].second.same(pc[5].second));
    EXPECT_TRUE(mac[8].second.same(mac[9].second));
    EXPECT_TRUE(mac[10].second.same(mac[11].second) && mac[10].second.same(mac[12].second) &&
                mac[10].second.same(mac[13].second));
}

}  // namespace
}  // namespace rich_command_test
