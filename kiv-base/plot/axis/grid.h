#pragma once
// The plot grid: straight reference lines across the plotting area, by default at the value axis's
// ticks (at the x axis's when bands run along y), else at the values given; one canvas, one path,
// one stroke whose colour, width and dash come from the style around it.

#include "kiv-base/lib/props_list.h"
#include "kiv-base/plot/values.h"

#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/prop.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kiv_base::plot::grid {

using kiv_core::element::builder::ElNode;
using GridValues = std::optional<std::vector<double>>;
using GridTicks = std::optional<uint32_t>;

#define KIV_PLOT_GRID_PROPS(X)                              \
    X(value, x, "x", GridValues, std::nullopt, "")          \
    X(value, y, "y", GridValues, std::nullopt, "")          \
    X(value, scale, "scale", ValueScale, ValueScale::Y, "") \
    X(value, ticks, "ticks", GridTicks, std::nullopt, "")

struct GridProps {
    KIV_PROPS_RECORD(GridProps, KIV_PLOT_GRID_PROPS)
};

// A position snapped to the middle of a device pixel at pixel ratio `ratio`.
float snapped(float position, float ratio);

struct Grid {
    using Props = GridProps;
    using Event = kiv_core::element::component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_base::plot::grid::Grid";
    static ElNode view(Props& props, uint32_t emitter);
};

}  // namespace kiv_base::plot::grid
