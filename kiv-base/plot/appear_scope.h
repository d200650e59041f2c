#pragma once
// The scope in which plots remember what has appeared: a plot re-created inside it with a key it
// already showed does not play its enter animation again; a changed `id` forgets everything, so
// every keyed plot inside plays again.

#include "kiv-base/lib/props_list.h"
#include "kiv-base/plot/plot.h"

#include "kiv-core/element/builder/children_prop.h"
#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/component/component.h"

#include <optional>
#include <string_view>

namespace kiv_base::plot::appear {

#define KIV_PLOT_APPEAR_SCOPE_PROPS(X)                             \
    X(value, id, "id", std::optional<AppearKey>, std::nullopt, "") \
    X(children, children, "children")

struct PlotAppearScopeProps {
    KIV_PROPS_RECORD(PlotAppearScopeProps, KIV_PLOT_APPEAR_SCOPE_PROPS)
};

struct PlotAppearScope {
    using Props = PlotAppearScopeProps;
    using Event = kiv_core::element::component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_base::plot::appear::PlotAppearScope";
    static ElNode view(Props& props, uint32_t emitter);
};

}  // namespace kiv_base::plot::appear
