// Editing a one-time code that its owner set to a huge text, in microseconds per edit: each edit is
// the hidden field's whole new text with its last character deleted (a code longer than its cells
// takes no typed digits), read by the code model: the edit found, the next code built, the own
// change queued and the field text written. Codes of 100 KB and of 1 MB; the goal is linear cost, the 1 MB edit at most 15 times the
// 100 KB one.

#include "kiv-base/otp_input/model.h"

#include "kiv-core/element/reactive/runtime.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <deque>
#include <string>

namespace {

using namespace kiv_base::otp_input;
namespace reactive = kiv_core::element::reactive;
namespace ambient = kiv_core::element::ambient;

double g_small_code_us = 0;

void BM_EditHugeCode(benchmark::State& state) {
    const size_t bytes = size_t(state.range(0));
    reactive::Runtime rt;
    reactive::Entered entered{rt.enter()};
    const std::string code(bytes, '4');
    const Model model{Code::make(Prop<std::optional<SharedString>>(std::optional<SharedString>(SharedString(code))),
                                 SharedString(code)),
                      Signal<std::string>::new_(code),
                      reactive::stored<std::string>(code),
                      reactive::stored<std::deque<std::string>>({}),
                      reactive::stored<std::optional<ambient::Spawned<ambient::Unit>>>(std::nullopt),
                      Signal<bool>::new_(false),
                      Prop<uint32_t>(6u),
                      1};
    const kiv_core::element::element_ref::ElementRef field;
    std::string shown = code;
    int64_t edits = 0;
    double spent_us = 0;
    for (auto _ : state) {
        if (shown.size() < 2) break;
        shown.pop_back();
        const auto begin = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(model.typed(shown, field));
        spent_us += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin).count();
        ++edits;
    }
    const double per_edit = spent_us / double(edits);
    state.counters["us_per_edit"] = per_edit;
    state.counters["kb"] = double(bytes) / 1000.0;
    if (bytes <= 100'000)
        g_small_code_us = per_edit;
    else if (g_small_code_us > 0)
        state.counters["ratio_to_100kb"] = per_edit / g_small_code_us;
    state.SetLabel("goal: linear, the 1 MB edit at most 15 times the 100 KB one");
}
BENCHMARK(BM_EditHugeCode)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMicrosecond);

}  // namespace
