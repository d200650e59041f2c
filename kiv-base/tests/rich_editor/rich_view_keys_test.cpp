// Keys in the rich-text view: the key table on both layouts, and host keys on the widget stage
// reaching the controller's key order (node views, special keys, plugins, the base key map, the
// copy and select-all chords, deletion inside a textblock, Escape, movement), in editable and
// read-only editors, while composing and without focus; Apple layouts and the character-cell
// idiom by the stage's environment changed on the engine.

#include "kiv-base/rich_editor/view/controller.h"
#include "kiv-base/rich_editor/view/keys.h"
#include "kiv-base/tests/rich_editor/rich_model_support.h"
#include "kiv-base/tests/rich_editor/rich_editor_stage_support.h"
#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/element/ambient.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/keymap/keymap.h"
#include "kiv-core/log/log.h"
#include "kiv-core/platform/environment.h"
#include "kiv-host/system/clipboard.h"
#include "kiv-host/window/keys.h"
#include "kiv-platform-macos/testing/app_stage.h"
#include "kiv-platform-macos/testing/headless_services.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>

namespace rich_model_test {

namespace {

namespace rst = kiv_base::rich_editor::state;
namespace rvs = kiv_base::rich_editor::view::session;
namespace rvk = kiv_base::rich_editor::view::keys;
namespace key = kiv_host::window::key;
namespace mod = kiv_host::window::modifier;
using kiv_base::testing::WidgetStage;
using kiv_core::platform::OsKind;
using kiv_base::rich_editor::view::RichEditorProps;
using kiv_base::rich_editor::view::controller::Rv;
using kiv_core::element::prop::Prop;
using rich_editor_stage::RichEditorStagePage;

std::map<std::string, rvk::KeySpec> rich_keys_by_stroke(const std::vector<rvk::KeySpec>& table) {
    std::map<std::string, rvk::KeySpec> out;
    for (const auto& spec : table) out.emplace(spec.keystroke, spec);
    return out;
}

std::string rich_keys_flags(const rvk::KeyPress& p) {
    std::string out = p.key;
    if (p.mod_key) out += " mod";
    if (p.ctrl) out += " ctrl";
    if (p.alt) out += " alt";
    if (p.shift) out += " shift";
    if (p.meta) out += " meta";
    return out;
}

TEST(RichViewKeys, TheTableOnBothLayouts) {
    const auto apple = rvk::key_table(true, OsKind::Macos);
    const auto pc = rvk::key_table(false, OsKind::Linux);
    // 13 named keys under 16 or 8 combinations; 47 characters under the 12 or 4 holding ctrl or
    // cmd, less the paste chord and what the system keeps (cmd+q, cmd+h, cmd+alt+h, cmd+m,
    // ctrl+cmd+f; ctrl+q).
    EXPECT_EQ(apple.size(), 208u + 563u - 5u);
    EXPECT_EQ(pc.size(), 104u + 187u - 1u);
    EXPECT_EQ(apple.front().keystroke, "enter");
    EXPECT_EQ(apple[15].keystroke, "cmd+ctrl+alt+shift+enter");
    const auto a = rich_keys_by_stroke(apple);
    const auto p = rich_keys_by_stroke(pc);
    struct Row {
        const std::map<std::string, rvk::KeySpec>* table;
        const char* stroke;
        const char* want;  // the press, or "-" when not bound
        bool repeat;
    } rows[] = {
        {&a, "cmd+b", "b mod meta", false},
        {&a, "cmd+shift+b", "B mod shift meta", false},
        {&a, "cmd+v", "-", false},
        {&a, "cmd+shift+v", "V mod shift meta", false},
        {&a, "ctrl+v", "v ctrl", false},  // not the primary paste chord on Apple layouts
        {&a, "cmd+q", "-", false},
        {&a, "ctrl+q", "q ctrl", false},
        {&a, "ctrl+1", "1 ctrl", false},
        {&a, "ctrl+shift+1", "1 ctrl shift", false},
        {&a, "shift+a", "-", false},
        {&a, "alt+a", "-", false},
        {&a, "alt+left", "ArrowLeft alt", true},
        {&a, "cmd+backspace", "Backspace mod meta", true},
        {&a, "tab", "Tab", false},
        {&a, "shift+pagedown", "PageDown shift", true},
        {&a, "cmd+\\", "\\ mod meta", false},
        {&a, "ctrl+cmd+f", "-", false},
        {&p, "ctrl+v", "-", false},
        {&p, "ctrl+shift+v", "V mod ctrl shift", false},
        {&p, "ctrl+alt+v", "v mod ctrl alt", false},
        {&p, "ctrl+q", "-", false},
        {&p, "ctrl+b", "b mod ctrl", false},
        {&p, "cmd+b", "-", false},  // no cmd combinations elsewhere
        {&p, "ctrl+`", "` mod ctrl", false},
        {&p, "escape", "Escape", false},
        {&p, "enter", "Enter", true},
        {&p, "ctrl+shift+home", "Home mod ctrl shift", false},
    };
    for (const Row& row : rows) {
        auto found = row.table->find(row.stroke);
        if (std::string(row.want) == "-") {
            EXPECT_EQ(found, row.table->end()) << row.stroke;
            continue;
        }
        ASSERT_NE(found, row.table->end()) << row.stroke;
        EXPECT_EQ(rich_keys_flags(found->second.press()), row.want) << row.stroke;
        EXPECT_EQ(found->second.repeat, row.repeat) << row.stroke;
    }
    // Every entry parses and names its press's own flags.
    for (const auto* table : {&apple, &pc})
        for (const auto& spec : *table) {
            auto parsed = kiv_core::keymap::Keystroke::parse_with(spec.keystroke, table == &apple);
            ASSERT_TRUE(parsed) << spec.keystroke;
            EXPECT_EQ(parsed->modifiers.shift, spec.shift) << spec.keystroke;
            EXPECT_EQ(parsed->modifiers.alt, spec.alt) << spec.keystroke;
            EXPECT_EQ(parsed->modifiers.control, spec.ctrl) << spec.keystroke;
            EXPECT_EQ(parsed->modifiers.platform, spec.meta) << spec.keystroke;
        }
}

// Records every key the plugins are offered; takes the keys in `taken`; for the key in `dispatches`
// dispatches a selection change to the document's end without taking the key.
struct RichKeysRecorder final : rst::PluginSpec {
    struct Log {
        std::mutex lock;
        std::vector<std::string> keys;
    };
    std::shared_ptr<Log> log = std::make_shared<Log>();
    std::vector<std::string> taken;
    std::string dispatches;
    rst::PluginKey key() const override { return rst::PluginKey("recorder"); }
    bool handle_key_down(const rst::EditorState& state, const rst::KeyEvent& e, const rst::DispatchFn* dispatch) const override {
        rvk::KeyPress press{e.key, e.primary, e.ctrl, e.alt, e.shift, e.meta};
        {
            std::lock_guard guard(log->lock);
            log->keys.push_back(rich_keys_flags(press));
        }
        if (e.key == dispatches && dispatch) {
            rst::Transaction tr = state.tr();
            tr.set_selection(rst::Selection::at_end(state.doc()));
            (*dispatch)(std::move(tr));
        }
        return std::find(taken.begin(), taken.end(), e.key) != taken.end();
    }
    std::vector<std::string> seen() const {
        std::lock_guard guard(log->lock);
        return std::exchange(log->keys, {});
    }
};

struct RichKeysSetup {
    rvs::EditorSession session;
    std::shared_ptr<RichKeysRecorder> recorder;
};

RichKeysSetup rich_keys_session(const RichDoc& d, std::optional<rst::Selection> selection = std::nullopt,
                                rvs::NodeViews views = rvs::NodeViews::make(), const Schema* schema = nullptr) {
    auto recorder = std::make_shared<RichKeysRecorder>();
    recorder->taken = {"Tab"};
    recorder->dispatches = "F";
    rst::EditorStateConfig config{schema ? *schema : rich_schema(), d.node, std::nullopt, std::nullopt, {}};
    if (selection) {
        config.selection(*selection);
    } else if (d.tags.count("a")) {
        config.selection(rst::TextSelection::create(d.node, d.tags.at("a"), d.tags.count("b") ? d.tags.at("b") : d.tags.at("a")));
    }
    config.plugins({recorder});
    return {rvs::EditorSession::make(rst::EditorState::create(config).value(), views), recorder};
}

// The stage with the controller of `setup`, focused (so the key table is bound).
struct RichKeysStage {
    RichEditorStagePage page;
    std::unique_ptr<WidgetStage> stage;
    RichKeysStage(const RichKeysSetup& setup, bool editable = true) {
        rvs::EditorSession session = setup.session;
        stage = std::make_unique<WidgetStage>(page.build([session, editable] {
            RichEditorProps props = RichEditorProps::initial();
            props.editor = Prop<std::optional<rvs::EditorSession>>(std::optional<rvs::EditorSession>(session));
            props.editable = Prop<bool>(editable);
            props.auto_focus = Prop<bool>(true);
            return props;
        }));
    }
    // What shows: "rich-doc" the rendered blocks' texts, "rich-sel" the selection, "rich-caret" the
    // caret's focus and blink phase.
    std::string shown(std::string_view id) const {
        if (id == "rich-doc") return rich_editor_stage::doc_text(*stage);
        if (id == "rich-sel") return rich_editor_stage::selection_of(*stage);
        return rich_editor_stage::caret_of(*stage);
    }
    std::string doc_and_selection() const { return shown("rich-doc") + " " + shown("rich-sel"); }
    void with(const std::function<void(const Rv&)>& f) { ASSERT_TRUE(rich_editor_stage::with_rv(*stage, f)); }
};

std::string rich_keys_clipboard(WidgetStage& stage) {
    auto copied = stage.app().services().clipboard.read(kiv_host::system::TEXT_TYPE);
    return copied ? std::string(copied->begin(), copied->end()) : "(none)";
}

TEST(RichViewKeys, PressesReachThePluginsWithTheirFlags) {
    RichKeysSetup setup = rich_keys_session(doc({p({"ab<a>"})}));
    RichKeysStage s(setup);
    ASSERT_TRUE(s.stage->started());
    ASSERT_EQ(s.shown("rich-caret"), "focused on");
    ASSERT_TRUE(s.stage->key(key::B, mod::CONTROL));
    ASSERT_TRUE(s.stage->key(key::B, mod::CONTROL | mod::SHIFT));
    ASSERT_TRUE(s.stage->key(key::LEFT, mod::CONTROL | mod::OPTION));
    EXPECT_EQ(setup.recorder->seen(), (std::vector<std::string>{"b mod ctrl", "B mod ctrl shift", "ArrowLeft mod ctrl alt"}));
    // Not taken, ctrl+alt+left went on to move by a word.
    EXPECT_EQ(s.doc_and_selection(), "ab T1");
    // A key a plugin takes ends there: Tab moves nothing and types nothing.
    ASSERT_TRUE(s.stage->key(key::TAB));
    EXPECT_EQ(setup.recorder->seen(), std::vector<std::string>{"Tab"});
    EXPECT_EQ(s.doc_and_selection(), "ab T1");
    // A plugin that dispatches without taking the key still has its transaction applied; the key
    // then goes on to the movement (Shift+F is no movement: only the plugin's change shows).
    kiv_core::log::Capture capture;
    s.with([](const Rv& rv) { rv.select_range(1, 1); });
    ASSERT_TRUE(s.stage->key(key::F, mod::CONTROL | mod::SHIFT));
    EXPECT_EQ(setup.recorder->seen(), std::vector<std::string>{"F mod ctrl shift"});
    EXPECT_EQ(s.doc_and_selection(), "ab T3");
    EXPECT_EQ(capture.messages("kiv_base::rich_editor::view::controller"), std::vector<std::string>{});
}

TEST(RichViewKeys, DeletionStaysInsideItsTextblock) {
    struct Row {
        const char* what;
        RichDoc d;
        uint16_t code;
        uint32_t modifiers;
        const char* want;
    } rows[] = {
        {"backspace", doc({p({"foo bar<a>"})}), key::DELETE, 0, "foo ba T7"},
        {"ctrl+backspace takes the word", doc({p({"foo bar<a>"})}), key::DELETE, mod::CONTROL, "foo  T5"},
        {"delete", doc({p({"<a>foo bar"})}), key::FORWARD_DELETE, 0, "oo bar T1"},
        {"ctrl+delete takes the word", doc({p({"f<a>oo bar"})}), key::FORWARD_DELETE, mod::CONTROL, "f bar T2"},
        {"a combining accent goes with its letter", doc({p({"xe\u0301<a>"})}), key::DELETE, 0, "x T2"},
        {"backspace at the document's start deletes nothing", doc({p({"<a>ab"}), p({"cd"})}), key::DELETE, 0, "ab|cd T1"},
        {"at a paragraph's start the base key map joins", doc({p({"ab"}), p({"<a>cd"})}), key::DELETE, 0, "abcd T3"},
    };
    for (Row& row : rows) {
        RichKeysSetup setup = rich_keys_session(row.d);
        RichKeysStage s(setup);
        ASSERT_TRUE(s.stage->started()) << row.what;
        ASSERT_TRUE(s.stage->key(row.code, row.modifiers)) << row.what;
        EXPECT_EQ(s.doc_and_selection(), row.want) << row.what;
    }
}

TEST(RichViewKeys, CopyCutSelectAllAndEscape) {
    for (bool editable : {true, false}) {
        SCOPED_TRACE(editable ? "editable" : "read-only");
        RichKeysSetup setup = rich_keys_session(doc({p({"o<a>ne tw<b>o"}), p({"three"})}));
        RichKeysStage s(setup, editable);
        ASSERT_TRUE(s.stage->started());
        ASSERT_TRUE(s.stage->key(key::C, mod::CONTROL));
        EXPECT_EQ(rich_keys_clipboard(*s.stage), "ne tw");
        ASSERT_TRUE(s.stage->key(key::X, mod::CONTROL));
        EXPECT_EQ(rich_keys_clipboard(*s.stage), "ne tw");
        // Cut deletes only where the editor may be edited.
        EXPECT_EQ(s.doc_and_selection(), editable ? "oo|three T2" : "one two|three T2-7");
        // Escape collapses a range to its head; with a caret it does nothing on the desktop.
        s.with([](const Rv& rv) { rv.select_range(4, 2); });
        ASSERT_TRUE(s.stage->key(key::ESCAPE));
        EXPECT_EQ(s.shown("rich-sel"), "T2");
        ASSERT_TRUE(s.stage->key(key::ESCAPE));
        EXPECT_EQ(s.shown("rich-sel"), "T2");
        EXPECT_EQ(s.shown("rich-caret"), "focused on");
        // The arrows move either way.
        ASSERT_TRUE(s.stage->key(key::RIGHT));
        ASSERT_TRUE(s.stage->key(key::RIGHT, mod::SHIFT));
        // Past the paragraph's end the head goes on into the next one.
        EXPECT_EQ(s.shown("rich-sel"), editable ? "T3-5" : "T3-4");
        // The host's application menu takes ctrl+a (its Select All) before the window's key
        // bindings, so the binding's own handler is called here.
        s.with([](const Rv& rv) { rv.key(rvk::KeyPress{"a", true, true}); });
        EXPECT_EQ(s.shown("rich-sel"), "A");
        // Select all across two blocks copies them as two lines.
        ASSERT_TRUE(s.stage->key(key::C, mod::CONTROL));
        EXPECT_EQ(rich_keys_clipboard(*s.stage), editable ? "oo\nthree" : "one two\nthree");
        // In a read-only editor the plugins never see a key.
        std::vector<std::string> seen = setup.recorder->seen();
        if (editable) {
            EXPECT_FALSE(seen.empty());
        } else {
            EXPECT_TRUE(seen.empty());
        }
    }
}

TEST(RichViewKeys, EnterFillsAGapAndArrowRightLeavesAnExitableMark) {
    RichDoc rules = doc({hr(), hr()});
    rst::Selection gap = rst::GapCursor::create(rst::Selection::resolve(rules.node, 1));
    RichKeysSetup setup = rich_keys_session(rules, gap);
    RichKeysStage s(setup);
    ASSERT_TRUE(s.stage->started());
    EXPECT_EQ(s.shown("rich-sel"), "G1");
    ASSERT_TRUE(s.stage->key(key::RETURN));
    EXPECT_EQ(s.shown("rich-sel"), "T2");
    bool scrolled = false;
    s.with([&](const Rv& rv) {
        scrolled = rv.state().scroll_requests() > 0;  // asked for; the laid-out view serves it at once
        rv.text_input("x", false);
    });
    EXPECT_TRUE(scrolled);
    EXPECT_EQ(s.doc_and_selection(), "x T3");

    SchemaSpec spec = rich_test_spec();
    for (auto& [name, mark] : spec.marks)
        if (name == "code") mark.exitable = true;
    const Schema schema = Schema::create(std::move(spec)).value();
    Mark code_mark = schema.mark("code", std::nullopt).value();
    Node para = schema.node("paragraph", std::nullopt, Fragment::from(std::vector<Node>{schema.text("a ", {}), schema.text("f()", {code_mark})}), {}).value();
    RichDoc coded{schema.node("doc", std::nullopt, Fragment::from(para), {}).value(), {}};
    RichKeysSetup marked = rich_keys_session(coded, rst::TextSelection::create(coded.node, 6), rvs::NodeViews::make(), &schema);
    RichKeysStage m(marked);
    ASSERT_TRUE(m.stage->started());
    ASSERT_TRUE(m.stage->key(key::RIGHT));
    // The caret stays; what is typed next is plain text.
    EXPECT_EQ(m.shown("rich-sel"), "T6");
    EXPECT_TRUE(marked.session.state().stored_marks() && marked.session.state().stored_marks()->empty());
    m.with([](const Rv& rv) { rv.text_input("z", false); });
    const Node para_after = marked.session.state().doc().child(0);
    const Node& last = para_after.child(para_after.child_count() - 1);
    EXPECT_EQ(last.text(), "z");
    EXPECT_TRUE(last.marks().empty());
}

// A node view that takes every key offered while its node is selected.
struct RichKeysRuleView final : rvs::NodeView {
    std::shared_ptr<std::vector<std::string>> offered = std::make_shared<std::vector<std::string>>();
    bool handle_event(const rvs::NodeViewEvent& event) const override {
        offered->push_back(rich_keys_flags(event.key));
        return true;
    }
};

TEST(RichViewKeys, ASelectedNodesViewTakesKeysFirst) {
    RichDoc d = doc({p({"ab"}), hr(), p({"cd"})});
    auto view = std::make_shared<RichKeysRuleView>();
    rvs::NodeViews views = rvs::NodeViews::make();
    views.insert("horizontal_rule", view);
    RichKeysSetup setup = rich_keys_session(d, rst::NodeSelection::create(d.node, 4), views);
    RichKeysStage s(setup);
    ASSERT_TRUE(s.stage->started());
    ASSERT_TRUE(s.stage->key(key::DELETE));
    ASSERT_TRUE(s.stage->key(key::RIGHT, mod::SHIFT));
    EXPECT_EQ(*view->offered, (std::vector<std::string>{"Backspace", "ArrowRight shift"}));
    EXPECT_TRUE(setup.recorder->seen().empty());
    EXPECT_EQ(s.doc_and_selection(), "ab|cd N4");
    // With a caret the view is not asked.
    s.with([](const Rv& rv) { rv.select_range(2, 2); });
    ASSERT_TRUE(s.stage->key(key::RIGHT));
    EXPECT_EQ(view->offered->size(), 2u);
    EXPECT_EQ(s.shown("rich-sel"), "T3");
}

TEST(RichViewKeys, NoKeysWithoutFocusOrWhileComposing) {
    RichKeysSetup setup = rich_keys_session(doc({p({"ab<a>"})}));
    RichKeysStage s(setup);
    ASSERT_TRUE(s.stage->started());
    s.with([](const Rv& rv) { rv.composition_changed("k", true); });
    ASSERT_TRUE(s.stage->key(key::LEFT));
    s.with([](const Rv& rv) { rv.key(rvk::KeyPress{"a", true, true}); });
    EXPECT_EQ(s.shown("rich-sel"), "T3");
    EXPECT_TRUE(setup.recorder->seen().empty());
    s.with([](const Rv& rv) { rv.composition_changed("", false); });
    ASSERT_TRUE(s.stage->key(key::LEFT));
    EXPECT_EQ(s.shown("rich-sel"), "T2");
    s.with([](const Rv& rv) { (void)rv.sink_ref().blur(); });
    ASSERT_EQ(s.shown("rich-caret"), "blurred on");
    setup.recorder->seen();
    ASSERT_TRUE(s.stage->key(key::LEFT));
    ASSERT_TRUE(s.stage->key(key::B, mod::CONTROL));
    EXPECT_EQ(s.shown("rich-sel"), "T2");
    EXPECT_TRUE(setup.recorder->seen().empty());
}

}  // namespace

}  // namespace rich_model_test

namespace rich_model_test {

namespace {

// The stage's environment changed on the engine, then the editor made again under it.
void rich_keys_environment(RichKeysStage& s, const std::function<void(kiv_core::platform::Environment&)>& change) {
    ASSERT_TRUE(s.stage->app().on_engine([&](kiv_core::core::Core& core) {
        auto entered = core.comps().runtime.enter();
        auto environment = kiv_core::element::ambient::state().env->environment.get_untracked();
        change(environment);
        core.comps().runtime.set_environment(environment);
    }));
    ASSERT_TRUE(s.stage->change([&] { (*s.page.shown)->set(false); }));
    ASSERT_TRUE(s.stage->change([&] { (*s.page.shown)->set(true); }));
    s.with([](const Rv& rv) { (void)rv.sink_ref().focus(); });
}

TEST(RichViewKeys, AppleLayoutsDeleteByWordAndLineAndNameCmdThePrimaryModifier) {
    RichKeysSetup setup = rich_keys_session(doc({p({"foo bar<a>"})}));
    RichKeysStage s(setup);
    s.stage = std::make_unique<WidgetStage>(s.page.build([session = setup.session] {
        RichEditorProps props = RichEditorProps::initial();
        props.editor = Prop<std::optional<rvs::EditorSession>>(std::optional<rvs::EditorSession>(session));
        props.auto_focus = Prop<bool>(true);
        return props;
    }),
                                            kiv_base::testing::WidgetStageOptions{.width = 400, .height = 300});
    ASSERT_TRUE(s.stage->started());
    rich_keys_environment(s, [](kiv_core::platform::Environment& e) { e.os = OsKind::Macos; });
    ASSERT_EQ(s.shown("rich-caret"), "focused on");
    ASSERT_TRUE(s.stage->key(key::B, mod::COMMAND));
    ASSERT_TRUE(s.stage->key(key::B, mod::COMMAND | mod::SHIFT));
    EXPECT_EQ(setup.recorder->seen(), (std::vector<std::string>{"b mod meta", "B mod shift meta"}));
    // alt+Backspace takes the word before the caret.
    ASSERT_TRUE(s.stage->key(key::DELETE, mod::OPTION));
    EXPECT_EQ(s.doc_and_selection(), "foo  T5");
    // cmd+Backspace takes everything back to the visual line's start.
    ASSERT_TRUE(s.stage->key(key::DELETE, mod::COMMAND));
    EXPECT_EQ(s.doc_and_selection(), " T1");
}

TEST(RichViewKeys, EscapeWithACaretBlursInTheCharacterCellIdiom) {
    RichKeysSetup setup = rich_keys_session(doc({p({"ab<a>"})}));
    RichKeysStage s(setup);
    ASSERT_TRUE(s.stage->started());
    rich_keys_environment(s, [](kiv_core::platform::Environment& e) { e.idiom = kiv_core::platform::Idiom::Terminal; });
    ASSERT_EQ(s.shown("rich-caret"), "focused on");
    s.with([](const Rv& rv) { rv.select_range(1, 3); });
    ASSERT_TRUE(s.stage->key(key::ESCAPE));
    EXPECT_EQ(s.shown("rich-sel"), "T3");
    EXPECT_EQ(s.shown("rich-caret"), "focused on");
    ASSERT_TRUE(s.stage->key(key::ESCAPE));
    EXPECT_EQ(s.shown("rich-caret"), "blurred on");
}

}  // namespace

}  // namespace rich_model_test
