// The script host's fixed costs: one guarded call into an empty script function, ten thousand due
// timers in one turn, and an allocating script with and without the heap limit.
#include "kiv-core/time/time.h"
#include "kiv-js/host/host.h"

#include <benchmark/benchmark.h>

namespace {

using kiv_core::time::Clock;
using kiv_core::time::Duration;
using kiv_js::host::Host;
using kiv_js::host::HostOptions;

std::unique_ptr<Host> make_host(uint64_t heap_limit = 256ull << 20) {
    HostOptions options;
    options.harden = false;
    options.heap_limit = heap_limit;
    auto host = Host::with_options(std::move(options));
    if (!host) std::abort();
    return std::move(*host);
}

// One due timer whose function does nothing: the guarded call (budget armed and disarmed, the
// context entered, the call, the job drain) and the timer store's round.
void BM_GuardedCallToAnEmptyFunction(benchmark::State& state) {
    Clock clock = Clock::manual();
    auto guard = clock.enter();
    auto host = make_host();
    if (!host->eval_source("globalThis.empty = () => {}; setInterval(empty, 1);")) std::abort();
    for (auto _ : state) {
        clock.advance_by(Duration::from_millis(1));
        host->run_timers(kiv_core::time::now());
    }
}
BENCHMARK(BM_GuardedCallToAnEmptyFunction);

void BM_TenThousandDueTimersInOneTurn(benchmark::State& state) {
    Clock clock = Clock::manual();
    auto guard = clock.enter();
    auto host = make_host();
    if (!host->eval_source("globalThis.n = 0; for (let i = 0; i < 10000; i++) setInterval(() => { n++; }, 1);"))
        std::abort();
    for (auto _ : state) {
        clock.advance_by(Duration::from_millis(1));
        host->run_timers(kiv_core::time::now());
    }
}
BENCHMARK(BM_TenThousandDueTimersInOneTurn)->Unit(benchmark::kMillisecond);

// Builds and drops a few megabytes of small objects and strings per run.
void BM_AllocatingScript(benchmark::State& state) {
    Clock clock = Clock::manual();
    auto guard = clock.enter();
    auto host = make_host(uint64_t(state.range(0)) << 20);
    if (!host->eval_source(R"(
        globalThis.work = () => {
            const rows = [];
            for (let i = 0; i < 20000; i++) rows.push({ id: i, title: 'row ' + i, tags: [i, i + 1] });
            return rows.length;
        };
        setInterval(() => work(), 1);
    )"))
        std::abort();
    for (auto _ : state) {
        clock.advance_by(Duration::from_millis(1));
        host->run_timers(kiv_core::time::now());
    }
    if (host->fatal()) state.SkipWithError("the host stopped");
}
// 0 is no limit; 256 MiB is the platform's.
BENCHMARK(BM_AllocatingScript)->Arg(0)->Arg(256)->Unit(benchmark::kMillisecond);

}  // namespace
