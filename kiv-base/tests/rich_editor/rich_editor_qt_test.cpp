// The rich editor on a real desktop (a private X server): the `RichEditor` component behind a Qt
// window, its sink the desktop's own editor widget, the input method's steps sent to that widget as
// Qt hands them. Marked text shows underlined in its block with no caret and no placeholder and
// reaches the document once, at the commit; a composition given up changes nothing; switching to
// another window mid-composition ends it with its text in the document once.

#include "kiv-base/rich_editor/view/controller.h"
#include "kiv-base/rich_editor/view/rich_editor.h"
#include "kiv-base/testing/desktop_stage.h"
#include "kiv-base/tests/rich_editor/rich_editor_stage_support.h"

#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/json.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/once/instance.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-host/testing/qt_test_support.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kiv_base::rich_editor::view {
namespace {

using kiv_base::testing::DesktopStage;
using kiv_core::element::SharedString;
using kiv_core::element::prop::Prop;
using QtRichLines = std::vector<std::string>;
using QtRichJson = kiv_core::element::Json;
namespace builder = kiv_core::element::builder;

QtRichJson qt_rich_doc(const std::vector<std::string>& paragraphs) {
    QtRichJson blocks = QtRichJson::array();
    for (const std::string& text : paragraphs) {
        QtRichJson para{{"type", "paragraph"}};
        if (!text.empty()) para["content"] = QtRichJson::array({QtRichJson{{"type", "text"}, {"text", text}}});
        blocks.push_back(para);
    }
    return QtRichJson{{"type", "doc"}, {"content", blocks}};
}

// An editor of the document, focused from the start, with the placeholder "Write", 300 × 80 points;
// its events noted as "change", "selection T3", "focus", "blur".
kiv_base::testing::WidgetStage::Build qt_rich_page(QtRichJson content) {
    return [content](const kiv_base::testing::Notes& notes) {
        RichEditorProps props = RichEditorProps::initial();
        props.content = Prop<RichEditorJson>(RichEditorJson(content));
        props.auto_focus = Prop<bool>(true);
        props.placeholder = Prop<RichEditorText>(SharedString("Write"));
        return kiv_core::element::component::ComponentElement<RichEditor>(std::move(props))
            .app_class(SharedString("w-[300px] h-[80px]"))
            .on_event(builder::Listener<RichEditorEvent>::of_event([notes](const RichEditorEvent& e) {
                using Kind = RichEditorEvent::Kind;
                switch (e.kind) {
                    case Kind::Change: notes.add("change"); break;
                    case Kind::SelectionChange:
                        notes.add(fmt::format("selection {}-{}", e.selection.anchor, e.selection.head));
                        break;
                    case Kind::Focus: notes.add("focus"); break;
                    case Kind::Blur: notes.add("blur"); break;
                    default: break;
                }
            }))
            .into_element();
    };
}

// Runs `body` on the engine thread with the controller of the stage's editor.
bool qt_rich_with(DesktopStage& stage, const std::function<void(const controller::Rv&)>& body) {
    bool found = false;
    stage.on_engine([&](kiv_core::core::Core& core) { found = rich_editor_stage::with_rv_in(core, body); });
    return found;
}

// The document's text, with "composing" while the editor's sink or session composes.
std::string qt_rich_state(DesktopStage& stage) {
    std::string out = "(no editor)";
    qt_rich_with(stage, [&](const controller::Rv& rv) {
        const auto& doc = rv.state().doc();
        out = doc.text_between(0, doc.content_size(), "|");
        if (rv.sink().composing || rv.session().composing() || rv.composition().get_untracked()) out += " composing";
    });
    return out;
}

// What the rendered text blocks show, in document order, joined by "|".
std::string qt_rich_shown(const DesktopStage& stage) { return rich_editor_stage::doc_text(stage.views()); }

bool qt_rich_ready(DesktopStage& stage) {
    if (!stage.started()) return false;
    if (!kiv_host::qt::testing::pump_until([&] { return stage.editor_has_focus(); })) return false;
    return stage.settle();
}

TEST(RichEditorOnQt, MarkedTextShowsUnderlinedWithoutCaretOrPlaceholderAndArrivesOnce) {
    if (!DesktopStage::available()) GTEST_SKIP() << "no X server: " << DesktopStage::problem();
    struct QtRichRow {
        const char* name;
        std::vector<std::string> paragraphs;
        const char* shown_before;
        const char* shown_composing;
        const char* committed;
        const char* picture;
    };
    const QtRichRow rows[] = {
        {"a paragraph of text", {"ab"}, "ab", "niab", "\u4f60ab", "rich_editor_qt_composition"},
        {"an empty document shows its placeholder until the composition starts", {""}, "Write", "ni", "\u4f60",
         nullptr},
    };
    for (const QtRichRow& row : rows) {
        DesktopStage stage(qt_rich_page(qt_rich_doc(row.paragraphs)), {.width = 340, .height = 120});
        ASSERT_TRUE(qt_rich_ready(stage)) << row.name;
        EXPECT_EQ(qt_rich_shown(stage), row.shown_before) << row.name;
        stage.clear_notes();
        ASSERT_TRUE(stage.compose("n")) << row.name;
        ASSERT_TRUE(stage.compose("ni")) << row.name;
        // Shown in its block, not in the document; no caret and no placeholder meanwhile.
        EXPECT_EQ(qt_rich_shown(stage), row.shown_composing) << row.name;
        EXPECT_EQ(stage.count("rich-caret"), 0u) << row.name;
        EXPECT_EQ(stage.count("rich-placeholder"), 0u) << row.name;
        EXPECT_EQ(qt_rich_state(stage), fmt::format("{} composing", row.paragraphs.front())) << row.name;
        EXPECT_EQ(stage.take_notes(), QtRichLines{}) << row.name;
        if (row.picture) {
            const auto m = stage.matches(row.picture);
            EXPECT_TRUE(m) << row.name << ": " << m.message;
        }
        // The commit: one change, then the caret after the committed text.
        ASSERT_TRUE(stage.compose("", "\u4f60")) << row.name;
        EXPECT_EQ(qt_rich_state(stage), row.committed) << row.name;
        EXPECT_EQ(qt_rich_shown(stage), row.committed) << row.name;
        EXPECT_EQ(stage.take_notes(), (QtRichLines{"change", "selection 2-2"})) << row.name;
        EXPECT_EQ(stage.count("rich-caret"), 1u) << row.name;
    }
}

TEST(RichEditorOnQt, ACompositionGivenUpChangesNothing) {
    if (!DesktopStage::available()) GTEST_SKIP() << "no X server: " << DesktopStage::problem();
    DesktopStage stage(qt_rich_page(qt_rich_doc({"ab"})), {.width = 340, .height = 120});
    ASSERT_TRUE(qt_rich_ready(stage));
    stage.clear_notes();
    ASSERT_TRUE(stage.compose("x"));
    ASSERT_TRUE(stage.compose("xy"));
    ASSERT_TRUE(stage.compose(""));
    EXPECT_EQ(qt_rich_state(stage), "ab");
    EXPECT_EQ(qt_rich_shown(stage), "ab");
    EXPECT_EQ(stage.count("rich-caret"), 1u);
    EXPECT_EQ(stage.take_notes(), QtRichLines{});
    // The next keystroke is one plain insertion.
    ASSERT_TRUE(stage.type("z"));
    EXPECT_EQ(qt_rich_state(stage), "zab");
    EXPECT_EQ(stage.take_notes(), (QtRichLines{"change", "selection 2-2"}));
}

// The user switches to another window while composing: the composition ends with its text in the
// document once, and typing after coming back is plain typing.
TEST(RichEditorOnQt, SwitchingWindowsMidCompositionAppliesItsTextOnce) {
    if (!DesktopStage::available()) GTEST_SKIP() << "no X server: " << DesktopStage::problem();
    DesktopStage stage(qt_rich_page(qt_rich_doc({"ab"})), {.width = 340, .height = 120});
    ASSERT_TRUE(qt_rich_ready(stage));
    stage.clear_notes();
    ASSERT_TRUE(stage.compose("k"));
    EXPECT_EQ(qt_rich_state(stage), "ab composing");
    ASSERT_TRUE(stage.focus_elsewhere());
    EXPECT_FALSE(stage.editor_has_focus());
    EXPECT_EQ(qt_rich_state(stage), "kab");
    EXPECT_EQ(qt_rich_shown(stage), "kab");
    // One change and one blur; which of the two the editor hears first depends on when the
    // desktop's editor reports its committed text, so the notes are compared in any order.
    auto notes = stage.take_notes();
    std::sort(notes.begin(), notes.end());
    EXPECT_EQ(notes, (QtRichLines{"blur", "change", "selection 2-2"}));
    ASSERT_TRUE(stage.return_focus());
    ASSERT_TRUE(kiv_host::qt::testing::pump_until([&] { return stage.editor_has_focus(); }));
    ASSERT_TRUE(stage.settle());
    ASSERT_TRUE(stage.type("z"));
    EXPECT_EQ(qt_rich_state(stage), "kzab");
    EXPECT_EQ(stage.take_notes(), (QtRichLines{"focus", "change", "selection 3-3"}));
}

// The moving keys pressed in the sink reach the editor's key map before the desktop's editor widget:
// each moves the caret in the document once, and Tab keeps the keyboard in the editor.
TEST(RichEditorOnQt, MovingKeysInTheSinkReachTheEditorsKeys) {
    if (!DesktopStage::available()) GTEST_SKIP() << "no X server: " << DesktopStage::problem();
    DesktopStage stage(qt_rich_page(qt_rich_doc({"hello", "world"})), {.width = 340, .height = 120});
    ASSERT_TRUE(qt_rich_ready(stage));
    namespace t = kiv_host::qt::testing;
    struct Step {
        const char* name;
        uint32_t key;
        const char* selection;
    };
    const std::vector<Step> steps = {
        {"Right", t::RIGHT, "selection 2-2"},
        {"Down", t::DOWN, "selection 9-9"},
        {"Up", t::UP, "selection 2-2"},
        {"Home", t::HOME, "selection 1-1"},
        {"End", t::END, "selection 6-6"},
    };
    stage.clear_notes();
    for (const Step& step : steps) {
        t::press_chord(stage.focus_widget(), step.key, 0);
        ASSERT_TRUE(stage.settle()) << step.name;
        const auto notes = stage.take_notes();
        EXPECT_EQ(notes, QtRichLines{step.selection}) << step.name;
    }
    t::press_chord(stage.focus_widget(), t::TAB, 0);
    ASSERT_TRUE(stage.settle());
    EXPECT_TRUE(stage.editor_has_focus());
    EXPECT_EQ(qt_rich_state(stage).find("hello"), 0u) << qt_rich_state(stage);
}

}  // namespace
}  // namespace kiv_base::rich_editor::view
