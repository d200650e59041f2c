// Locale formatting as scripts call it: one `Intl.NumberFormat` and one `Intl.DateTimeFormat` each
// formatting 100,000 values on the real script host, and the native formatters alone over the same
// values. Goal: under 5 µs a call.
#include "kiv-core/time/time.h"
#include "kiv-js/host/host.h"
#include "kiv-js/web/format/date.h"
#include "kiv-js/web/format/number.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace {

constexpr int CALLS = 100'000;

std::unique_ptr<kiv_js::host::Host> make_format_host() {
    kiv_js::host::HostOptions options;
    options.harden = false;
    auto made = kiv_js::host::Host::with_options(std::move(options));
    if (!made) std::abort();
    return std::move(*made);
}

void run_script_calls(benchmark::State& state, const char* setup, const char* call) {
    auto clock = kiv_core::time::Clock::manual();
    auto guard = clock.enter();
    auto host = make_format_host();
    if (!host->eval_script("setup.js", setup)) std::abort();
    const std::string loop = "for (let i = 0; i < " + std::to_string(CALLS) + "; i++) " + call + ";";
    for (auto _ : state) {
        if (!host->eval_script("loop.js", loop)) std::abort();
    }
    state.SetItemsProcessed(state.iterations() * CALLS);
}

void BM_ScriptNumberFormat(benchmark::State& state) {
    run_script_calls(state, "globalThis.nf = new Intl.NumberFormat('en-US', { maximumFractionDigits: 2 });",
                     "nf.format(i * 1.37 - 5000)");
}
BENCHMARK(BM_ScriptNumberFormat)->Unit(benchmark::kMillisecond);

void BM_ScriptDateFormat(benchmark::State& state) {
    run_script_calls(state,
                     "globalThis.df = new Intl.DateTimeFormat('en-US', { timeZone: 'UTC', dateStyle: 'medium', "
                     "timeStyle: 'short' });",
                     "df.format(1700000000000 + i * 61000)");
}
BENCHMARK(BM_ScriptDateFormat)->Unit(benchmark::kMillisecond);

void BM_NativeNumberFormat(benchmark::State& state) {
    namespace number = kiv_js::web::format::number;
    const auto records = kiv_js::web::format::locale::read(kiv_js::web::format::locale::english(), "US");
    number::NumberOptions options;
    options.rounding.max_fraction = 2;
    for (auto _ : state) {
        for (int i = 0; i < CALLS; ++i)
            benchmark::DoNotOptimize(number::format(number::Value::from_f64(i * 1.37 - 5000), options, records->first, "en-US"));
    }
    state.SetItemsProcessed(state.iterations() * CALLS);
}
BENCHMARK(BM_NativeNumberFormat)->Unit(benchmark::kMillisecond);

void BM_NativeDateFormat(benchmark::State& state) {
    namespace format = kiv_js::web::format;
    const auto records = format::locale::read(format::locale::english(), "US");
    format::date::DateFieldOptions fields;
    fields.year = fields.day = fields.hour = fields.minute = 0;
    fields.month_kind = 1;
    fields.month_style = 1;
    for (auto _ : state) {
        for (int i = 0; i < CALLS; ++i)
            benchmark::DoNotOptimize(
                format::date::format(0, format::FormatZone::Kind::Utc, fields, records->second, 1700000000000.0 + i * 61000.0));
    }
    state.SetItemsProcessed(state.iterations() * CALLS);
}
BENCHMARK(BM_NativeDateFormat)->Unit(benchmark::kMillisecond);

}  // namespace

