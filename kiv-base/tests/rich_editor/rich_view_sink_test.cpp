// The rich editor's native text input on the widget stage: typed values diffed into Backspace
// and Enter presses and insertions, late reports after the input was emptied, compositions that
// reach the document once with their id, Backspace on an empty input, the emptying past 256 bytes,
// a megabyte value going in as one insertion, a megabyte typed at once through the input rules
// (their look-back stays the window and the typed text), and a read-only editor.

#include "kiv-base/rich_editor/extensions/input_rules.h"
#include "kiv-base/rich_editor/view/controller.h"
#include "kiv-base/tests/rich_editor/rich_model_support.h"
#include "kiv-base/tests/rich_editor/rich_editor_stage_support.h"
#include "kiv-host/headless/headless_window.h"
#include "kiv-host/window/keys.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <gtest/gtest.h>

#include <mutex>

namespace rich_model_test {

namespace {

namespace rst = kiv_base::rich_editor::state;
namespace rvs = kiv_base::rich_editor::view::session;
namespace rvc = kiv_base::rich_editor::view::controller;
namespace key = kiv_host::window::key;
using kiv_base::testing::WidgetStage;
using kiv_base::rich_editor::view::RichEditorProps;
using kiv_core::element::prop::Prop;
using rich_editor_stage::RichEditorStagePage;
using rvc::Rv;

// Notes each transaction that changes the document: its origin, its "composition" meta and the
// document's text after it.
struct RichSinkLog final : rst::PluginSpec {
    struct Lines {
        std::mutex lock;
        std::vector<std::string> lines;
    };
    std::shared_ptr<Lines> lines = std::make_shared<Lines>();
    rst::PluginKey key() const override { return rst::PluginKey("sinklog"); }
    bool filter_transaction(const rst::Transaction& tr, const rst::EditorState&) const override {
        if (!tr.doc_changed()) return true;
        std::string line = tr.origin() ? tr.origin()->text() : "-";
        if (const Json* id = tr.get_meta("composition")) line += " #" + id->dump();
        const auto& d = tr.doc();
        std::string text = d.text_between(0, d.content_size(), std::string("|"));
        line += " " + (text.size() > 20 ? std::to_string(text.size()) + " bytes" : text);
        std::lock_guard guard(lines->lock);
        lines->lines.push_back(std::move(line));
        return true;
    }
    std::vector<std::string> taken() const {
        std::lock_guard guard(lines->lock);
        return std::exchange(lines->lines, {});
    }
};

struct RichSinkStage {
    std::shared_ptr<RichSinkLog> log = std::make_shared<RichSinkLog>();
    rvs::EditorSession session;
    RichEditorStagePage page;
    std::unique_ptr<WidgetStage> stage;

    explicit RichSinkStage(const RichDoc& d, bool editable = true, rst::Plugins more = {})
        : session(make_session(d, log, std::move(more))) {
        rvs::EditorSession s = session;
        stage = std::make_unique<WidgetStage>(page.build([s, editable] {
            RichEditorProps props = RichEditorProps::initial();
            props.editor = Prop<std::optional<rvs::EditorSession>>(std::optional<rvs::EditorSession>(s));
            props.editable = Prop<bool>(editable);
            props.auto_focus = Prop<bool>(true);
            return props;
        }));
    }
    static rvs::EditorSession make_session(const RichDoc& d, std::shared_ptr<RichSinkLog> log, rst::Plugins more) {
        rst::EditorStateConfig config{rich_schema(), d.node, std::nullopt, std::nullopt, {}};
        if (d.tags.count("a")) config.selection(rst::TextSelection::create(d.node, d.tags.at("a")));
        more.insert(more.begin(), std::move(log));
        config.plugins(std::move(more));
        return rvs::EditorSession::make(rst::EditorState::create(config).value());
    }
    std::string shown() const { return rich_editor_stage::doc_text(*stage); }
    void with(const std::function<void(const Rv&)>& f) { ASSERT_TRUE(rich_editor_stage::with_rv(*stage, f)); }
    rvc::Sink sink() {
        rvc::Sink out;
        with([&](const Rv& rv) { out = rv.sink(); });
        return out;
    }
    std::string sink_text() {
        std::string out;
        with([&](const Rv& rv) { out = rv.sink_text().get_untracked(); });
        return out;
    }
    kiv_host::headless::HeadlessEditor* editor() {
        auto& window = static_cast<kiv_host::headless::HeadlessWindow&>(stage->app().window());
        for (auto it = window.editors().rbegin(); it != window.editors().rend(); ++it) {
            auto* e = static_cast<kiv_host::headless::HeadlessEditor*>(it->get());
            if (!e->removed()) return e;
        }
        return nullptr;
    }
};

using RichSinkLines = std::vector<std::string>;

TEST(RichViewSink, TypedValuesBecomePressesAndInsertions) {
    RichSinkStage s(doc({p({"<a>"})}));
    ASSERT_TRUE(s.stage->started());
    ASSERT_TRUE(s.stage->type("ab"));
    EXPECT_EQ(s.shown(), "ab");
    EXPECT_EQ(s.log->taken(), (RichSinkLines{"input a", "input ab"}));
    EXPECT_EQ(s.sink().held_text, "ab");
    // ab becoming ac: one Backspace (the built-in deletion), then c.
    s.with([](const Rv& rv) { rv.sink_edited("ac"); });
    EXPECT_EQ(s.log->taken(), (RichSinkLines{"- a", "input ac"}));
    // Three characters dictated at once: three insertions.
    s.with([](const Rv& rv) { rv.sink_edited("acxyz"); });
    EXPECT_EQ(s.log->taken(), (RichSinkLines{"input acx", "input acxy", "input acxyz"}));
    EXPECT_EQ(s.sink_text(), "acxyz");
}

// A value, a listener's text or a marked text with malformed UTF-8 (the input's values come from
// outside): each malformed sequence reads as U+FFFD; the document stays valid.
TEST(RichViewSink, MalformedValuesReadAsReplacementCharacters) {
    RichSinkStage s(doc({p({"<a>"})}));
    ASSERT_TRUE(s.stage->started());
    s.with([](const Rv& rv) { rv.sink_edited("a\xff"); });
    EXPECT_EQ(s.log->taken(), (RichSinkLines{"input a", "input a\ufffd"}));
    EXPECT_EQ(s.sink_text(), "a\ufffd");
    s.with([](const Rv& rv) { rv.sink_changed("a\ufffd\xe2\x82"); });
    EXPECT_EQ(s.log->taken(), (RichSinkLines{"input a\ufffd\ufffd"}));
    std::optional<std::string> marked;
    s.with([&](const Rv& rv) {
        rv.composition_changed("\xc3", true);
        marked = rv.composition().get_untracked();
    });
    EXPECT_EQ(marked, std::optional<std::string>("\ufffd"));
    bool valid = false;
    s.with([&](const Rv& rv) { valid = rv.session().state().doc().check().ok(); });
    EXPECT_TRUE(valid);
}

TEST(RichViewSink, LineFeedsPressEnterAndLateReportsAddOnlyWhatIsNew) {
    RichSinkStage s(doc({p({"<a>"})}));
    ASSERT_TRUE(s.stage->started());
    s.with([](const Rv& rv) { rv.sink_edited("one\ntwo"); });
    EXPECT_EQ(s.shown(), "one|two");
    EXPECT_EQ(s.log->taken(), (RichSinkLines{"input o", "input on", "input one", "- one|", "input one|t", "input one|tw",
                                              "input one|two"}));
    // The handled Enter emptied the input; what it held may still show.
    rvc::Sink sink = s.sink();
    EXPECT_EQ(sink.held_text, "");
    EXPECT_EQ(sink.stale_text, std::optional<std::string>("one\ntwo"));
    EXPECT_EQ(s.sink_text(), "");
    // A late report of the old value plus x adds only x.
    s.with([](const Rv& rv) { rv.sink_edited("one\ntwox"); });
    EXPECT_EQ(s.shown(), "one|twox");
    // Once the emptying arrived, the next value is all new, even when it equals the stale text.
    s.with([](const Rv& rv) {
        rv.clear_sink();
        rv.sink_edited("y");
        rv.clear_sink();
        rv.sink_edited("y");
    });
    EXPECT_EQ(s.shown(), "one|twoxyy");
    // A lone line feed is one Enter.
    s.with([](const Rv& rv) {
        rv.clear_sink();
        rv.sink_edited("\n");
    });
    EXPECT_EQ(s.shown(), "one|twoxyy|");
}

TEST(RichViewSink, CompositionsReachTheDocumentOnceWithTheirId) {
    RichSinkStage s(doc({p({"<a>"})}));
    ASSERT_TRUE(s.stage->started());
    auto* editor = s.editor();
    ASSERT_NE(editor, nullptr);
    editor->compose(u"n");
    editor->compose(u"ni");
    s.stage->app().settle();
    EXPECT_EQ(s.shown(), "ni");  // the marked text shows in its block; the document holds nothing yet
    EXPECT_TRUE(s.log->taken().empty());
    bool composing = false;
    std::optional<std::string> marked;
    s.with([&](const Rv& rv) {
        composing = rv.session().composing();
        marked = rv.composition().get_untracked();
    });
    EXPECT_TRUE(composing);
    EXPECT_EQ(marked, std::optional<std::string>("ni"));
    // A key while composing does nothing.
    s.with([](const Rv& rv) { rv.key({"Enter"}); });
    editor->type(u"\u4f60\u597d");
    s.stage->app().settle();
    EXPECT_EQ(s.shown(), "\u4f60\u597d");
    EXPECT_EQ(s.log->taken(), (RichSinkLines{"input #1 \u4f60\u597d"}));
    s.with([&](const Rv& rv) {
        composing = rv.session().composing();
        marked = rv.composition().get_untracked();
    });
    EXPECT_FALSE(composing);
    EXPECT_FALSE(marked);
    EXPECT_FALSE(s.sink().composition_id);
    // The next composition takes the next id; typing after it is plain again.
    editor->compose(u"x");
    editor->type(u"\u4e16");
    s.stage->app().settle();
    ASSERT_TRUE(s.stage->type("a"));
    EXPECT_EQ(s.log->taken(), (RichSinkLines{"input #2 \u4f60\u597d\u4e16", "input \u4f60\u597d\u4e16a"}));
}

TEST(RichViewSink, BackspaceOnAnEmptyInputDeletesInTheDocument) {
    RichSinkStage s(doc({p({"abc<a>"})}));
    ASSERT_TRUE(s.stage->started());
    ASSERT_TRUE(s.stage->key(key::DELETE));
    EXPECT_EQ(s.shown(), "ab");
    // The input's own key report: only Backspace, only while it holds nothing.
    s.with([](const Rv& rv) {
        rv.sink_key("Backspace");
        rv.sink_key("Enter");
    });
    EXPECT_EQ(s.shown(), "a");
    s.with([](const Rv& rv) {
        rv.sink_edited("q");
        rv.sink_key("Backspace");
    });
    EXPECT_EQ(s.shown(), "aq");
}

TEST(RichViewSink, LongTextEmptiesTheInputAndGoesInWhole) {
    RichSinkStage s(doc({p({"<a>"})}));
    ASSERT_TRUE(s.stage->started());
    // Typed one character at a time: the edit that passes 256 bytes empties the input.
    std::string typed;
    size_t at_256 = 0, at_257 = 0;
    s.with([&](const Rv& rv) {
        for (int i = 0; i < 257; ++i) {
            typed += char('a' + i % 26);
            rv.sink_changed(typed);
            if (i == 255) at_256 = rv.sink().held_text.size();
            if (i == 256) at_257 = rv.sink().held_text.size();
        }
    });
    EXPECT_EQ(at_256, 256u);
    EXPECT_EQ(at_257, 0u);
    EXPECT_EQ(s.sink().stale_text, std::optional<std::string>(typed));
    EXPECT_EQ(s.sink_text(), "");
    EXPECT_EQ(s.log->taken().size(), 257u);
    // A megabyte at once (an autofill, a drop) is one insertion, not a million.
    const std::string big(1'000'000, 'z');
    s.with([&](const Rv& rv) {
        rv.clear_sink();
        rv.sink_changed(big + "\n" + big);
    });
    EXPECT_EQ(s.log->taken(), (RichSinkLines{"input 1000257 bytes", "- 1000258 bytes", "input 2000258 bytes"}));
    // The same through the system's input: a megabyte typed into the input at once.
    auto* editor = s.editor();
    ASSERT_NE(editor, nullptr);
    editor->type(std::u16string(1'000'000, u'y'));
    s.stage->app().settle();
    EXPECT_EQ(s.log->taken(), (RichSinkLines{"input 3000258 bytes"}));
    EXPECT_EQ(s.sink_text(), "");
    // Up to the limit it is still one insertion per character.
    s.with([&](const Rv& rv) {
        rv.clear_sink();
        rv.sink_changed(std::string(rvc::kSinkPieceLimit, 'k'));
    });
    EXPECT_EQ(s.log->taken().size(), rvc::kSinkPieceLimit);
}

TEST(RichViewSink, AReadOnlyEditorTakesNoText) {
    RichSinkStage s(doc({p({"ab<a>"})}), false);
    ASSERT_TRUE(s.stage->started());
    ASSERT_TRUE(s.stage->type("xy"));
    ASSERT_TRUE(s.stage->key(key::DELETE));
    s.with([](const Rv& rv) { rv.text_input("z", false); });
    EXPECT_EQ(s.shown(), "ab");
    EXPECT_TRUE(s.log->taken().empty());
}

// What an input rule is shown per check: the first characters of its look-back text and its length.
struct RichLookBacks {
    std::mutex lock;
    std::vector<std::pair<std::string, size_t>> seen;
    std::vector<std::pair<std::string, size_t>> taken() {
        std::lock_guard guard(lock);
        return std::exchange(seen, {});
    }
};

TEST(RichViewSink, TextTypedAtOnceShowsTheRulesTheWindowAndTheText) {
    namespace rir = kiv_base::rich_editor::extensions::input_rules;
    auto looks = std::make_shared<RichLookBacks>();
    rir::InputRule rule;
    rule.find_fn = std::make_shared<const std::function<std::optional<rir::InputMatch>(std::string_view)>>(
        [looks](std::string_view text) -> std::optional<rir::InputMatch> {
            std::lock_guard guard(looks->lock);
            looks->seen.emplace_back(std::string(text.substr(0, 3)), text.size());
            return std::nullopt;
        });
    const std::string block = std::string(20'000, 'b');
    RichSinkStage s(doc({p({(block + "<a>").c_str()})}), true, {rir::input_rules({rule})});
    ASSERT_TRUE(s.stage->started());
    using Looks = std::vector<std::pair<std::string, size_t>>;
    // A script's insert: the rule reads the last 500 characters of the block and the megabyte.
    const std::string script(1'000'000, 'z');
    s.with([&](const Rv& rv) { rv.text_input(script, false); });
    EXPECT_EQ(looks->taken(), (Looks{{"bbb", 500 + script.size()}}));
    EXPECT_EQ(s.log->taken(), (RichSinkLines{"input 1020000 bytes"}));
    // An input method's commit of a megabyte: the window is now the inserted text's end.
    auto* editor = s.editor();
    ASSERT_NE(editor, nullptr);
    editor->compose(u"y");
    editor->type(std::u16string(1'000'000, u'y'));
    s.stage->app().settle();
    EXPECT_EQ(looks->taken(), (Looks{{"zzz", 500 + 1'000'000}}));
    EXPECT_EQ(s.log->taken(), (RichSinkLines{"input #1 2020000 bytes"}));
    // A character after two megabytes of block: the window and the one character.
    s.with([&](const Rv& rv) {
        rv.clear_sink();
        rv.sink_edited("x");
    });
    EXPECT_EQ(looks->taken(), (Looks{{"yyy", 501}}));
    EXPECT_EQ(s.log->taken(), (RichSinkLines{"input 2020001 bytes"}));
}

TEST(RichViewSink, TypedPiecesAreCharacters) {
    EXPECT_EQ(rvc::typed_pieces("a\u00e9\u4f60\U0001F600"), (std::vector<std::string>{"a", "\u00e9", "\u4f60", "\U0001F600"}));
    EXPECT_TRUE(rvc::typed_pieces("").empty());
}

}  // namespace

}  // namespace rich_model_test
