// Rows from a script list against the same rows from a native component, each through the engine's
// core to its commit, as the engine thread runs them: `range(0)` rows made (a view holding a label
// each; `us_per_row` shows whether the cost grows with the row count), and a label changed on every
// tenth row of 10,000 or 100,000 (the goal for the script's update of 10,000 rows is under 5 ms, and
// both script figures within reach of the native ones: 2× for making rows, 1.5× for the update);
// and the engine thread's share of making the rows, apart from the script's run.
#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/testing/core_harness.h"
#include "kiv-core/time/time.h"
#include "kiv-js/host/host.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace kiv_core;
using element::SharedString;
using element::builder::ElNode;

std::unique_ptr<kiv_js::host::Host> rows_host() {
    kiv_js::host::HostOptions options;
    options.harden = false;
    auto made = kiv_js::host::Host::with_options(std::move(options));
    if (!made) std::abort();
    return std::move(*made);
}

// The page of a script application: a list of rows by index, each a view with its label.
std::string rows_page(int rows) {
    return R"(
import { element, insert, each } from "kiv:rt";
import { signal, mount } from "kiv";
const rows = signal(Array.from({ length: )" +
           std::to_string(rows) + R"( }, (_, i) => ({ id: i, label: "row " + i })));
globalThis.rows = rows;
mount(() => {
  const list = element("view");
  insert(list, each(rows, (item) => {
    const row = element("view");
    const label = element("text");
    insert(label, () => item().label);
    insert(row, label);
    return row;
  }, "index"));
  return list;
});
)";
}

// A script host whose operations a core applies and commits.
struct ScriptRows {
    testing::CoreHarness h;
    std::unique_ptr<kiv_js::host::Host> host = rows_host();
    std::vector<ops::Op> ops;

    void apply_and_commit() {
        ops.clear();
        host->take_ops(ops);
        for (ops::Op& op : ops)
            if (!h.core.apply(std::move(op))) std::abort();
        benchmark::DoNotOptimize(h.core.commit());
    }
};

void BM_ScriptListRows(benchmark::State& state) {
    auto clock = time::Clock::manual();
    auto guard = clock.enter();
    const int count = int(state.range(0));
    const std::string page = rows_page(count);
    for (auto _ : state) {
        state.PauseTiming();
        auto rows = std::make_unique<ScriptRows>();
        state.ResumeTiming();
        if (!rows->host->eval_source(page)) std::abort();
        rows->apply_and_commit();
        state.PauseTiming();
        rows.reset();
        state.ResumeTiming();
    }
    state.counters["us_per_row"] = benchmark::Counter(double(count), benchmark::Counter::kIsIterationInvariantRate |
                                                                         benchmark::Counter::kInvert);
    state.SetLabel("goal: within 2x the native rows, us_per_row flat");
}
BENCHMARK(BM_ScriptListRows)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(3);

// A native component's host node under the root, rendering `view` whenever it is marked.
struct NativeRows {
    testing::CoreHarness h;
    std::function<ElNode()> view;

    NativeRows() {
        h.create(2);
        h.insert(1, 2);
        h.commit();
        auto entered = h.core.comps().runtime.enter();
        auto wrapper = std::make_shared<const std::function<ElNode(const core::components::Child&,
                                                                   const element::builder::Position&)>>(
            [this](const core::components::Child&, const element::builder::Position&) { return view(); });
        core::components::add_instance(h.core, 2, nullptr, core::components::inner::Row{wrapper});
    }
    void render() {
        h.core.comps().mark(2);
        h.core.render_components();
        benchmark::DoNotOptimize(h.core.commit());
    }
};

ElNode native_list(const std::vector<std::string>& labels) {
    ElNode list = element::builder::View();
    list.children.reserve(labels.size());
    for (size_t i = 0; i < labels.size(); ++i) {
        ElNode row = element::builder::View().child(element::builder::Text(SharedString(labels[i])));
        row.key = SharedString(std::to_string(i));
        list.children.push_back(std::move(row));
    }
    return list;
}

std::vector<std::string> row_labels(int count) {
    std::vector<std::string> labels;
    labels.reserve(size_t(count));
    for (int i = 0; i < count; ++i) labels.push_back("row " + std::to_string(i));
    return labels;
}

void BM_NativeListRows(benchmark::State& state) {
    const int count = int(state.range(0));
    const std::vector<std::string> labels = row_labels(count);
    for (auto _ : state) {
        state.PauseTiming();
        auto rows = std::make_unique<NativeRows>();
        rows->view = [&] { return native_list(labels); };
        state.ResumeTiming();
        rows->render();
        state.PauseTiming();
        rows.reset();
        state.ResumeTiming();
    }
    state.counters["us_per_row"] = benchmark::Counter(double(count), benchmark::Counter::kIsIterationInvariantRate |
                                                                         benchmark::Counter::kInvert);
}
BENCHMARK(BM_NativeListRows)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The engine thread's share of the same rows: for the script list, the operations its run sent,
// applied and committed (the script's run itself is not timed); for the native component, its
// element tree made beforehand, reconciled into the core and committed. The goal is within 1.5x.
void BM_ScriptListRowsOnTheEngine(benchmark::State& state) {
    auto clock = time::Clock::manual();
    auto guard = clock.enter();
    const int count = int(state.range(0));
    const std::string page = rows_page(count);
    for (auto _ : state) {
        state.PauseTiming();
        auto rows = std::make_unique<ScriptRows>();
        if (!rows->host->eval_source(page)) std::abort();
        rows->ops.clear();
        rows->host->take_ops(rows->ops);
        state.ResumeTiming();
        for (ops::Op& op : rows->ops)
            if (!rows->h.core.apply(std::move(op))) std::abort();
        benchmark::DoNotOptimize(rows->h.core.commit());
        state.PauseTiming();
        rows.reset();
        state.ResumeTiming();
    }
    state.counters["us_per_row"] = benchmark::Counter(double(count) / 1e6, benchmark::Counter::kIsIterationInvariantRate |
                                                                               benchmark::Counter::kInvert);
    state.SetLabel("goal: within 1.5x the native rows on the engine");
}
BENCHMARK(BM_ScriptListRowsOnTheEngine)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_NativeListRowsOnTheEngine(benchmark::State& state) {
    const int count = int(state.range(0));
    const std::vector<std::string> labels = row_labels(count);
    for (auto _ : state) {
        state.PauseTiming();
        auto rows = std::make_unique<NativeRows>();
        auto made = std::make_shared<ElNode>(native_list(labels));
        rows->view = [made] { return std::move(*made); };
        state.ResumeTiming();
        rows->render();
        state.PauseTiming();
        rows.reset();
        state.ResumeTiming();
    }
    state.counters["us_per_row"] = benchmark::Counter(double(count) / 1e6, benchmark::Counter::kIsIterationInvariantRate |
                                                                               benchmark::Counter::kInvert);
}
BENCHMARK(BM_NativeListRowsOnTheEngine)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(3);

// Every tenth label of `range(0)` rows gains " !!!", then loses it again, turn about (the goal is
// for 10,000 rows; 100,000 shows how the update grows with the list).
void BM_ScriptUpdateEveryTenthRow(benchmark::State& state) {
    auto clock = time::Clock::manual();
    auto guard = clock.enter();
    ScriptRows rows;
    if (!rows.host->eval_source(rows_page(int(state.range(0))))) std::abort();
    rows.apply_and_commit();
    bool marked = false;
    size_t sent = 0;
    for (auto _ : state) {
        const std::string update = marked ? "rows.set(rows().map((r, i) => i % 10 ? r : { id: r.id, label: 'row ' + r.id })), true"
                                          : "rows.set(rows().map((r, i) => i % 10 ? r : { id: r.id, label: r.label + ' !!!' })), true";
        marked = !marked;
        if (!rows.host->eval_script("update.js", update)) std::abort();
        rows.apply_and_commit();
        sent = rows.ops.size();
    }
    state.counters["ops"] = double(sent);
    if (state.range(0) == 10'000) state.SetLabel("goal: under 5 ms, within 1.5x the native update");
}
BENCHMARK(BM_ScriptUpdateEveryTenthRow)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_NativeUpdateEveryTenthRow(benchmark::State& state) {
    NativeRows rows;
    std::vector<std::string> labels = row_labels(int(state.range(0)));
    rows.view = [&] { return native_list(labels); };
    rows.render();
    bool marked = false;
    for (auto _ : state) {
        for (size_t i = 0; i < labels.size(); i += 10)
            labels[i] = marked ? "row " + std::to_string(i) : labels[i] + " !!!";
        marked = !marked;
        rows.render();
    }
}
BENCHMARK(BM_NativeUpdateEveryTenthRow)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
