// The web platform classes as scripts use them, on a real script host: `new URL` over every input
// of the shared conformance data (against its base where it has one), 100 passes; a streaming
// `TextDecoder` over 16 MiB of UTF-8 in 64 KiB chunks; `URLSearchParams.prototype.sort` over 10,000
// pairs. Goals: under 2 µs a URL, at least 200 MB/s, under 5 ms. The native parts alone are measured
// by url_bench.
#include "kiv-core/time/time.h"
#include "kiv-js/host/host.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

namespace {

using kiv_core::time::Clock;

std::unique_ptr<kiv_js::host::Host> web_bench_host() {
    kiv_js::host::HostOptions options;
    options.harden = false;
    auto host = kiv_js::host::Host::with_options(std::move(options));
    if (!host) std::abort();
    return std::move(*host);
}

// Runs a global script; false (and the benchmark skipped) when it fails.
bool web_bench_run(benchmark::State& state, kiv_js::host::Host& host, std::string_view source) {
    auto result = host.eval_script("bench.js", source);
    if (result) return true;
    state.SkipWithError(result.error().substr(0, result.error().find('\n')).c_str());
    return false;
}

void BM_ScriptUrlOverConformanceInputs(benchmark::State& state) {
    std::ifstream in(std::string(KIV_SOURCE_DIR) + "/kiv-core/tests/data/urltestdata.json");
    std::stringstream text;
    text << in.rdbuf();
    if (text.str().empty()) {
        state.SkipWithError("kiv-core/tests/data/urltestdata.json is missing");
        return;
    }
    Clock clock = Clock::manual();
    auto guard = clock.enter();
    auto host = web_bench_host();
    // The data is a script literal: its lone surrogates reach the parser as a script gives them.
    const std::string setup = "globalThis.cases = (" + text.str() + R"().filter((c) => typeof c === "object");
        globalThis.count = cases.length;
        globalThis.pass = () => {
            let parsed = 0;
            for (const c of cases) {
                try { new URL(c.input, c.base === null ? undefined : c.base); parsed++; } catch {}
            }
            return parsed;
        };)";
    if (!web_bench_run(state, *host, setup)) return;
    for (auto _ : state)
        if (!web_bench_run(state, *host, "pass();")) return;
    // The number of inputs, read back from the script.
    auto count = host->eval_script("count.js", "throw String(count);");
    const double inputs = count ? 0 : std::stod(count.error());
    state.SetItemsProcessed(int64_t(double(state.iterations()) * inputs));
    state.counters["per_url"] = benchmark::Counter(double(state.iterations()) * inputs,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ScriptUrlOverConformanceInputs)->Iterations(100)->Unit(benchmark::kMillisecond);

void BM_ScriptTextDecoderStreamsUtf8(benchmark::State& state) {
    Clock clock = Clock::manual();
    auto guard = clock.enter();
    auto host = web_bench_host();
    // Mostly ASCII prose with accented letters, a euro sign now and then and an emoji per line;
    // chunk edges fall inside characters.
    const std::string_view setup = R"(
        const words = ["the ", "café ", "naïve ", "price: 5€ ", "😀 ", "straße ", "lorem ", "ipsum\n", "при ", "data "];
        let seed = 7;
        const parts = [];
        for (let i = 0; i < 4096; i++) { seed = (seed * 1103515245 + 12345) >>> 0; parts.push(words[seed % 10]); }
        const block = new TextEncoder().encode(parts.join(""));
        const size = 16 * 1024 * 1024;
        globalThis.bytes = new Uint8Array(size);
        for (let at = 0; at < size; at += block.length) bytes.set(block.subarray(0, Math.min(block.length, size - at)), at);
        globalThis.pass = () => {
            const decoder = new TextDecoder();
            let produced = 0;
            for (let at = 0; at < bytes.length; at += 65536)
                produced += decoder.decode(bytes.subarray(at, at + 65536), { stream: true }).length;
            return produced + decoder.decode().length;
        };)";
    if (!web_bench_run(state, *host, setup)) return;
    for (auto _ : state)
        if (!web_bench_run(state, *host, "pass();")) return;
    state.SetBytesProcessed(int64_t(state.iterations()) * (int64_t(16) << 20));
}
BENCHMARK(BM_ScriptTextDecoderStreamsUtf8)->Unit(benchmark::kMillisecond);

void BM_ScriptSearchParamsSortTenThousandPairs(benchmark::State& state) {
    Clock clock = Clock::manual();
    auto guard = clock.enter();
    auto host = web_bench_host();
    const std::string_view setup = R"(
        let seed = 11;
        const pairs = [];
        for (let i = 0; i < 10000; i++) {
            seed = (seed * 1103515245 + 12345) >>> 0;
            pairs.push(["key" + (seed % 2000) + (i % 7 === 0 ? "é" : ""), String(i)]);
        }
        globalThis.query = new URLSearchParams(pairs).toString();
        globalThis.fresh = () => { globalThis.params = new URLSearchParams(query); };
        fresh();
        const made = [...params.keys()].length;
        if (made !== 10000) throw new Error("expected 10000 pairs, got " + made);)";
    if (!web_bench_run(state, *host, setup)) return;
    for (auto _ : state) {
        state.PauseTiming();
        if (!web_bench_run(state, *host, "fresh();")) return;
        state.ResumeTiming();
        if (!web_bench_run(state, *host, "params.sort();")) return;
    }
}
BENCHMARK(BM_ScriptSearchParamsSortTenThousandPairs)->Unit(benchmark::kMillisecond);

}  // namespace
