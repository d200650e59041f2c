// The code editor as a user meets it on the widget stage (the real driver on its engine thread, the
// headless host, the pinned fonts): of a long text only the rows around the view are mounted, with
// their gutter numbers; typing into the hidden input edits the text and reports each change; Enter,
// Backspace run their commands; a line number press reports its line; a fold marker folds and
// unfolds; the wheel scrolls the rows' window; and pictures of a highlighted file with
// the gutter, the active line, a diagnostic underline and a gutter mark, of a fold with its
// chevron and placeholder, and of the placeholder of an empty editor; and the caret of a line of
// 10 MiB at its count of cells.

#include "kiv-base/editor/controller.h"
#include "kiv-base/editor/display/hooks.h"
#include "kiv-base/editor/editor.h"
#include "kiv-base/testing/editor_page.h"
#include "kiv-base/testing/widget_stage.h"
#include "kiv-base/tests/controls_support.h"
#include "kiv-base/theme/theme.h"

#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/json.h"
#include "kiv-core/element/once/instance.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-host/window/event.h"
#include "kiv-host/window/keys.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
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
    std::optional<float> font_size;
    std::optional<float> line_height;
    std::vector<uint32_t> rulers;
    bool whitespace = false;
    bool soft_wrap = false;
    // The editor on a page of the theme's background, as an application shows it.
    bool themed_page = false;
    std::optional<std::string> search;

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
            if (self.font_size) props.font_size = Prop<Points>(Points(*self.font_size));
            if (self.line_height) props.line_height = Prop<Points>(Points(*self.line_height));
            props.rulers = Prop<EditorRulers>(EditorRulers(self.rulers));
            props.show_whitespaces = Prop<bool>(self.whitespace);
            props.soft_wrap = Prop<bool>(self.soft_wrap);
            if (self.search) props.search = Prop<EditorSearchProp>(data::EditorSearch{SharedString(*self.search)});
            auto editor = ComponentElement<Editor>(std::move(props))
                              .app_class(SharedString(fmt::format("w-[{}px] h-[{}px]", self.width, self.height)))
                              .on_event(builder::Listener<EditorEvent>::of_event(
                                  [notes](const EditorEvent& e) { notes.add(editor_stage_event(e)); }))
                              .into_element();
            if (!self.themed_page) return editor;
            return builder::View()
                .app_class(SharedString("flex-1 self-stretch"))
                .bg([] { return kiv_base::theme::current()->background; })
                .child(std::move(editor))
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

// Runs `body` on the engine thread with the controller of the stage's one editor.
void editor_stage_with_editor(WidgetStage& stage, const std::function<void(const controller::Ed&)>& body) {
    ASSERT_TRUE(testing::ed_with_component(stage, body));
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
    EXPECT_EQ(testing::ed_views_by_y(stage, "editor-number").size(), rows.size());
    // The window at the top: the view counts as at least 40 rows, and reaches 60 rows beyond them.
    EXPECT_EQ(rows.size(), 100u);
    EXPECT_EQ(rows.back(), "line 100");
}

// A line may hold forced breaks other than a line feed (a form feed, U+2028 in a minified script):
// its row stays one line high and draws nothing over the row below it.
TEST(EditorOnStage, ARowWithAForcedBreakInItsTextStaysOneLineHigh) {
    EditorScene scene;
    scene.text = "var s = 'one\u2028two';\nplain\nform\ffeed\nlast";
    WidgetStage stage(scene.build(), {.width = 360, .height = 240});
    ASSERT_TRUE(stage.started());
    const auto views = stage.views();
    std::vector<std::pair<double, double>> rows;  // each row's top and its text's bottom
    for (size_t i = 0; i < views.size(); ++i) {
        if (views[i].test_id != "editor-row") continue;
        double bottom = views[i].frame.y;
        for (size_t k = i + 1; k < views.size() && views[k].depth > views[i].depth; ++k)
            if (!views[k].text.empty()) bottom = std::max(bottom, views[k].frame.y + views[k].frame.height);
        rows.emplace_back(views[i].frame.y, bottom);
    }
    std::sort(rows.begin(), rows.end());
    ASSERT_EQ(rows.size(), 4u);
    for (size_t r = 0; r + 1 < rows.size(); ++r)
        EXPECT_LE(rows[r].second, rows[r + 1].first + 0.5) << "row " << r << " draws over the next one";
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
    // The picture with the pointer away from the marker, whose box would show it.
    ASSERT_TRUE(stage.hover(300, 120));
    const auto m = stage.settled_matches("editor_folded");
    EXPECT_TRUE(m) << m.message;
    // Pressing the marker again unfolds.
    ASSERT_TRUE(stage.click("editor-fold-hit"));
    EXPECT_EQ(editor_stage_row_texts(stage).size(), 5u);
}

// How dark the window is over a view's frame: the sum over its pixels of what each channel lacks
// of white.
uint64_t editor_stage_darkness(WidgetStage& stage, const kiv_host::geometry::Rect& frame) {
    const auto shot = stage.screenshot();
    if (!shot) return 0;
    const double scale = shot->scale();
    uint64_t dark = 0;
    for (int y = int(frame.y * scale); y < int((frame.y + frame.height) * scale) && y < shot->height(); ++y)
        for (int x = int(frame.x * scale); x < int((frame.x + frame.width) * scale) && x < shot->width(); ++x) {
            const uint32_t p = shot->pixel(x, y);
            for (int shift : {0, 8, 16}) dark += 255 - ((p >> shift) & 0xFF);
        }
    return dark;
}

// The fold marker's box answers the pointer: it darkens under a hovering pointer, more while
// pressed, and is as before once the pointer has left.
TEST(EditorOnStage, TheFoldMarkersBoxShowsTheHoverAndThePress) {
    EditorScene scene;
    scene.text = "fn main() {\n    let a = 1;\n    let b = 2;\n}\nfn next() {}";
    scene.language = "rust";
    WidgetStage stage(scene.build(), {.width = 340, .height = 140});
    ASSERT_TRUE(stage.started());
    const auto hit = stage.view("editor-fold-hit");
    ASSERT_TRUE(hit) << stage.listing();
    const auto& f = hit->frame;
    const float x = float(f.x + f.width / 2), y = float(f.y + f.height / 2);
    const uint64_t idle = editor_stage_darkness(stage, f);
    ASSERT_TRUE(stage.hover(x, y));
    const uint64_t hovered = editor_stage_darkness(stage, f);
    EXPECT_GT(hovered, idle);
    ASSERT_TRUE(stage.hover(float(f.x + 200), y));
    EXPECT_EQ(editor_stage_darkness(stage, f), idle);
    ASSERT_TRUE(stage.hover(x, y));
    ASSERT_TRUE(stage.press(x, y));
    EXPECT_GT(editor_stage_darkness(stage, f), hovered);
    ASSERT_TRUE(stage.release(x, y));
    EXPECT_EQ(editor_stage_row_texts(stage).size(), 3u) << "the press folds";
}

// The highlighted file of the pictures, with its diagnostic and gutter mark.
EditorScene editor_stage_highlighted_file() {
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
    return file;
}

TEST(EditorOnStage, PicturesOfAHighlightedFileAndThePlaceholder) {
    const EditorScene file = editor_stage_highlighted_file();
    {
        WidgetStage stage(file.build(), {.width = 340, .height = 140});
        ASSERT_TRUE(stage.started());
        // Highlighting arrives from background passes: settle until the picture has its colours.
        const auto m = stage.settled_matches("editor_highlighted");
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

// Where the caret and a range are drawn, in the editor's and the page's coordinates: the page
// rectangles lie on the mounted rows' frames, and both follow the scroll.
TEST(EditorOnStage, CaretAndRangeBoundsLieOnTheRowsAndFollowTheScroll) {
    EditorScene scene;
    scene.text = editor_stage_lines(200);
    WidgetStage stage(scene.build(), {.width = 320, .height = 160});
    ASSERT_TRUE(stage.started());
    const auto rows = testing::ed_views_by_y(stage, "editor-row");
    ASSERT_GE(rows.size(), 4u);
    const auto& third = rows[2].frame;
    // A click on the third row's left edge puts the caret at its start.
    ASSERT_TRUE(stage.app().click(float(third.x + 1), float(third.y + third.height / 2)));
    std::optional<hooks::EditorBounds> caret;
    std::vector<hooks::EditorBounds> empty, span;
    editor_stage_with_editor(stage, [&](const controller::Ed& ed) {
        caret = ed.caret_bounds();
        empty = ed.range_bounds({{1, 2}, {1, 2}});
        span = ed.range_bounds({{3, 2}, {1, 1}});
    });
    ASSERT_TRUE(caret);
    EXPECT_FLOAT_EQ(caret->page_bounds.x, float(third.x) - 1);
    EXPECT_FLOAT_EQ(caret->page_bounds.y, float(third.y));
    EXPECT_FLOAT_EQ(caret->bounds.width, 2);
    EXPECT_FLOAT_EQ(caret->bounds.height, float(third.height));
    const float dx = caret->page_bounds.x - caret->bounds.x;
    const float dy = caret->page_bounds.y - caret->bounds.y;
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_FLOAT_EQ(empty[0].bounds.width, 0);
    EXPECT_FLOAT_EQ(empty[0].page_bounds.y, float(rows[1].frame.y));
    // Backwards ends are put in order; one rectangle per row, each on its row.
    ASSERT_EQ(span.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(span[i].page_bounds.y, float(rows[i + 1].frame.y)) << i;
        EXPECT_FLOAT_EQ(span[i].page_bounds.x - span[i].bounds.x, dx);
        EXPECT_FLOAT_EQ(span[i].page_bounds.y - span[i].bounds.y, dy);
    }
    EXPECT_GT(span[0].page_bounds.x, float(third.x));
    EXPECT_FLOAT_EQ(span[1].page_bounds.x, float(third.x));
    EXPECT_GT(span[2].bounds.width, 0);
    // After a scroll the same caret is drawn higher by the scrolled distance.
    ASSERT_TRUE(stage.app().wheel(150, 80, 0, -60));
    std::optional<hooks::EditorBounds> scrolled;
    float scroll_y = 0;
    editor_stage_with_editor(stage, [&](const controller::Ed& ed) {
        scrolled = ed.caret_bounds();
        scroll_y = ed.scroll_top.get_untracked();
    });
    ASSERT_TRUE(scrolled);
    ASSERT_GT(scroll_y, 0);
    EXPECT_FLOAT_EQ(scrolled->bounds.y, caret->bounds.y - scroll_y);
    const auto moved = testing::ed_views_by_y(stage, "editor-row");
    const auto on_row = std::find_if(moved.begin(), moved.end(), [&](const WidgetView& v) {
        return std::abs(float(v.frame.y) - scrolled->page_bounds.y) < 0.01f;
    });
    EXPECT_NE(on_row, moved.end()) << stage.listing();
}

// A view 1 point high lying under the word's rectangle: the link's underline.
std::optional<WidgetView> editor_stage_underline(const WidgetStage& stage, const hooks::EditorBounds& word) {
    for (const WidgetView& v : stage.views())
        if (v.frame.height == 1 && std::abs(float(v.frame.x) - word.page_bounds.x) <= 1 &&
            v.frame.y >= word.page_bounds.y && v.frame.y < word.page_bounds.y + word.page_bounds.height)
            return v;
    return std::nullopt;
}

// A pointer moved over a symbol with the link modifier asks for its definition; the answer to that
// request underlines the symbol, an answer to another request does nothing, and leaving the text
// removes the underline.
TEST(EditorOnStage, AnAnsweredDefinitionRequestUnderlinesTheSymbolUntilThePointerLeaves) {
    EditorScene scene;
    scene.text = "let value = other;\nnext";
    WidgetStage stage(scene.build(), {.width = 320, .height = 120});
    ASSERT_TRUE(stage.started());
    const auto rows = testing::ed_views_by_y(stage, "editor-row");
    ASSERT_FALSE(rows.empty());
    std::optional<hooks::EditorBounds> word;
    editor_stage_with_editor(stage, [&](const controller::Ed& ed) {
        const auto r = ed.range_bounds({{0, 4}, {0, 9}});
        if (!r.empty()) word = r[0];
    });
    ASSERT_TRUE(word);
    stage.clear_notes();
    kiv_host::window::Event move;
    move.type = kiv_host::window::EventType::MouseMoved;
    move.location = {word->page_bounds.x + 6, word->page_bounds.y + word->page_bounds.height / 2};
    move.modifier_flags = kiv_host::window::modifier::CONTROL;
    ASSERT_TRUE(stage.app().send(move));
    std::optional<uint32_t> id;
    const auto notes = stage.notes();
    ASSERT_EQ(std::count(notes.begin(), notes.end(), std::string("definitionRequest")), 1);
    editor_stage_with_editor(stage, [&](const controller::Ed& ed) {
        ed.definition.read([&](const controller::DefinitionState& d) {
            if (d.pending) id = d.pending->id;
        });
    });
    ASSERT_TRUE(id) << fmt::format("{}", fmt::join(stage.notes(), "; "));
    ASSERT_TRUE(stage.change([&] {}));
    editor_stage_with_editor(stage, [&](const controller::Ed& ed) { ed.present_definition_link(*id + 1, {{0, 4}, {0, 9}}); });
    ASSERT_TRUE(stage.app().settle());
    EXPECT_FALSE(editor_stage_underline(stage, *word));
    editor_stage_with_editor(stage, [&](const controller::Ed& ed) { ed.present_definition_link(*id, {{0, 9}, {0, 4}}); });
    ASSERT_TRUE(stage.app().settle());
    const auto link = editor_stage_underline(stage, *word);
    ASSERT_TRUE(link) << stage.listing();
    // Mounted frames are whole points.
    EXPECT_NEAR(float(link->frame.x), word->page_bounds.x, 1);
    EXPECT_NEAR(float(link->frame.width), word->page_bounds.width, 1);
    EXPECT_FLOAT_EQ(float(link->frame.height), 1);
    EXPECT_GT(link->frame.y, word->page_bounds.y);
    EXPECT_LE(link->frame.y + 1, word->page_bounds.y + word->page_bounds.height);
    const auto picture = stage.settled_matches("editor_definition_link");
    EXPECT_TRUE(picture) << picture.message;
    // Moving on within the link keeps it; leaving the text drops it.
    move.location.x += 8;
    ASSERT_TRUE(stage.app().send(move));
    EXPECT_TRUE(editor_stage_underline(stage, *word));
    ASSERT_TRUE(stage.leave());
    EXPECT_FALSE(editor_stage_underline(stage, *word));
}

// A press on the placeholder of a folded row unfolds it and reports the folds.
TEST(EditorOnStage, PressingTheFoldPlaceholderUnfolds) {
    EditorScene scene;
    scene.text = "fn main() {\n    let a = 1;\n    let b = 2;\n}\nfn next() {}";
    scene.language = "rust";
    WidgetStage stage(scene.build(), {.width = 340, .height = 140});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(stage.click("editor-fold-hit"));
    ASSERT_EQ(editor_stage_row_texts(stage).size(), 3u);
    stage.clear_notes();
    // The placeholder is drawn in the folded row's text, at its end: the press lands on its middle.
    std::optional<WidgetView> folded;
    for (const WidgetView& v : stage.views())
        if (v.text.find("\u22ef") != std::string::npos) folded = v;
    ASSERT_TRUE(folded) << stage.listing();
    const float placeholder_width = 14;
    ASSERT_TRUE(stage.app().click(float(folded->frame.x + folded->frame.width) - placeholder_width / 2,
                                  float(folded->frame.y + folded->frame.height / 2)));
    EXPECT_EQ(editor_stage_row_texts(stage).size(), 5u) << fmt::format("{}", fmt::join(stage.notes(), "; ")) << stage.listing();
    EXPECT_EQ(testing::ed_views_by_y(stage, "editor-fold-placeholder").size(), 0u);
    const auto notes = stage.notes();
    EXPECT_NE(std::find(notes.begin(), notes.end(), "foldChange"), notes.end());
}

// Font sizes and row heights out of range are drawn clamped: rows stay one used row height high
// and apart, and a huge font leaves the window's row count bounded.
TEST(EditorOnStage, OutOfRangeFontSizesAndRowHeightsAreDrawnClamped) {
    struct EditorStageClamp {
        float font_size;
        float line_height;
        float row_height;
    };
    const EditorStageClamp cases[] = {
        {13, -5, 1},
        {13, 1e9f, 1024},
        {std::nanf(""), std::nanf(""), 20},
        {1e9f, 20, 20},
    };
    for (const auto& c : cases) {
        EditorScene scene;
        scene.text = editor_stage_lines(300);
        scene.font_size = c.font_size;
        scene.line_height = c.line_height;
        WidgetStage stage(scene.build(), {.width = 320, .height = 160});
        ASSERT_TRUE(stage.started());
        const auto rows = testing::ed_views_by_y(stage, "editor-row");
        ASSERT_GE(rows.size(), 2u) << c.line_height;
        EXPECT_LE(rows.size(), 300u);
        EXPECT_FLOAT_EQ(float(rows[0].frame.height), c.row_height) << c.font_size << " " << c.line_height;
        EXPECT_FLOAT_EQ(float(rows[1].frame.y - rows[0].frame.y), c.row_height) << c.line_height;
    }
}


// A click with Option held, as the window system sends it.
bool editor_stage_option_click(WidgetStage& stage, float x, float y) {
    kiv_host::window::Event down;
    down.type = kiv_host::window::EventType::LeftMouseDown;
    down.location = {x, y};
    down.click_count = 1;
    down.pressed_buttons = 1;
    down.modifier_flags = kiv_host::window::modifier::OPTION;
    if (!stage.app().send(down)) return false;
    auto up = down;
    up.type = kiv_host::window::EventType::LeftMouseUp;
    up.pressed_buttons = 0;
    up.timestamp = 0;
    return stage.app().send(up);
}

// Two carets (the second added with Option), a selection made with Shift and the arrows, the
// search's matches, a bracket box at the caret, indent guides, whitespace marks, a ruler, warning
// and info underlines and the overview ruler's marks.
TEST(EditorOnStage, PictureOfCaretsSelectionsMatchesGuidesWhitespaceAndRulers) {
    EditorScene scene;
    scene.text = "fn main() {\n    let a = (1 + 2);\n    let b = a;\n        if a { b }\n}\n";
    scene.language = "rust";
    scene.rulers = {24};
    scene.whitespace = true;
    scene.search = "let";
    data::EditorDiagnostic warning;
    warning.range = {{2, 8}, {2, 9}};
    warning.severity = data::EditorDiagnosticSeverity::Warning;
    warning.message = SharedString("unused");
    data::EditorDiagnostic info;
    info.range = {{3, 11}, {3, 12}};
    info.severity = data::EditorDiagnosticSeverity::Info;
    info.message = SharedString("note");
    scene.diagnostics = {warning, info};
    data::EditorDecoration mark;
    mark.range = {{4, 0}, {4, 1}};
    mark.overview_ruler = data::EditorOverviewRulerMark{};
    scene.decorations = {mark};
    WidgetStage stage(scene.build(), {.width = 340, .height = 140});
    ASSERT_TRUE(stage.started());
    const auto rows = testing::ed_views_by_y(stage, "editor-row");
    ASSERT_GE(rows.size(), 5u);
    // A selection of two characters inside the parentheses of the second row, then a second caret,
    // added with Option past the end of the fourth row: right after its closing brace, so that the
    // box marks the brace pair around the new primary caret.
    ASSERT_TRUE(stage.app().click(float(rows[1].frame.x + 1), float(rows[1].frame.y + rows[1].frame.height / 2)));
    ASSERT_TRUE(stage.key(key::END));
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(stage.key(key::LEFT));
    ASSERT_TRUE(stage.key(key::LEFT, kiv_host::window::modifier::SHIFT));
    ASSERT_TRUE(stage.key(key::LEFT, kiv_host::window::modifier::SHIFT));
    ASSERT_TRUE(editor_stage_option_click(stage, float(rows[3].frame.x + 170), float(rows[3].frame.y + rows[3].frame.height / 2)));
    size_t carets = 0;
    size_t boxes = 0;
    editor_stage_with_editor(stage, [&](const controller::Ed& ed) {
        ed.with_state([&](const State& s) {
            carets = s.selections.list.size();
            boxes = s.bracket_rects(0, s.display.row_count()).size();
        });
    });
    EXPECT_EQ(carets, 2u);
    EXPECT_EQ(boxes, 2u) << "the brace pair around the primary caret";
    const auto m = stage.settled_matches("editor_layers");
    EXPECT_TRUE(m) << m.message;
}

TEST(EditorOnStage, PicturesOfTheDarkAppearanceAndTheCharacterCellIdiom) {
    {
        EditorScene file = editor_stage_highlighted_file();
        file.themed_page = true;
        WidgetStage stage(file.build(), {.width = 340, .height = 140});
        ASSERT_TRUE(stage.started());
        ASSERT_TRUE(stage.app().set_dark(true));
        const auto m = stage.settled_matches("editor_highlighted_dark");
        EXPECT_TRUE(m) << m.message;
    }
    // Under the terminal idiom rows are one cell high and the gutter counts in cells.
    WidgetStage stage(editor_stage_highlighted_file().build(),
                      {.width = 340, .height = 140, .idiom = kiv_core::platform::Idiom::Terminal});
    ASSERT_TRUE(stage.started());
    const auto m = stage.settled_matches("editor_cells");
    EXPECT_TRUE(m) << m.message;
}

TEST(EditorOnStage, PicturesOfSoftWrapAndAComposition) {
    {
        EditorScene wrapped;
        wrapped.text = "// A comment long enough to wrap over several rows of the narrow editor.\nshort\n";
        wrapped.language = "rust";
        wrapped.soft_wrap = true;
        wrapped.width = 208;
        WidgetStage stage(wrapped.build(), {.width = 240, .height = 140});
        ASSERT_TRUE(stage.started());
        const auto m = stage.settled_matches("editor_soft_wrap");
        EXPECT_TRUE(m) << m.message;
    }
    EditorScene scene;
    scene.text = "let a = 1;";
    scene.language = "rust";
    scene.height = 60;
    WidgetStage stage(scene.build(), {.width = 340, .height = 100});
    ASSERT_TRUE(stage.started());
    const auto rows = testing::ed_views_by_y(stage, "editor-row");
    ASSERT_FALSE(rows.empty());
    ASSERT_TRUE(stage.app().click(float(rows[0].frame.x + rows[0].frame.width - 2),
                                  float(rows[0].frame.y + rows[0].frame.height / 2)));
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(stage.key(key::LEFT));
    auto* input = testing::ed_editor(stage);
    ASSERT_NE(input, nullptr);
    // A composition in progress shows at the caret, the rest of the row after it, before it
    // reaches the text.
    input->compose(u"ni");
    stage.app().settle();
    const auto m = stage.settled_matches("editor_composition");
    EXPECT_TRUE(m) << m.message;
}

// The root as tall as its rows between minRows and maxRows, following Enter and Backspace typed
// into the native editor: the view below the editor on a column page moves with it.
TEST(EditorOnStage, TheRootIsAsTallAsItsRowsBetweenMinRowsAndMaxRows) {
    const auto build = [](const Notes&) {
        EditorProps props = EditorProps::initial();
        props.default_value = Prop<std::optional<SharedString>>(SharedString("one"));
        props.min_rows = Prop<EditorCount>(EditorCount(2));
        props.max_rows = Prop<EditorCount>(EditorCount(4));
        props.scroll_beyond_last_line = Prop<EditorScrollBeyond>(EditorScrollBeyond::off());
        auto editor = ComponentElement<Editor>(std::move(props)).app_class(SharedString("w-[300px]")).into_element();
        return builder::View()
            .test_id("page")
            .app_class(SharedString("flex-col w-[320px]"))
            .child(std::move(editor))
            .child(builder::View().test_id("below").app_class(SharedString("w-[10px] h-[10px]")).into_element())
            .into_element();
    };
    WidgetStage stage(build, {.width = 340, .height = 300});
    ASSERT_TRUE(stage.started());
    float row = 0;
    editor_stage_with_editor(stage, [&](const controller::Ed& ed) { row = ed.row_height(); });
    ASSERT_GT(row, 1.0f);
    const auto height = [&stage] {
        double page = -1, below = -1;
        for (const WidgetView& v : stage.views()) {
            if (v.test_id == "page") page = v.frame.y;
            if (v.test_id == "below") below = v.frame.y;
        }
        return float(below - page);
    };
    // One line still takes two rows.
    EXPECT_FLOAT_EQ(height(), 2 * row) << stage.listing();
    ASSERT_TRUE(stage.click("editor-text"));
    ASSERT_TRUE(stage.key(key::END));
    const float rows_after_enter[] = {2, 3, 4, 4, 4};
    for (const float rows : rows_after_enter) {
        ASSERT_TRUE(stage.key(key::RETURN));
        EXPECT_FLOAT_EQ(height(), rows * row) << rows;
    }
    // Six lines; Backspace takes them back to one.
    const float rows_after_backspace[] = {4, 4, 3, 2, 2};
    for (const float rows : rows_after_backspace) {
        ASSERT_TRUE(stage.key(key::DELETE));
        EXPECT_FLOAT_EQ(height(), rows * row) << rows;
    }
}

// The mounted row, number and fold cells as the wheel scrolls a long text: a step inside the row
// window moves the same views; a step that moves the window reuses every row view for the lines
// that enter it, and every number and fold cell stands beside its line.
TEST(EditorOnStage, TheWheelKeepsTheRowSlotsAndTheGutterCellsFollowTheirLines) {
    EditorScene scene;
    for (int i = 0; i < 700; ++i) scene.text += fmt::format("fn f{}() {{\n    {};\n}}\n", i, i);
    scene.language = "rust";
    WidgetStage stage(scene.build(), {.width = 360, .height = 240});
    ASSERT_TRUE(stage.started());
    struct Cell {
        uint32_t id;
        double y;
        std::string text;
    };
    const auto cells = [&stage](std::string_view id) {
        std::vector<Cell> out;
        for (const WidgetView& v : testing::ed_views_by_y(stage, id)) out.push_back(Cell{v.id, v.frame.y, v.text});
        return out;
    };
    const auto row_cells = [&stage] {
        std::vector<Cell> out;
        const auto views = stage.views();
        for (size_t i = 0; i < views.size(); ++i) {
            if (views[i].test_id != "editor-row") continue;
            std::string text;
            for (size_t k = i + 1; k < views.size() && views[k].depth > views[i].depth; ++k) text += views[k].text;
            out.push_back(Cell{views[i].id, views[i].frame.y, text});
        }
        std::sort(out.begin(), out.end(), [](const Cell& a, const Cell& b) { return a.y < b.y; });
        return out;
    };
    const auto ids = [](const std::vector<Cell>& list) {
        std::set<uint32_t> out;
        for (const Cell& c : list) out.insert(c.id);
        return out;
    };
    // Each number is its row's line, and each line that opens a block has its fold cell.
    const auto expect_gutter_follows = [&](const char* when) {
        const auto rows = row_cells();
        const auto numbers = cells("editor-number");
        const auto folds = cells("editor-fold-hit");
        ASSERT_EQ(numbers.size(), rows.size()) << when;
        size_t openers = 0;
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_DOUBLE_EQ(numbers[i].y, rows[i].y) << when << " " << rows[i].text;
            const uint64_t line = std::stoull(numbers[i].text) - 1;
            const std::string want = line % 3 == 0 ? fmt::format("fn f{}() {{", line / 3)
                                     : line % 3 == 1 ? fmt::format("    {};", line / 3)
                                                     : "}";
            EXPECT_EQ(rows[i].text, want) << when << " at number " << numbers[i].text;
            if (line % 3 == 0) {
                ++openers;
                const bool beside = std::any_of(folds.begin(), folds.end(), [&](const Cell& f) {
                    return f.y <= rows[i].y && rows[i].y < f.y + 1 + (rows.size() > 1 ? rows[1].y - rows[0].y : 0);
                });
                EXPECT_TRUE(beside) << when << " no fold cell beside line " << line + 1;
            }
        }
        EXPECT_EQ(folds.size(), openers) << when;
    };
    const auto start = row_cells();
    ASSERT_GE(start.size(), 12u);
    expect_gutter_follows("at the top");
    // Inside the window: the same views with the same texts, moved up by the step.
    ASSERT_TRUE(stage.app().wheel(150, 100, 0, -12));
    const auto stepped = row_cells();
    ASSERT_EQ(stepped.size(), start.size());
    for (size_t i = 0; i < start.size(); ++i) {
        EXPECT_EQ(stepped[i].id, start[i].id) << i;
        EXPECT_EQ(stepped[i].text, start[i].text) << i;
        EXPECT_DOUBLE_EQ(stepped[i].y, start[i].y - 12) << i;
    }
    expect_gutter_follows("after a step inside the window");
    // Past the window: the lines are new, and the window (now with margins above the view as well
    // as below) holds the old row views and adds views only for the rows it grew by.
    ASSERT_TRUE(stage.app().wheel(150, 100, 0, -4000));
    const auto moved = row_cells();
    ASSERT_GE(moved.size(), start.size());
    const auto kept = ids(moved);
    for (const uint32_t id : ids(start)) EXPECT_EQ(kept.count(id), 1u) << "row view " << id << " was dropped";
    EXPECT_NE(moved.front().text, start.front().text);
    EXPECT_NE(std::stoull(cells("editor-number").front().text), 1u);
    expect_gutter_follows("after a step that moves the window");
}

// The classes and styles props changed after the editor mounted: the parts take their new look in
// place, every mounted view kept (one binding per element re-applies, nothing is rebuilt).
TEST(EditorOnStage, ChangingThePartsClassesAndStylesRestylesTheMountedViewsInPlace) {
    using kiv_core::element::reactive::Signal;
    auto classes = std::make_shared<std::optional<Signal<EditorClasses>>>();
    auto styles = std::make_shared<std::optional<Signal<EditorStyles>>>();
    const auto build = [classes, styles](const Notes&) {
        EditorProps props = EditorProps::initial();
        props.default_value = Prop<std::optional<SharedString>>(SharedString(editor_stage_lines(40)));
        props.rulers = Prop<EditorRulers>(EditorRulers({30}));
        const auto c = Signal<EditorClasses>::new_(EditorClasses());
        const auto st = Signal<EditorStyles>::new_(EditorStyles());
        *classes = c;
        *styles = st;
        props.classes = Prop<EditorClasses>(kiv_core::element::reactive::reactive_of<EditorClasses>([c] { return c.get(); }));
        props.styles = Prop<EditorStyles>(kiv_core::element::reactive::reactive_of<EditorStyles>([st] { return st.get(); }));
        return ComponentElement<Editor>(std::move(props)).app_class(SharedString("w-[320px] h-[160px]")).into_element();
    };
    WidgetStage stage(build, {.width = 340, .height = 180});
    ASSERT_TRUE(stage.started());
    // The ruler: the one tall view a few points wide.
    const auto ruler = [&stage]() -> std::optional<WidgetView> {
        for (const WidgetView& v : stage.views())
            if (v.frame.height >= 120 && v.frame.width <= 8) return v;
        return std::nullopt;
    };
    const auto ids = [&stage] {
        std::set<uint32_t> out;
        for (const WidgetView& v : stage.views()) out.insert(v.id);
        return out;
    };
    const auto before = ruler();
    ASSERT_TRUE(before) << stage.listing();
    EXPECT_DOUBLE_EQ(before->frame.width, 1);
    const auto mounted = ids();
    const auto first_number = testing::ed_views_by_y(stage, "editor-number").front();
    ASSERT_TRUE(stage.change([&] {
        EditorClasses next;
        next.entries[size_t(parts::EditorPart::Ruler)] = SharedString("w-[3px]");
        next.entries[size_t(parts::EditorPart::LineNumber)] = SharedString("w-[30px]");
        (*classes)->set(std::move(next));
    }));
    const auto classed = ruler();
    ASSERT_TRUE(classed) << stage.listing();
    EXPECT_EQ(classed->id, before->id);
    EXPECT_DOUBLE_EQ(classed->frame.width, 3);
    EXPECT_EQ(ids(), mounted);
    const auto number = testing::ed_views_by_y(stage, "editor-number").front();
    EXPECT_EQ(number.id, first_number.id);
    EXPECT_DOUBLE_EQ(number.frame.width, 30) << "was " << first_number.frame.width;
    // A style for the part overrides the class's width, again in place.
    ASSERT_TRUE(stage.change([&] {
        EditorStyles next;
        next.entries[size_t(parts::EditorPart::Ruler)] = kiv_base::testing::style_of(R"({"width":5})");
        (*styles)->set(std::move(next));
    }));
    const auto styled = ruler();
    ASSERT_TRUE(styled) << stage.listing();
    EXPECT_EQ(styled->id, before->id);
    EXPECT_DOUBLE_EQ(styled->frame.width, 5);
    EXPECT_EQ(ids(), mounted);
}

// The window resized under an editor that fills it: a taller view mounts rows down to its new
// bottom, and soft wrap lays the long line out again at each new width.
TEST(EditorOnStage, AWindowResizeMountsTheRowsOfTheNewViewAndRewrapsAtTheNewWidth) {
    const auto build = [](const Notes&) {
        EditorProps props = EditorProps::initial();
        std::string text = "short\n";
        for (int i = 0; i < 40; ++i) text += "word ";
        text += "\n" + editor_stage_lines(200);
        props.default_value = Prop<std::optional<SharedString>>(SharedString(text));
        props.soft_wrap = Prop<bool>(true);
        auto editor = ComponentElement<Editor>(std::move(props)).app_class(SharedString("flex-1 self-stretch")).into_element();
        return builder::View().app_class(SharedString("flex-1 self-stretch")).child(std::move(editor)).into_element();
    };
    WidgetStage stage(build, {.width = 360, .height = 200});
    ASSERT_TRUE(stage.started());
    // The long line's rows (its numbered row and the continuations up to the next number), and the
    // number of the last row whose top is in the window.
    const auto look = [&stage](float height) {
        const auto rows = testing::ed_views_by_y(stage, "editor-row");
        const auto numbers = testing::ed_views_by_y(stage, "editor-number");
        double second = -1, third = -1;
        for (const auto& n : numbers) {
            if (n.text == "2") second = n.frame.y;
            if (n.text == "3") third = n.frame.y;
        }
        size_t wrapped = 0;
        for (const auto& r : rows) wrapped += r.frame.y >= second && r.frame.y < third ? 1 : 0;
        uint64_t last = 0;
        for (const auto& n : numbers)
            if (n.frame.y < height && !n.text.empty()) last = std::max<uint64_t>(last, std::stoull(n.text));
        return std::pair(wrapped, last);
    };
    const auto [wide_rows, wide_last] = look(200);
    ASSERT_GE(wide_rows, 2u) << stage.listing();
    ASSERT_TRUE(stage.app().resize(200, 200));
    const auto [narrow_rows, narrow_last] = look(200);
    EXPECT_GT(narrow_rows, wide_rows);
    ASSERT_TRUE(stage.app().resize(360, 600));
    const auto [tall_rows, tall_last] = look(600);
    EXPECT_EQ(tall_rows, wide_rows);
    EXPECT_GT(tall_last, wide_last + 15) << "the rows down to the taller window's bottom are mounted";
    // The bottom of the taller view shows text rows, not an empty band.
    const auto rows = testing::ed_views_by_y(stage, "editor-row");
    ASSERT_FALSE(rows.empty());
    EXPECT_GT(rows.back().frame.y, 560);
}

}  // namespace
}  // namespace kiv_base::editor

namespace kiv_base::editor {
namespace {

// The caret's view as mounted: the view as wide as a caret and as high as a row.
std::vector<WidgetView> editor_stage_carets(const WidgetStage& stage, double row_height) {
    std::vector<WidgetView> out;
    for (const WidgetView& v : stage.views())
        if (v.frame.width == 2 && std::abs(v.frame.height - row_height) < 0.01 && !v.hidden) out.push_back(v);
    return out;
}

// The mounted text run of the row that holds a caret, and the caret's offset in it: the text view
// whose frame spans the caret's x on the caret's row.
struct EditorStageRun {
    WidgetView view;
    std::string text;
};

std::optional<EditorStageRun> editor_stage_run_under(const WidgetStage& stage, const WidgetView& caret, double cell) {
    for (const WidgetView& v : stage.views()) {
        if (v.text.empty() || v.frame.y != caret.frame.y) continue;
        if (caret.frame.x + 1 >= v.frame.x - cell && caret.frame.x + 1 <= v.frame.x + v.frame.width + cell)
            return EditorStageRun{v, v.text};
    }
    return std::nullopt;
}

// On a line of 10 MiB of one letter and an end mark, the caret that End, then Left five times, and
// then a selection set at offset 9,000,000 put there lies at its offset's count of cells times the
// cell's width, exactly, and its mounted view is drawn on its character in the row's text.
TEST(EditorOnStage, ALongLinesCaretStaysOnItsCharacter) {
    EditorScene scene;
    const std::string tail = " THE_END_MARK";
    scene.text = std::string(size_t(10) << 20, 'a') + tail;
    scene.height = 120;
    const uint64_t len = scene.text.size();
    WidgetStage stage(scene.build(), {.width = 400, .height = 160});
    ASSERT_TRUE(stage.started());
    const auto rows = testing::ed_views_by_y(stage, "editor-row");
    ASSERT_FALSE(rows.empty());
    // The text shows from where the row starts before any scroll, up to the editor's right edge
    // (the page's inset is 16).
    const double text_left = rows[0].frame.x, text_right = 16 + scene.width;
    ASSERT_TRUE(stage.app().click(float(text_left + 20), float(rows[0].frame.y + rows[0].frame.height / 2)));
    // Each step, the caret's offset after it, and the characters of the drawn run before the
    // caret (the run ends with the line's end, or holds the one mark typed).
    struct Look {
        const char* name;
        std::function<bool()> step;
        uint64_t offset;
        std::function<size_t(const std::string&)> before;
        bool at_end = true;  // the run under the caret holds the line's end
    };
    const std::vector<Look> looks = {
        {"End", [&] { return stage.key(key::END); }, len, [](const std::string& run) { return run.size(); }},
        {"five cells before the end",
         [&] {
             for (int i = 0; i < 5; ++i)
                 if (!stage.key(key::LEFT)) return false;
             return true;
         },
         len - 5, [](const std::string& run) { return run.size() - 5; }},
        // The caret set at offset 9,000,000 as the handle's setSelections sets it, then a mark typed.
        {"after a mark typed at offset 9,000,000",
         [&] {
             bool done = false;
             editor_stage_with_editor(stage, [&](const controller::Ed& ed) {
                 ed.with_state_mut([](State& s) { s.set_editor_selections({{{0, 9'000'000}, {0, 9'000'000}}}); });
                 ed.after(Outcome{Outcome::Moved, {}});
                 done = true;
             });
             return done && stage.settle() && stage.type("#");
         },
         9'000'001, [](const std::string& run) { return run.find('#') + 1; }, false},
    };
    for (const Look& look : looks) {
        SCOPED_TRACE(look.name);
        ASSERT_TRUE(look.step());
        double cell = 0, x = 0, lh = 0, scroll_left = 0;
        uint64_t head = 0;
        std::optional<hooks::EditorBounds> bounds;
        editor_stage_with_editor(stage, [&](const controller::Ed& ed) {
            bounds = ed.caret_bounds();
            scroll_left = ed.scroll_left.get_untracked();
            ed.with_state([&](const State& s) {
                cell = s.display.metrics().width("a");
                for (const char c : tail) ASSERT_EQ(s.display.metrics().width(std::string(1, c)), cell) << c;
                head = s.selections.main().head;
                x = s.display.locate(s.buffer, head).second;
                lh = s.font.line_height;
            });
        });
        ASSERT_EQ(head, look.offset);
        EXPECT_EQ(x, double(head) * cell);
        // The caret's rectangle as the editor reports it: its cells from the text's start, less the
        // scrolled distance, without a float's step lost on the way.
        ASSERT_TRUE(bounds);
        EXPECT_NEAR(bounds->page_bounds.x + 1, text_left + x - scroll_left, 1e-3);
        // The caret is mounted inside the text area, on the character its offset is at in the
        // row's drawn text.
        const auto carets = editor_stage_carets(stage, lh);
        ASSERT_EQ(carets.size(), 1u) << stage.listing();
        const WidgetView& caret = carets.front();
        EXPECT_GE(caret.frame.x + 1, text_left);
        EXPECT_LE(caret.frame.x + 1, text_right);
        const auto run = editor_stage_run_under(stage, caret, cell);
        ASSERT_TRUE(run) << stage.listing();
        if (look.at_end) {
            ASSERT_NE(run->text.find("THE_END_MARK"), std::string::npos) << stage.listing();
        }
        const double cells = double(look.before(run->text));
        EXPECT_NEAR(caret.frame.x + 1, run->view.frame.x + cells * cell, cell / 2) << stage.listing();
    }
}

}  // namespace
}  // namespace kiv_base::editor
