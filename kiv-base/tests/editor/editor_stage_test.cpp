// The code editor as a user meets it on the widget stage (the real driver on its engine thread, the
// headless host, the pinned fonts): of a long text only the rows around the view are mounted, with
// their gutter numbers; typing into the hidden input edits the text and reports each change; Enter,
// Backspace run their commands; a line number press reports its line; a fold marker folds and
// unfolds; the wheel scrolls the rows' window; and pictures of a highlighted file with
// the gutter, the active line, a diagnostic underline and a gutter mark, of a fold with its
// chevron and placeholder, and of the placeholder of an empty editor.

#include "kiv-base/editor/editor.h"
#include "kiv-base/testing/widget_stage.h"

#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/once/instance.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-host/window/event.h"
#include "kiv-host/window/keys.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kiv_base::editor {
namespace {

using kiv_core::element::SharedString;
using kiv_core::geometry::Points;

namespace builder = kiv_core::element::builder;
namespace key = kiv_host::window::key;
using kiv_base::testing::Notes;
using kiv_base::testing::WidgetStage;
using kiv_base::testing::WidgetView;
using kiv_core::element::component::ComponentElement;
using kiv_core::element::prop::Prop;

std::string editor_stage_lines(size_t n) {
    std::string text;
    for (size_t i = 0; i < n; ++i) text += fmt::format("line {}\n", i + 1);
    if (!text.empty()) text.pop_back();
    return text;
}

std::string editor_stage_event(const EditorEvent& e) {
    switch (e.kind) {
        case EditorEvent::Kind::Change: return "change " + e.value();
        case EditorEvent::Kind::LineNumberPress: return fmt::format("lineNumberPress {}", e.line);
        case EditorEvent::Kind::SelectionChange: {
            std::string out = "selectionChange";
            for (const auto& s : e.selections)
                out += fmt::format(" {}:{}-{}:{}", s.anchor.line, s.anchor.column, s.head.line, s.head.column);
            return out;
        }
        default: return std::string(e.name());
    }
}

struct EditorScene {
    std::string text;
    std::optional<std::string> language;
    std::optional<std::string> placeholder;
    float width = 320;
    float height = 200;
    std::vector<data::EditorDiagnostic> diagnostics;
    std::vector<data::EditorDecoration> decorations;

    WidgetStage::Build build() const {
        const EditorScene self = *this;
        return [self](const Notes& notes) {
            EditorProps props = EditorProps::initial();
            props.default_value = Prop<std::optional<SharedString>>(SharedString(self.text));
            if (self.language) props.language = Prop<std::optional<SharedString>>(SharedString(*self.language));
            if (self.placeholder)
                props.placeholder = Prop<std::optional<SharedString>>(SharedString(*self.placeholder));
            props.diagnostics = Prop<EditorDiagnostics>(self.diagnostics);
            props.decorations = Prop<EditorDecorations>(self.decorations);
            return ComponentElement<Editor>(std::move(props))
                .app_class(SharedString(fmt::format("w-[{}px] h-[{}px]", self.width, self.height)))
                .on_event(builder::Listener<EditorEvent>::of_event(
                    [notes](const EditorEvent& e) { notes.add(editor_stage_event(e)); }))
                .into_element();
        };
    }
};

// The texts of the mounted text rows, top to bottom.
std::vector<std::string> editor_stage_row_texts(const WidgetStage& stage) {
    std::vector<std::pair<double, std::string>> rows;
    const auto views = stage.views();
    for (size_t i = 0; i < views.size(); ++i) {
        if (views[i].test_id != "editor-row") continue;
        std::string text;
        for (size_t k = i + 1; k < views.size() && views[k].depth > views[i].depth; ++k) text += views[k].text;
        rows.emplace_back(views[i].frame.y, text);
    }
    std::sort(rows.begin(), rows.end());
    std::vector<std::string> out;
    for (const auto& [y, t] : rows) out.push_back(t);
    return out;
}

size_t editor_stage_count(const WidgetStage& stage, std::string_view id) {
    size_t n = 0;
    for (const WidgetView& v : stage.views())
        if (v.test_id == id) ++n;
    return n;
}

// The picture against its reference once the stage has settled far enough, at most for 20 seconds
// of settling: each settle waits for the engine's next frames, never for a clock.
kiv_host::testing::ImageMatch editor_stage_settled_match(WidgetStage& stage, std::string_view name) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    auto m = stage.matches(name);
    while (!m && std::chrono::steady_clock::now() < until) {
        if (!stage.app().settle()) break;
        m = stage.matches(name);
    }
    return m;
}

TEST(EditorOnStage, MountsOnlyTheRowsNearTheViewOfAHundredThousandLines) {
    EditorScene scene;
    scene.text = editor_stage_lines(100'000);
    WidgetStage stage(scene.build(), {.width = 360, .height = 240});
    ASSERT_TRUE(stage.started());
    const auto rows = editor_stage_row_texts(stage);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front(), "line 1");
    // The wanted window: the view's 12 rows with the margins around them, never the text.
    EXPECT_LE(rows.size(), 128u);
    EXPECT_GE(rows.size(), 12u);
    EXPECT_EQ(editor_stage_count(stage, "editor-number"), rows.size());
}

TEST(EditorOnStage, TypingEditsTheTextAndReportsEachChange) {
    EditorScene scene;
    scene.text = "ab";
    WidgetStage stage(scene.build(), {.width = 320, .height = 160});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(stage.click("editor-text"));
    stage.clear_notes();
    ASSERT_TRUE(stage.type("xy"));
    std::vector<std::string> changes;
    for (const auto& n : stage.notes())
        if (n.rfind("change ", 0) == 0) changes.push_back(n);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_NE(changes.back().find("xy"), std::string::npos) << changes.back();
    stage.clear_notes();
    ASSERT_TRUE(stage.key(key::RETURN));
    ASSERT_TRUE(stage.key(key::DELETE));
    std::vector<std::string> after;
    for (const auto& n : stage.notes())
        if (n.rfind("change ", 0) == 0) after.push_back(n);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_NE(after[0].find('\n'), std::string::npos);
    EXPECT_EQ(after[1].find('\n'), std::string::npos);
}

TEST(EditorOnStage, TheWheelMovesTheRowWindow) {
    EditorScene scene;
    scene.text = editor_stage_lines(2000);
    WidgetStage stage(scene.build(), {.width = 360, .height = 240});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(stage.app().wheel(150, 100, 0, -4000));
    const auto rows = editor_stage_row_texts(stage);
    ASSERT_FALSE(rows.empty());
    EXPECT_NE(std::find(rows.begin(), rows.end(), "line 210"), rows.end()) << stage.listing();
}

TEST(EditorOnStage, PressingALineNumberReportsItsLine) {
    EditorScene scene;
    scene.text = editor_stage_lines(20);
    WidgetStage stage(scene.build(), {.width = 320, .height = 160});
    ASSERT_TRUE(stage.started());
    std::vector<WidgetView> numbers;
    for (const WidgetView& v : stage.views())
        if (v.test_id == "editor-number") numbers.push_back(v);
    std::sort(numbers.begin(), numbers.end(), [](const WidgetView& a, const WidgetView& b) { return a.frame.y < b.frame.y; });
    ASSERT_GE(numbers.size(), 3u);
    stage.clear_notes();
    // The third row's number, pressed through the hit layer's column.
    const auto& third = numbers[2].frame;
    ASSERT_TRUE(stage.press(float(third.x + third.width / 2), float(third.y + third.height / 2)));
    ASSERT_TRUE(stage.release(float(third.x + third.width / 2), float(third.y + third.height / 2)));
    const auto notes = stage.notes();
    EXPECT_NE(std::find(notes.begin(), notes.end(), "lineNumberPress 2"), notes.end()) << fmt::format("{}", fmt::join(notes, "; "));
}

TEST(EditorOnStage, AFoldMarkerFoldsAndUnfolds) {
    EditorScene scene;
    scene.text = "fn main() {\n    let a = 1;\n    let b = 2;\n}\nfn next() {}";
    scene.language = "rust";
    WidgetStage stage(scene.build(), {.width = 340, .height = 140});
    ASSERT_TRUE(stage.started());
    ASSERT_EQ(editor_stage_row_texts(stage).size(), 5u);
    stage.clear_notes();
    ASSERT_TRUE(stage.click("editor-fold-hit"));
    const auto folded = editor_stage_row_texts(stage);
    // The body is hidden; the closing line stays.
    ASSERT_EQ(folded.size(), 3u) << fmt::format("{}", fmt::join(folded, "|"));
    EXPECT_EQ(folded[0], "fn main() { \u22ef ");
    EXPECT_EQ(folded[1], "}");
    const auto notes = stage.notes();
    EXPECT_NE(std::find(notes.begin(), notes.end(), "foldChange"), notes.end());
    const auto m = editor_stage_settled_match(stage, "editor_folded");
    EXPECT_TRUE(m) << m.message;
    // Pressing the marker again unfolds.
    ASSERT_TRUE(stage.click("editor-fold-hit"));
    EXPECT_EQ(editor_stage_row_texts(stage).size(), 5u);
}

TEST(EditorOnStage, PicturesOfAHighlightedFileAndThePlaceholder) {
    EditorScene file;
    file.text = "fn main() {\n    let x = 42;\n    // done\n}\n";
    file.language = "rust";
    data::EditorDiagnostic d;
    d.range = {{1, 8}, {1, 9}};
    d.severity = data::EditorDiagnosticSeverity::Error;
    d.message = SharedString("unused");
    file.diagnostics = {d};
    data::EditorDecoration mark;
    mark.range = {{2, 0}, {2, 1}};
    mark.gutter = data::EditorGutterMark{};
    file.decorations = {mark};
    {
        WidgetStage stage(file.build(), {.width = 340, .height = 140});
        ASSERT_TRUE(stage.started());
        // Highlighting arrives from background passes: settle until the picture has its colours.
        const auto m = editor_stage_settled_match(stage, "editor_highlighted");
        EXPECT_TRUE(m) << m.message;
    }
    EditorScene empty;
    empty.placeholder = "Type some code";
    WidgetStage stage(empty.build(), {.width = 340, .height = 80});
    ASSERT_TRUE(stage.started());
    const auto m = stage.matches("editor_placeholder");
    EXPECT_TRUE(m) << m.message;
}

TEST(EditorOnStage, AControlHoverOverAWordAsksWhereItIsDefinedOnce) {
    EditorScene scene;
    scene.text = "alpha + beta";
    WidgetStage stage(scene.build(), {.width = 320, .height = 160});
    ASSERT_TRUE(stage.started());
    const auto text_view = stage.view("editor-text");
    ASSERT_TRUE(text_view);
    const auto text = std::optional<kiv_host::geometry::Rect>(text_view->frame);
    ASSERT_TRUE(text);
    const auto move = [&](float x, uint32_t mods) {
        kiv_host::window::Event e;
        e.type = kiv_host::window::EventType::MouseMoved;
        e.location = {float(text->x) + x, float(text->y) + 5};
        e.modifier_flags = mods;
        return stage.app().send(e);
    };
    const auto requests = [&] {
        const auto notes = stage.notes();
        return std::count(notes.begin(), notes.end(), std::string("definitionRequest"));
    };
    stage.clear_notes();
    // Without the modifier nothing; with it one request for the word, none more while on it.
    ASSERT_TRUE(move(6, 0));
    EXPECT_EQ(requests(), 0);
    ASSERT_TRUE(move(6, kiv_host::window::modifier::CONTROL));
    ASSERT_TRUE(move(12, kiv_host::window::modifier::CONTROL));
    EXPECT_EQ(requests(), 1);
    // Alt held as well is no link gesture.
    ASSERT_TRUE(move(6, kiv_host::window::modifier::CONTROL | kiv_host::window::modifier::OPTION));
    EXPECT_EQ(requests(), 1);
}

}  // namespace
}  // namespace kiv_base::editor
