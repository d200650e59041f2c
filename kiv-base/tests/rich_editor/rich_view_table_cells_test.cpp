// Table cells in the rich-text view on the widget stage, driven by host events only: a mouse drag
// from one cell into another selecting the cells between (highlighted, copied as text), typing
// over the selected cells, and Tab and Shift+Tab stepping between cells, Tab in the last cell
// adding a row.

#include "kiv-base/rich_editor/tables/cell_selection.h"
#include "kiv-base/rich_editor/view/controller.h"
#include "kiv-base/tests/rich_editor/rich_editor_stage_support.h"
#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/element/ambient.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/platform/environment.h"
#include "kiv-host/system/clipboard.h"
#include "kiv-host/window/event.h"
#include "kiv-host/window/keys.h"
#include "kiv-platform-macos/testing/app_stage.h"
#include "kiv-platform-macos/testing/headless_services.h"

#include <gtest/gtest.h>

namespace rich_view_table_cells_test {

namespace {

namespace rve = kiv_base::rich_editor::view;
namespace rvc = kiv_base::rich_editor::view::controller;
namespace key = kiv_host::window::key;
namespace mod = kiv_host::window::modifier;
using kiv_base::rich_editor::tables::CellSelection;
using kiv_base::testing::WidgetStage;
namespace builder = kiv_core::element::builder;
using kiv_core::element::Json;
using kiv_core::element::prop::Prop;
using kiv_host::window::EventType;
using rich_editor_stage::RichEditorStagePage;

Json cells_para(std::string text) {
    Json para{{"type", "paragraph"}, {"content", Json::array()}};
    if (!text.empty()) para["content"].push_back(Json{{"type", "text"}, {"text", std::move(text)}});
    return para;
}
Json cells_table(std::vector<std::vector<std::string>> rows) {
    Json table{{"type", "table"}, {"content", Json::array()}};
    for (auto& r : rows) {
        Json row{{"type", "tableRow"}, {"content", Json::array()}};
        for (auto& t : r)
            row["content"].push_back(Json{{"type", "tableCell"}, {"content", Json::array({cells_para(t)})}});
        table["content"].push_back(row);
    }
    return table;
}

// A focused editor of the starter schema showing a table, then a paragraph "after".
struct CellsStage {
    RichEditorStagePage page;
    std::unique_ptr<WidgetStage> stage;
    explicit CellsStage(Json table, std::function<builder::ElNode()> bubble = {}) {
        page.bubble_menu = std::move(bubble);
        page.width = 300;
        page.height = 240;
        const Json content{{"type", "doc"},
                           {"content", Json::array({std::move(table), cells_para("after")})}};
        stage =
            std::make_unique<WidgetStage>(page.build([content] {
                rve::RichEditorProps props = rve::RichEditorProps::initial();
                props.content = Prop<rve::RichEditorJson>(rve::RichEditorJson(content));
                props.auto_focus = Prop<bool>(true);
                rve::RichEditorClasses classes;
                classes.entries[size_t(rve::parts::Part::Content)] =
                    kiv_core::element::SharedString("p-[16px]");
                props.classes = Prop<rve::RichEditorClasses>(classes);
                return props;
            }),
                                          kiv_base::testing::WidgetStageOptions{.width = 320, .height = 260});
    }
    bool with(const std::function<void(const rvc::Rv&)>& body) {
        return rich_editor_stage::with_rv(*stage, body);
    }
    std::string text() const { return rich_editor_stage::doc_text(*stage); }
    std::string selection() { return rich_editor_stage::selection_of(*stage); }
    // The selected cells' positions, empty when the selection is no cell selection.
    std::vector<size_t> selected_cells() {
        std::vector<size_t> out;
        with([&](const rvc::Rv& rv) {
            if (const auto* cells = rv.state().selection().as_custom<CellSelection>())
                out = cells->cell_positions();
        });
        return out;
    }
    std::optional<kiv_host::geometry::Rect> frame_of(std::string_view id) const {
        for (const auto& v : stage->views())
            if (v.test_id == id) return v.frame;
        return std::nullopt;
    }
    size_t count(std::string_view id) const {
        size_t n = 0;
        for (const auto& v : stage->views()) n += v.test_id == id;
        return n;
    }
    bool send(EventType type, double x, double y) {
        auto e = kiv_host::window::Event{};
        e.type = type;
        e.location = {x, y};
        e.pressed_buttons = type == EventType::LeftMouseUp ? 0 : 1;
        e.click_count = 1;
        return stage->app().send(e);
    }
    // The frames of the mounted text blocks in document order (one per cell, then "after").
    std::vector<kiv_host::geometry::Rect> texts() const {
        std::vector<kiv_host::geometry::Rect> out;
        for (const auto& v : stage->views())
            if (v.test_id && v.test_id->starts_with("rich-text-")) out.push_back(v.frame);
        return out;
    }
    std::string clipboard() {
        auto copied = stage->app().services().clipboard.read(kiv_host::system::TEXT_TYPE);
        return copied ? std::string(copied->begin(), copied->end()) : "(none)";
    }
};

// The stage's system changed on the engine, then the editor made again under it (from its
// content: the document as it started) and focused.
void cells_on_system(CellsStage& s, kiv_core::platform::OsKind os) {
    ASSERT_TRUE(s.stage->app().on_engine([&](kiv_core::core::Core& core) {
        auto entered = core.comps().runtime.enter();
        auto environment = kiv_core::element::ambient::state().env->environment.get_untracked();
        environment.os = os;
        core.comps().runtime.set_environment(environment);
    }));
    ASSERT_TRUE(s.stage->change([&] { (*s.page.shown)->set(false); }));
    ASSERT_TRUE(s.stage->change([&] { (*s.page.shown)->set(true); }));
    ASSERT_TRUE(s.with([](const rvc::Rv& rv) { (void)rv.sink_ref().focus(); }));
}

double mid_x(const kiv_host::geometry::Rect& r) { return r.x + r.width / 2; }
double mid_y(const kiv_host::geometry::Rect& r) { return r.y + r.height / 2; }

// Cell positions of the 2 × 2 tables below: A before 2, B 8, C 16, D 22; their texts start 2 later.
TEST(RichViewTableCells, ADragAcrossCellsSelectsThemAndTypingReplacesThem) {
    CellsStage s(cells_table({{"Aa", "Bb"}, {"Cc", "Dd"}}));
    ASSERT_TRUE(s.stage->started());
    ASSERT_EQ(s.text(), "Aa|Bb|Cc|Dd|after");
    auto texts = s.texts();
    ASSERT_EQ(texts.size(), 5u);
    // A drag inside one cell's text stays a text selection.
    ASSERT_TRUE(s.send(EventType::LeftMouseDown, texts[0].x + 1, mid_y(texts[0])));
    ASSERT_TRUE(s.send(EventType::LeftMouseDragged, texts[0].x + texts[0].width - 1, mid_y(texts[0])));
    ASSERT_TRUE(s.send(EventType::LeftMouseUp, texts[0].x + texts[0].width - 1, mid_y(texts[0])));
    EXPECT_EQ(s.selection(), "T4-6");
    EXPECT_TRUE(s.selected_cells().empty());
    EXPECT_EQ(s.count("rich-selected-cell"), 0u);
    // From A's text into B's: the first row's two cells.
    ASSERT_TRUE(s.send(EventType::LeftMouseDown, mid_x(texts[0]), mid_y(texts[0])));
    ASSERT_TRUE(s.send(EventType::LeftMouseDragged, mid_x(texts[1]), mid_y(texts[1])));
    EXPECT_EQ(s.selected_cells(), (std::vector<size_t>{2, 8}));
    EXPECT_EQ(s.count("rich-selected-cell"), 2u);
    // Dragged on into D, still pressed: the rectangle grows to all four; the release keeps it.
    ASSERT_TRUE(s.send(EventType::LeftMouseDragged, mid_x(texts[3]), mid_y(texts[3])));
    ASSERT_TRUE(s.send(EventType::LeftMouseUp, mid_x(texts[3]), mid_y(texts[3])));
    EXPECT_EQ(s.selected_cells(), (std::vector<size_t>{2, 8, 16, 22}));
    EXPECT_EQ(s.count("rich-selected-cell"), 4u);
    EXPECT_EQ(s.text(), "Aa|Bb|Cc|Dd|after");
    // The copy chord puts the cells' text on the clipboard.
    ASSERT_TRUE(s.stage->key(key::C, mod::CONTROL));
    EXPECT_EQ(s.clipboard(), "Aa\tBb\nCc\tDd");
    // Typing over the cells empties every selected cell and puts the text in the first one.
    ASSERT_TRUE(s.stage->type("x"));
    EXPECT_EQ(s.text(), "x||||after");
    EXPECT_EQ(s.count("rich-selected-cell"), 0u);
    ASSERT_TRUE(s.stage->type("y"));
    EXPECT_EQ(s.text(), "xy||||after");
}

// The bubble menu over a cell selection stands over the selected cells together, not over the
// first cell's text: its anchor encloses the highlighted cells, and the menu is centred above it.
TEST(RichViewTableCells, TheBubbleMenuStandsOverTheSelectedCells) {
    CellsStage s(cells_table({{"Aa", "Bb"}, {"Cc", "Dd"}}),
                 [] { return builder::View().w(40).h(20).test_id("menu").into_element(); });
    ASSERT_TRUE(s.stage->started());
    auto texts = s.texts();
    ASSERT_EQ(texts.size(), 5u);
    ASSERT_TRUE(s.send(EventType::LeftMouseDown, mid_x(texts[0]), mid_y(texts[0])));
    ASSERT_TRUE(s.send(EventType::LeftMouseDragged, mid_x(texts[3]), mid_y(texts[3])));
    ASSERT_TRUE(s.send(EventType::LeftMouseUp, mid_x(texts[3]), mid_y(texts[3])));
    ASSERT_EQ(s.selected_cells(), (std::vector<size_t>{2, 8, 16, 22}));
    // The box of the highlighted cells' blocks (each highlight stands in its cell's block).
    std::optional<kiv_host::geometry::Rect> cells;
    const auto views = s.stage->views();
    for (size_t i = 0; i < views.size(); ++i) {
        if (views[i].test_id != "rich-selected-cell") continue;
        size_t up = i;
        while (up > 0 && views[up].depth >= views[i].depth) --up;
        const auto& f = views[up].frame;
        if (!cells) {
            cells = f;
            continue;
        }
        const double right = std::max(cells->x + cells->width, f.x + f.width);
        const double bottom = std::max(cells->y + cells->height, f.y + f.height);
        cells->x = std::min(cells->x, f.x);
        cells->y = std::min(cells->y, f.y);
        cells->width = right - cells->x;
        cells->height = bottom - cells->y;
    }
    ASSERT_TRUE(cells);
    const auto anchor = s.frame_of("rich-bubble-anchor");
    ASSERT_TRUE(anchor);
    EXPECT_DOUBLE_EQ(anchor->x, cells->x);
    EXPECT_DOUBLE_EQ(anchor->y, cells->y);
    EXPECT_DOUBLE_EQ(anchor->width, cells->width);
    EXPECT_DOUBLE_EQ(anchor->height, cells->height);
    EXPECT_GT(anchor->width, texts[0].width * 2);
    EXPECT_GT(anchor->height, texts[0].height * 2);
    // The menu: centred over the cells, 8 points above them.
    const auto menu = s.frame_of("menu");
    ASSERT_TRUE(menu);
    EXPECT_NEAR(menu->x + menu->width / 2, cells->x + cells->width / 2, 0.5);
    EXPECT_NEAR(menu->y + menu->height, cells->y - 8, 0.5);
    // A text selection inside one cell: the anchor encloses the selected text only.
    ASSERT_TRUE(s.send(EventType::LeftMouseDown, texts[1].x + 1, mid_y(texts[1])));
    ASSERT_TRUE(s.send(EventType::LeftMouseDragged, texts[1].x + texts[1].width - 1, mid_y(texts[1])));
    ASSERT_TRUE(s.send(EventType::LeftMouseUp, texts[1].x + texts[1].width - 1, mid_y(texts[1])));
    ASSERT_EQ(s.selection(), "T10-12");
    const auto narrow = s.frame_of("rich-bubble-anchor");
    ASSERT_TRUE(narrow);
    EXPECT_LE(narrow->width, texts[1].width + 0.5);
    EXPECT_NEAR(narrow->y, texts[1].y, 0.5);
}

// A drag from the second column's top cell down to the bottom row selects only that column's
// cells; one from a cell out to the paragraph after the table is a text selection.
TEST(RichViewTableCells, TheDraggedRectangleDecidesTheCells) {
    CellsStage s(cells_table({{"A", "B", "C"}, {"D", "E", "F"}, {"G", "H", "I"}}));
    ASSERT_TRUE(s.stage->started());
    auto texts = s.texts();
    ASSERT_EQ(texts.size(), 10u);
    ASSERT_TRUE(s.send(EventType::LeftMouseDown, mid_x(texts[1]), mid_y(texts[1])));
    ASSERT_TRUE(s.send(EventType::LeftMouseDragged, mid_x(texts[7]), mid_y(texts[7])));
    ASSERT_TRUE(s.send(EventType::LeftMouseUp, mid_x(texts[7]), mid_y(texts[7])));
    EXPECT_EQ(s.selected_cells().size(), 3u);
    EXPECT_EQ(s.count("rich-selected-cell"), 3u);
    // Typing over a column: its three cells emptied, the text in the top one.
    ASSERT_TRUE(s.stage->type("z"));
    EXPECT_EQ(s.text(), "A|z|C|D||F|G||I|after");

    ASSERT_TRUE(s.send(EventType::LeftMouseDown, mid_x(texts[4]), mid_y(texts[4])));
    ASSERT_TRUE(s.send(EventType::LeftMouseDragged, mid_x(texts[9]), mid_y(texts[9])));
    ASSERT_TRUE(s.send(EventType::LeftMouseUp, mid_x(texts[9]), mid_y(texts[9])));
    EXPECT_TRUE(s.selected_cells().empty());
    EXPECT_EQ(s.count("rich-selected-cell"), 0u);
    EXPECT_EQ(s.selection().front(), 'T');
}

// On a PC layout and on an Apple one.
TEST(RichViewTableCells, TabAndShiftTabStepBetweenCells) {
    for (const auto os : {kiv_core::platform::OsKind::Linux, kiv_core::platform::OsKind::Macos}) {
        SCOPED_TRACE(os == kiv_core::platform::OsKind::Macos ? "Apple" : "PC");
        CellsStage s(cells_table({{"Aa", "Bb"}, {"Cc", "Dd"}}));
        ASSERT_TRUE(s.stage->started());
        cells_on_system(s, os);
        ASSERT_EQ(s.text(), "Aa|Bb|Cc|Dd|after");
        ASSERT_TRUE(s.with([](const rvc::Rv& rv) { rv.select_range(5, 5); }));
        struct Step {
            const char* what;
            uint32_t modifiers;
            const char* text;
            const char* selection;
        } steps[] = {
            {"Tab selects the next cell's text", 0, "Aa|Bb|Cc|Dd|after", "T10-12"},
            {"Tab goes on into the next row", 0, "Aa|Bb|Cc|Dd|after", "T18-20"},
            {"Shift+Tab steps back over the row's start", mod::SHIFT, "Aa|Bb|Cc|Dd|after", "T10-12"},
            {"Tab", 0, "Aa|Bb|Cc|Dd|after", "T18-20"},
            {"Tab into the last cell", 0, "Aa|Bb|Cc|Dd|after", "T24-26"},
            {"Tab in the last cell adds a row and goes to its first cell", 0, "Aa|Bb|Cc|Dd|||after", "T32"},
            {"Shift+Tab back to the last cell of the old row", mod::SHIFT, "Aa|Bb|Cc|Dd|||after", "T24-26"},
        };
        for (const Step& step : steps) {
            ASSERT_TRUE(s.stage->key(key::TAB, step.modifiers)) << step.what;
            EXPECT_EQ(s.text(), step.text) << step.what;
            EXPECT_EQ(s.selection(), step.selection) << step.what;
        }
        // Shift+Tab in the first cell has no cell to go to: nothing changes.
        ASSERT_TRUE(s.with([](const rvc::Rv& rv) { rv.select_range(4, 4); }));
        ASSERT_TRUE(s.stage->key(key::TAB, mod::SHIFT));
        EXPECT_EQ(s.text(), "Aa|Bb|Cc|Dd|||after");
        EXPECT_EQ(s.selection(), "T4");
        // What was typed after Tab goes into the cell it selected.
        ASSERT_TRUE(s.stage->key(key::TAB));
        ASSERT_TRUE(s.stage->type("q"));
        EXPECT_EQ(s.text(), "Aa|q|Cc|Dd|||after");
    }
}

}  // namespace

}  // namespace rich_view_table_cells_test
