// Reconciliation of a keyed list of 10,000 rows (reverse, swap two, replace every key, append 1,000)
// and one signal change under a 10,000-node tree through to the emitted batch. Times in
// microseconds; the goal for the one-signal commit is under 500.

#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/core/lists/list_state.h"
#include "kiv-core/core/scroll/scrollbars.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/testing/core_harness.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace kiv_core;
using core::components::Child;
using element::SharedString;
using element::builder::ElNode;

constexpr int ROWS = 10000;

// A host node whose row instance renders `view` whenever it is marked.
struct Stage {
    testing::CoreHarness h;
    std::function<ElNode()> view;

    Stage() {
        h.create(2);
        h.insert(1, 2);
        h.commit();
        auto entered = h.core.comps().runtime.enter();
        auto wrapper = std::make_shared<const std::function<ElNode(const Child&, const element::builder::Position&)>>(
            [this](const Child&, const element::builder::Position&) { return view(); });
        core::components::add_instance(h.core, 2, nullptr, core::components::inner::Row{wrapper});
    }
    void render() {
        h.core.comps().mark(2);
        h.core.render_components();
        benchmark::DoNotOptimize(h.core.commit());
    }
};

std::vector<std::string> numbered(int from, int count) {
    std::vector<std::string> keys;
    keys.reserve(count);
    for (int i = from; i < from + count; ++i) keys.push_back("row" + std::to_string(i));
    return keys;
}

ElNode list_of(const std::vector<std::string>& keys) {
    ElNode list;
    list.children.reserve(keys.size());
    for (const auto& k : keys) {
        ElNode row;
        row.key = SharedString(k);
        list.children.push_back(std::move(row));
    }
    return list;
}

template <typename Change>
void keyed(benchmark::State& state, Change change) {
    for (auto _ : state) {
        state.PauseTiming();
        auto s = std::make_unique<Stage>();
        std::vector<std::string> keys = numbered(0, ROWS);
        s->view = [&] { return list_of(keys); };
        s->render();
        change(keys);
        s->h.core.comps().mark(2);
        state.ResumeTiming();
        // Reconciliation into node ops; the commit's layout of 10,000 rows is timed apart below.
        s->h.core.render_components();
        state.PauseTiming();
        benchmark::DoNotOptimize(s->h.core.commit());
        s.reset();
        state.ResumeTiming();
    }
}

void BM_KeyedReverse(benchmark::State& state) {
    keyed(state, [](std::vector<std::string>& keys) { std::reverse(keys.begin(), keys.end()); });
}
void BM_KeyedSwapTwo(benchmark::State& state) {
    keyed(state, [](std::vector<std::string>& keys) { std::swap(keys[10], keys[ROWS - 10]); });
}
void BM_KeyedReplaceAll(benchmark::State& state) {
    keyed(state, [](std::vector<std::string>& keys) { keys = numbered(ROWS, ROWS); });
}
void BM_KeyedAppend1000(benchmark::State& state) {
    keyed(state, [](std::vector<std::string>& keys) {
        auto more = numbered(ROWS, 1000);
        keys.insert(keys.end(), more.begin(), more.end());
    });
}

// The same reverse with the commit that follows it (layout, frames and the batch). The goal, for
// this and the steady reverse below, is 8 ms.
void BM_KeyedReverseWithCommit(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto s = std::make_unique<Stage>();
        std::vector<std::string> keys = numbered(0, ROWS);
        s->view = [&] { return list_of(keys); };
        s->render();
        std::reverse(keys.begin(), keys.end());
        state.ResumeTiming();
        s->render();
        state.PauseTiming();
        s.reset();
        state.ResumeTiming();
    }
    state.counters["goal_ms"] = 8;
}

// Reversed again and again on one stage: the steady state, with nothing built or torn down.
void BM_KeyedReverseAgainWithCommit(benchmark::State& state) {
    Stage s;
    std::vector<std::string> keys = numbered(0, ROWS);
    s.view = [&] { return list_of(keys); };
    s.render();
    for (auto _ : state) {
        std::reverse(keys.begin(), keys.end());
        s.render();
    }
    state.counters["goal_ms"] = 8;
}

// Rows of seven heights, each row keeping its height wherever it goes, reversed again and again:
// the reorder of a list whose rows do not all measure alike, each row's style built and brought in
// line anew. Measured beside the plain rows, whose goal is 8 ms; it has none of its own.
void BM_KeyedReverseVariedRowsWithCommit(benchmark::State& state) {
    Stage s;
    std::vector<std::string> keys = numbered(0, ROWS);
    s.view = [&] {
        ElNode list;
        list.children.reserve(keys.size());
        for (const auto& k : keys) {
            const int n = std::stoi(k.substr(3));
            ElNode row = element::builder::View().h(12.5f + static_cast<float>(n % 7) * 1.25f).into_element();
            row.key = SharedString(k);
            list.children.push_back(std::move(row));
        }
        return list;
    };
    s.render();
    for (auto _ : state) {
        std::reverse(keys.begin(), keys.end());
        s.render();
    }
}

// One text bound to a signal among 10,000 nodes: the signal write, the patch, the commit.
void BM_OneSignalUnderTenThousandNodes(benchmark::State& state) {
    Stage s;
    std::optional<element::reactive::Signal<int>> count;
    s.view = [&] {
        ElNode root;
        for (int i = 0; i < 99; ++i) {
            ElNode group;
            for (int j = 0; j < 100; ++j) group.children.emplace_back();
            root.children.push_back(std::move(group));
        }
        ElNode label;
        label.tag = ops::Tag::Text;
        count = element::reactive::signal(0);
        auto c = *count;
        label.text_binder = std::make_shared<const std::function<SharedString()>>(
            [c] { return SharedString(std::to_string(c.get())); });
        root.children.push_back(std::move(label));
        return root;
    };
    s.render();
    int n = 0;
    size_t items = 0;
    for (auto _ : state) {
        {
            auto entered = s.h.core.comps().runtime.enter();
            count->set(++n);
        }
        s.h.core.render_components();
        std::optional<mount::MountBatch> batch = s.h.core.commit();
        items = batch ? batch->items.size() : 0;
        benchmark::DoNotOptimize(batch);
    }
    // What reaches the platform each time: the label's new text, nothing of the other nodes.
    state.counters["items"] = static_cast<double>(items);
    state.counters["nodes"] = static_cast<double>(s.h.core.node_count());
}

// A virtual list of 100,000 rows scrolled by one page: every visible cell is rebound to a new row
// (one signal write each) and the commit sends the new texts.
void BM_VirtualListScrollOnePage(benchmark::State& state) {
    Stage s;
    s.h.style(2, testing::CoreHarness::sized(400, 600));
    auto renderer = std::make_shared<const std::function<ElNode(const element::builder::Position&,
                                                                const element::builder::RowExtraFn&)>>(
        [](const element::builder::Position& position, const element::builder::RowExtraFn&) {
            ElNode text;
            text.tag = ops::Tag::Text;
            text.text_binder = std::make_shared<const std::function<SharedString()>>(
                [position] { return SharedString("row " + std::to_string(position.index())); });
            ElNode row;
            row.attrs.mut().inline_style = testing::CoreHarness::patch_of(
                {{"height", style::StyleValue::num(30)}, {"flexShrink", style::StyleValue::num(0)}});
            row.children.push_back(std::move(text));
            return row;
        });
    s.view = [&] {
        element::builder::VirtualListEl el;
        el.count = uint32_t(100000);
        el.renderer = renderer;
        el.config.estimated_item_size = 30;
        ElNode list;
        list.kind = element::builder::kind::VirtualList{element::builder::Owned<element::builder::VirtualListEl>(el)};
        list.tag = ops::Tag::List;
        list.attrs.mut().inline_style = testing::CoreHarness::patch_of(
            {{"width", style::StyleValue::num(400)}, {"height", style::StyleValue::num(600)}});
        ElNode root;
        root.children.push_back(std::move(list));
        return root;
    };
    s.render();
    benchmark::DoNotOptimize(s.h.core.commit());
    core::Key list = s.h.core.node(s.h.key(2)).children.at(0);
    float offset = 0;
    for (auto _ : state) {
        offset += 600;
        if (offset > 2'000'000) offset = 0;
        s.h.core.node(list).list()->model->offset = offset;
        s.h.core.node(list).list()->model->dirty = true;
        benchmark::DoNotOptimize(s.h.core.commit());
    }
}

}  // namespace

BENCHMARK(BM_KeyedReverse)->Unit(benchmark::kMicrosecond)->Iterations(10);
BENCHMARK(BM_KeyedSwapTwo)->Unit(benchmark::kMicrosecond)->Iterations(10);
BENCHMARK(BM_KeyedReplaceAll)->Unit(benchmark::kMicrosecond)->Iterations(10);
BENCHMARK(BM_KeyedAppend1000)->Unit(benchmark::kMicrosecond)->Iterations(10);
BENCHMARK(BM_KeyedReverseAgainWithCommit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KeyedReverseVariedRowsWithCommit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KeyedReverseWithCommit)->Unit(benchmark::kMicrosecond)->Iterations(5);
BENCHMARK(BM_OneSignalUnderTenThousandNodes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VirtualListScrollOnePage)->Unit(benchmark::kMicrosecond);


// The same changes again and again on one live list, as an application makes them: the memory the
// list uses is warm, so what is timed is the reconciliation itself.
namespace {
template <typename Change>
void repeated(benchmark::State& state, Change change) {
    auto s = std::make_unique<Stage>();
    std::vector<std::string> keys = numbered(0, ROWS);
    s->view = [&] { return list_of(keys); };
    s->render();
    for (auto _ : state) {
        change(keys);
        s->h.core.comps().mark(2);
        s->h.core.render_components();
        state.PauseTiming();
        benchmark::DoNotOptimize(s->h.core.commit());
        state.ResumeTiming();
    }
}
void BM_LiveListReverse(benchmark::State& state) {
    repeated(state, [](std::vector<std::string>& keys) { std::reverse(keys.begin(), keys.end()); });
}
void BM_LiveListSwapTwo(benchmark::State& state) {
    repeated(state, [](std::vector<std::string>& keys) { std::swap(keys[10], keys[ROWS - 10]); });
}
void BM_LiveListReplaceAll(benchmark::State& state) {
    int round = 0;
    repeated(state, [&round](std::vector<std::string>& keys) { keys = numbered((++round % 2) * ROWS, ROWS); });
}
}  // namespace
BENCHMARK(BM_LiveListReverse)->Unit(benchmark::kMicrosecond)->Iterations(20);
BENCHMARK(BM_LiveListSwapTwo)->Unit(benchmark::kMicrosecond)->Iterations(20);
BENCHMARK(BM_LiveListReplaceAll)->Unit(benchmark::kMicrosecond)->Iterations(20);

// A live list reversed again and again with the commit that follows each reverse: what a person
// sees cost, from the new order to the batch. The goal is 8 ms for 10,000 rows.
namespace {
void BM_LiveListReverseWithCommit(benchmark::State& state) {
    auto s = std::make_unique<Stage>();
    std::vector<std::string> keys = numbered(0, ROWS);
    s->view = [&] { return list_of(keys); };
    s->render();
    for (auto _ : state) {
        std::reverse(keys.begin(), keys.end());
        s->render();
    }
}
}  // namespace
BENCHMARK(BM_LiveListReverseWithCommit)->Unit(benchmark::kMicrosecond)->Iterations(20);

// A feed's rows filling a scroll view that shows a built-in bar, which stays the view's last child:
// the reconciliation of 10,000 to 80,000 new rows into node ops. It must grow with the rows, not
// with their square (a row per insert searched the children and shifted them all).
namespace {
struct BenchBar {
    using Props = element::component::NoProps;
    using Event = element::component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "bench::BenchBar";
    static ElNode view(Props&, uint32_t) {
        ElNode n;
        n.tag = ops::Tag::View;
        return n;
    }
};

void BM_RowsIntoScrollWithBar(benchmark::State& state) {
    const auto rows = static_cast<int>(state.range(0));
    const std::vector<std::string> keys = numbered(0, rows);
    for (auto _ : state) {
        state.PauseTiming();
        auto h = std::make_unique<testing::CoreHarness>();
        core::BarMakers makers;
        makers.built_in = [](const std::optional<element::Json>&, const std::shared_ptr<const void>&, uint32_t,
                             bool) -> std::optional<ElNode> {
            return element::component::component_element<BenchBar>({});
        };
        core::scrollbars::set_makers(h->core, std::move(makers));
        h->create(2, ops::Tag::Scroll);
        h->insert(1, 2);
        h->core.pending_scrollbars.push_back(h->key(2));
        h->commit();
        {
            // The scroll view's instance renders the rows into it.
            auto entered = h->core.comps().runtime.enter();
            auto wrapper =
                std::make_shared<const std::function<ElNode(const Child&, const element::builder::Position&)>>(
                    [&keys](const Child&, const element::builder::Position&) { return list_of(keys); });
            core::components::add_instance(h->core, 2, nullptr, core::components::inner::Row{wrapper});
        }
        h->core.comps().mark(2);
        state.ResumeTiming();
        h->core.render_components();
        state.PauseTiming();
        if (h->core.node(h->key(2)).children.size() != keys.size() + 1) state.SkipWithError("rows not placed");
        h.reset();
        state.ResumeTiming();
    }
    state.counters["rows"] = static_cast<double>(rows);
}
}  // namespace
BENCHMARK(BM_RowsIntoScrollWithBar)->Arg(10'000)->Arg(20'000)->Arg(40'000)->Arg(80'000)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
