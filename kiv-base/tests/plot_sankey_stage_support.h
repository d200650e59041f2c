#pragma once
// What the sankey diagram's stage tests build: node and link rows, and a plot holding a sankey of
// settable links in a framed box. The page's body is in plot_sankey_stage_support.cpp, apart from
// the tests, whose sanitized compile it made heavier.

#include "kiv-base/plot/plot.h"
#include "kiv-base/plot/sankey/sankey.h"
#include "kiv-base/testing/widget_stage.h"

#include "kiv-core/element/reactive/signal.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace kiv_base::plot::testing {

// `n` nodes named "A", "B", … in a column "name".
Rows sankey_nodes(size_t n);
// Links as columns "source", "target" and "value".
Rows sankey_links(std::vector<double> s, std::vector<double> t, std::vector<double> v);
// A, B feed C and D; C and D feed E and F.
Rows sankey_three_columns();

// A plot over the node rows holding a sankey of settable links, in a 260 × 160 frame at (30, 20)
// or filling the window less its margin; its hover changes are noted as "hoverChange".
struct SankeyPage {
    std::shared_ptr<std::optional<Signal<Rows>>> links = std::make_shared<std::optional<Signal<Rows>>>();
    std::shared_ptr<std::optional<Signal<Rows>>> nodes = std::make_shared<std::optional<Signal<Rows>>>();
    Rows first_links = sankey_three_columns();
    size_t node_count = 6;
    std::optional<PlotMotion> motion;
    bool labels = true;
    bool backgrounds = true;
    // Classes for the ribbons by links-table row, in place of one fill for all.
    std::optional<RowClass> link_row_class;
    // No link class at first: the test gives one later through `link_class`.
    bool link_class_later = false;
    std::shared_ptr<std::optional<Signal<std::optional<sankey::SankeyLinkClass>>>> link_class =
        std::make_shared<std::optional<Signal<std::optional<sankey::SankeyLinkClass>>>>();
    // Classes for the nodes by row, in place of one fill for all.
    std::optional<RowClass> node_row_class;
    uint32_t iterations = 6;
    sankey::SankeyAlign align = sankey::SankeyAlign::Justify;
    // The frame takes the window's size less the margin (and follows it on a resize).
    bool fill = false;
    // A tooltip box ("tip") placed beside the pointer.
    bool tooltip = false;
    // The ribbons' minimum width and the nodes' corner radius, in place of the defaults.
    std::optional<float> min_link_width, corner_radius;

    kiv_base::testing::WidgetStage::Build build() const;
};

}  // namespace kiv_base::plot::testing
