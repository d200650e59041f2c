// One transaction of n one-character insertions typed at the caret of one paragraph, as a script's
// loop of insertText or a paste split into characters makes, into an empty paragraph and before
// the 10,000 characters of a long one (`after`; each keystroke there retypes the paragraph's text):
// the heap the live transaction holds afterwards (`MB_added`, from the allocator's in-use and
// mapped counts, and `bytes_per_step`) and the time (`us_per_step`, of the thread's processor time,
// which other work on a shared machine does not stretch), at 5,000, 20,000, 50,000 and 100,000
// insertions [goal: 100,000 add under 50 MB, time linear in n: both per-step figures flat across
// the rows]. A row stops early and says so when the transaction passes 1 GB, so that a transaction
// whose memory grows with the square of n cannot take the machine.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <time.h>

#include "kiv-base/rich_editor/extensions/starter/starter.h"
#include "kiv-base/rich_editor/state/editor_state.h"

#include <optional>
#include <string>

using namespace kiv_base::rich_editor;

namespace {

double rich_tx_cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// The heap in use: the allocator's chunks in its arenas and the large blocks it maps on their own
// (the step and document lists of a long transaction grow past the mapping threshold).
double rich_tx_heap_mb() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

void RichTransactionManyInsertions(benchmark::State& bench) {
    const size_t n = static_cast<size_t>(bench.range(0));
    const model::Schema& schema = extensions::starter::schema();
    const size_t after = static_cast<size_t>(bench.range(1));
    state::EditorStateConfig config{schema, std::nullopt, std::nullopt, std::nullopt, {}};
    state::EditorState initial = state::EditorState::create(config).value();
    if (after > 0) {
        state::Transaction filled = initial.tr();
        filled.insert_text(std::string(after, 'y'));
        filled.set_selection(state::TextSelection::create(filled.doc(), 1));
        initial = initial.apply(std::move(filled)).value();
    }
    double added = 0, seconds = 0;
    for (auto _ : bench) {
        const double before = rich_tx_heap_mb();
        const double started = rich_tx_cpu_seconds();
        state::Transaction tr = initial.tr();
        for (size_t i = 0; i < n; ++i) {
            tr.insert_text("x");
            if (i % 1000 == 999 && rich_tx_heap_mb() - before > 1024) {
                bench.SkipWithError(("past 1 GB after " + std::to_string(i + 1) + " insertions").c_str());
                return;
            }
        }
        seconds = rich_tx_cpu_seconds() - started;
        added = rich_tx_heap_mb() - before;
        benchmark::DoNotOptimize(tr.doc());
    }
    bench.counters["MB_added"] = added;
    bench.counters["bytes_per_step"] = added * 1024.0 * 1024.0 / double(n);
    bench.counters["us_per_step"] = seconds * 1e6 / double(n);
}

// The same transaction applied to a state with the starter plugins, whose history inverts every
// step against the document before it: the apply's processor time per step (`us_per_step`) and the
// heap the new state holds once the transaction is gone (`MB_held`) [goal: both linear in n].
void RichTransactionManyInsertionsApplied(benchmark::State& bench) {
    const size_t n = static_cast<size_t>(bench.range(0));
    const model::Schema& schema = extensions::starter::schema();
    state::EditorStateConfig config{schema, std::nullopt, std::nullopt, std::nullopt, {}};
    config.plugins(extensions::starter::plugins(schema));
    const state::EditorState initial = state::EditorState::create(config).value();
    double held = 0, seconds = 0;
    for (auto _ : bench) {
        const double before = rich_tx_heap_mb();
        std::optional<state::EditorState> next;
        {
            state::Transaction tr = initial.tr();
            for (size_t i = 0; i < n; ++i) tr.insert_text("x");
            const double started = rich_tx_cpu_seconds();
            auto applied = initial.apply(std::move(tr));
            seconds = rich_tx_cpu_seconds() - started;
            if (!applied) {
                bench.SkipWithError("the transaction did not apply");
                return;
            }
            next.emplace(std::move(applied.value()));
        }
        held = rich_tx_heap_mb() - before;
        benchmark::DoNotOptimize(next->doc());
    }
    bench.counters["MB_held"] = held;
    bench.counters["us_per_step"] = seconds * 1e6 / double(n);
}

}  // namespace

BENCHMARK(RichTransactionManyInsertions)
    ->ArgNames({"n", "after"})
    ->ArgsProduct({{5000, 20000, 50000, 100000}, {0, 10000}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(RichTransactionManyInsertionsApplied)->Arg(5000)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);
