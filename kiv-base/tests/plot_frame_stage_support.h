#pragma once
// What the plot frame's stage tests share: a plot in a framed box, a plot over rows noting its
// hover changes, a plot of a changing size, and the texts the stage mounts.

#include "kiv-base/plot/axis/axis.h"
#include "kiv-base/plot/axis/grid.h"
#include "kiv-base/plot/marks/label.h"
#include "kiv-base/plot/marks/line.h"
#include "kiv-base/plot/plot.h"
#include "kiv-base/testing/widget_stage.h"

#include "kiv-core/canvas/drawing.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/builder/listener.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/element/style/styled.h"
#include "kiv-core/log/log.h"
#include "kiv-host/window/keys.h"
#include "kiv-platform-macos/canvas/state.h"
#include "kiv-platform-macos/testing/app_stage.h"
#include "kiv-platform-macos/view/kiv_view.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kiv_base::plot {

namespace builder = kiv_core::element::builder;
using kiv_base::testing::Notes;
using kiv_base::testing::WidgetStage;
using kiv_core::element::component::ComponentElement;

// A 240 × 160 box with the test id "frame" holding `plot`, inside a page of the given classes.
inline builder::ElNode plot_frame_framed(const char* page_classes, builder::ElNode plot) {
    return builder::View()
        .app_class(SharedString(page_classes))
        .child(builder::View()
                   .test_id("frame")
                   .app_class(SharedString("grid w-[240px] h-[160px]"))
                   .child(std::move(plot)))
        .into_element();
}

// A 240 × 160 plot over `rows`, its x scale `x` and its x values `x_values`, noting "hoverChange".
inline builder::ElNode plot_frame_page(const Notes& notes, Rows rows, std::optional<scale::Scale> x,
                                       std::vector<builder::ElNode> children = {},
                                       std::optional<RowAccessor> x_values = std::nullopt) {
    PlotProps props = PlotProps::initial();
    props.data = Prop<Rows>(std::move(rows));
    props.x = Prop<std::optional<RowAccessor>>(std::move(x_values));
    props.x_scale = Prop<std::optional<scale::Scale>>(std::move(x));
    props.accessibility_label = Prop<std::optional<SharedString>>(SharedString("plot"));
    auto listener = builder::Listener<PlotEvent>::of_event([notes](const PlotEvent& e) {
        notes.add(e.index ? fmt::format("hoverChange {}", *e.index) : std::string("hoverChange none"));
    });
    auto plot = ComponentElement<Plot>(std::move(props)).on_event(listener).into_element();
    for (auto& c : children) plot.children.push_back(std::move(c));
    return plot_frame_framed("flex-col w-[280px] h-[200px] p-[20px]", std::move(plot));
}

inline std::vector<std::string> plot_frame_texts(const WidgetStage& stage) {
    std::vector<std::string> out;
    for (const auto& v : stage.views())
        if (!v.text.empty()) out.push_back(v.text);
    return out;
}

inline size_t plot_frame_count(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}

// A plot of `size` points square (a signal the test changes), with `children`.
inline builder::ElNode plot_frame_sized(Signal<float> size, PlotProps props,
                                        std::vector<builder::ElNode> children) {
    auto plot = ComponentElement<Plot>(std::move(props)).into_element();
    for (auto& c : children) plot.children.push_back(std::move(c));
    return builder::View()
        .app_class(SharedString("flex-col w-[300px] h-[300px] p-[30px]"))
        .child(builder::View()
                   .app_class(SharedString("grid"))
                   .style_with([size](kiv_core::element::style::StyleRefinement& r) {
                       const auto length = kiv_core::geometry::Length(kiv_core::geometry::Points(size.get()));
                       kiv_core::element::style::setters::length(r, kiv_core::style::StyleKey::Width, length);
                       kiv_core::element::style::setters::length(r, kiv_core::style::StyleKey::Height,
                                                                 length);
                   })
                   .child(std::move(plot)))
        .into_element();
}

}  // namespace kiv_base::plot
