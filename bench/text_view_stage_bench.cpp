// The text view on the widget stage (the real driver on its engine thread, the surface and its
// mounter, the headless host), over a generated 1 MB Markdown document of about 4,000 blocks of
// every kind in a vertical scroll:
// - the prop set until the first frame is presented [goal: under 400 ms], with the memory the
//   mounted document takes a mounted view and an engine node [goal: under 2 KB a node];
// - the same for 100,000 short blocks, with the views it mounts;
// - Select All, which builds every row standing in, with the memory a mounted view and an engine
//   node take once every row is mounted;
// - a wheel step through it, until the frame is presented [goal: under 8 ms a frame];
// - a window resize, reflowing it [goal: under 100 ms];
// - a 100 KB answer streamed in 40-byte chunks [goal: under 8 ms a chunk], with the views made
//   anew a chunk (only the last rows are rebuilt);
// - the character-cell table of 200 columns given a new width [goal: under 8 ms].
// Each figure is wall time on the main thread around one stage call, which waits for the engine,
// the mount and the frame.
#include "kiv-base/testing/widget_stage.h"
#include "kiv-base/text_view/view.h"

#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/element/ambient.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/host/elements.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-host/window/keys.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace builder = kiv_core::element::builder;
namespace reactive = kiv_core::element::reactive;
namespace tv = kiv_base::text_view::view;
using kiv_base::testing::Notes;
using kiv_base::testing::WidgetStage;
using kiv_core::element::SharedString;
using kiv_core::element::component::ComponentElement;

// Every block kind once a section (about 2 KB, 8 blocks), repeated to the size asked.
std::string tv_stage_markdown(size_t bytes) {
    std::string prose;
    for (int i = 0; i < 12; ++i)
        prose += "Running text of a realistic answer goes on here with *some emphasis* and a `name`. ";
    std::string out;
    out.reserve(bytes + 4096);
    for (size_t i = 0; out.size() < bytes; ++i) {
        const std::string n = std::to_string(i);
        out += "## Section " + n + "\n\n";
        out += "Some **bold** text with a [link](https://example.com/" + n + " \"t\"), ~~struck~~ and $x^2$ math. " + prose +
               "[^n]\n\n";
        out += "- First item\n- [x] done task\n  1. nested\n  2. again\n\n";
        out += "| Name | Value |\n| :-- | --: |\n| alpha | " + n + " |\n| beta | 2 |\n\n";
        out += "```js\nfunction f(x) {\n  return x * " + n + ";\n}\n```\n\n";
        out += "> [!NOTE]\n> A quoted paragraph.\n\n";
        out += "$$\n\\frac{a}{b}\n$$\n\n---\n\n";
    }
    return out + "[^n]: The note.\n";
}

const std::string& tv_stage_document() {
    static const std::string text = tv_stage_markdown(1 << 20);
    return text;
}

size_t tv_stage_resident_bytes() {
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * size_t(::sysconf(_SC_PAGESIZE));
}

// The page: a scroll filling the window, holding a text view whose Markdown prop the bench sets.
struct TvStagePage {
    std::shared_ptr<std::optional<reactive::Signal<tv::Source>>> markdown =
        std::make_shared<std::optional<reactive::Signal<tv::Source>>>();
    bool selectable = false;

    WidgetStage::Build build() const {
        return [slot = markdown, selectable = selectable](const Notes&) {
            *slot = reactive::Signal<tv::Source>::new_(tv::Source());
            auto props = tv::TextViewProps::initial();
            props.selectable = kiv_core::element::prop::Prop<bool>(selectable);
            props.markdown = kiv_core::element::prop::Prop<tv::Source>(reactive::reactive_of<tv::Source>(**slot));
            builder::ElNode scroll = kiv_core::element::host::Scroll()
                                         .app_class(SharedString("flex-1 self-stretch"))
                                         .child(ComponentElement<tv::TextView>(std::move(props)).into_element())
                                         .into_element();
            return builder::View().app_class(SharedString("flex-1 self-stretch flex-col")).child(std::move(scroll)).into_element();
        };
    }
    bool set(WidgetStage& stage, tv::Source text) const {
        const auto cell = **markdown;
        return stage.change([cell, text] { cell.set(text); });
    }
};

// The views and engine nodes mounted, with the memory taken divided by each.
void tv_stage_memory_counters(benchmark::State& state, size_t views, size_t bytes, size_t nodes) {
    state.counters["mounted_views"] = double(views);
    state.counters["bytes_per_view"] = views ? double(bytes) / double(views) : 0;
    state.counters["engine_nodes"] = double(nodes);
    state.counters["bytes_per_node"] = nodes ? double(bytes) / double(nodes) : 0;
}

double tv_stage_seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void BM_TextViewPropToFirstFrame(benchmark::State& state) {
    TvStagePage page;
    WidgetStage stage(page.build(), {.width = 800, .height = 600});
    if (!stage.started()) {
        state.SkipWithError("the page did not start");
        return;
    }
    const SharedString text(tv_stage_document());
    size_t views = 0, bytes = 0, nodes = 0;
    for (auto _ : state) {
        const size_t before = tv_stage_resident_bytes();
        const auto started = std::chrono::steady_clock::now();
        const bool shown = page.set(stage, tv::Source(text));
        state.SetIterationTime(tv_stage_seconds(started));
        if (!shown || !stage.app().find_text("Section 0")) {
            state.SkipWithError("the document did not show");
            return;
        }
        views = stage.views().size();
        bytes = tv_stage_resident_bytes() - std::min(before, tv_stage_resident_bytes());
        stage.app().on_engine([&](kiv_core::core::Core& core) { nodes = core.node_count(); });
        page.set(stage, tv::Source());
    }
    tv_stage_memory_counters(state, views, bytes, nodes);
    state.SetLabel("1 MB Markdown; goals: under 400 ms, under 2 KB a mounted view");
}
BENCHMARK(BM_TextViewPropToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// A document of 100,000 short blocks (past the drawing bound of 100,000 nodes, so half of them are
// drawn): the prop set until the first frame, with the views mounted for it and the time taken to
// let go of it again.
void BM_TextViewLongDocumentFirstFrame(benchmark::State& state) {
    std::string md;
    for (int i = 0; i < 100'000; ++i) md += fmt::format("Paragraph {} of a long document.\n\n", i);
    TvStagePage page;
    WidgetStage stage(page.build(), {.width = 800, .height = 600});
    if (!stage.started()) {
        state.SkipWithError("the page did not start");
        return;
    }
    const SharedString text(md);
    size_t views = 0;
    double cleared = 0;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        const bool shown = page.set(stage, tv::Source(text));
        state.SetIterationTime(tv_stage_seconds(started));
        if (!shown || !stage.app().find_text("Paragraph 0 of a long document.")) {
            state.SkipWithError("the document did not show");
            return;
        }
        views = stage.views().size();
        const auto clearing = std::chrono::steady_clock::now();
        page.set(stage, tv::Source());
        cleared += tv_stage_seconds(clearing);
    }
    state.counters["mounted_views"] = double(views);
    state.counters["cleared_ms"] = 1000 * cleared / double(state.iterations());
    state.SetLabel("100,000 blocks; the views mounted stay those near the viewport");
}
BENCHMARK(BM_TextViewLongDocumentFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

// Select All over the shown document: a click in the text, then Command-A, until every row that
// stood in is built and mounted. The memory taken from before the prop was set divides by what is
// mounted then.
void BM_TextViewSelectAllMountsEveryRow(benchmark::State& state) {
    TvStagePage page;
    page.selectable = true;
    WidgetStage stage(page.build(), {.width = 800, .height = 600});
    if (!stage.started()) {
        state.SkipWithError("the page did not start");
        return;
    }
    const SharedString text(tv_stage_document());
    size_t views = 0, bytes = 0, nodes = 0;
    for (auto _ : state) {
        const size_t before = tv_stage_resident_bytes();
        if (!page.set(stage, tv::Source(text)) || !stage.app().click_text("Section 0")) {
            state.SkipWithError("the document did not show");
            return;
        }
        const auto started = std::chrono::steady_clock::now();
        const bool selected = stage.app().key(kiv_host::window::key::A, "a", kiv_host::window::modifier::COMMAND);
        state.SetIterationTime(tv_stage_seconds(started));
        if (!selected) {
            state.SkipWithError("Select All did not settle");
            return;
        }
        views = stage.views().size();
        bytes = tv_stage_resident_bytes() - std::min(before, tv_stage_resident_bytes());
        stage.app().on_engine([&](kiv_core::core::Core& core) { nodes = core.node_count(); });
        page.set(stage, tv::Source());
    }
    tv_stage_memory_counters(state, views, bytes, nodes);
    state.SetLabel("1 MB Markdown, every row mounted; goal: under 2 KB a mounted view");
}
BENCHMARK(BM_TextViewSelectAllMountsEveryRow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

// A stage showing the whole document, for the steps below.
struct TvStageShown {
    TvStagePage page;
    std::unique_ptr<WidgetStage> stage;
    explicit TvStageShown(const std::string& text) {
        stage = std::make_unique<WidgetStage>(page.build(), kiv_base::testing::WidgetStageOptions{.width = 800, .height = 600});
        if (stage->started()) page.set(*stage, tv::Source(SharedString(text)));
    }
    bool ok() const { return stage->started() && stage->app().find_text("Section 0"); }
};

void BM_TextViewWheelFrame(benchmark::State& state) {
    TvStageShown shown(tv_stage_document());
    if (!shown.ok()) {
        state.SkipWithError("the document did not show");
        return;
    }
    int step = 0;
    for (auto _ : state) {
        // Down by 120 points, back up every 40 steps.
        const double dy = (step++ / 40) % 2 == 0 ? -120 : 120;
        const auto started = std::chrono::steady_clock::now();
        const bool moved = shown.stage->app().wheel(400, 300, 0, dy, true);
        state.SetIterationTime(tv_stage_seconds(started));
        if (!moved) {
            state.SkipWithError("the wheel step did not settle");
            return;
        }
    }
    state.SetLabel("1 MB Markdown; goal: under 8 ms a frame");
}
BENCHMARK(BM_TextViewWheelFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(80);

void BM_TextViewWindowResize(benchmark::State& state) {
    TvStageShown shown(tv_stage_document());
    if (!shown.ok()) {
        state.SkipWithError("the document did not show");
        return;
    }
    bool wide = false;
    for (auto _ : state) {
        wide = !wide;
        const auto started = std::chrono::steady_clock::now();
        const bool resized = shown.stage->app().resize(wide ? 1000 : 800, 600);
        state.SetIterationTime(tv_stage_seconds(started));
        if (!resized) {
            state.SkipWithError("the resize did not settle");
            return;
        }
    }
    state.SetLabel("1 MB Markdown; goal: under 100 ms");
}
BENCHMARK(BM_TextViewWindowResize)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);

void BM_TextViewStreamChunk(benchmark::State& state) {
    const std::string answer = tv_stage_markdown(100 << 10);
    TvStagePage page;
    WidgetStage stage(page.build(), {.width = 800, .height = 600});
    if (!stage.started()) {
        state.SkipWithError("the page did not start");
        return;
    }
    size_t at = 0, sampled = 0, made = 0;
    std::set<uint32_t> before;
    for (auto _ : state) {
        if (at >= answer.size()) {
            page.set(stage, tv::Source());
            at = 0;
        }
        at = std::min(answer.size(), at + 40);
        // Every 64th chunk counts the views that were not there before it.
        const bool sample = (at / 40) % 64 == 0;
        if (sample) {
            before.clear();
            for (const auto& v : stage.views()) before.insert(v.id);
        }
        const SharedString text(answer.substr(0, at));
        const auto started = std::chrono::steady_clock::now();
        const bool shown = page.set(stage, tv::Source(text));
        state.SetIterationTime(tv_stage_seconds(started));
        if (!shown) {
            state.SkipWithError("the chunk did not settle");
            return;
        }
        if (sample) {
            ++sampled;
            for (const auto& v : stage.views()) made += before.count(v.id) == 0;
        }
    }
    state.counters["new_views_a_chunk"] = sampled ? double(made) / double(sampled) : 0;
    state.SetLabel("100 KB in 40-byte chunks; goal: under 8 ms a chunk, only the last rows rebuilt");
}
BENCHMARK(BM_TextViewStreamChunk)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2560);

// A table of 200 columns and 20 rows in character cells, in a view whose width the bench sets.
void BM_TextViewCellTableResize(benchmark::State& state) {
    std::string md = "|";
    for (int c = 0; c < 200; ++c) md += fmt::format(" head {} |", c);
    md += "\n|";
    for (int c = 0; c < 200; ++c) md += " --- |";
    md += "\n";
    for (int r = 0; r < 20; ++r) {
        md += "|";
        for (int c = 0; c < 200; ++c) md += fmt::format(" cell {} of row {} |", c, r);
        md += "\n";
    }
    auto width = std::make_shared<std::optional<reactive::Signal<float>>>();
    auto shown = std::make_shared<std::optional<reactive::Signal<bool>>>();
    WidgetStage stage(
        [md, width, shown](const Notes&) {
            *width = reactive::Signal<float>::new_(700);
            *shown = reactive::Signal<bool>::new_(false);
            const auto w = **width;
            const auto on = **shown;
            return builder::View()
                .w([w] { return kiv_core::geometry::Length(kiv_core::geometry::Points(w.get())); })
                .child(kiv_core::element::flow::when(on, [md] {
                    auto props = tv::TextViewProps::initial();
                    props.markdown = kiv_core::element::prop::Prop<tv::Source>(tv::Source(SharedString(md)));
                    return ComponentElement<tv::TextView>(std::move(props)).into_element();
                }))
                .into_element();
        },
        {.width = 800, .height = 600});
    if (!stage.started()) {
        state.SkipWithError("the page did not start");
        return;
    }
    stage.app().on_engine([](kiv_core::core::Core& core) {
        auto entered = core.comps().runtime.enter();
        auto environment = kiv_core::element::ambient::state().env->environment.get_untracked();
        environment.idiom = kiv_core::platform::Idiom::Terminal;
        core.comps().runtime.set_environment(environment);
    });
    const auto on = **shown;
    if (!stage.change([on] { on.set(true); }) || !stage.app().find_text("head 0")) {
        state.SkipWithError("the table did not show");
        return;
    }
    const auto w = **width;
    bool wide = false;
    for (auto _ : state) {
        wide = !wide;
        const float next = wide ? 760 : 600;
        const auto started = std::chrono::steady_clock::now();
        const bool fitted = stage.change([w, next] { w.set(next); });
        state.SetIterationTime(tv_stage_seconds(started));
        if (!fitted) {
            state.SkipWithError("the resize did not settle");
            return;
        }
    }
    state.SetLabel("200 columns in cells; goal: under 8 ms");
}
BENCHMARK(BM_TextViewCellTableResize)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
