// The dock area mounted on the widget stage (the real driver on its engine thread, the surface, the
// mounter, the headless host) with every panel in one tab group: each tab reads its place, its
// group's shown tab and the drag and close rules from one index built per layout, so the first
// settled frame grows in step with the panels (goal: linear, 1,000 against 10,000 panels).

#include "kiv-base/dock/dock_area/view.h"
#include "kiv-base/dock/value.h"
#include "kiv-base/testing/widget_stage.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <string>

namespace {

namespace builder = kiv_core::element::builder;
using kiv_base::dock::dock_area::DockArea;
using kiv_base::dock::dock_area::DockAreaProps;
using kiv_base::dock::dock_area::OptionalLayout;
using kiv_base::testing::Notes;
using kiv_base::testing::WidgetStage;
using kiv_core::element::SharedString;
using kiv_core::element::prop::Prop;

std::string dock_stage_one_group(size_t panels) {
    std::string json = R"({"center":{"type":"tabs","id":1,"panels":[)";
    for (size_t i = 0; i < panels; ++i) json += fmt::format("{}\"p{}\"", i ? "," : "", i);
    json += "]}}";
    return json;
}

WidgetStage::Build dock_stage_build(size_t panels) {
    auto decoded = kiv_base::dock::value::layout_from_json_text(dock_stage_one_group(panels));
    const OptionalLayout layout = decoded ? OptionalLayout(*decoded) : OptionalLayout();
    return [layout](const Notes&) -> builder::ElNode {
        DockAreaProps props = DockAreaProps::initial();
        props.default_layout = Prop<OptionalLayout>(layout);
        props.tab_class = Prop<std::optional<SharedString>>(SharedString("px-2 py-1 text-sm"));
        return builder::View()
            .app_class(SharedString("w-[600px] h-[400px]"))
            .child(kiv_core::element::component::ComponentElement<DockArea>(std::move(props)).into_element())
            .into_element();
    };
}

void DockStageMountOneGroup(benchmark::State& state) {
    const auto panels = size_t(state.range(0));
    const auto build = dock_stage_build(panels);
    double slowest = 0;
    for (auto _ : state) {
        const auto at = std::chrono::steady_clock::now();
        WidgetStage stage(build, {.width = 640, .height = 440});
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - at).count();
        if (!stage.started()) {
            state.SkipWithError("the dock area did not mount");
            return;
        }
        slowest = std::max(slowest, ms);
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["slowest_ms"] = slowest;
    state.counters["us_per_panel"] = slowest * 1000.0 / double(panels);
    state.SetLabel("goal: linear, alike per panel at 1,000 and 10,000");
}
BENCHMARK(DockStageMountOneGroup)->Arg(1'000)->Arg(10'000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

