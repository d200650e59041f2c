// Typing into a number field that holds a huge text, in microseconds per edit: each edit is the
// field's whole new text (one digit added at the end, then taken away again) read by the control:
// normalised, checked, read as a number and shown. Texts of 100 KB and of 1 MB; the goal is linear
// cost, the 1 MB edit at most 15 times the 100 KB one (the text is 10 times as long).

#include "kiv-base/number_input/controller.h"

#include "kiv-core/element/reactive/runtime.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

namespace {

using namespace kiv_base::number_input;
namespace reactive = kiv_core::element::reactive;

double g_small_us = 0;

void BM_TypeIntoHugeNumberText(benchmark::State& state) {
    const size_t bytes = size_t(state.range(0));
    reactive::Runtime rt;
    reactive::Entered entered{rt.enter()};
    NumberInputProps props = NumberInputProps::initial();
    const Ctl ctl = Ctl::make(props, 1);
    // "1." and digits: a finite number, so every edit is read in full.
    const std::string shorter = "1." + std::string(bytes - 2, '7');
    const std::string longer = shorter + "3";
    ctl.typed(shorter);
    int64_t edits = 0;
    double spent_us = 0;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        ctl.typed(longer);
        ctl.typed(shorter);
        spent_us += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin).count();
        edits += 2;
        state.PauseTiming();
        rt.take_emits();
        state.ResumeTiming();
    }
    const double per_edit = spent_us / double(edits);
    state.counters["us_per_edit"] = per_edit;
    state.counters["kb"] = double(bytes) / 1000.0;
    if (bytes <= 100'000) {
        g_small_us = per_edit;
    } else if (g_small_us > 0) {
        state.counters["ratio_to_100kb"] = per_edit / g_small_us;
    }
    state.SetLabel("goal: linear, the 1 MB edit at most 15 times the 100 KB one");
}
BENCHMARK(BM_TypeIntoHugeNumberText)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMicrosecond);

}  // namespace
