// The plot's list: the UI set "kiv/base/plot", which the set "kiv/base" takes in as a sub-set.

#include "kiv-base/lib/registering.h"
#include "kiv-base/plot/appear_scope.h"
#include "kiv-base/plot/axis/axis.h"
#include "kiv-base/plot/axis/grid.h"
#include "kiv-base/plot/marks/area.h"
#include "kiv-base/plot/marks/bar.h"
#include "kiv-base/plot/marks/cell.h"
#include "kiv-base/plot/marks/dot.h"
#include "kiv-base/plot/marks/label.h"
#include "kiv-base/plot/marks/line.h"
#include "kiv-base/plot/marks/rule.h"
#include "kiv-base/plot/plot.h"

#include <vector>

namespace kiv_base::parts {

namespace {

using namespace registering;

// The plot, its appear scope, its cartesian marks and its grid.
constexpr Registration PLOT_FRAME[] = {
    component<plot::Plot, RowData::On>(),
    component<plot::appear::PlotAppearScope>(),
    component<plot::line::Line, RowData::On>(),
    component<plot::area::Area, RowData::On>(),
    component<plot::bar::Bar, RowData::On>(),
    component<plot::rule::Rule, RowData::On>(),
    component<plot::dot::Dot, RowData::On>(),
    component<plot::cell::Cell, RowData::On>(),
    component<plot::grid::Grid>(),
};

// The axis and the labels.
constexpr Registration PLOT_GUIDES[] = {
    component<plot::axis::PlotAxis>(),
    component<plot::label::PlotLabel>(),
};

}  // namespace

// The plot's set, in its order: the plot, its appear scope, the grid, the polar marks, the axis,
// the labels, the flow and hierarchy charts.
std::span<const Registration> plot_registrations() {
    static const std::vector<Registration> joined = [] {
        std::vector<Registration> all;
        for (std::span<const Registration> part :
             {std::span<const Registration>(PLOT_FRAME), plot_polar_registrations(),
              std::span<const Registration>(PLOT_GUIDES), plot_flow_registrations()})
            all.insert(all.end(), part.begin(), part.end());
        return all;
    }();
    return joined;
}

Registry plot(Registry set) {
    return std::move(set).submodule(
        registering::run(Registry::ui_set("kiv/base/plot"), plot_registrations()));
}

}  // namespace kiv_base::parts
