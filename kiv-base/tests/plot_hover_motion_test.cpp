// The hover dots of a dot mark and of a radial line and the overlay of a cell mark follow the
// pointer from one row to the next the way the plot's own highlight does: with the plot's pointer spring, and at once
// without one or while the desktop asks for reduced motion. The stage steps one display frame per
// settle, so a spring is caught on its way.

#include "kiv-base/plot/marks/cell.h"
#include "kiv-base/plot/marks/dot.h"
#include "kiv-base/plot/plot.h"
#include "kiv-base/plot/radial/radial_line.h"
#include "kiv-base/testing/widget_stage.h"

#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/builder/listener.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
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

// The plot: 280 × 160 points at (36, 36) in the window, five rows.
constexpr float HOVER_LEFT = 36, HOVER_TOP = 36, HOVER_WIDTH = 280, HOVER_HEIGHT = 160;
constexpr uint32_t HOVER_MAGENTA = 0xff00ff;

enum class HoverMark { Dot, Cell, Radial };

// Where row `row` shows in the window: the dot's centre (rows 70 points apart, value 5 halfway up),
// the middle of the cell's column (five columns of 56 points, one line), or the radial line's
// vertex (value 5 of 10 on a radius of 80 points, spokes 72° apart clockwise from the top).
std::pair<float, float> hover_row_at(HoverMark mark, size_t row) {
    const float r = static_cast<float>(row);
    if (mark == HoverMark::Dot) return {HOVER_LEFT + r * HOVER_WIDTH / 4, HOVER_TOP + HOVER_HEIGHT / 2};
    if (mark == HoverMark::Cell) return {HOVER_LEFT + (r + 0.5f) * HOVER_WIDTH / 5, HOVER_TOP + HOVER_HEIGHT / 2};
    const float angle = r * 2 * static_cast<float>(M_PI) / 5;
    return {HOVER_LEFT + HOVER_WIDTH / 2 + 40 * std::sin(angle), HOVER_TOP + HOVER_HEIGHT / 2 - 40 * std::cos(angle)};
}

WidgetStage::Build hover_page(HoverMark mark, std::optional<PlotMotion> motion) {
    return [mark, motion](const Notes& notes) -> builder::ElNode {
        PlotProps props = PlotProps::initial();
        props.data = Prop<Rows>(Rows::from_columns({{"v", {5, 5, 5, 5, 5}}}));
        props.motion = Prop<std::optional<PlotMotion>>(motion);
        auto listener = builder::Listener<PlotEvent>::of_event([notes](const PlotEvent& e) {
            notes.add(e.index ? fmt::format("hoverChange {}", *e.index) : std::string("hoverChange none"));
        });
        builder::ElNode content;
        if (mark == HoverMark::Dot) {
            props.y_scale =
                Prop<std::optional<scale::Scale>>(scale::Scale{scale::LinearScale{scale::Domain{0, 10}, false}});
            dot::DotProps d = dot::DotProps::initial();
            d.value = Prop<std::optional<RowAccessor>>(RowAccessor::field(SharedString("v")));
            d.r = Prop<dot::DotRadius>(dot::DotRadius{8.0f});
            d.hover_dot_class = Prop<std::optional<SharedString>>(SharedString("rounded-full bg-[#ff00ff]"));
            content = ComponentElement<dot::Dot>(std::move(d)).into_element();
        } else if (mark == HoverMark::Radial) {
            props.y = Prop<std::optional<RowAccessor>>(RowAccessor::field(SharedString("v")));
            props.y_scale =
                Prop<std::optional<scale::Scale>>(scale::Scale{scale::LinearScale{scale::Domain{0, 10}, false}});
            radial_line::RadialLineProps line = radial_line::RadialLineProps::initial();
            line.closed = Prop<bool>(true);
            line.hover_dot_class =
                Prop<std::optional<SharedString>>(SharedString("w-[12px] h-[12px] rounded-full bg-[#ff00ff]"));
            content = ComponentElement<radial_line::RadialLine>(std::move(line)).into_element();
        } else {
            props.x_scale = Prop<std::optional<scale::Scale>>(scale::Scale{scale::BandScale{}});
            props.y_scale = Prop<std::optional<scale::Scale>>(scale::Scale{scale::BandScale{}});
            props.color_scale = Prop<std::optional<scale::ColorScale>>(scale::ColorScale{scale::SequentialScale{
                std::nullopt, {*scale::Hsla::from_str("#f0f9ff"), *scale::Hsla::from_str("#bae6fd")}, std::nullopt}});
            cell::CellProps c = cell::CellProps::initial();
            c.x = Prop<std::optional<RowText>>(
                RowText::native([](size_t i) { return SharedString(fmt::format("c{}", i)); }));
            c.y = Prop<std::optional<RowText>>(RowText::native([](size_t) { return SharedString("r"); }));
            c.value = Prop<std::optional<RowAccessor>>(RowAccessor::field(SharedString("v")));
            c.hover_cell_class = Prop<std::optional<SharedString>>(SharedString("bg-[#ff00ff]"));
            content = ComponentElement<cell::Cell>(std::move(c)).into_element();
        }
        auto plot = ComponentElement<Plot>(std::move(props)).on_event(listener).into_element();
        plot.children.push_back(builder::View()
                                    .app_class(SharedString("absolute inset-0 fill-[#38bdf8]"))
                                    .child(std::move(content))
                                    .into_element());
        return builder::View()
            .app_class(SharedString("w-[320px] h-[200px] p-[20px] bg-white"))
            .child(builder::View()
                       .app_class(SharedString(fmt::format("grid w-[{}px] h-[{}px]", HOVER_WIDTH, HOVER_HEIGHT)))
                       .child(std::move(plot)))
            .into_element();
    };
}

bool hover_shows_at(WidgetStage& stage, std::pair<float, float> at) {
    const auto image = stage.screenshot();
    const double s = image->scale();
    return (image->pixel(static_cast<int>(at.first * s), static_cast<int>(at.second * s)) & 0xffffff) == HOVER_MAGENTA;
}

PlotMotion hover_spring() {
    PlotMotion m;
    m.pointer = kiv_core::element::animated::Spring{};
    return m;
}

TEST(PlotHoverMotion, HoverDotsAndOverlaysSpringOnlyWhenTheHighlightGlides) {
    const struct {
        const char* what;
        std::optional<PlotMotion> motion;
        bool reduced;
        bool jumps;
    } cases[] = {
        {"with the pointer spring it springs", hover_spring(), false, false},
        {"under reduced motion it jumps", hover_spring(), true, true},
        {"without a pointer spring it jumps", PlotMotion{}, false, true},
        {"without motion it jumps", std::nullopt, false, true},
    };
    for (const HoverMark mark : {HoverMark::Dot, HoverMark::Cell, HoverMark::Radial}) {
        for (const auto& c : cases) {
            const char* names[] = {"dot", "cell", "radial line"};
            const std::string what = fmt::format("{}: {}", names[static_cast<int>(mark)], c.what);
            WidgetStage stage(hover_page(mark, c.motion), {.width = 320, .height = 200, .max_frames = 1});
            ASSERT_TRUE(stage.started()) << what;
            if (c.reduced) {
                ASSERT_TRUE(stage.app().set_reduce_motion(true)) << what;
            }
            const auto first = hover_row_at(mark, 1), second = hover_row_at(mark, 3);
            (void)stage.hover(first.first, first.second);
            (void)stage.app().advance(Duration::from_millis(1000));
            EXPECT_TRUE(hover_shows_at(stage, first)) << what << ": the first row shown at once";
            stage.clear_notes();
            (void)stage.hover(second.first, second.second);
            EXPECT_EQ(stage.notes(), (Lines{"hoverChange 3"})) << what;
            EXPECT_EQ(hover_shows_at(stage, second), c.jumps) << what << ", one frame after the move";
            (void)stage.app().advance(Duration::from_millis(1000));
            EXPECT_TRUE(hover_shows_at(stage, second)) << what << ": landed";
        }
    }
}

}  // namespace
}  // namespace kiv_base::plot
