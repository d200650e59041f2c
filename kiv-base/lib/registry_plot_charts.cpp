// The plot's charts: its polar marks and its flow and hierarchy charts, which the plot's list
// takes in at their places.

#include "kiv-base/lib/registering.h"
#include "kiv-base/plot/pie/pie.h"
#include "kiv-base/plot/radial/radial_line.h"
#include "kiv-base/plot/sankey/sankey.h"
#include "kiv-base/plot/treemap/treemap.h"

namespace kiv_base::parts {

namespace {

using namespace registering;

constexpr Registration PLOT_POLAR[] = {
    component<plot::pie::Pie, RowData::On>(),
    component<plot::pie::Arc>(),
    component<plot::radial_line::RadialLine, RowData::On>(),
    component<plot::radial_line::RadialGrid>(),
};

constexpr Registration PLOT_FLOW[] = {
    component<plot::sankey::Sankey, RowData::On>(),
    component<plot::treemap::Treemap, RowData::On>(),
};

}  // namespace

std::span<const Registration> registering::plot_polar_registrations() { return PLOT_POLAR; }

std::span<const Registration> registering::plot_flow_registrations() { return PLOT_FLOW; }

}  // namespace kiv_base::parts
