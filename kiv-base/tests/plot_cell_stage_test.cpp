// The cell mark on the widget stage: a labelled heat map (dark labels on light cells, light ones on
// dark cells), the pointer highlighting a cell with the overlay over it and the others dimmed, the
// arrow keys walking the grid, a change of values cross-fading under the plot's `update` timing,
// and a heat map of 100,000 rows over a thousand categories mounted with its labels bounded.

#include "kiv-base/plot/marks/cell.h"
#include "kiv-base/plot/plot.h"
#include "kiv-base/testing/widget_stage.h"

#include "kiv-core/animation/ops.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/builder/listener.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/log/log.h"
#include "kiv-host/window/keys.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv_base::plot {
namespace {

namespace builder = kiv_core::element::builder;
using kiv_base::testing::Notes;
using kiv_base::testing::WidgetStage;
using kiv_core::element::component::ComponentElement;
using kiv_core::element::rows::RowText;
using kiv_core::time::Duration;
using Lines = std::vector<std::string>;

constexpr const char* CELL_DAYS[] = {"Mon", "Tue", "Wed", "Thu"};
constexpr const char* CELL_PARTS[] = {"am", "pm", "eve"};

scale::Hsla cell_test_color(const char* text) { return *scale::Hsla::from_str(text); }

struct CellStagePage {
    std::shared_ptr<std::optional<Signal<Rows>>> rows = std::make_shared<std::optional<Signal<Rows>>>();
    std::optional<PlotMotion> motion;
    bool dim = false;
    bool labels = true;
    // Rows over `columns` x and `lines` y categories instead of the 4 × 3 week.
    size_t many = 0;
    size_t columns = 0;
    size_t lines = 0;
    // The rows' values, when given (their count taking the place of `many`).
    std::vector<double> values;
    // A second cell mark putting every row on a "Fri" column, shown while the signal holds.
    std::shared_ptr<std::optional<Signal<bool>>> friday = std::make_shared<std::optional<Signal<bool>>>();

    WidgetStage::Build build() const {
        auto out = rows;
        const CellStagePage page = *this;
        return [out, page](const Notes& notes) -> builder::ElNode {
            std::vector<double> v(12);
            for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<double>(i);
            if (page.many > 0) {
                v.assign(page.many, 0.0);
                for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<double>((i * 37) % 101);
            }
            if (!page.values.empty()) v = page.values;
            *out = Signal<Rows>::new_(Rows::from_columns({{"v", std::move(v)}}));
            PlotProps props = PlotProps::initial();
            props.data = Prop<Rows>(kiv_core::element::reactive::reactive_of<Rows>(**out));
            props.x_scale = Prop<std::optional<scale::Scale>>(scale::Scale{scale::BandScale{}});
            props.y_scale = Prop<std::optional<scale::Scale>>(scale::Scale{scale::BandScale{}});
            props.color_scale = Prop<std::optional<scale::ColorScale>>(scale::ColorScale{scale::SequentialScale{
                std::nullopt, {cell_test_color("#f0f9ff"), cell_test_color("#0c4a6e")}, std::nullopt}});
            props.motion = Prop<std::optional<PlotMotion>>(page.motion);
            auto listener = builder::Listener<PlotEvent>::of_event([notes](const PlotEvent& e) {
                notes.add(e.index ? fmt::format("hoverChange {}", *e.index) : std::string("hoverChange none"));
            });
            cell::CellProps c = cell::CellProps::initial();
            const bool own = page.many || !page.values.empty();
            const size_t columns = own ? page.columns : 4, lines = own ? page.lines : 3;
            c.x = Prop<std::optional<RowText>>(RowText::native([columns](size_t i) {
                return columns == 4 ? SharedString(CELL_DAYS[i % 4]) : SharedString(fmt::format("x{}", i % columns));
            }));
            c.y = Prop<std::optional<RowText>>(RowText::native([columns, lines](size_t i) {
                return lines == 3 ? SharedString(CELL_PARTS[(i / columns) % 3])
                                  : SharedString(fmt::format("y{}", (i / columns) % lines));
            }));
            c.value = Prop<std::optional<RowAccessor>>(RowAccessor::field(SharedString("v")));
            if (page.labels) {
                c.label = Prop<std::optional<RowText>>(RowText::field(SharedString("v")));
                c.label_class = Prop<std::optional<SharedString>>(
                    SharedString("text-[12px] text-[#0f172a] data-dark:text-[#ffffff]"));
            }
            c.hover_cell_class = Prop<std::optional<SharedString>>(SharedString("border-[3px] border-[#f97316]"));
            if (page.dim) c.inactive_opacity = Prop<std::optional<kiv_core::geometry::Percentage>>(kiv_core::geometry::Percentage(0.3f));
            auto plot = ComponentElement<Plot>(std::move(props)).on_event(listener).into_element();
            plot.children.push_back(builder::View()
                                        .app_class(SharedString("absolute inset-0 stroke-[#ffffff]"))
                                        .child(ComponentElement<cell::Cell>(std::move(c)).into_element())
                                        .into_element());
            *page.friday = Signal<bool>::new_(false);
            const Signal<bool> friday = **page.friday;
            plot.children.push_back(kiv_core::element::flow::when([friday] { return friday.get(); }, [] {
                cell::CellProps extra = cell::CellProps::initial();
                extra.x = Prop<std::optional<RowText>>(RowText::native([](size_t) { return SharedString("Fri"); }));
                extra.y = Prop<std::optional<RowText>>(RowText::native([](size_t) { return SharedString("am"); }));
                return ComponentElement<cell::Cell>(std::move(extra)).into_element();
            }).into_element());
            return builder::View()
                .app_class(SharedString("w-[320px] h-[200px] p-[20px] bg-white"))
                .child(builder::View()
                           .test_id("frame")
                           .app_class(SharedString("grid w-[280px] h-[160px]"))
                           .child(std::move(plot)))
                .into_element();
        };
    }
};

PlotMotion cell_test_motion(float update_ms) {
    PlotMotion m;
    kiv_core::element::animated::Timing t;
    t.easing = kiv_core::animation::ops::easing::Linear{};
    t.duration = update_ms;
    m.update = t;
    return m;
}

// The darkest and the lightest green channel within `half` points of a window point.
std::pair<int, int> cell_test_range(const kiv_host::canvas::Image& image, float x, float y, float half_w,
                                    float half_h) {
    const float scale = static_cast<float>(image.width()) / 320.0f;
    int low = 255, high = 0;
    for (int py = static_cast<int>((y - half_h) * scale); py < static_cast<int>((y + half_h) * scale); ++py)
        for (int px = static_cast<int>((x - half_w) * scale); px < static_cast<int>((x + half_w) * scale); ++px) {
            const int g = static_cast<int>((image.pixel(px, py) >> 8) & 0xff);
            low = std::min(low, g);
            high = std::max(high, g);
        }
    return {low, high};
}

// The plot stands at (36, 36) in the window, 280 × 160: four columns of 70 points, three rows of
// 53⅓; row i at column i % 4 and line i / 4.
TEST(PlotCellStage, ALabelledHeatMapWithLightTextOnDarkCells) {
    CellStagePage page;
    WidgetStage stage(page.build(), {.width = 320, .height = 200});
    ASSERT_TRUE(stage.started()) << stage.listing();
    auto picture = stage.matches("plot_cell_heat_map");
    EXPECT_TRUE(picture) << picture.message;
    const auto image = stage.screenshot();
    ASSERT_TRUE(image);
    // Row 0, the lightest cell: its label is dark. Row 11, the darkest: its label is white.
    const auto light_cell = cell_test_range(*image, 36 + 35, 36 + 26.7f, 10, 6);
    EXPECT_LT(light_cell.first, 80) << "dark text on the light cell";
    EXPECT_GT(light_cell.second, 230);
    const auto dark_cell = cell_test_range(*image, 36 + 245, 36 + 133.3f, 10, 6);
    EXPECT_GT(dark_cell.second, 230) << "white text on the dark cell";
    EXPECT_LT(dark_cell.first, 100);
}

TEST(PlotCellStage, ThePointerHighlightsACellWithTheOverlay) {
    CellStagePage page;
    page.dim = true;
    WidgetStage stage(page.build(), {.width = 320, .height = 200});
    ASSERT_TRUE(stage.started()) << stage.listing();
    // Row 5: column 1, line 1.
    ASSERT_TRUE(stage.hover(36 + 105, 36 + 80));
    EXPECT_EQ(stage.notes(), (Lines{"hoverChange 5"}));
    (void)stage.app().advance(Duration::from_millis(500));
    auto hovered = stage.matches("plot_cell_hover_row5");
    EXPECT_TRUE(hovered) << hovered.message;
    stage.clear_notes();
    ASSERT_TRUE(stage.hover(36 + 250, 36 + 20));
    EXPECT_EQ(stage.notes(), (Lines{"hoverChange 3"})) << "the overlay jumps to the top-right cell";
    stage.clear_notes();
    ASSERT_TRUE(stage.leave());
    EXPECT_EQ(stage.notes(), (Lines{"hoverChange none"}));
}

TEST(PlotCellStage, ArrowKeysWalkTheGrid) {
    CellStagePage page;
    page.labels = false;
    WidgetStage stage(page.build(), {.width = 320, .height = 200});
    ASSERT_TRUE(stage.started()) << stage.listing();
    namespace key = kiv_host::window::key;
    ASSERT_TRUE(stage.tab());
    const struct {
        uint16_t code;
        const char* note;
    } steps[] = {
        {key::RIGHT, "hoverChange 0"}, {key::RIGHT, "hoverChange 1"}, {key::DOWN, "hoverChange 5"},
        {key::DOWN, "hoverChange 9"},  {key::END, "hoverChange 11"},  {key::UP, "hoverChange 7"},
        {key::HOME, "hoverChange 4"},  {key::LEFT, nullptr},          {key::UP, "hoverChange 0"},
        {key::UP, nullptr},            {key::ESCAPE, "hoverChange none"}, {key::UP, "hoverChange 11"},
    };
    for (const auto& s : steps) {
        stage.clear_notes();
        ASSERT_TRUE(stage.key(s.code));
        EXPECT_EQ(stage.notes(), s.note ? Lines{s.note} : Lines{}) << (s.note ? s.note : "stays");
    }
}

// The overlay moves from cell to cell with the plot's pointer spring; the first cell it shows it
// takes at once.
TEST(PlotCellStage, TheOverlaySpringsBetweenCells) {
    CellStagePage page;
    page.labels = false;
    PlotMotion m;
    m.pointer = kiv_core::element::animated::Spring{};
    page.motion = m;
    WidgetStage stage(page.build(), {.width = 320, .height = 200, .max_frames = 2});
    ASSERT_TRUE(stage.started()) << stage.listing();
    namespace key = kiv_host::window::key;
    ASSERT_TRUE(stage.tab());
    ASSERT_TRUE(stage.key(key::RIGHT));
    (void)stage.key(key::DOWN);  // the spring runs past the stage's frames
    (void)stage.app().advance(Duration::from_millis(60));
    auto mid = stage.matches("plot_cell_overlay_spring_mid");
    EXPECT_TRUE(mid) << mid.message;
    for (int i = 0; i < 4; ++i) (void)stage.app().advance(Duration::from_millis(400));
    auto done = stage.matches("plot_cell_overlay_spring_done");
    EXPECT_TRUE(done) << done.message;
}

TEST(PlotCellStage, NewValuesCrossFadeWithTheUpdateTiming) {
    CellStagePage page;
    page.motion = cell_test_motion(1000);
    page.labels = false;
    WidgetStage stage(page.build(), {.width = 320, .height = 200, .max_frames = 4});
    (void)stage.started();
    (void)stage.change([&] {
        std::vector<double> v(12);
        for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<double>(11 - i);
        (*page.rows)->set(Rows::from_columns({{"v", std::move(v)}}));
    });
    (void)stage.app().advance(Duration::from_millis(500));
    auto mid = stage.matches("plot_cell_fade_mid");
    EXPECT_TRUE(mid) << mid.message;
    for (int i = 0; i < 4; ++i) (void)stage.app().advance(Duration::from_millis(400));
    auto done = stage.matches("plot_cell_fade_done");
    EXPECT_TRUE(done) << done.message;
}

// A second cell mark adds its "Fri" column to the plot's x bands while it is there; when it goes,
// its category goes with it and the four days share the width again.
TEST(PlotCellStage, AMarkThatGoesTakesItsCategoriesAlong) {
    CellStagePage page;
    page.labels = false;
    WidgetStage stage(page.build(), {.width = 320, .height = 200});
    ASSERT_TRUE(stage.started()) << stage.listing();
    // x = 196 in the plot: column 2 of four (70 points each), column 3 of five (56 points).
    ASSERT_TRUE(stage.hover(36 + 196, 36 + 20));
    EXPECT_EQ(stage.notes(), (Lines{"hoverChange 2"}));
    ASSERT_TRUE(stage.change([&] { (*page.friday)->set(true); }));
    stage.clear_notes();
    ASSERT_TRUE(stage.hover(36 + 197, 36 + 21));
    EXPECT_EQ(stage.notes(), (Lines{"hoverChange 3"})) << "five columns";
    ASSERT_TRUE(stage.change([&] { (*page.friday)->set(false); }));
    stage.clear_notes();
    ASSERT_TRUE(stage.hover(36 + 196, 36 + 20));
    EXPECT_EQ(stage.notes(), (Lines{"hoverChange 2"})) << "four columns again";
}

// 100,000 rows over 1,000 columns and 100 lines: every cell is drawn, at most 10,000 labels are
// made (said once), and the pointer still finds its cell.
TEST(PlotCellStage, AHeatMapOfAHundredThousandRows) {
    kiv_core::log::Capture log;
    CellStagePage page;
    page.many = 100000;
    page.columns = 1000;
    page.lines = 100;
    WidgetStage stage(page.build(), {.width = 320, .height = 200, .max_frames = 2});
    ASSERT_TRUE(stage.started());
    EXPECT_LE(stage.views().size(), 2 * cell::MAX_LABELS + 64) << "a box and a text for each label";
    EXPECT_EQ(log.messages("kiv_base::plot::cell"), (Lines{"a cell mark labels its first 10000 cells only"}));
    // Column 500 of 1,000 (0.28 points each) and line 50 of 100 (1.6 points each): row 50,500.
    ASSERT_TRUE(stage.hover(36 + 140.1f, 36 + 80.8f));
    const Lines notes = stage.notes();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].rfind("hoverChange 50", 0), 0u) << notes[0];
}

// Dimmed under the pointer, each of 70,000 cells fades by a value of its own, more than one drawing
// animates: the rest show at their end, and each heat map says so once, however often it repaints.
TEST(PlotCellStage, EachHeatMapPastTheDrawingsSlotLimitSaysItOnce) {
    kiv_core::log::Capture log;
    const std::string said = "a chart drawing animates at most 65536 values; the rest show where they end";
    for (int map = 1; map <= 2; ++map) {
        CellStagePage page;
        page.many = 70000;
        page.columns = 700;
        page.lines = 100;
        page.dim = true;
        page.labels = false;
        WidgetStage stage(page.build(), {.width = 320, .height = 200, .max_frames = 2});
        ASSERT_TRUE(stage.started());
        ASSERT_TRUE(stage.hover(36 + 140.1f, 36 + 80.8f));
        ASSERT_TRUE(stage.hover(36 + 40.1f, 36 + 20.8f));
        const Lines messages = log.messages("kiv_base::plot");
        EXPECT_EQ(std::count(messages.begin(), messages.end(), said), map) << ::testing::PrintToString(messages);
    }
}

// Two rows on one cell: the later row's colour shows, the cells being drawn row by row, even where
// its colour first appears before the earlier row's.
TEST(PlotCellStage, TheLaterOfTwoRowsOnOneCellShows) {
    CellStagePage page;
    page.labels = false;
    // Two columns and two lines: rows 0 and 4 share column 0 of line 0, rows 1 and 5 column 1. Row 5
    // repeats row 0's value, whose colour comes first.
    page.values = {0, 10, 3, 6, 8, 0};
    page.columns = 2;
    page.lines = 2;
    WidgetStage stage(page.build(), {.width = 320, .height = 200});
    ASSERT_TRUE(stage.started()) << stage.listing();
    const auto image = stage.screenshot();
    ASSERT_TRUE(image);
    const auto shared = cell_test_range(*image, 36 + 210, 36 + 40, 20, 20);
    EXPECT_GT(shared.first, 230) << "row 5's light fill over row 1's dark one";
    const auto first = cell_test_range(*image, 36 + 70, 36 + 40, 20, 20);
    EXPECT_LT(first.second, 160) << "row 4's darker fill over row 0's light one";
}

// Under reduced motion the overlay takes every cell at once, the pointer spring notwithstanding.
TEST(PlotCellStage, UnderReducedMotionTheOverlayJumpsBetweenCells) {
    CellStagePage page;
    page.labels = false;
    PlotMotion m;
    m.pointer = kiv_core::element::animated::Spring{};
    page.motion = m;
    WidgetStage stage(page.build(), {.width = 320, .height = 200, .max_frames = 2});
    ASSERT_TRUE(stage.started()) << stage.listing();
    ASSERT_TRUE(stage.app().set_reduce_motion(true));
    namespace key = kiv_host::window::key;
    ASSERT_TRUE(stage.tab());
    ASSERT_TRUE(stage.key(key::RIGHT));
    ASSERT_TRUE(stage.key(key::DOWN));
    auto done = stage.matches("plot_cell_overlay_spring_done");
    EXPECT_TRUE(done) << "no frame of a spring: the overlay stands on the new cell. " << done.message;
}

// In the terminal idiom the cell canvas has no overhang and its painter no shift: the canvas is the
// plot's own rectangle and the heat map draws where it draws on a desktop.
TEST(PlotCellStage, TheTerminalIdiomDrawsTheSameCellsWithoutAnOverhang) {
    // How many views stand exactly on a rectangle of the window.
    const auto framed = [](WidgetStage& stage, const char* rect) {
        size_t n = 0;
        for (const auto& v : stage.views())
            n += fmt::format("{},{} {}x{}", v.frame.x, v.frame.y, v.frame.width, v.frame.height) == rect;
        return n;
    };
    CellStagePage page;
    WidgetStage desktop(page.build(), {.width = 320, .height = 200});
    ASSERT_TRUE(desktop.started());
    CellStagePage again;
    WidgetStage terminal(again.build(),
                         {.width = 320, .height = 200, .idiom = kiv_core::platform::Idiom::Terminal});
    ASSERT_TRUE(terminal.started()) << terminal.listing();
    // The plot is 280 × 160 at (36, 36); a desktop canvas reaches 8 points beyond it on every side,
    // a terminal one is the plot's own rectangle.
    EXPECT_EQ(framed(desktop, "28,28 296x176"), 1u) << desktop.listing();
    EXPECT_EQ(framed(terminal, "28,28 296x176"), 0u) << terminal.listing();
    EXPECT_EQ(framed(terminal, "36,36 280x160"), framed(desktop, "36,36 280x160") + 1);
    auto picture = terminal.matches("plot_cell_heat_map");
    EXPECT_TRUE(picture) << picture.message;
}

}  // namespace
}  // namespace kiv_base::plot
