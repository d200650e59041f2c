// Bundles of random nesting and size through the script host's loader, with its budgets on. The
// input is a program for a small generator: each byte opens a construct (array, object, call,
// function, block, loop, template), closes the innermost one, emits a value or a built-in call over
// a length taken from the next bytes, or repeats what was emitted last; whatever stays open is
// closed at the end. The bundle is evaluated as the engine evaluates one, then its timers and jobs
// run once. The host runs on a clock that moves a millisecond with each read, under load and call
// budgets of 200 ms: however deep or long the bundle, nothing may crash, and no evaluation may run
// on for long past its budget (measured on the real clock, with a generous margin for slow builds).
#include "kiv-core/time/time.h"
#include "kiv-js/host/host.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr size_t bundle_fuzz_max_source = 4u << 20;

// Lengths a hostile script picks for the built-ins.
constexpr const char* BUNDLE_FUZZ_LENGTHS[] = {"0", "1", "7", "1e4", "2**31", "2**32 - 1", "2**53 - 1", "1e6"};

constexpr const char* BUNDLE_FUZZ_CALLS[] = {
    "Array.prototype.indexOf.call({length: %s}, 1)",
    "Array.prototype.join.call({length: %s}, '')",
    "Array.prototype.lastIndexOf.call({length: %s}, 1)",
    "Array.prototype.reduce.call({length: %s}, a => a, 0)",
    "Array.prototype.sort.call({length: %s})",
    "Array.from({length: Math.min(%s, 2**32 - 1)})",
    "String.raw({raw: {length: %s}})",
    "'a'.repeat(Math.min(%s, 1e6)).indexOf('a'.repeat(1e3) + 'b')",
    "JSON.stringify(Object.assign([], {length: Math.min(%s, 2**32 - 1)}))",
    "Object.keys(new Uint8Array(Math.min(%s, 1e6)))",
};

struct BundleFuzzWriter {
    std::string out;
    std::vector<const char*> closers;
    std::string last;

    void emit(const std::string& piece) {
        if (out.size() + piece.size() > bundle_fuzz_max_source) return;
        out += piece;
        last = piece;
    }
    void open(const char* opener, const char* closer) {
        emit(opener);
        closers.push_back(closer);
    }
    void close() {
        if (closers.empty()) return;
        emit(closers.back());
        closers.pop_back();
    }
};

std::string bundle_from(const uint8_t* data, size_t size) {
    BundleFuzzWriter w;
    w.emit("globalThis.sink = []; globalThis.calls = 0;\n");
    for (size_t i = 0; i < size; ++i) {
        const uint8_t op = data[i];
        const uint8_t arg = i + 1 < size ? data[i + 1] : 0;
        switch (op % 16) {
            case 0: w.open("sink.push([", "0]);\n"); break;
            case 1: w.open("[", "0],"); break;
            case 2: w.open("{k: ", "0},"); break;
            case 3: w.open("((v) => [v, ", "0])(1),"); break;
            case 4: w.open("sink.push((function () { return [", "0]; })());\n"); break;
            case 5: w.open("{ let x = 1;\n", "}\n"); break;
            case 6: w.open("for (let i = 0; i < 3; i++) {\n", "}\n"); break;
            case 7: w.open("`${", "0}`,"); break;
            case 8: w.close(); break;
            case 9: w.emit(std::to_string(arg) + ","); break;
            case 10: w.emit("'" + std::string(arg % 32, 'x') + "',"); break;
            case 11: {
                char call[256];
                std::snprintf(call, sizeof call, BUNDLE_FUZZ_CALLS[arg % std::size(BUNDLE_FUZZ_CALLS)],
                              BUNDLE_FUZZ_LENGTHS[(arg >> 4) % std::size(BUNDLE_FUZZ_LENGTHS)]);
                // At most eight of them run, each in its own call with its own budget.
                w.emit(std::string("setTimeout(() => calls++ < 8 && ") + call + ", 1);\n");
                ++i;
                break;
            }
            case 12: {
                // Repeats the last piece 2**(arg % 18) times: large bundles from short inputs.
                const std::string piece = w.last;
                const size_t times = size_t(1) << (arg % 18);
                for (size_t n = 1; n < times && !piece.empty() && w.out.size() + piece.size() <= bundle_fuzz_max_source; ++n)
                    w.out += piece;
                ++i;
                break;
            }
            case 13: w.emit("void function f" + std::to_string(i) + "(a) { return a + " + std::to_string(arg) + "; };\n");
                ++i;
                break;
            case 14: w.emit("JSON.stringify(sink),"); break;
            default: w.emit("0,"); break;
        }
    }
    while (!w.closers.empty()) w.close();
    return w.out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using kiv_core::time::Duration;
    const std::string bundle = bundle_from(data, size);
    kiv_core::time::Clock clock = kiv_core::time::Clock::stepping(Duration::from_millis(1));
    auto guard = clock.enter();
    kiv_js::host::HostOptions options;
    options.heap_limit = 64u << 20;
    options.max_stack_size = 1u << 20;
    options.load_budget = Duration::from_millis(200);
    options.call_budget = Duration::from_millis(200);
    auto made = kiv_js::host::Host::with_options(std::move(options));
    if (!made) return 0;
    auto host = std::move(*made);
    host->set_error_handler([](std::string) {});
    host->set_rejection_handler([](std::string) {});
    const auto real_start = std::chrono::steady_clock::now();
    const auto overran = [&] {
        // At 200 ms of budget the engine polls its handler about every 10,000 steps: an entry that
        // runs for seconds of real time did not poll.
        return std::chrono::steady_clock::now() - real_start > std::chrono::seconds(20);
    };
    (void)host->eval_source(bundle);
    if (overran()) {
        std::fprintf(stderr, "the bundle's evaluation ran past its budget\n");
        std::abort();
    }
    clock.advance_by(Duration::from_millis(5));
    host->run_timers(kiv_core::time::now());
    host->run_jobs();
    if (overran()) {
        std::fprintf(stderr, "the bundle's timers ran past their budget\n");
        std::abort();
    }
    return 0;
}
