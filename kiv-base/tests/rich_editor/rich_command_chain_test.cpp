// The command model: dry runs, first-that-applies chains, and all-in-one-transaction chains with what
// they carry over from each inner transaction (steps, selection, stored marks, meta, scroll).

#include "kiv-base/rich_editor/commands/base.h"
#include "kiv-base/rich_editor/commands/keymaps.h"
#include "kiv-base/tests/rich_editor/rich_command_support.h"

#include <gtest/gtest.h>

#include <map>
#include <span>
#include <string>
#include <vector>

namespace rich_command_test {
namespace {

namespace rb = kiv_base::rich_editor::commands::base;

// A command that types its text at the selection.
rc::CommandFn chain_typing(std::string text) {
    return [text = std::move(text)](const rcs::EditorState& state, rc::Dispatch dispatch) {
        if (dispatch) {
            rcs::Transaction tr = state.tr();
            tr.insert_text(text);
            (*dispatch)(std::move(tr));
        }
        return true;
    };
}

rc::CommandFn chain_meta(std::string key, int value) {
    return [key = std::move(key), value](const rcs::EditorState& state, rc::Dispatch dispatch) {
        if (dispatch) {
            rcs::Transaction tr = state.tr();
            tr.set_meta(key, Json(value));
            (*dispatch)(std::move(tr));
        }
        return true;
    };
}

// A command that counts its calls and answers as told, handing nothing on.
rc::CommandFn chain_counting(int& calls, bool answer) {
    return [&calls, answer](const rcs::EditorState&, rc::Dispatch) {
        ++calls;
        return answer;
    };
}

// Appends "!" to the end of the document after every change that does not already end with one.
struct ChainExclaiming final : rcs::PluginSpec {
    rcs::PluginKey key() const override { return rcs::PluginKey("exclaim$"); }
    std::optional<rcs::Transaction> append_transaction(std::span<const rcs::Transaction> unseen,
                                                       const rcs::EditorState&,
                                                       const rcs::EditorState& now) const override {
        bool changed = false;
        for (const rcs::Transaction& tr : unseen) changed = changed || tr.doc_changed();
        if (!changed || now.doc().text_content().ends_with("!")) return std::nullopt;
        rcs::Transaction tr = now.tr();
        const size_t end = now.doc().content_size() - 1;
        tr.insert_text("!", end, end);
        return tr;
    }
};

TEST(RichCommandChain, FirstThatApplies) {
    const rcs::EditorState state = rc_state(doc({p({"a<a>bc<b>d"})}));
    EXPECT_FALSE(rc::chain_commands({})(state));
    EXPECT_FALSE(rc_run(rc::chain_commands({}), state).real);

    int first = 0, third = 0;
    const rc::CommandFn chained =
        rc::chain_commands({chain_counting(first, false), rc::CommandFn(rb::delete_selection), chain_counting(third, true)});
    const RcOutcome out = rc_run(chained, state);
    EXPECT_TRUE(out.dry);
    EXPECT_EQ(out.handed, 1u);
    EXPECT_EQ(out.doc, "doc(paragraph(\"ad\"))");
    EXPECT_EQ(first, 2) << "tried in the dry run and the real one";
    EXPECT_EQ(third, 0) << "never reached";
}

TEST(RichCommandChain, AllInOneTransaction) {
    const rcs::EditorState state = rc_state(doc({p({"ab<a>cd"})}));
    // Empty: applies and hands on a transaction with no steps.
    std::optional<rcs::Transaction> handed;
    const auto take = [&](rcs::Transaction tr) { handed.emplace(std::move(tr)); };
    EXPECT_TRUE(rc::chain({})(state, rc::DispatchFn(take)));
    ASSERT_TRUE(handed);
    EXPECT_TRUE(handed->steps().empty());
    EXPECT_EQ(rc_selection(handed->selection()), "3");

    // The second command sees the first one's text.
    RcOutcome typed = rc_run(rc::chain({chain_typing("x"), rc::CommandFn(rb::select_all)}), state);
    EXPECT_TRUE(typed.dry);
    EXPECT_EQ(typed.doc, "doc(paragraph(\"abxcd\"))");
    EXPECT_EQ(typed.selection, "all");

    // One that does not apply spoils the whole chain, though the first applied.
    int calls = 0;
    RcOutcome spoiled = rc_run(rc::chain({chain_typing("x"), chain_counting(calls, false)}), state);
    EXPECT_FALSE(spoiled.dry);
    EXPECT_FALSE(spoiled.real);
    EXPECT_EQ(spoiled.handed, 0u);

    // One that applies without handing anything on changes nothing for the next.
    RcOutcome quiet = rc_run(rc::chain({chain_counting(calls, true), chain_typing("y")}), state);
    EXPECT_EQ(quiet.doc, "doc(paragraph(\"abycd\"))");
    EXPECT_EQ(quiet.selection, "4");

    // The later of two values under one meta key wins.
    std::optional<rcs::Transaction> metas;
    const auto keep = [&](rcs::Transaction tr) { metas.emplace(std::move(tr)); };
    EXPECT_TRUE(rc::chain({chain_meta("k", 1), chain_meta("k", 2), chain_meta("j", 3)})(state, rc::DispatchFn(keep)));
    ASSERT_TRUE(metas && metas->get_meta("k") && metas->get_meta("j"));
    EXPECT_EQ(*metas->get_meta("k"), Json(2));
    EXPECT_EQ(*metas->get_meta("j"), Json(3));
}

TEST(RichCommandChain, StoredMarksAndSelectionsCarryOver) {
    const rcs::EditorState state = rc_state(doc({p({"ab<a>cd"})}));
    const rc::CommandFn bold = rb::toggle_mark(*rich_schema().mark_type("strong"));
    // A later selection change clears the stored marks an earlier command set.
    RcOutcome cleared = rc_run(rc::chain({bold, rc::CommandFn(rb::select_textblock_end)}), state);
    ASSERT_TRUE(cleared.after);
    EXPECT_FALSE(cleared.after->stored_marks());
    EXPECT_EQ(cleared.selection, "5");
    // Stored marks set after the selection moved stay.
    RcOutcome kept = rc_run(rc::chain({rc::CommandFn(rb::select_textblock_end), bold}), state);
    ASSERT_TRUE(kept.after && kept.after->stored_marks());
    EXPECT_EQ(kept.after->stored_marks()->size(), 1u);
    EXPECT_EQ(kept.selection, "5");
    // An inner scroll request is carried; a chain of selection moves asks for none.
    EXPECT_TRUE(rc_run(rc::chain({rc::CommandFn(rb::split_block)}), state).scroll);
    EXPECT_FALSE(rc_run(rc::chain({rc::CommandFn(rb::select_all)}), state).scroll);
}

TEST(RichCommandChain, AppendedTransactionsAreReplayed) {
    const rcs::EditorState state = rc_state(doc({p({"ab<a>"})}), {std::make_shared<ChainExclaiming>()});
    std::optional<rcs::Transaction> handed;
    const auto take = [&](rcs::Transaction tr) { handed.emplace(std::move(tr)); };
    ASSERT_TRUE(rc::chain({chain_typing("x")})(state, rc::DispatchFn(take)));
    ASSERT_TRUE(handed);
    // The typed text and the plugin's mark, both in the one transaction; the selection is the one of
    // the state after both.
    EXPECT_EQ(handed->steps().size(), 2u);
    EXPECT_EQ(handed->doc().text_form(), "doc(paragraph(\"abx!\"))");
    EXPECT_EQ(rc_selection(handed->selection()), "5");
}

TEST(RichCommandChain, SendSetsTheScrollFlagOrDrops) {
    const rcs::EditorState state = rc_state(doc({p({"a<a>b"})}));
    rb::send(nullptr, state.tr());  // dropped
    std::optional<rcs::Transaction> handed;
    const auto take = [&](rcs::Transaction tr) { handed.emplace(std::move(tr)); };
    const rc::DispatchFn dispatch(take);
    rb::send(&dispatch, state.tr());
    ASSERT_TRUE(handed);
    EXPECT_TRUE(handed->scroll_into_view());
}

TEST(RichCommandKeymaps, TablesInOrderAndTheirKeys) {
    const auto names = [](const rb::Keymap& keys) {
        std::string out;
        for (const auto& [name, command] : keys) out += (out.empty() ? "" : " ") + name;
        return out;
    };
    const std::string pc = "Enter Mod-Enter Backspace Mod-Backspace Shift-Backspace Delete Mod-Delete Mod-a";
    EXPECT_EQ(names(rb::pc_base_keymap()), pc);
    EXPECT_EQ(names(rb::mac_base_keymap()),
              pc + " Ctrl-h Alt-Backspace Ctrl-d Ctrl-Alt-Backspace Alt-Delete Alt-d Ctrl-a Ctrl-e");

    const auto key = [](const rb::Keymap& keys, const std::string& name) {
        for (const auto& [n, command] : keys)
            if (n == name) return command;
        ADD_FAILURE() << "no key " << name;
        return rc::CommandFn();
    };
    const rb::Keymap pc_keys = rb::pc_base_keymap();
    const rb::Keymap mac_keys = rb::mac_base_keymap();
    struct KeyCase {
        const rb::Keymap* keys;
        const char* key;
        RichDoc before;
        const char* doc;
        const char* selection;
    };
    RichDoc rule = doc({hr(), p({"a"})});
    rule.tags["n"] = 0;
    const std::vector<KeyCase> cases = {
        {&pc_keys, "Enter", doc({pre({"a<a>b"})}), "doc(code_block(\"a\\nb\"))", "3"},
        {&pc_keys, "Enter", rule, "doc(paragraph, horizontal_rule, paragraph(\"a\"))", "1"},
        {&pc_keys, "Enter", doc({blockquote({p({"a"}), p({"<a>"})})}), "doc(blockquote(paragraph(\"a\")), paragraph)", "6"},
        {&pc_keys, "Enter", doc({p({"a<a>b"})}), "doc(paragraph(\"a\"), paragraph(\"b\"))", "4"},
        {&pc_keys, "Mod-Enter", doc({pre({"ab<a>"})}), "doc(code_block(\"ab\"), paragraph)", "5"},
        {&pc_keys, "Mod-Backspace", doc({p({"ab"}), p({"<a>cd"})}), "doc(paragraph(\"abcd\"))", "3"},
        {&pc_keys, "Shift-Backspace", doc({p({"ab"}), p({"<a>cd"})}), "doc(paragraph(\"abcd\"))", "3"},
        {&pc_keys, "Mod-Delete", doc({p({"ab<a>"}), p({"cd"})}), "doc(paragraph(\"abcd\"))", "3"},
        {&pc_keys, "Mod-a", doc({p({"a<a>b"})}), "doc(paragraph(\"ab\"))", "all"},
        {&mac_keys, "Ctrl-a", doc({p({"ab<a>c"})}), "doc(paragraph(\"abc\"))", "1"},
        {&mac_keys, "Ctrl-e", doc({p({"a<a>bc"})}), "doc(paragraph(\"abc\"))", "4"},
        {&mac_keys, "Ctrl-h", doc({p({"ab"}), p({"<a>cd"})}), "doc(paragraph(\"abcd\"))", "3"},
        {&mac_keys, "Alt-d", doc({p({"ab<a>"}), p({"cd"})}), "doc(paragraph(\"abcd\"))", "3"},
    };
    for (const KeyCase& c : cases) {
        const RcOutcome out = rc_run(key(*c.keys, c.key), rc_state(c.before));
        EXPECT_TRUE(out.real) << c.key;
        EXPECT_EQ(out.doc, c.doc) << c.key;
        EXPECT_EQ(out.selection, c.selection) << c.key;
    }
    // Backspace with nothing before and nothing to lift passes the key on.
    EXPECT_FALSE(key(pc_keys, "Backspace")(rc_state(doc({p({"<a>ab"})}))));
}

TEST(RichCommandKeymaps, EveryKeyOfBothTablesActsAsItsCommand) {
    struct KeySituation {
        RichDoc before;
        bool applies;
        const char* doc;
        const char* selection;
    };
    RichDoc rule_selected = doc({hr(), p({"a"})});
    rule_selected.tags["n"] = 0;
    const std::vector<KeySituation> backspace = {
        {doc({p({"ab"}), p({"<a>cd"})}), true, "doc(paragraph(\"abcd\"))", "3"},
        {doc({p({"a<a>bc<b>d"})}), true, "doc(paragraph(\"ad\"))", "2"},
        {doc({hr(), p({"<a>ab"})}), true, "doc(paragraph(\"ab\"))", "1"},
        {doc({p({"a<a>b"})}), false, "", ""},
        {doc({p({"<a>ab"})}), false, "", ""},
    };
    const std::vector<KeySituation> del = {
        {doc({p({"ab<a>"}), p({"cd"})}), true, "doc(paragraph(\"abcd\"))", "3"},
        {doc({p({"a<a>bc<b>d"})}), true, "doc(paragraph(\"ad\"))", "2"},
        {doc({p({"ab<a>"}), hr()}), true, "doc(paragraph(\"ab\"))", "3"},
        {doc({p({"a<a>b"})}), false, "", ""},
        {doc({p({"ab<a>"})}), false, "", ""},
    };
    const std::vector<KeySituation> enter = {
        {doc({pre({"a<a>b"})}), true, "doc(code_block(\"a\\nb\"))", "3"},
        {rule_selected, true, "doc(paragraph, horizontal_rule, paragraph(\"a\"))", "1"},
        {doc({blockquote({p({"a"}), p({"<a>"})})}), true, "doc(blockquote(paragraph(\"a\")), paragraph)", "6"},
        {doc({p({"a<a>b"})}), true, "doc(paragraph(\"a\"), paragraph(\"b\"))", "4"},
    };
    const std::vector<KeySituation> exit = {
        {doc({pre({"ab<a>"})}), true, "doc(code_block(\"ab\"), paragraph)", "5"},
        {doc({p({"a<a>b"})}), false, "", ""},
    };
    const std::vector<KeySituation> all = {
        {doc({p({"a<a>b"}), p({"c"})}), true, "doc(paragraph(\"ab\"), paragraph(\"c\"))", "all"},
    };
    const std::vector<KeySituation> line_start = {
        {doc({p({"x"}), p({"ab<a>c"})}), true, "doc(paragraph(\"x\"), paragraph(\"abc\"))", "4"},
    };
    const std::vector<KeySituation> line_end = {
        {doc({p({"a<a>bc"}), p({"x"})}), true, "doc(paragraph(\"abc\"), paragraph(\"x\"))", "4"},
    };
    const std::map<std::string, const std::vector<KeySituation>*> situations = {
        {"Enter", &enter},
        {"Mod-Enter", &exit},
        {"Backspace", &backspace},
        {"Mod-Backspace", &backspace},
        {"Shift-Backspace", &backspace},
        {"Delete", &del},
        {"Mod-Delete", &del},
        {"Mod-a", &all},
        {"Ctrl-h", &backspace},
        {"Alt-Backspace", &backspace},
        {"Ctrl-d", &del},
        {"Ctrl-Alt-Backspace", &del},
        {"Alt-Delete", &del},
        {"Alt-d", &del},
        {"Ctrl-a", &line_start},
        {"Ctrl-e", &line_end},
    };
    for (const rb::Keymap& keys : {rb::pc_base_keymap(), rb::mac_base_keymap()}) {
        for (const auto& [key, command] : keys) {
            const auto found = situations.find(key);
            if (found == situations.end()) {
                ADD_FAILURE() << "a key without situations: " << key;
                continue;
            }
            for (const KeySituation& c : *found->second) {
                const rcs::EditorState state = rc_state(c.before);
                const RcOutcome out = rc_run(command, state);
                const std::string what = key + " on " + state.doc().text_form() + " at " + rc_selection(state.selection());
                EXPECT_EQ(out.dry, c.applies) << what << ": dry run";
                EXPECT_EQ(out.real, c.applies) << what;
                EXPECT_EQ(out.handed, c.applies ? 1u : 0u) << what;
                if (!c.applies) continue;
                EXPECT_EQ(out.doc, c.doc) << what;
                EXPECT_EQ(out.selection, c.selection) << what;
            }
        }
    }
}

}  // namespace
}  // namespace rich_command_test
