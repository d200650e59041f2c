#pragma once
// A small native line mark for the plot's stage tests: it registers one series with the plot
// through the public context (its extent, axis and points) exactly as the chart marks do, and
// draws its points as a polyline on a full-size canvas layer. It belongs to no UI set.

#include "kiv-base/lib/props_list.h"
#include "kiv-base/plot/plot.h"

#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/prop.h"

#include <string_view>
#include <vector>

namespace kiv_base::plot::testing {

using StageValues = std::vector<double>;

#define KIV_PLOT_STAGE_LINE_PROPS(X)                           \
    X(value, values, "values", StageValues, StageValues{}, "") \
    X(value, scale, "scale", ValueScale, ValueScale::Y, "")    \
    X(value, color, "color", SharedString, SharedString("#2563eb"), "")

struct StageLineProps {
    KIV_PROPS_RECORD(StageLineProps, KIV_PLOT_STAGE_LINE_PROPS)
};

struct StageLine {
    using Props = StageLineProps;
    using Event = kiv_core::element::component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_base::plot::testing::StageLine";
    static ElNode view(Props& props, uint32_t emitter);
};

}  // namespace kiv_base::plot::testing
