// The code editor on the widget stage (the real driver on its engine thread, the surface, the
// headless host) starting with many rulers whose part carries a one-megabyte class string, and a
// class for every other part: the time from making the stage to its settled first frame, for
// 1,000 and 10,000 rulers, with the string one class repeated, tens of thousands of distinct
// widths and colours, tens of thousands of distinct rules for data and groups (none of which
// another one shadows), one set of classes for the ruler's place among the others, or tens of
// thousands of distinct rules for places. Each ruler's classes take the string as one shared
// layer, and each ruler's place is read without walking the others, so the start grows with the
// rulers, not with the rulers times the string's classes or the rulers squared.
#include "kiv-base/editor/editor.h"
#include "kiv-base/editor/parts.h"
#include "kiv-base/testing/widget_stage.h"

#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <string>

namespace {

namespace component = kiv_core::element::component;
using kiv_base::editor::Editor;
using kiv_base::editor::EditorProps;
using kiv_base::editor::EditorRulers;
using kiv_base::editor::parts::EditorClasses;
using kiv_base::editor::parts::EditorPart;
using kiv_base::testing::Notes;
using kiv_base::testing::WidgetStage;
using kiv_base::testing::WidgetStageOptions;
using kiv_core::element::SharedString;
using kiv_core::element::prop::Prop;

// The class string of each kind: 0 one class repeated, 1 distinct widths and colours, 2 distinct
// rules for data and groups, 3 one set of classes for the ruler's place (first, last, odd, even)
// repeated, 4 distinct rules for places.
std::string rulers_bench_class(int64_t kind) {
    std::string big;
    for (uint32_t n = 1; big.size() < 1'000'000; ++n) {
        if (kind == 0)
            big += "w-[3px] opacity-50 ";
        else if (kind == 1)
            big += fmt::format("w-[{}px] bg-[#{:06x}] ", n + 10, (n * 2'654'435'761u) & 0xffffffu);
        else if (kind == 2)
            big += fmt::format("data-n{}:w-[{}px] group-hover/g{}:bg-[#{:06x}] ", n, n + 10, n,
                               (n * 2'654'435'761u) & 0xffffffu);
        else if (kind == 3)
            big += "odd:w-[3px] even:w-[5px] first:opacity-50 last:opacity-75 ";
        else
            big += fmt::format("odd:w-[{}px] even:bg-[#{:06x}] ", n + 10, (n * 2'654'435'761u) & 0xffffffu);
    }
    return big;
}

WidgetStage::Build rulers_bench_page(size_t count, int64_t kind) {
    return [count, kind](const Notes&) {
        EditorRulers rulers;
        for (uint32_t i = 0; i < count; ++i) rulers.push_back(i * 3);
        const std::string big = rulers_bench_class(kind);
        EditorClasses classes;
        for (size_t p = 0; p < kiv_base::editor::parts::PART_COUNT; ++p)
            classes.entries[p] = SharedString(p == size_t(EditorPart::Ruler) ? big : std::string("opacity-90"));
        EditorProps props = EditorProps::initial();
        props.default_value = Prop<std::optional<SharedString>>(SharedString("fn main() {}\nlet a = 1;"));
        props.rulers = Prop<EditorRulers>(rulers);
        props.classes = Prop<EditorClasses>(classes);
        return component::ComponentElement<Editor>(std::move(props))
            .app_class(SharedString("w-[640px] h-[400px]"))
            .into_element();
    };
}

void EditorRulersStart(benchmark::State& state) {
    const size_t count = size_t(state.range(0));
    for (auto _ : state) {
        const auto at = std::chrono::steady_clock::now();
        WidgetStage stage(rulers_bench_page(count, state.range(1)), WidgetStageOptions{.width = 680, .height = 440});
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - at).count();
        if (!stage.started()) {
            state.SkipWithError("the editor did not mount");
            return;
        }
        state.SetIterationTime(seconds);
    }
    state.counters["seconds_per_ruler"] = benchmark::Counter(double(count), benchmark::Counter::kIsIterationInvariantRate |
                                                                           benchmark::Counter::kInvert);
    state.SetLabel("linear in the rulers: the megabyte string is parsed once, each ruler adds its own classes only");
}
BENCHMARK(EditorRulersStart)
    ->ArgsProduct({{1'000, 10'000}, {0, 1, 2, 3, 4}})
    ->ArgNames({"rulers", "kind"})
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
