// The dock area mounted on the widget stage (the real driver on its engine thread, the surface, the
// mounter, the headless host) with every panel in one tab group: each tab reads its place, its
// group's shown tab and the drag and close rules from one index built per layout, so the first
// settled frame grows in step with the panels (goal: linear, 1,000 against 10,000 panels). A tab
// press among 10,000 panels to its frame (goal: under 8 ms); and a tab dragged over 200 panels in
// 40 groups: each pointer move to its frame and the drop to its frame (goals: under 8 ms). At
// 10,000 panels a drop into another group, and a script's close and move through the area's ref,
// each to its frame (goals: within an 8 ms frame).

#include "kiv-base/dock/dock_area/view.h"
#include "kiv-base/dock/value.h"
#include "kiv-base/testing/widget_stage.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/component/root.h"
#include "kiv-core/element/style/styled.h"
#include "kiv-core/style/keys.h"
#include "kiv-core/ops/keywords.h"
#include "kiv-core/time/time.h"
#include "kiv-engine/perf/perf_monitor.h"
#include "kiv-engine/script/script.h"
#include "kiv-host/window/event.h"
#include "kiv-platform-macos/surface/surface.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>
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

// 40 groups of 5 panels: five columns of eight groups.
std::string dock_stage_forty_groups() {
    std::string json = R"({"center":{"type":"split","id":1,"axis":"horizontal","children":[)";
    size_t panel = 0;
    for (size_t column = 0; column < 5; ++column) {
        json += fmt::format(R"({}{{"type":"split","id":{},"axis":"vertical","children":[)", column ? "," : "", 2 + column);
        for (size_t group = 0; group < 8; ++group) {
            json += fmt::format(R"({}{{"type":"tabs","id":{},"panels":[)", group ? "," : "", 10 + column * 8 + group);
            for (size_t i = 0; i < 5; ++i) json += fmt::format("{}\"p{}\"", i ? "," : "", panel++);
            json += "]}";
        }
        json += "]}";
    }
    json += "]}}";
    return json;
}

WidgetStage::Build dock_stage_build(size_t panels, std::string json = {}, float width = 600, float height = 400) {
    if (json.empty()) json = dock_stage_one_group(panels);
    auto decoded = kiv_base::dock::value::layout_from_json_text(json);
    const OptionalLayout layout = decoded ? OptionalLayout(*decoded) : OptionalLayout();
    return [layout, width, height](const Notes&) -> builder::ElNode {
        DockAreaProps props = DockAreaProps::initial();
        props.default_layout = Prop<OptionalLayout>(layout);
        props.tab_bar_class = Prop<std::optional<SharedString>>(SharedString("flex-row"));
        props.tab_class = Prop<std::optional<SharedString>>(SharedString("px-2 py-1 text-sm"));
        // A grid cell of a definite size, as an application gives the area.
        return builder::View()
            .app_class(SharedString(fmt::format("w-[{}px] h-[{}px]", width, height)))
            .style_with([](kiv_core::element::style::StyleRefinement& r) {
                namespace setters = kiv_core::element::style::setters;
                using kiv_core::style::StyleKey;
                setters::keyword(r, StyleKey::Display, "grid");
                setters::css(r, StyleKey::GridTemplateColumns, SharedString("1fr"));
                setters::css(r, StyleKey::GridTemplateRows, SharedString("1fr"));
            })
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

double dock_stage_ms(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

// The middle of the tab showing `panel`.
std::optional<std::pair<float, float>> dock_stage_tab(const WidgetStage& stage, std::string_view panel) {
    const auto views = stage.views();
    for (size_t i = 0; i < views.size(); ++i) {
        if (views[i].access.role != kiv_core::ops::AccessibilityRole::Tab) continue;
        for (size_t j = i + 1; j < views.size() && views[j].depth > views[i].depth; ++j)
            if (views[j].text == panel)
                return std::pair(float(views[i].frame.x + views[i].frame.width / 2),
                                 float(views[i].frame.y + views[i].frame.height / 2));
    }
    return std::nullopt;
}

bool dock_stage_drag_to(WidgetStage& stage, float x, float y) {
    kiv_host::window::Event event;
    event.type = kiv_host::window::EventType::LeftMouseDragged;
    event.location = {x, y};
    event.pressed_buttons = 1;
    return stage.app().advance(kiv_core::time::Duration::from_millis(8)) && stage.app().send(event);
}

void DockStageTabPress(benchmark::State& state) {
    WidgetStage stage(dock_stage_build(10'000), {.width = 640, .height = 440});
    if (!stage.started()) {
        state.SkipWithError("the dock area did not mount");
        return;
    }
    // Two tabs in view, pressed in turn so each press changes the shown panel.
    const auto first = dock_stage_tab(stage, "p1");
    const auto second = dock_stage_tab(stage, "p2");
    if (!first || !second) {
        state.SkipWithError("no tabs in view");
        return;
    }
    double slowest = 0;
    bool flip = false;
    for (auto _ : state) {
        const auto& at = flip ? *first : *second;
        flip = !flip;
        const auto start = std::chrono::steady_clock::now();
        stage.press(at.first, at.second);
        stage.release(at.first, at.second);
        const double ms = dock_stage_ms(start);
        slowest = std::max(slowest, ms);
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["slowest_ms"] = slowest;
    state.SetLabel("goal: a tab press among 10,000 panels to its frame under 8 ms");
}
BENCHMARK(DockStageTabPress)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void DockStageDrag(benchmark::State& state) {
    const bool drop = state.range(0) != 0;
    WidgetStage stage(dock_stage_build(200, dock_stage_forty_groups(), 1200, 800), {.width = 1240, .height = 840});
    if (!stage.started()) {
        state.SkipWithError("the dock area did not mount");
        return;
    }
    double slowest = 0;
    size_t panel = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A tab of one group, dragged towards the centres of two others in turn.
        const auto tab = dock_stage_tab(stage, fmt::format("p{}", (panel++ * 7) % 200));
        if (!tab) {
            state.SkipWithError("no tab in view");
            break;
        }
        stage.hover(tab->first, tab->second);
        stage.press(tab->first, tab->second);
        dock_stage_drag_to(stage, tab->first + 6, tab->second + 6);
        const float x = tab->first < 600 ? 900 : 300;
        if (drop) dock_stage_drag_to(stage, x, 400);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        if (drop) {
            stage.release(x, 400);
        } else {
            for (int i = 0; i < 8; ++i) dock_stage_drag_to(stage, x + float(i % 2) * 120, float(200 + i * 40));
        }
        const double ms = dock_stage_ms(start) / (drop ? 1.0 : 8.0);
        slowest = std::max(slowest, ms);
        state.SetIterationTime(ms / 1000.0);
        if (!drop) {
            state.PauseTiming();
            stage.release(x, 480);
            state.ResumeTiming();
        }
    }
    state.counters["slowest_ms"] = slowest;
    state.SetLabel(drop ? "goal: the drop to its frame under 8 ms (200 panels, 40 groups)"
                        : "goal: each pointer move of a drag to its frame under 8 ms (200 panels, 40 groups)");
}
BENCHMARK(DockStageDrag)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// 10,000 panels beside a group of one: "p0".."p9999" in group 2, "q" in group 3.
std::string dock_stage_big_and_small() {
    std::string json = R"({"center":{"type":"split","id":1,"axis":"horizontal","children":[{"type":"tabs","id":2,"panels":[)";
    for (size_t i = 0; i < 10'000; ++i) json += fmt::format("{}\"p{}\"", i ? "," : "", i);
    json += R"(]},{"type":"tabs","id":3,"panels":["q"]}]}})";
    return json;
}

// A tab of the big group dragged onto the small group's tab bar and dropped there: the release to
// its frame. Each drop moves the next visible tab, so the big group loses one panel a round.
void DockStageDropAmongTenThousand(benchmark::State& state) {
    WidgetStage stage(dock_stage_build(10'000, dock_stage_big_and_small(), 1200, 600), {.width = 1240, .height = 640});
    if (!stage.started()) {
        state.SkipWithError("the dock area did not mount");
        return;
    }
    const auto small = dock_stage_tab(stage, "q");
    if (!small) {
        state.SkipWithError("no tab in view");
        return;
    }
    double slowest = 0;
    size_t panel = 1;
    for (auto _ : state) {
        state.PauseTiming();
        const auto tab = dock_stage_tab(stage, fmt::format("p{}", panel++));
        if (!tab) {
            state.SkipWithError("no tab in view");
            break;
        }
        stage.hover(tab->first, tab->second);
        stage.press(tab->first, tab->second);
        dock_stage_drag_to(stage, tab->first + 6, tab->second + 6);
        dock_stage_drag_to(stage, small->first + 20, small->second);
        dock_stage_drag_to(stage, small->first + 24, small->second);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        stage.release(small->first + 24, small->second);
        const double ms = dock_stage_ms(start);
        slowest = std::max(slowest, ms);
        state.SetIterationTime(ms / 1000.0);
    }
    // The first tabs dropped sit in the small group, the area's right half.
    const auto dropped = dock_stage_tab(stage, "p1");
    if (!dropped || dropped->first < 600) state.SkipWithError("the drops moved nothing");
    state.counters["slowest_ms"] = slowest;
    state.SetLabel("goal: a drop among 10,000 panels to its frame under 8 ms");
}
BENCHMARK(DockStageDropAmongTenThousand)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// A script's edits through the area's ref at 10,000 panels: each press closes the next panel of the
// big group, or moves the next one into the small group.
constexpr std::string_view DOCK_STAGE_SCRIPT_BUNDLE = R"js(
import { element, insert, append, prop } from "kiv:rt";
import { mount } from "kiv";
import { DockArea } from "kiv/base";

const panels = [];
for (let i = 0; i < 10000; i++) panels.push("p" + i);
let api = null;
let closed = 0, moved = 5000;
function button(label, run) {
  const view = element("view");
  prop(view, "style", { height: 24, width: 120, backgroundColor: "#e0e0e0" });
  prop(view, "onPress", run);
  const text = element("text");
  insert(text, label);
  append(view, text);
  return view;
}
function Page() {
  const page = element("view");
  prop(page, "style", { flexGrow: 1, flexDirection: "column", backgroundColor: "#ffffff" });
  append(page, button("close next", () => api.closePanel("p" + closed++)));
  append(page, button("move next", () => api.movePanel("p" + moved++, { group: 3 })));
  const area = element("view");
  prop(area, "style", { height: 500, display: "grid", gridTemplateColumns: "1fr", gridTemplateRows: "1fr" });
  append(area, DockArea({
    ref: (a) => { api = a; },
    defaultLayout: { center: { type: "split", id: 1, axis: "horizontal", children: [
      { type: "tabs", id: 2, panels }, { type: "tabs", id: 3, panels: ["q"] }] } },
  }));
  append(page, area);
  return page;
}
mount(Page);
)js";

void DockStageScriptEdit(benchmark::State& state) {
    const bool close = state.range(0) == 0;
    auto script = std::make_shared<kiv_engine::script::ScriptSource>();
    script->bundle = std::string(DOCK_STAGE_SCRIPT_BUNDLE);
    kiv_platform_macos::testing::StageOptions options;
    options.width = 1000;
    options.height = 600;
    options.name = "DockScriptEdits";
    options.script = std::move(script);
    kiv_platform_macos::testing::AppStage stage(kiv_core::element::component::Root{}, options);
    const auto button = stage.started() ? stage.find_text(close ? "close next" : "move next") : std::nullopt;
    if (!button || !stage.find_text("p1")) {
        state.SkipWithError("the script's dock area did not mount");
        return;
    }
    const float x = float(button->frame.x + button->frame.width / 2);
    const float y = float(button->frame.y + button->frame.height / 2);
    double slowest = 0;
    for (auto _ : state) {
        const auto at = std::chrono::steady_clock::now();
        stage.click(x, y);
        const double ms = dock_stage_ms(at);
        slowest = std::max(slowest, ms);
        state.SetIterationTime(ms / 1000.0);
    }
    // Closing takes the first tabs away; moving takes panels from the middle into the small group,
    // the right half of the area (the big group's tab bar runs on far past it).
    const auto moved = stage.find_text("p5000");
    if (close ? stage.find_text("p1").has_value() : !moved || moved->frame.x < 500 || moved->frame.x >= 1000)
        state.SkipWithError("the script's edits did not show");
    state.counters["slowest_ms"] = slowest;
    state.SetLabel(close ? "goal: a script's closePanel among 10,000 panels to its frame under 8 ms"
                         : "goal: a script's movePanel among 10,000 panels to its frame under 8 ms");
}
BENCHMARK(DockStageScriptEdit)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

namespace {

// 200 panels in 40 groups of five over the center and the docks: four columns of five groups in
// the center, seven groups in each side dock and six in the bottom dock.
std::string dock_stage_groups_everywhere() {
    size_t panel = 0, id = 100;
    const auto group = [&](bool first) {
        std::string json = fmt::format(R"({}{{"type":"tabs","id":{},"panels":[)", first ? "" : ",", id++);
        for (size_t i = 0; i < 5; ++i) json += fmt::format("{}\"p{}\"", i ? "," : "", panel++);
        return json + "]}";
    };
    const auto split = [&](const char* axis, size_t groups) {
        std::string json = fmt::format(R"({{"type":"split","id":{},"axis":"{}","children":[)", id++, axis);
        for (size_t g = 0; g < groups; ++g) json += group(g == 0);
        return json + "]}";
    };
    std::string json = R"({"center":{"type":"split","id":1,"axis":"horizontal","children":[)";
    for (size_t column = 0; column < 4; ++column) json += (column ? "," : "") + split("vertical", 5);
    json += "]}";
    json += R"(,"left":{"layout":)" + split("vertical", 7) + R"(,"size":220})";
    json += R"(,"right":{"layout":)" + split("vertical", 7) + R"(,"size":220})";
    json += R"(,"bottom":{"layout":)" + split("horizontal", 6) + R"(,"size":200}})";
    return json;
}

// A tab of a dock dragged over the center's groups: each pointer move to its frame, with the
// engine's turns for it as the performance overlay records them, or the drop to its frame.
void DockStageDragOverCenterAndDocks(benchmark::State& state) {
    const bool drop = state.range(0) != 0;
    WidgetStage stage(dock_stage_build(200, dock_stage_groups_everywhere(), 1200, 800), {.width = 1240, .height = 840});
    if (!stage.started()) {
        state.SkipWithError("the dock area did not mount");
        return;
    }
    auto monitor = std::make_shared<kiv_engine::perf::PerfMonitor>();
    stage.app().surface().set_perf_monitor(monitor);
    // The monitor reaches the engine in a turn of its own.
    (void)stage.app().settle();
    std::vector<double> engine_ms;
    double slowest = 0;
    size_t round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The first tab of a left-dock group, a right-dock group or a bottom-dock group in turn.
        const size_t first_of[] = {100, 135, 170};
        const size_t panel = first_of[round % 3] + (round / 3 % 5) * 5;
        ++round;
        const auto tab = dock_stage_tab(stage, fmt::format("p{}", panel));
        if (!tab) {
            state.SkipWithError("no tab in view");
            break;
        }
        stage.hover(tab->first, tab->second);
        stage.press(tab->first, tab->second);
        dock_stage_drag_to(stage, tab->first + 6, tab->second + 6);
        if (drop) dock_stage_drag_to(stage, 600, 300);
        (void)monitor->take_turns();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        if (drop) {
            stage.release(600, 300);
        } else {
            for (int i = 0; i < 8; ++i) {
                dock_stage_drag_to(stage, float(300 + i * 80), float(120 + (i % 4) * 120));
                const kiv_engine::perf::TurnRecord turns = monitor->take_turns();
                engine_ms.push_back(double(turns.total.secs) * 1000.0 + double(turns.total.nanos) / 1e6);
            }
        }
        const double ms = dock_stage_ms(start) / (drop ? 1.0 : 8.0);
        slowest = std::max(slowest, ms);
        state.SetIterationTime(ms / 1000.0);
        if (!drop) {
            state.PauseTiming();
            stage.release(600, 300);
            state.ResumeTiming();
        }
    }
    // The dropped tabs left their docks for the center.
    const auto dropped = dock_stage_tab(stage, "p100");
    if (drop && (!dropped || dropped->first < 240 || dropped->first > 980 || dropped->second > 620))
        state.SkipWithError("the drops moved nothing");
    stage.app().surface().set_perf_monitor(nullptr);
    state.counters["slowest_ms"] = slowest;
    if (!drop) {
        std::sort(engine_ms.begin(), engine_ms.end());
        state.counters["engine_ms"] = engine_ms.empty() ? 0.0 : engine_ms[engine_ms.size() / 2];
        state.counters["engine_slowest_ms"] = engine_ms.empty() ? 0.0 : engine_ms.back();
    }
    state.SetLabel(drop ? "goal: the drop to its frame under 8 ms (200 panels, 40 groups over the center and docks)"
                        : "goal: each pointer move under 1 ms engine time (engine_ms, the median), its frame under 8 ms "
                          "(200 panels, 40 groups over the center and docks)");
}
BENCHMARK(DockStageDragOverCenterAndDocks)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

// A drag's start: the frames from the move that starts it until the drop indicator shows over the
// target, which takes the start's measurements of every group and tab bar.
void DockStageDragStartMeasured(benchmark::State& state) {
    auto layout = kiv_base::dock::value::layout_from_json_text(dock_stage_groups_everywhere());
    if (!layout) {
        state.SkipWithError("the layout did not decode");
        return;
    }
    const OptionalLayout start_layout(*layout);
    WidgetStage stage(
        [start_layout](const Notes&) -> builder::ElNode {
            DockAreaProps props = DockAreaProps::initial();
            props.default_layout = Prop<OptionalLayout>(start_layout);
            props.tab_bar_class = Prop<std::optional<SharedString>>(SharedString("flex-row"));
            props.tab_class = Prop<std::optional<SharedString>>(SharedString("px-2 py-1 text-sm"));
            props.render_drop_indicator = Prop<kiv_base::dock::dock_area::IndicatorRenderer>(
                kiv_base::render::Renderer<kiv_base::dock::dock_area::DockDropIndicator>::of(
                    [](const kiv_base::dock::dock_area::DockDropIndicator&) {
                        return builder::View().test_id("indicator").app_class(SharedString("w-[8px] h-[8px]")).into_element();
                    }));
            return builder::View()
                .app_class(SharedString("w-[1200px] h-[800px]"))
                .style_with([](kiv_core::element::style::StyleRefinement& r) {
                    namespace setters = kiv_core::element::style::setters;
                    using kiv_core::style::StyleKey;
                    setters::keyword(r, StyleKey::Display, "grid");
                    setters::css(r, StyleKey::GridTemplateColumns, SharedString("1fr"));
                    setters::css(r, StyleKey::GridTemplateRows, SharedString("1fr"));
                })
                .child(kiv_core::element::component::ComponentElement<DockArea>(std::move(props)).into_element())
                .into_element();
        },
        {.width = 1240, .height = 840});
    if (!stage.started()) {
        state.SkipWithError("the dock area did not mount");
        return;
    }
    const auto shown = [&stage] {
        for (const auto& v : stage.views())
            if (v.test_id == "indicator" && !v.hidden && v.frame.width > 0) return true;
        return false;
    };
    size_t most_frames = 0;
    double slowest = 0;
    size_t round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const auto tab = dock_stage_tab(stage, fmt::format("p{}", 100 + (round++ % 7) * 5));
        if (!tab) {
            state.SkipWithError("no tab in view");
            break;
        }
        if (shown()) {
            state.SkipWithError("an indicator shows before the drag");
            break;
        }
        stage.hover(tab->first, tab->second);
        stage.press(tab->first, tab->second);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        // The move onto a center group starts the drag (its first frame); each later frame the
        // pointer rests there, until the indicator shows over that group.
        size_t frames = 0;
        do {
            ++frames;
            kiv_host::window::Event event;
            event.type = kiv_host::window::EventType::LeftMouseDragged;
            event.location = {600, 300};
            event.pressed_buttons = 1;
            stage.app().advance(kiv_core::time::Duration::from_millis(16));
            stage.app().send(event);
        } while (!shown() && frames < 10);
        const double ms = dock_stage_ms(start);
        state.SetIterationTime(ms / 1000.0);
        slowest = std::max(slowest, ms);
        most_frames = std::max(most_frames, frames);
        state.PauseTiming();
        if (!shown()) state.SkipWithError("the indicator never showed");
        stage.release(600, 300);
        state.ResumeTiming();
    }
    state.counters["frames"] = double(most_frames);
    state.counters["slowest_ms"] = slowest;
    state.SetLabel("goal: the start's measurements within two frames (frames = the most taken; 200 panels, 40 groups)");
}
BENCHMARK(DockStageDragStartMeasured)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

// A script sets its area's `layout` to 32 levels of splits whose two children are one shared
// object: 2^32 nodes as a tree. The press to its frame, the layout refused at the budget.
constexpr std::string_view DOCK_STAGE_SHARED_BUNDLE = R"js(
import { element, insert, append, prop } from "kiv:rt";
import { signal, mount } from "kiv";
import { DockArea } from "kiv/base";

const given = signal({ center: { type: "tabs", id: 2, panels: ["kept"] } });
let round = 0;
const shared = () => {
  let node = { type: "tabs", panels: ["x" + round++] };
  for (let i = 0; i < 32; ++i) node = { type: "split", axis: i % 2 ? "horizontal" : "vertical", children: [node, node] };
  return { center: node };
};
function Page() {
  const page = element("view");
  prop(page, "style", { flexGrow: 1, flexDirection: "column", backgroundColor: "#ffffff" });
  const view = element("view");
  prop(view, "style", { height: 24, width: 120, backgroundColor: "#e0e0e0" });
  prop(view, "onPress", () => given.set(shared()));
  const text = element("text");
  insert(text, "share");
  append(view, text);
  append(page, view);
  const area = element("view");
  prop(area, "style", { height: 500, display: "grid", gridTemplateColumns: "1fr", gridTemplateRows: "1fr" });
  append(area, DockArea({ get layout() { return given(); } }));
  append(page, area);
  return page;
}
mount(Page);
)js";

void DockStageSharedLayoutRefused(benchmark::State& state) {
    auto script = std::make_shared<kiv_engine::script::ScriptSource>();
    script->bundle = std::string(DOCK_STAGE_SHARED_BUNDLE);
    kiv_platform_macos::testing::StageOptions options;
    options.width = 1000;
    options.height = 600;
    options.name = "DockSharedLayout";
    options.script = std::move(script);
    kiv_platform_macos::testing::AppStage stage(kiv_core::element::component::Root{}, options);
    const auto button = stage.started() ? stage.find_text("share") : std::nullopt;
    if (!button || !stage.find_text("kept")) {
        state.SkipWithError("the script's dock area did not mount");
        return;
    }
    const float x = float(button->frame.x + button->frame.width / 2);
    const float y = float(button->frame.y + button->frame.height / 2);
    double slowest = 0;
    for (auto _ : state) {
        const auto at = std::chrono::steady_clock::now();
        stage.click(x, y);
        const double ms = dock_stage_ms(at);
        slowest = std::max(slowest, ms);
        state.SetIterationTime(ms / 1000.0);
    }
    if (!stage.find_text("kept") || stage.find_text("x0")) state.SkipWithError("the shared layout was not refused");
    state.counters["slowest_ms"] = slowest;
    state.SetLabel("goal: a script's shared-object layout refused, the press to its frame under 50 ms");
}
BENCHMARK(DockStageSharedLayoutRefused)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
