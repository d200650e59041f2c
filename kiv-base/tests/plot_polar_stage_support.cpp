// What the polar marks' stage tests build.

#include "kiv-base/tests/plot_polar_stage_support.h"

#include "kiv-base/plot/radial/radial_line.h"

#include "kiv-core/color/color.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"

#include <string>
#include <utility>

namespace kiv_base::plot::testing {

namespace builder = kiv_core::element::builder;
namespace reactive = kiv_core::element::reactive;
using kiv_base::testing::Notes;
using kiv_core::element::component::ComponentElement;
using kiv_core::element::rows::RowAccessor;
using kiv_core::element::rows::RowText;
using kiv_core::geometry::DefiniteLength;

Rows polar_rows(std::vector<double> values) {
    Rows rows = Rows::from_columns({{"v", values}});
    std::vector<SharedString> names;
    for (size_t i = 0; i < values.size(); ++i) names.push_back(SharedString(std::string(1, char('a' + i))));
    rows.texts.emplace_back(SharedString("name"), std::make_shared<const std::vector<SharedString>>(names));
    return rows;
}

PlotMotion polar_motion(float update_ms) {
    PlotMotion m;
    kiv_core::element::animated::Timing t;
    t.easing = kiv_core::animation::ops::easing::Linear{};
    t.duration = update_ms;
    m.update = t;
    return m;
}

scale::ColorScale polar_colors() {
    scale::OrdinalScale o;
    for (const char* n : {"a", "b", "c", "d", "e", "f"}) o.domain.push_back(SharedString(n));
    for (const char* c : {"#2563eb", "#f97316", "#16a34a", "#db2777", "#7c3aed", "#0891b2"})
        o.range.push_back(kiv_core::color::Hsla::from_str(c).value());
    return scale::ColorScale{o};
}

kiv_base::testing::WidgetStage::Build PolarPage::build() const {
    const PolarPage page = *this;
    return [page](const Notes&) -> builder::ElNode {
        *page.rows = Signal<Rows>::new_(polar_rows(page.values));
        PlotProps props = PlotProps::initial();
        const auto rows = **page.rows;
        props.data = Prop<Rows>(reactive::reactive_of<Rows>(rows));
        props.motion = Prop<std::optional<PlotMotion>>(page.motion);
        props.color_scale = Prop<std::optional<scale::ColorScale>>(polar_colors());
        props.y = Prop<std::optional<RowAccessor>>(RowAccessor::field(SharedString("v")));
        if (page.y_scale) props.y_scale = Prop<std::optional<scale::Scale>>(page.y_scale);
        props.appear_generation = Prop<std::optional<appear::AppearKey>>(page.generation);
        auto plot = ComponentElement<Plot>(std::move(props)).into_element();
        page.marks(plot);
        return builder::View()
            .app_class(SharedString("flex-col w-[280px] h-[200px] pl-[20px] pt-[20px] bg-white"))
            .child(builder::View()
                       .test_id("frame")
                       .app_class(SharedString("grid w-[240px] h-[160px]"))
                       .child(std::move(plot)))
            .into_element();
    };
}

builder::ElNode polar_wrapped(const char* classes, builder::ElNode mark) {
    return builder::View().app_class(SharedString(classes)).child(std::move(mark)).into_element();
}

pie::PieProps donut_props() {
    pie::PieProps p = pie::PieProps::initial();
    p.value = Prop<std::optional<RowAccessor>>(RowAccessor::field(SharedString("v")));
    p.inner_radius = Prop<DefiniteLength>(DefiniteLength::fraction(0.5f));
    p.outer_radius = Prop<DefiniteLength>(DefiniteLength::points(56));
    p.pad_angle = Prop<float>(0.05f);
    p.corner_radius = Prop<Points>(Points(4));
    p.color = Prop<std::optional<RowText>>(RowText::field(SharedString("name")));
    p.label = Prop<std::optional<RowText>>(RowText::field(SharedString("name")));
    p.label_class = Prop<std::optional<SharedString>>(SharedString("text-[10px] text-[#0f172a]"));
    p.label_gap = Prop<Points>(Points(10));
    p.label_line_class =
        Prop<std::optional<pie::SliceClass>>(pie::SliceClass::classes(SharedString("stroke-[#64748b]")));
    p.hover_lift = Prop<Points>(Points(6));
    p.hover_dim = Prop<kiv_core::geometry::Percentage>(kiv_core::geometry::Percentage(0.5f));
    return p;
}

PolarPage donut_page() {
    PolarPage page;
    page.marks = [](builder::ElNode& plot) {
        plot.children.push_back(ComponentElement<pie::Pie>(donut_props()).into_element());
    };
    return page;
}

PolarPage radial_page() {
    PolarPage page;
    page.values = {8, 5, 9, 3, 6, 7};
    scale::LinearScale linear;
    linear.domain = scale::Domain{0, 10};
    page.y_scale = scale::Scale{linear};
    page.marks = [](builder::ElNode& plot) {
        radial_line::RadialGridProps circles = radial_line::RadialGridProps::initial();
        circles.rings = Prop<radial_line::RingValues>(radial_line::RingValues{5, 10});
        circles.circular = Prop<bool>(true);
        circles.inner_radius = Prop<DefiniteLength>(DefiniteLength::points(16));
        plot.children.push_back(
            polar_wrapped("absolute inset-0 stroke-[#cbd5e1]",
                          ComponentElement<radial_line::RadialGrid>(std::move(circles)).into_element()));
        radial_line::RadialGridProps polygons = radial_line::RadialGridProps::initial();
        polygons.rings = Prop<radial_line::RingValues>(radial_line::RingValues{2.5, 7.5});
        polygons.spokes = Prop<bool>(true);
        polygons.inner_radius = Prop<DefiniteLength>(DefiniteLength::points(16));
        plot.children.push_back(
            polar_wrapped("absolute inset-0 stroke-[#94a3b8]",
                          ComponentElement<radial_line::RadialGrid>(std::move(polygons)).into_element()));
        radial_line::RadialLineProps line = radial_line::RadialLineProps::initial();
        line.inner_radius = Prop<DefiniteLength>(DefiniteLength::points(16));
        line.closed = Prop<bool>(true);
        line.dot = Prop<bool>(true);
        line.dot_class =
            Prop<std::optional<SharedString>>(SharedString("w-[6px] h-[6px] rounded-full bg-[#1d4ed8]"));
        line.hover_dot_class =
            Prop<std::optional<SharedString>>(SharedString("w-[10px] h-[10px] rounded-full bg-[#dc2626]"));
        plot.children.push_back(
            polar_wrapped("absolute inset-0 stroke-[#1d4ed8] fill-[#93c5fd]",
                          ComponentElement<radial_line::RadialLine>(std::move(line)).into_element()));
    };
    return page;
}

}  // namespace kiv_base::plot::testing
