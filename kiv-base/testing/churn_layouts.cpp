// The churn pages' layouts: the dock area, the terminal and a chart.

#include "kiv-base/testing/churn_pages.h"

#include "kiv-base/dock/dock_area/view.h"
#include "kiv-base/dock/value.h"
#include "kiv-base/plot/axis/axis.h"
#include "kiv-base/plot/axis/grid.h"
#include "kiv-base/plot/plot.h"
#include "kiv-base/term/term.h"
#include "kiv-core/element/rows/rows.h"
#include "kiv-core/element/style/styled.h"
#include "kiv-core/style/keys.h"
#include "kiv-core/element/component/component.h"

#include <fmt/format.h>

namespace kiv_base::testing::churn {

using kiv_core::element::SharedString;
using kiv_core::element::component::ComponentElement;
using kiv_core::element::prop::Prop;

builder::ElNode dock_area() {
    namespace dock = kiv_base::dock;
    std::string json = R"({"center":{"type":"split","id":1,"axis":"horizontal","children":[)";
    for (int group = 0; group < 3; ++group) {
        json += fmt::format(R"({}{{"type":"tabs","id":{},"panels":[)", group ? "," : "", 10 + group);
        for (int i = 0; i < 4; ++i) json += fmt::format("{}\"p{}\"", i ? "," : "", group * 4 + i);
        json += "]}";
    }
    json += "]}}";
    auto decoded = dock::value::layout_from_json_text(json);
    dock::dock_area::DockAreaProps props = dock::dock_area::DockAreaProps::initial();
    props.default_layout =
        Prop<dock::dock_area::OptionalLayout>(decoded ? dock::dock_area::OptionalLayout(*decoded) : dock::dock_area::OptionalLayout());
    props.tab_bar_class = Prop<std::optional<SharedString>>(SharedString("flex-row"));
    props.tab_class = Prop<std::optional<SharedString>>(SharedString("px-2 py-1 text-sm"));
    return builder::View()
        .app_class(SharedString("w-[400px] h-[240px]"))
        .style_with([](kiv_core::element::style::StyleRefinement& r) {
            namespace setters = kiv_core::element::style::setters;
            using kiv_core::style::StyleKey;
            setters::keyword(r, StyleKey::Display, "grid");
            setters::css(r, StyleKey::GridTemplateColumns, SharedString("1fr"));
            setters::css(r, StyleKey::GridTemplateRows, SharedString("1fr"));
        })
        .child(ComponentElement<dock::dock_area::DockArea>(std::move(props)).into_element())
        .into_element();
}

builder::ElNode terminal() {
    kiv_base::term::TerminalProps props = kiv_base::term::TerminalProps::initial();
    return ComponentElement<kiv_base::term::Terminal>(std::move(props))
        .app_class(SharedString("w-[400px] h-[240px]"))
        .into_element();
}

builder::ElNode chart() {
    namespace plot = kiv_base::plot;
    using kiv_core::element::rows::Rows;
    plot::PlotProps props = plot::PlotProps::initial();
    props.data = Prop<Rows>(Rows::from_columns({{"v", {3, 7, 2, 9, 4, 6, 1, 8}}}));
    plot::axis::PlotAxisProps left = plot::axis::PlotAxisProps::initial();
    left.placement = Prop<plot::axis::AxisPlacement>(plot::axis::AxisPlacement::Left);
    builder::ElNode node = ComponentElement<plot::Plot>(std::move(props)).into_element();
    node.children.push_back(ComponentElement<plot::grid::Grid>(plot::grid::GridProps::initial()).into_element());
    node.children.push_back(ComponentElement<plot::axis::PlotAxis>(plot::axis::PlotAxisProps::initial()).into_element());
    node.children.push_back(ComponentElement<plot::axis::PlotAxis>(std::move(left)).into_element());
    return builder::View().app_class(SharedString("grid w-[400px] h-[240px] text-xs")).child(std::move(node)).into_element();
}

}  // namespace kiv_base::testing::churn
