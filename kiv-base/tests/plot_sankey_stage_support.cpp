// What the sankey diagram's stage tests build.

#include "kiv-base/tests/plot_sankey_stage_support.h"

#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/builder/listener.h"
#include "kiv-core/element/component/component.h"

#include <fmt/format.h>

#include <string>
#include <utility>

namespace kiv_base::plot::testing {

namespace builder = kiv_core::element::builder;
namespace reactive = kiv_core::element::reactive;
using kiv_base::testing::Notes;
using kiv_core::element::component::ComponentElement;
using kiv_core::element::rows::RowText;

Rows sankey_nodes(size_t n) {
    Rows rows = Rows::from_columns({{"i", std::vector<double>(n, 0)}});
    std::vector<SharedString> names;
    for (size_t i = 0; i < n; ++i) names.push_back(SharedString(std::string(1, char('A' + i % 26))));
    rows.texts.emplace_back(SharedString("name"), std::make_shared<const std::vector<SharedString>>(names));
    return rows;
}

Rows sankey_links(std::vector<double> s, std::vector<double> t, std::vector<double> v) {
    return Rows::from_columns({{"source", std::move(s)}, {"target", std::move(t)}, {"value", std::move(v)}});
}

Rows sankey_three_columns() {
    return sankey_links({0, 0, 1, 1, 2, 2, 3}, {2, 3, 2, 3, 4, 5, 5}, {4, 2, 1, 3, 3, 2, 5});
}

kiv_base::testing::WidgetStage::Build SankeyPage::build() const {
    const SankeyPage page = *this;
    return [page](const Notes& notes) -> builder::ElNode {
        *page.links = Signal<Rows>::new_(page.first_links);
        *page.nodes = Signal<Rows>::new_(sankey_nodes(page.node_count));
        PlotProps props = PlotProps::initial();
        props.data = Prop<Rows>(reactive::reactive_of<Rows>(**page.nodes));
        props.motion = Prop<std::optional<PlotMotion>>(page.motion);
        if (page.tooltip) {
            props.tooltip_placement = Prop<TooltipPlacement>(TooltipPlacement::Pointer);
            props.tooltip_offset = Prop<Points>(Points(8));
        }
        auto listener = builder::Listener<PlotEvent>::of_event([notes](const PlotEvent& e) {
            notes.add(e.index ? fmt::format("hoverChange {}", *e.index) : std::string("hoverChange none"));
        });
        sankey::SankeyProps s = sankey::SankeyProps::initial();
        const auto links = **page.links;
        s.links = Prop<sankey::SankeyLinks>(
            reactive::reactive_of<sankey::SankeyLinks>([links] { return sankey::SankeyLinks{links.get()}; }));
        s.node_width = Prop<Points>(Points(12));
        s.node_padding = Prop<Points>(Points(10));
        s.node_align = Prop<sankey::SankeyAlign>(page.align);
        s.node_corner_radius = Prop<Points>(Points(page.corner_radius.value_or(2)));
        if (page.min_link_width) s.min_link_width = Prop<Points>(Points(*page.min_link_width));
        s.node_style = Prop<Style>(Style{});
        s.node_class = Prop<std::optional<RowClass>>(
            page.node_row_class ? *page.node_row_class : RowClass::classes(SharedString("fill-[#1e3a8a]")));
        s.link_class = Prop<std::optional<sankey::SankeyLinkClass>>(sankey::SankeyLinkClass{
            page.link_row_class ? *page.link_row_class : RowClass::classes(SharedString("fill-[#60a5fa]"))});
        if (page.link_class_later) {
            *page.link_class = Signal<std::optional<sankey::SankeyLinkClass>>::new_(std::nullopt);
            const auto link_class = **page.link_class;
            s.link_class = Prop<std::optional<sankey::SankeyLinkClass>>(
                reactive::reactive_of<std::optional<sankey::SankeyLinkClass>>(
                    [link_class] { return link_class.get(); }));
        }
        s.iterations = Prop<uint32_t>(page.iterations);
        if (page.backgrounds)
            s.link_background_class = Prop<std::optional<sankey::SankeyLinkClass>>(
                sankey::SankeyLinkClass{RowClass::classes(SharedString("bg-[#e2e8f0]"))});
        s.hover_dim = Prop<kiv_core::geometry::Percentage>(kiv_core::geometry::Percentage(0.8f));
        if (page.labels) {
            s.node_label = Prop<std::optional<RowText>>(RowText::field(SharedString("name")));
            s.value_label = Prop<std::optional<sankey::SankeyValueLabel>>(sankey::SankeyValueLabel::native(
                [](size_t, double v) { return SharedString(fmt::format("{}", v)); }));
            s.node_label_class =
                Prop<std::optional<SharedString>>(SharedString("text-[9px] text-[#0f172a] px-[3px]"));
            s.value_label_class = Prop<std::optional<SharedString>>(SharedString("text-[#64748b]"));
        }
        auto plot = ComponentElement<Plot>(std::move(props)).on_event(listener).into_element();
        plot.children.push_back(ComponentElement<sankey::Sankey>(std::move(s)).into_element());
        if (page.tooltip) {
            // A 60 by 24 box beside the pointer, on the side facing the middle.
            builder::ElNode tip;
            tip.kind = builder::kind::Named{"tooltipContent"};
            tip.children.push_back(builder::View()
                                       .test_id("tip")
                                       .app_class(SharedString("w-[60px] h-[24px] bg-[#7c3aed]"))
                                       .into_element());
            plot.children.push_back(std::move(tip));
        }
        if (page.fill)
            return builder::View()
                .app_class(SharedString("flex w-full h-full px-[30px] py-[20px] bg-white"))
                .child(builder::View()
                           .test_id("frame")
                           .app_class(SharedString("grid flex-1"))
                           .child(std::move(plot)))
                .into_element();
        return builder::View()
            .app_class(SharedString("w-[320px] h-[200px] px-[30px] py-[20px] bg-white"))
            .child(builder::View()
                       .test_id("frame")
                       .app_class(SharedString("grid w-[260px] h-[160px]"))
                       .child(std::move(plot)))
            .into_element();
    };
}

}  // namespace kiv_base::plot::testing
