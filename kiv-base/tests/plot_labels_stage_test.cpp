// The charts' labels on the widget stage, with default props: no label of an axis or a mark is cut
// by the plot's own bounds or stands on another. The axes' outside labels take room on every side
// of the plotting area, the labels past the bars' ends take room inside it, and a vertical value
// axis in a short plot ticks no more densely than its labels allow.

#include "kiv-base/plot/axis/axis.h"
#include "kiv-base/plot/marks/bar.h"
#include "kiv-base/plot/marks/line.h"
#include "kiv-base/plot/plot.h"
#include "kiv-base/testing/widget_stage.h"

#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-host/testing/pixel_diff.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace kiv_base::plot {
namespace {

namespace builder = kiv_core::element::builder;
using kiv_base::testing::Notes;
using kiv_base::testing::WidgetStage;
using kiv_base::testing::WidgetView;
using kiv_core::element::component::ComponentElement;
using kiv_core::element::rows::RowText;

Shared<SharedString> labels_names(std::vector<const char*> names) {
    std::vector<SharedString> out;
    for (const char* n : names) out.emplace_back(n);
    return share(std::move(out));
}

builder::ElNode labels_axis(axis::AxisPlacement placement) {
    axis::PlotAxisProps props = axis::PlotAxisProps::initial();
    props.placement = Prop<axis::AxisPlacement>(placement);
    return ComponentElement<axis::PlotAxis>(std::move(props)).into_element();
}

// Bars of the field "a" with their values on them, filled blue.
builder::ElNode labels_bars() {
    bar::BarProps b = bar::BarProps::initial();
    b.value = Prop<std::optional<RowAccessor>>(RowAccessor::field(SharedString("a")));
    b.label = Prop<std::optional<RowText>>(RowText::field(SharedString("a")));
    return builder::View()
        .app_class(SharedString("absolute inset-0 fill-[#2563eb]"))
        .child(ComponentElement<bar::Bar>(std::move(b)).into_element())
        .into_element();
}

builder::ElNode labels_line() {
    line::LineProps l = line::LineProps::initial();
    l.y = Prop<std::optional<RowAccessor>>(RowAccessor::field(SharedString("a")));
    l.curve = Prop<line::Curve>(line::Curve::Linear);
    return builder::View()
        .app_class(SharedString("absolute inset-0 stroke-[#2563eb] stroke-2"))
        .child(ComponentElement<line::Line>(std::move(l)).into_element())
        .into_element();
}

struct LabelsChart {
    const char* name;
    // The plot's props and its children.
    std::function<void(PlotProps&, std::vector<builder::ElNode>&)> dress;
    float width, height;
    size_t least_labels;
};

// The chart in a frame of its size at (20, 20), on a white page 20 points larger each way.
WidgetStage::Build labels_page(const LabelsChart& chart) {
    return [chart](const Notes&) -> builder::ElNode {
        PlotProps props = PlotProps::initial();
        std::vector<builder::ElNode> marks;
        chart.dress(props, marks);
        auto plot = ComponentElement<Plot>(std::move(props)).into_element();
        for (auto& m : marks) plot.children.push_back(std::move(m));
        return builder::View()
            .app_class(SharedString(fmt::format("w-[{}px] h-[{}px] p-[20px] bg-white", chart.width + 40, chart.height + 40)))
            .child(builder::View()
                       .test_id("frame")
                       .app_class(SharedString(fmt::format("grid w-[{}px] h-[{}px]", chart.width, chart.height)))
                       .child(std::move(plot)))
            .into_element();
    };
}

TEST(PlotLabelsStage, NoLabelIsCutByThePlotOrStandsOnAnother) {
    const LabelsChart charts[] = {
        // A short plot of bars, one below zero, with a category axis below and a value axis on the
        // left: the value axis's labels would stand closer than their height at ten ticks.
        {"plot_labels_bars_short",
         [](PlotProps& props, std::vector<builder::ElNode>& marks) {
             props.data = Prop<Rows>(Rows::from_columns({{"a", {3.5, 5.5, -4.5, 2.5}}}));
             scale::BandScale bands;
             bands.padding_inner = 0.2f;
             bands.domain = labels_names({"Mon", "Tue", "Wed", "Thu"});
             props.x_scale = Prop<std::optional<scale::Scale>>(scale::Scale{bands});
             marks.push_back(labels_bars());
             marks.push_back(labels_axis(axis::AxisPlacement::Left));
             marks.push_back(labels_axis(axis::AxisPlacement::Bottom));
         },
         220, 160, 8},
        // Horizontal bars, the longest reaching the value axis's right end and one below zero its
        // left end, categories on the left and values below.
        {"plot_labels_bars_horizontal",
         [](PlotProps& props, std::vector<builder::ElNode>& marks) {
             props.data = Prop<Rows>(Rows::from_columns({{"a", {40, 75, -30, 55}}}));
             scale::BandScale bands;
             bands.padding_inner = 0.2f;
             bands.domain = labels_names({"north", "east", "south", "west"});
             props.y_scale = Prop<std::optional<scale::Scale>>(scale::Scale{bands});
             marks.push_back(labels_bars());
             marks.push_back(labels_axis(axis::AxisPlacement::Left));
             marks.push_back(labels_axis(axis::AxisPlacement::Bottom));
         },
         260, 160, 10},
        // A line over six rows with axes on three sides: the first and last rows stand on the
        // plotting area's left and right edges, their labels centred on them.
        {"plot_labels_line_three_axes",
         [](PlotProps& props, std::vector<builder::ElNode>& marks) {
             props.data = Prop<Rows>(Rows::from_columns({{"a", {120, 340, 280, 500, 460, 610}}}));
             marks.push_back(labels_line());
             marks.push_back(labels_axis(axis::AxisPlacement::Left));
             marks.push_back(labels_axis(axis::AxisPlacement::Bottom));
             marks.push_back(labels_axis(axis::AxisPlacement::Top));
         },
         260, 150, 15},
    };
    for (const LabelsChart& chart : charts) {
        SCOPED_TRACE(chart.name);
        // The stage sets the page 16 points in: the window is that much larger each way.
        WidgetStage stage(labels_page(chart), {.width = chart.width + 56, .height = chart.height + 56});
        ASSERT_TRUE(stage.started()) << stage.listing();
        const auto frame = stage.view("frame");
        ASSERT_TRUE(frame);
        const auto& f = frame->frame;
        std::vector<WidgetView> labels;
        for (const auto& v : stage.views())
            if (!v.text.empty() && !v.hidden) labels.push_back(v);
        EXPECT_GE(labels.size(), chart.least_labels) << stage.listing();
        constexpr double eps = 0.5;
        for (const auto& a : labels) {
            // Whole inside the plot's own bounds.
            EXPECT_GE(a.frame.x, f.x - eps) << a.text << "\n" << stage.listing();
            EXPECT_GE(a.frame.y, f.y - eps) << a.text << "\n" << stage.listing();
            EXPECT_LE(a.frame.x + a.frame.width, f.x + f.width + eps) << a.text << "\n" << stage.listing();
            EXPECT_LE(a.frame.y + a.frame.height, f.y + f.height + eps) << a.text << "\n" << stage.listing();
            // On no other label.
            for (const auto& b : labels) {
                if (&a == &b) continue;
                const bool apart = a.frame.x + a.frame.width <= b.frame.x + eps || b.frame.x + b.frame.width <= a.frame.x + eps ||
                                   a.frame.y + a.frame.height <= b.frame.y + eps || b.frame.y + b.frame.height <= a.frame.y + eps;
                EXPECT_TRUE(apart) << a.text << " over " << b.text << "\n" << stage.listing();
            }
        }
        auto picture = stage.matches(chart.name);
        EXPECT_TRUE(picture) << picture.message;
    }
}

}  // namespace
}  // namespace kiv_base::plot
