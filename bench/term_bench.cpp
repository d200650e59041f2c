// The built-in terminal emulator: a deterministic 100 MB capture (term_capture.h) fed in 64 KiB
// chunks at 80 × 24, and the same bytes through libvterm 0.1.4 with its screen layer, the peer
// (goal: over 200 MB/s, no slower than the peer); a million 80-column lines through a million-line
// scrollback (goal: under 200 bytes a kept line, push and drop in constant time); one changed line
// read back as the row that redraws; and hostile output (a 10 MB OSC, 10 MB of DCS, 1 MB of
// combining marks, 10,000 CSI parameters) that must stay linear.
#include <benchmark/benchmark.h>

#include "bench/term_capture.h"
#include "kiv-base/term/vt/vt.h"

#include <vterm.h>

#include <algorithm>
#include <string>

namespace {

using kiv_base::term::vt::VtEmulator;

void FeedCapture(benchmark::State& state) {
    const std::string capture = term_bench::capture(size_t(state.range(0)) << 20);
    constexpr size_t CHUNK = 64 * 1024;
    for (auto _ : state) {
        VtEmulator e(80, 24, 1000);
        for (size_t at = 0; at < capture.size(); at += CHUNK)
            e.feed(std::string_view(capture).substr(at, CHUNK));
        benchmark::DoNotOptimize(e.line_count());
        benchmark::DoNotOptimize(e.take_events());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * capture.size()));
    state.SetLabel("goal: over 200 MB/s, no slower than the peer");
}
BENCHMARK(FeedCapture)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(3);

void PeerFeedCapture(benchmark::State& state) {
    const std::string capture = term_bench::capture(size_t(state.range(0)) << 20);
    constexpr size_t CHUNK = 64 * 1024;
    for (auto _ : state) {
        VTerm* vt = vterm_new(24, 80);
        vterm_set_utf8(vt, 1);
        VTermScreen* screen = vterm_obtain_screen(vt);
        vterm_screen_reset(screen, 1);
        for (size_t at = 0; at < capture.size(); at += CHUNK)
            vterm_input_write(vt, capture.data() + at, std::min(CHUNK, capture.size() - at));
        VTermScreenCell cell;
        vterm_screen_get_cell(screen, VTermPos{0, 0}, &cell);
        benchmark::DoNotOptimize(cell);
        vterm_free(vt);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * capture.size()));
    state.SetLabel("the peer: libvterm with its screen layer");
}
BENCHMARK(PeerFeedCapture)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(3);

void MillionLineScrollback(benchmark::State& state) {
    std::string line;
    for (int i = 0; i < 4; ++i) line += "\x1b[32mok\x1b[m  a typical line of output text ";
    line.resize(120);
    line += "\r\n";
    std::string batch;
    for (int i = 0; i < 1000; ++i) batch += line;
    double per_line = 0;
    for (auto _ : state) {
        VtEmulator e(80, 24, 1'000'000);
        for (int i = 0; i < 2000; ++i) e.feed(batch);  // 2,000,000 lines: the first million are dropped again
        size_t bytes = 0;
        for (const auto& kept : e.state().scrollback()) bytes += kept.heap_bytes() + sizeof(kept) + 16;
        bytes += e.state().scrollback_styles().heap_bytes() + e.state().retired_styles().heap_bytes();
        per_line = double(bytes) / double(e.state().scrollback_size());
        benchmark::DoNotOptimize(e.line(0));
    }
    state.counters["bytes_per_line"] = per_line;
    state.counters["lines"] = 2'000'000;
    state.SetItemsProcessed(int64_t(state.iterations() * 2'000'000));
    state.SetLabel("goal: under 200 bytes a line (with the allocator's 16), constant time a line");
}
BENCHMARK(MillionLineScrollback)->Unit(benchmark::kMillisecond)->Iterations(1);

void OneChangedLine(benchmark::State& state) {
    VtEmulator e(80, 24, 1000);
    e.feed(term_bench::capture(1 << 20));
    size_t n = 0;
    for (auto _ : state) {
        e.feed("\x1b[12;1H\x1b[K\x1b[1;33mchanged\x1b[m line \xe4\xb8\xad\xe6\x96\x87 text");
        auto line = e.line(e.state().scrollback_size() + 11);
        n += line.runs.size();
    }
    benchmark::DoNotOptimize(n);
    state.SetLabel("the emulator's part of one changed row");
}
BENCHMARK(OneChangedLine);

void HostileOutput(benchmark::State& state) {
    std::string input;
    switch (state.range(0)) {
        case 0: input = "\x1b]2;" + std::string(10 << 20, 't'); break;
        case 1: input = "\x1bP" + std::string(10 << 20, 'd'); break;
        case 2:
            for (int i = 0; i < (1 << 19); ++i) input += "\xcc\x81";
            break;
        default:
            input = "\x1b[";
            for (int i = 0; i < 10000; ++i) input += "1;";
            input += "m";
            input = std::string(input) + input + input;
            break;
    }
    for (auto _ : state) {
        VtEmulator e(80, 24, 1000);
        e.feed(input);
        benchmark::DoNotOptimize(e.line_count());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * input.size()));
    static const char* const NAMES[] = {"10 MB OSC", "10 MB DCS", "1 MB combining marks", "10,000 CSI parameters"};
    state.SetLabel(NAMES[state.range(0)]);
}
BENCHMARK(HostileOutput)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace
