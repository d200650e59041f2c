#pragma once
// What the polar marks' stage tests build: a plot of settable rows in a framed box holding the marks
// a page adds, the donut and the radial line pages. The bodies are in plot_polar_stage_support.cpp,
// apart from the tests, whose sanitized compile they made heavier.

#include "kiv-base/plot/pie/pie.h"
#include "kiv-base/plot/plot.h"
#include "kiv-base/testing/widget_stage.h"

#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/reactive/signal.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kiv_base::plot::testing {

// Rows of values "v" and names "name".
Rows polar_rows(std::vector<double> values);

// The plot's `update` timing: linear, over `update_ms`.
PlotMotion polar_motion(float update_ms);

// Six named colours for the rows "a" … "f".
scale::ColorScale polar_colors();

// A plot of settable rows inside a 240 × 160 frame at (20, 20), holding what `marks` adds.
struct PolarPage {
    std::shared_ptr<std::optional<Signal<Rows>>> rows = std::make_shared<std::optional<Signal<Rows>>>();
    std::vector<double> values{4, 3, 2, 1};
    std::optional<PlotMotion> motion;
    std::optional<scale::Scale> y_scale;
    std::optional<appear::AppearKey> generation;
    std::function<void(kiv_core::element::builder::ElNode&)> marks;

    kiv_base::testing::WidgetStage::Build build() const;
};

// A layer holding one mark, with classes its canvases inherit.
kiv_core::element::builder::ElNode polar_wrapped(const char* classes,
                                                 kiv_core::element::builder::ElNode mark);

// A padded rounded donut with coloured slices, leader-line labels and a hover lift.
pie::PieProps donut_props();
PolarPage donut_page();

// A hollow closed radial line with dots over a circular and a polygonal grid, on the y domain
// [0, 10]; the pointer over a spoke moves the hover dot there.
PolarPage radial_page();

}  // namespace kiv_base::plot::testing
