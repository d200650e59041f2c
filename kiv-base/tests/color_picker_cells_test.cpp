// The colour picker on the widget stage: pictures of whole pickers, and the character-cell parts.

#include "kiv-base/tests/color_picker_stage.h"

#include "kiv-base/color_picker/color_picker.h"
#include "kiv-base/color_picker/tui.h"
#include "kiv-base/lib/parts.h"
#include "kiv-base/lib/registry.h"
#include "kiv-base/testing/widget_stage.h"
#include "kiv-base/tests/controls_support.h"

#include "kiv-core/classes/state.h"
#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/core/store/node.h"
#include "kiv-core/core/store/node_store.h"
#include "kiv-core/element/ambient.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/once/instance.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/log/log.h"
#include "kiv-core/ops/keywords.h"
#include "kiv-host/headless/headless_window.h"
#include "kiv-host/text/unicode.h"
#include "kiv-host/window/event.h"
#include "kiv-host/window/keys.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

namespace kiv_base::color_picker::picker_stage {
namespace {

// --- pictures ---

TEST(ColorPickerPictures, APickerWithAreaSlidersFieldAndSwatches) {
    PickerPage page;
    page.start = Hsla::from(*kiv_core::style::Color::parse("#3366cc"));
    page.parts = [](const Notes& notes) {
        std::vector<ElNode> out;
        out.push_back(sized("area", "w-[200px] h-[120px]", area()));
        out.push_back(sized("hue", "w-[200px] h-4", slider(ColorSpace::Hsb, ColorChannel::Hue)));
        ColorSliderProps alpha = ColorSliderProps::initial();
        alpha.channel = Prop<ColorChannel>(ColorChannel::Alpha);
        alpha.track_class = Prop<std::optional<SharedString>>(SharedString("h-4 rounded"));
        alpha.thumb_class = Prop<std::optional<SharedString>>(SharedString("w-4 h-4 rounded-full border-2 border-[#ffffff]"));
        alpha.checkerboard_color = Prop<std::optional<Hsla>>(Hsla{0, 0, 0.8f, 1});
        alpha.fill_thumb = Prop<bool>(true);
        out.push_back(sized("alpha", "w-[200px] h-4", ComponentElement<ColorSlider>(std::move(alpha)).into_element()));
        out.push_back(sized("ok", "w-[200px] h-4", slider(ColorSpace::Oklch, ColorChannel::Hue)));
        ColorFieldProps field = ColorFieldProps::initial();
        out.push_back(sized("field", "w-[120px] h-7 border border-[#9ca3af] px-1",
                            ComponentElement<ColorField>(std::move(field)).into_element()));
        ElNode row = builder::View().app_class(SharedString("flex-row gap-2")).into_element();
        row.children.push_back(swatch(notes, "same", "#3366cc"));
        row.children.push_back(swatch(notes, "red", "#ff000080"));
        out.push_back(std::move(row));
        return out;
    };
    WidgetStage stage([&](const Notes& n) { return page.build(n); }, {.width = 240, .height = 300});
    ASSERT_TRUE(stage.started());
    auto match = stage.matches("color_picker_whole");
    EXPECT_TRUE(match) << match.message;
}

// OKLCH tracks of hue, chroma and lightness for #3366cc: twelve gamut-mapped segments each, the
// thumb on the current value.
TEST(ColorPickerPictures, OklchHueTracks) {
    PickerPage page;
    page.start = Hsla::from(*kiv_core::style::Color::parse("#3366cc"));
    page.parts = [](const Notes&) {
        std::vector<ElNode> out;
        ElNode r = builder::View().app_class(SharedString("flex-row gap-3")).into_element();
        ElNode column = builder::View().app_class(SharedString("flex-col gap-3")).into_element();
        column.children.push_back(sized("hue", "w-[180px] h-4", slider(ColorSpace::Oklch, ColorChannel::Hue)));
        column.children.push_back(
            sized("chroma", "w-[180px] h-4", slider(ColorSpace::Oklch, ColorChannel::Chroma)));
        column.children.push_back(
            sized("lightness", "w-[180px] h-4", slider(ColorSpace::Oklch, ColorChannel::Lightness)));
        r.children.push_back(std::move(column));
        out.push_back(std::move(r));
        return out;
    };
    WidgetStage stage([&](const Notes& n) { return page.build(n); }, {.width = 240, .height = 140});
    ASSERT_TRUE(stage.started());
    auto match = stage.matches("color_picker_oklch_hue");
    EXPECT_TRUE(match) << match.message;
}

// Right to left: the area's white side and the sliders' minimum ends on the right, the thumbs
// mirrored with them.
TEST(ColorPickerPictures, APickerRightToLeft) {
    PickerPage page;
    page.start = Hsla::from(*kiv_core::style::Color::parse("#3366cc"));
    page.parts = [](const Notes& notes) {
        std::vector<ElNode> out;
        out.push_back(sized("area", "w-[200px] h-[100px]", area()));
        out.push_back(sized("hue", "w-[200px] h-4", slider(ColorSpace::Hsb, ColorChannel::Hue)));
        out.push_back(sized("red", "w-[200px] h-4", slider(ColorSpace::Rgb, ColorChannel::Red)));
        ElNode row = builder::View().app_class(SharedString("flex-row gap-2")).into_element();
        row.children.push_back(swatch(notes, "same", "#3366cc"));
        row.children.push_back(swatch(notes, "red", "#ff0000"));
        out.push_back(std::move(row));
        return out;
    };
    WidgetStage stage([&](const Notes& n) { return page.build(n); }, {.width = 240, .height = 220});
    ASSERT_TRUE(stage.started());
    ASSERT_NO_FATAL_FAILURE(lay_out_right_to_left(stage));
    auto match = stage.matches("color_picker_rtl");
    EXPECT_TRUE(match) << match.message;
}

// --- character cells ---

TEST(ColorPickerCells, CellCountsAreBounded) {
    EXPECT_EQ(tui::cells_fitting(80, 8, 240), 10u);
    EXPECT_EQ(tui::cells_fitting(79.95f, 8, 240), 10u);
    EXPECT_EQ(tui::cells_fitting(7.9f, 8, 240), 0u);
    EXPECT_EQ(tui::cells_fitting(100, 8, 240), 12u);
    EXPECT_EQ(tui::cells_fitting(95.95f, 8, 240), 12u);
    EXPECT_EQ(tui::cells_fitting(4000, 8, tui::AREA_COLUMNS_MOST), 240u);
    EXPECT_EQ(tui::cells_fitting(2000, 16, tui::AREA_ROWS_MOST), 64u);
    // A 100,000-point slider track is 240 cells, not 12,500 gamut searches per change.
    EXPECT_EQ(tui::cells_fitting(100000, 8, tui::SLIDER_CELLS_MOST), 240u);
    EXPECT_EQ(tui::cells_fitting(std::nanf(""), 8, 240), 0u);
    EXPECT_EQ(tui::cells_fitting(80, 0, 240), 0u);
}

// Whether the character-cell page shows its picker yet: the idiom is switched first, since the
// parts read it when they are built.
struct ColorCellsShown {
    bool on = false;
};

// The page in cells: an area, a hue slider and two swatches, shown once the idiom is the
// character-cell one (and the layout right-to-left when asked).
void show_in_cells(WidgetStage& stage, bool rtl) {
    ASSERT_TRUE(stage.app().on_engine([rtl](kiv_core::core::Core& core) {
        auto entered = core.comps().runtime.enter();
        auto environment = kiv_core::element::ambient::state().env->environment.get_untracked();
        environment.idiom = kiv_core::platform::Idiom::Terminal;
        environment.layout_rtl = rtl;
        core.comps().runtime.set_environment(environment);
    }));
    ASSERT_TRUE(stage.change([] { kiv_core::element::ambient::global<ColorCellsShown>().set({true}); }));
}

ElNode cells_page(const PickerPage& page, const Notes& notes) {
    const auto show = kiv_core::element::ambient::global<ColorCellsShown>();
    return builder::View()
        .child(kiv_core::element::flow::when([show] { return show.get().on; },
                                             [page, notes] { return page.build(notes); }))
        .into_element();
}

PickerPage cells_picker() {
    PickerPage page;
    page.parts = [](const Notes& notes) {
        std::vector<ElNode> out;
        out.push_back(sized("area", "w-[200px] h-[96px]", area()));
        out.push_back(sized("hue", "w-[200px] h-[18px]", slider(ColorSpace::Hsb, ColorChannel::Hue)));
        ElNode row = builder::View().app_class(SharedString("flex-row gap-2")).into_element();
        row.children.push_back(swatch(notes, "same", "#336699"));
        row.children.push_back(swatch(notes, "red", "#ff0000"));
        out.push_back(std::move(row));
        return out;
    };
    return page;
}

TEST(ColorPickerCells, TheAreaSliderThumbMarkAndSwatchFillsShow) {
    for (const bool rtl : {false, true}) {
        SCOPED_TRACE(rtl ? "rtl" : "ltr");
        const PickerPage page = cells_picker();
        WidgetStage stage([&](const Notes& n) { return cells_page(page, n); }, {.width = 240, .height = 200});
        ASSERT_TRUE(stage.started());
        show_in_cells(stage, rtl);
        const auto area_box = stage.view("area");
        ASSERT_TRUE(area_box) << stage.listing();
        const auto area_root = labelled(stage, "Area");
        ASSERT_TRUE(area_root) << stage.listing();
        EXPECT_EQ(area_root->frame.width, 200) << stage.listing();
        EXPECT_EQ(area_root->frame.height, 96) << stage.listing();
        size_t marks = 0, bars = 0;
        for (const auto& v : stage.views()) {
            marks += v.text == tui::AREA_THUMB;
            bars += v.text == tui::SLIDER_THUMB;
        }
        EXPECT_EQ(marks, 1u) << stage.listing();
        EXPECT_EQ(bars, 1u) << stage.listing();
        auto match = stage.matches(rtl ? "color_picker_cells_rtl" : "color_picker_cells");
        EXPECT_TRUE(match) << match.message;
    }
}

struct CellPressRow {
    bool rtl;
    Lines notes;
};

// A press on the area's first cell, then a drag past its right edge and the release: the first
// column is saturation 0 (100 in right-to-left), the last 100 (0); the top row brightness 100.
TEST(ColorPickerCells, APressAndADragOnTheCellAreaPickCells) {
    const CellPressRow rows[] = {
        {false, {"picker change #ffffffff #ffffff", "picker change #0080ffff #007fff",
                 "picker changeEnd #0080ffff #007fff"}},
        {true, {"picker change #0080ffff #007fff", "picker change #ffffffff #ffffff",
                "picker changeEnd #ffffffff #ffffff"}},
    };
    for (const CellPressRow& row : rows) {
        SCOPED_TRACE(row.rtl ? "rtl" : "ltr");
        const PickerPage page = cells_picker();
        WidgetStage stage([&](const Notes& n) { return cells_page(page, n); }, {.width = 240, .height = 200});
        ASSERT_TRUE(stage.started());
        show_in_cells(stage, row.rtl);
        const auto box = stage.view("area");
        ASSERT_TRUE(box) << stage.listing();
        const float x = float(box->frame.x + 2), y = float(box->frame.y + 2);
        ASSERT_TRUE(stage.press(x, y));
        ASSERT_TRUE(drag_to(stage, x + 400, y));
        ASSERT_TRUE(stage.release(x + 400, y));
        EXPECT_EQ(stage.notes(), row.notes);
    }
}

// A cell area of one column sets saturation 50 wherever it is pressed; one of a single row sets
// brightness 50. The cells here are 8 by 16 points.
TEST(ColorPickerCells, ASingleColumnOrRowPicksTheMiddle) {
    struct Row {
        const char* size;
        ColorChannel fixed;
        ColorChannel other;
    };
    const Row rows[] = {{"w-[12px] h-[96px]", ColorChannel::Saturation, ColorChannel::Brightness},
                        {"w-[200px] h-[20px]", ColorChannel::Brightness, ColorChannel::Saturation}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.size);
        PickerPage page;
        page.parts = [&row](const Notes&) {
            std::vector<ElNode> out;
            out.push_back(sized("area", row.size, area()));
            out.push_back(sized("fixed", "w-[200px] h-[18px]", slider(ColorSpace::Hsb, row.fixed)));
            out.push_back(sized("other", "w-[200px] h-[18px]", slider(ColorSpace::Hsb, row.other)));
            return out;
        };
        WidgetStage stage([&](const Notes& n) { return cells_page(page, n); }, {.width = 240, .height = 240});
        ASSERT_TRUE(stage.started());
        ASSERT_TRUE(stage.app().on_engine([](kiv_core::core::Core& core) {
            auto entered = core.comps().runtime.enter();
            auto environment = kiv_core::element::ambient::state().env->environment.get_untracked();
            environment.idiom = kiv_core::platform::Idiom::Terminal;
            environment.cell_size = kiv_core::geometry::Size<kiv_core::geometry::Points>{kiv_core::geometry::Points(8),
                                                                                         kiv_core::geometry::Points(16)};
            core.comps().runtime.set_environment(environment);
        }));
        ASSERT_TRUE(stage.change([] { kiv_core::element::ambient::global<ColorCellsShown>().set({true}); }));
        const auto box = stage.view("area");
        ASSERT_TRUE(box) << stage.listing();
        const std::string fixed(debug_name(row.fixed)), other(debug_name(row.other));
        std::vector<std::string> others;
        for (const auto& [fx, fy] : {std::pair{0.05f, 0.05f}, std::pair{0.95f, 0.95f}, std::pair{0.3f, 0.6f}}) {
            const float x = float(box->frame.x + box->frame.width * fx), y = float(box->frame.y + box->frame.height * fy);
            ASSERT_TRUE(stage.press(x, y));
            ASSERT_TRUE(stage.release(x, y));
            const auto f = labelled(stage, fixed), o = labelled(stage, other);
            ASSERT_TRUE(f && o) << stage.listing();
            EXPECT_EQ(f->access.value->text->view(), "50") << fx << "," << fy;
            others.push_back(o->access.value->text->str());
        }
        EXPECT_NE(others[0], others[1]) << "the other axis still follows the pointer";
    }
}

// The one view showing the area's mark, if there is exactly one.
std::optional<kiv_base::testing::WidgetView> area_mark(const WidgetStage& stage) {
    std::optional<kiv_base::testing::WidgetView> found;
    for (const auto& v : stage.views()) {
        if (v.text != tui::AREA_THUMB) continue;
        if (found) return std::nullopt;
        found = v;
    }
    return found;
}

// The area's mark follows the colour from cell to cell along a row and from row to row, in both
// directions; a new hue leaves it where it stands.
TEST(ColorPickerCells, TheAreaMarkFollowsTheColourFromRowToRow) {
    struct Spot {
        float x, y;
    };
    const Spot spots[] = {{2, 2}, {150, 2}, {150, 80}, {30, 50}, {30, 2}};
    for (const bool rtl : {false, true}) {
        SCOPED_TRACE(rtl ? "rtl" : "ltr");
        const PickerPage page = cells_picker();
        WidgetStage stage([&](const Notes& n) { return cells_page(page, n); }, {.width = 240, .height = 200});
        ASSERT_TRUE(stage.started());
        show_in_cells(stage, rtl);
        const auto box = stage.view("area");
        ASSERT_TRUE(box) << stage.listing();
        for (const Spot& spot : spots) {
            SCOPED_TRACE(fmt::format("{},{}", spot.x, spot.y));
            const float x = float(box->frame.x) + spot.x, y = float(box->frame.y) + spot.y;
            ASSERT_TRUE(stage.press(x, y));
            ASSERT_TRUE(stage.release(x, y));
            const auto mark = area_mark(stage);
            ASSERT_TRUE(mark) << stage.listing();
            EXPECT_LE(mark->frame.x, x) << stage.listing();
            EXPECT_GT(mark->frame.x + mark->frame.width, x) << stage.listing();
            EXPECT_LE(mark->frame.y, y) << stage.listing();
            EXPECT_GT(mark->frame.y + mark->frame.height, y) << stage.listing();
        }
        const auto before = area_mark(stage);
        ASSERT_TRUE(before);
        const auto hue = stage.view("hue");
        ASSERT_TRUE(hue) << stage.listing();
        ASSERT_TRUE(stage.press(float(hue->frame.x + 100), float(hue->frame.y + 9)));
        ASSERT_TRUE(stage.release(float(hue->frame.x + 100), float(hue->frame.y + 9)));
        EXPECT_NE(labelled(stage, "Hue")->access.value->text->view(), "0");
        const auto after = area_mark(stage);
        ASSERT_TRUE(after) << stage.listing();
        EXPECT_EQ(after->frame, before->frame) << stage.listing();
        EXPECT_EQ(after->id, before->id);
    }
}

// A slider wider than its bound of cells mounts that many cells and no more: 4,000 points at 8
// a cell would be 500.
TEST(ColorPickerCells, AWideSliderMountsAtMostItsBoundOfCells) {
    PickerPage page;
    page.parts = [](const Notes&) {
        std::vector<ElNode> out;
        out.push_back(sized("hue", "w-[4000px] h-[18px]", slider(ColorSpace::Hsb, ColorChannel::Hue)));
        return out;
    };
    WidgetStage stage([&](const Notes& n) { return cells_page(page, n); }, {.width = 4040, .height = 60});
    ASSERT_TRUE(stage.started());
    show_in_cells(stage, false);
    ASSERT_TRUE(labelled(stage, "Hue")) << stage.listing();
    size_t cells = 0;
    for (const auto& v : stage.views()) cells += v.access.role == kiv_core::ops::AccessibilityRole::Image;
    EXPECT_EQ(cells, tui::SLIDER_CELLS_MOST);
}

// A press on the slider's cells sets the hue there; a swatch's press picks its colour.
TEST(ColorPickerCells, ThePressesOfTheCellSliderAndSwatches) {
    const PickerPage page = cells_picker();
    WidgetStage stage([&](const Notes& n) { return cells_page(page, n); }, {.width = 240, .height = 200});
    ASSERT_TRUE(stage.started());
    show_in_cells(stage, false);
    const auto hue = stage.view("hue");
    ASSERT_TRUE(hue) << stage.listing();
    ASSERT_TRUE(stage.press(float(hue->frame.x + 1), float(hue->frame.y + 9)));
    ASSERT_TRUE(stage.release(float(hue->frame.x + 1), float(hue->frame.y + 9)));
    EXPECT_EQ(labelled(stage, "Hue")->access.value->text->view(), "2");
    ASSERT_TRUE(stage.click("red"));
    EXPECT_EQ(stage.notes().back(), "red press #ff0000ff");
    EXPECT_EQ(labelled(stage, "Hue")->access.value->text->view(), "0");
}

TEST(ColorCheckerboard, SquaresAlternateAndStayBounded) {
    const std::vector<Square> small = checkerboard_squares(10, 10, 4);
    EXPECT_EQ(small, (std::vector<Square>{{0, 0, 4}, {8, 0, 4}, {4, 4, 4}, {0, 8, 4}, {8, 8, 4}}));
    for (const float side : {0.0f, -3.0f, std::nanf("")})
        EXPECT_EQ(checkerboard_squares(3, 1, side), (std::vector<Square>{{0, 0, 1}, {2, 0, 1}})) << side;
    EXPECT_TRUE(checkerboard_squares(0, 10, 4).empty());
    EXPECT_TRUE(checkerboard_squares(std::nanf(""), 10, 4).empty());
    // A 4,000-point canvas of 1-point squares would be 16 million squares: the side grows.
    const std::vector<Square> big = checkerboard_squares(4000, 4000, 1);
    ASSERT_FALSE(big.empty());
    EXPECT_EQ(big.front().side, 16);
    EXPECT_LE(big.size() * 2, CHECKERBOARD_MOST + 250);
}

}  // namespace
}  // namespace kiv_base::color_picker::picker_stage
