// Keyed rows from a script list against the same keyed rows from a native component, the engine
// thread's share of each change as in script_rows_bench: for the script, the operations its run
// sent, applied as the engine's driver applies them and committed (the script's own run is not
// timed); for the native component, its element tree made beforehand, reconciled and committed.
// Changes at `range(0)` rows (1,000 and 10,000): the rows made, every tenth label changed, the
// second and the second-last rows swapped, every row removed, and the rows reversed. The goal,
// printed in each label: each script figure within 1.5x its native one in a release build.
#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/core/store/insert_runs.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/testing/core_harness.h"
#include "kiv-core/time/time.h"
#include "kiv-engine/driver/driver.h"
#include "kiv-js/host/host.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace kiv_core;
using element::SharedString;
using element::builder::ElNode;

enum class Change { Create, UpdateTenth, Swap, Remove, Reverse };

// One row of the list: its key and its label.
struct Row {
    int id;
    std::string label;
};

std::vector<Row> first_rows(int count) {
    std::vector<Row> rows;
    rows.reserve(size_t(count));
    for (int i = 0; i < count; ++i) rows.push_back({i, "row " + std::to_string(i)});
    return rows;
}

// The rows after one change, turn about: labels gain and lose " !!!", the swap and the reversal
// undo themselves the second time, and removed rows come back (untimed, before the next removal).
std::vector<Row> changed(std::vector<Row> rows, Change change, int count, bool& toggled) {
    switch (change) {
    case Change::Create: break;
    case Change::UpdateTenth:
        for (size_t i = 0; i < rows.size(); i += 10)
            rows[i].label = toggled ? "row " + std::to_string(rows[i].id) : rows[i].label + " !!!";
        break;
    case Change::Swap: std::swap(rows[1], rows[rows.size() - 2]); break;
    case Change::Remove: rows = toggled ? first_rows(count) : std::vector<Row>{}; break;
    case Change::Reverse: std::reverse(rows.begin(), rows.end()); break;
    }
    toggled = !toggled;
    return rows;
}

// The same changes written as the script writes them.
const char* change_script(Change change, bool toggled) {
    switch (change) {
    case Change::Create: return "true";
    case Change::UpdateTenth:
        return toggled
                   ? "rows.set(rows().map((r, i) => i % 10 ? r : { id: r.id, label: 'row ' + r.id })), true"
                   : "rows.set(rows().map((r, i) => i % 10 ? r : { id: r.id, label: r.label + ' !!!' })), "
                     "true";
    case Change::Swap:
        return "(() => { const next = rows().slice(); const a = next[1]; next[1] = next[next.length - 2];"
               " next[next.length - 2] = a; rows.set(next); return true; })()";
    case Change::Remove: return toggled ? "rows.set(first()), true" : "rows.set([]), true";
    case Change::Reverse: return "rows.set(rows().slice().reverse()), true";
    }
    return "true";
}

std::string keyed_page(int rows) {
    return R"(
import { element, insert, each } from "kiv:rt";
import { signal, mount } from "kiv";
const first = () => Array.from({ length: )" +
           std::to_string(rows) + R"( }, (_, i) => ({ id: i, label: "row " + i }));
const rows = signal(first());
globalThis.rows = rows;
globalThis.first = first;
mount(() => {
  const list = element("view");
  insert(list, each(rows, (item) => {
    const row = element("view");
    const label = element("text");
    insert(label, () => item().label);
    insert(row, label);
    return row;
  }, (item) => item.id));
  return list;
});
)";
}

std::unique_ptr<kiv_js::host::Host> rows_host() {
    kiv_js::host::HostOptions options;
    options.harden = false;
    auto made = kiv_js::host::Host::with_options(std::move(options));
    if (!made) std::abort();
    return std::move(*made);
}

struct ScriptRows {
    testing::CoreHarness h;
    std::unique_ptr<kiv_js::host::Host> host = rows_host();
    std::vector<ops::Op> ops;

    void take() { host->take_ops(ops); }
    // As the engine's driver applies them: a long run of inserts or removes under one parent at once,
    // the batch's operations gone with its applying (each change pays for its own), and its storage
    // kept, up to what the driver keeps, for the host to queue the next change's operations in.
    void apply_and_commit() {
        core::apply_runs(h.core, ops, [](size_t, const core::ApplyError&) -> bool { std::abort(); });
        ops.clear();
        kiv_engine::driver::release_spare_ops(ops);
        benchmark::DoNotOptimize(h.core.commit());
    }
};

void label_for(benchmark::State& state) {
    state.counters["rows"] = double(state.range(0));
    state.SetLabel("goal: within 1.5x the native rows (release)");
}

void script_change(benchmark::State& state, Change change, bool with_run) {
    auto clock = time::Clock::manual();
    auto guard = clock.enter();
    const int count = int(state.range(0));
    const std::string page = keyed_page(count);
    bool toggled = false;
    std::unique_ptr<ScriptRows> rows;
    if (change != Change::Create) {
        rows = std::make_unique<ScriptRows>();
        if (!rows->host->eval_source(page)) std::abort();
        rows->take();
        rows->apply_and_commit();
    }
    for (auto _ : state) {
        state.PauseTiming();
        if (change == Change::Create) {
            rows = std::make_unique<ScriptRows>();
            if (with_run) state.ResumeTiming();
            if (!rows->host->eval_source(page)) std::abort();
            if (with_run) state.PauseTiming();
        } else {
            // Removal is timed alone: the rows come back, untimed, before each one.
            if (change == Change::Remove && toggled) {
                if (!rows->host->eval_script("change.js", change_script(change, true))) std::abort();
                rows->take();
                rows->apply_and_commit();
            }
            if (with_run) state.ResumeTiming();
            if (!rows->host->eval_script("change.js",
                                         change_script(change, change == Change::Remove ? false : toggled)))
                std::abort();
            if (with_run) state.PauseTiming();
        }
        toggled = change == Change::Remove || !toggled;
        if (with_run) state.ResumeTiming();
        rows->take();
        if (!with_run) state.ResumeTiming();
        rows->apply_and_commit();
        if (change == Change::Create) {
            state.PauseTiming();
            rows.reset();
            state.ResumeTiming();
        }
    }
    label_for(state);
}

struct NativeRows {
    testing::CoreHarness h;
    std::shared_ptr<ElNode> next = std::make_shared<ElNode>();

    NativeRows() {
        h.create(2);
        h.insert(1, 2);
        h.commit();
        auto entered = h.core.comps().runtime.enter();
        auto wrapper = std::make_shared<
            const std::function<ElNode(const core::components::Child&, const element::builder::Position&)>>(
            [made = next](const core::components::Child&, const element::builder::Position&) {
                return std::move(*made);
            });
        core::components::add_instance(h.core, 2, nullptr, core::components::inner::Row{wrapper});
    }
    void render() {
        h.core.comps().mark(2);
        h.core.render_components();
        benchmark::DoNotOptimize(h.core.commit());
    }
};

ElNode native_list(const std::vector<Row>& rows) {
    ElNode list = element::builder::View();
    list.children.reserve(rows.size());
    for (const Row& r : rows) {
        ElNode row = element::builder::View().child(element::builder::Text(SharedString(r.label)));
        row.key = SharedString(std::to_string(r.id));
        list.children.push_back(std::move(row));
    }
    return list;
}

void native_change(benchmark::State& state, Change change, bool with_run) {
    const int count = int(state.range(0));
    bool toggled = false;
    std::vector<Row> now = first_rows(count);
    std::unique_ptr<NativeRows> rows;
    if (change != Change::Create) {
        rows = std::make_unique<NativeRows>();
        *rows->next = native_list(now);
        rows->render();
    }
    for (auto _ : state) {
        state.PauseTiming();
        if (change == Change::Create) rows = std::make_unique<NativeRows>();
        if (change == Change::Remove && toggled) {
            now = changed(std::move(now), change, count, toggled);
            *rows->next = native_list(now);
            rows->render();
        }
        now = changed(std::move(now), change, count, toggled);
        if (with_run) state.ResumeTiming();
        *rows->next = native_list(now);
        if (!with_run) state.ResumeTiming();
        rows->render();
        if (change == Change::Create) {
            state.PauseTiming();
            rows.reset();
            state.ResumeTiming();
        }
    }
    label_for(state);
}

// Each change both ways for each side: the engine's share (the script's operations applied, the
// native element tree reconciled) and the whole of the engine thread's work (with the script's own
// run, with the native component's making of its element tree).
#define KEYED_PAIR(NAME, CHANGE)                                                                           \
    void BM_Script##NAME(benchmark::State& state) { script_change(state, Change::CHANGE, false); }         \
    void BM_Script##NAME##WithRun(benchmark::State& state) { script_change(state, Change::CHANGE, true); } \
    void BM_Native##NAME(benchmark::State& state) { native_change(state, Change::CHANGE, false); }         \
    void BM_Native##NAME##WithRun(benchmark::State& state) { native_change(state, Change::CHANGE, true); } \
    BENCHMARK(BM_Script##NAME)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMicrosecond);                    \
    BENCHMARK(BM_Script##NAME##WithRun)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMicrosecond);           \
    BENCHMARK(BM_Native##NAME)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMicrosecond);                    \
    BENCHMARK(BM_Native##NAME##WithRun)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMicrosecond);

KEYED_PAIR(KeyedCreate, Create)
KEYED_PAIR(KeyedUpdateEveryTenth, UpdateTenth)
KEYED_PAIR(KeyedSwap, Swap)
KEYED_PAIR(KeyedRemove, Remove)
KEYED_PAIR(KeyedReverse, Reverse)

}  // namespace

BENCHMARK_MAIN();
