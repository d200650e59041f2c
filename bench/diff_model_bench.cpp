// The line model's `compute` on generated pairs beside GNU diff (run as a program; its start-up,
// timed on two empty files, is taken off). Realistic pairs: source-like lines, 1,000 to 1,000,000
// a side, 0.1 to 10 % of the lines edited, with moved and reindented blocks (goal: at most 1.5 x
// GNU diff's time, and removed plus added lines at most 5 % plus 4 over GNU diff's). Quadratic
// pairs: a two-line alphabet, a file against its reverse, equal lines with scattered inserts,
// unrelated texts, and code whose blank lines, braces and statements recur, against its reverse
// and against unrelated code of that kind (goal: under 2 s at 100,000 lines, 20 s at 1,000,000;
// changed lines within 25 % of GNU diff's). Inline marks of two unrelated 10,000-byte lines (goal: under 5 ms). The rows of a
// 1,000,000-line pair with 1 % changed, folded and expanded (goal: a relayout under 100 ms).
#include "kiv-base/diff/layout.h"
#include "kiv-base/diff/model/model.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using kiv_base::diff::model::DiffModel;

struct DiffBenchRandom {
    uint64_t state;
    uint32_t next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return uint32_t(state >> 33);
    }
};

std::string diff_bench_source_line(DiffBenchRandom& r) {
    static const char* const WORDS[] = {"value",     "index", "count", "result", "items", "std::string",
                                        "return",    "const", "auto",  "for",    "if",    "size_t",
                                        "push_back", "text",  "line",  "{",      "}"};
    if (r.next() % 8 == 0) return "\n";
    std::string line(size_t(r.next() % 4) * 4, ' ');
    const size_t words = 1 + r.next() % 7;
    for (size_t w = 0; w < words; ++w) {
        line += WORDS[r.next() % 17];
        line += w + 1 < words ? " " : ";";
    }
    return line + "\n";
}

// A line of code as it runs in most source files: a blank line or a closing brace every few lines,
// statements that recur ("return result;", "break;"), and between them statements of a few words.
std::string diff_bench_recurring_line(DiffBenchRandom& r) {
    static const char* const RECURRING[] = {"return result;", "break;",     "continue;",   "return false;",
                                            "return true;",   "++i;",       "} else {",    "default: break;"};
    static const char* const WORDS[] = {"value", "index", "count",     "result", "items", "std::string", "return", "const",
                                        "auto",  "for",   "size_t",    "if",     "text",  "push_back",   "line"};
    const uint32_t kind = r.next() % 100;
    if (kind < 20) return "\n";
    std::string line(size_t(r.next() % 4) * 4, ' ');
    if (kind < 36) return line + "}\n";
    if (kind < 40) return line + "{\n";
    if (kind < 46) return line + RECURRING[r.next() % 8] + "\n";
    const size_t words = 1 + r.next() % 7;
    for (size_t w = 0; w < words; ++w) {
        line += WORDS[r.next() % 15];
        line += w + 1 < words ? " " : ";";
    }
    return line + "\n";
}

// An old text of `lines` lines and the new text with `per_mille` of them edited: lines changed,
// removed and added, and now and then a block moved or reindented.
std::pair<std::string, std::string> diff_bench_realistic(size_t lines, size_t per_mille) {
    DiffBenchRandom r{lines * 31 + per_mille};
    std::vector<std::string> old_lines;
    for (size_t i = 0; i < lines; ++i) old_lines.push_back(diff_bench_source_line(r));
    std::vector<std::string> new_lines = old_lines;
    const size_t edits = std::max<size_t>(1, lines * per_mille / 1000);
    for (size_t e = 0; e < edits && !new_lines.empty(); ++e) {
        const size_t at = r.next() % new_lines.size();
        switch (r.next() % 10) {
        case 0: {
            // Move a block of up to 20 lines elsewhere.
            const size_t n = std::min<size_t>(1 + r.next() % 20, new_lines.size() - at);
            std::vector<std::string> block(new_lines.begin() + long(at), new_lines.begin() + long(at + n));
            new_lines.erase(new_lines.begin() + long(at), new_lines.begin() + long(at + n));
            const size_t to = new_lines.empty() ? 0 : r.next() % new_lines.size();
            new_lines.insert(new_lines.begin() + long(to), block.begin(), block.end());
            e += n - 1;
            break;
        }
        case 1: {
            // Reindent a block of up to 10 lines.
            const size_t n = std::min<size_t>(1 + r.next() % 10, new_lines.size() - at);
            for (size_t k = 0; k < n; ++k) new_lines[at + k] = "    " + new_lines[at + k];
            e += n - 1;
            break;
        }
        case 2:
        case 3: new_lines.erase(new_lines.begin() + long(at)); break;
        case 4:
        case 5: new_lines.insert(new_lines.begin() + long(at), diff_bench_source_line(r)); break;
        default: new_lines[at] = diff_bench_source_line(r); break;
        }
    }
    std::string a, b;
    for (const auto& l : old_lines) a += l;
    for (const auto& l : new_lines) b += l;
    return {std::move(a), std::move(b)};
}

std::pair<std::string, std::string> diff_bench_quadratic(int kind, size_t lines) {
    DiffBenchRandom r{uint64_t(kind) * 7 + lines};
    std::string a, b;
    switch (kind) {
    case 0:
        for (size_t i = 0; i < lines; ++i)
            a += (r.next() & 1) ? "a\n" : "b\n", b += (r.next() & 1) ? "a\n" : "b\n";
        break;
    case 1: {
        std::vector<std::string> ls;
        for (size_t i = 0; i < lines; ++i) ls.push_back(fmt::format("line {} of the file\n", i));
        for (const auto& l : ls) a += l;
        for (size_t i = ls.size(); i-- > 0;) b += ls[i];
        break;
    }
    case 2:
        for (size_t i = 0; i < lines; ++i) {
            a += "same\n";
            b += "same\n";
            if (r.next() % 100 == 0) b += fmt::format("inserted {}\n", i);
        }
        break;
    case 3:
        for (size_t i = 0; i < lines; ++i)
            a += fmt::format("old {}\n", r.next()), b += fmt::format("new {}\n", r.next());
        break;
    case 4: {
        // Source-like lines (braces, blank lines, statements that recur) against their reverse.
        std::vector<std::string> ls;
        for (size_t i = 0; i < lines; ++i) ls.push_back(diff_bench_recurring_line(r));
        for (const auto& l : ls) a += l;
        for (size_t i = ls.size(); i-- > 0;) b += ls[i];
        break;
    }
    default:
        // Two unrelated source-like texts: they share only the lines that recur everywhere.
        for (size_t i = 0; i < lines; ++i) a += diff_bench_recurring_line(r), b += diff_bench_recurring_line(r);
        break;
    }
    return {std::move(a), std::move(b)};
}

size_t diff_bench_changed(const DiffModel& m) {
    size_t n = 0;
    for (const auto& h : m.hunks) n += h.old.size() + h.new_.size();
    return n;
}

void diff_bench_write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// GNU diff on the two texts: seconds (less its start-up) and its removed plus added lines.
std::pair<double, size_t> diff_bench_gnu(const std::string& a, const std::string& b) {
    const std::string dir = fmt::format("/tmp/kiv_diff_bench_{}", getpid());
    std::system(fmt::format("mkdir -p {}", dir).c_str());
    diff_bench_write(dir + "/old", a);
    diff_bench_write(dir + "/new", b);
    diff_bench_write(dir + "/empty", "");
    auto run = [&](const std::string& x, const std::string& y, size_t* changed) {
        const auto t0 = std::chrono::steady_clock::now();
        FILE* p = popen(fmt::format("diff {} {}", x, y).c_str(), "r");
        size_t n = 0;
        bool at_start = true;
        char buffer[1 << 16];
        while (size_t got = p ? fread(buffer, 1, sizeof buffer, p) : 0) {
            for (size_t i = 0; i < got; ++i) {
                if (at_start && (buffer[i] == '<' || buffer[i] == '>')) ++n;
                at_start = buffer[i] == '\n';
            }
        }
        if (p) pclose(p);
        if (changed) *changed = n;
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    };
    const double start_up = run(dir + "/empty", dir + "/empty", nullptr);
    size_t changed = 0;
    const double took = run(dir + "/old", dir + "/new", &changed);
    std::system(fmt::format("rm -rf {}", dir).c_str());
    return {std::max(0.0, took - start_up), changed};
}

void diff_bench_report(benchmark::State& state, const std::string& a, const std::string& b, double seconds,
                       size_t changed) {
    const auto [gnu_seconds, gnu_changed] = diff_bench_gnu(a, b);
    state.counters["changed"] = double(changed);
    state.counters["gnu_changed"] = double(gnu_changed);
    state.counters["gnu_ms"] = gnu_seconds * 1000;
    state.counters["time_x_gnu"] = gnu_seconds > 0 ? seconds / gnu_seconds : 0;
    state.counters["changed_x_gnu"] = gnu_changed > 0 ? double(changed) / double(gnu_changed) : 0;
}

void DiffModelComputeRealistic(benchmark::State& state) {
    const auto [a, b] = diff_bench_realistic(size_t(state.range(0)), size_t(state.range(1)));
    double seconds = 0;
    size_t changed = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const DiffModel m = DiffModel::compute(a, b);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        changed = diff_bench_changed(m);
        benchmark::DoNotOptimize(m);
    }
    diff_bench_report(state, a, b, seconds, changed);
    state.SetLabel("goal: time_x_gnu at most 1.5, changed at most 1.05 x gnu + 4");
}
BENCHMARK(DiffModelComputeRealistic)
    ->ArgsProduct({{1000, 100000, 1000000}, {1, 10, 100}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void DiffModelComputeQuadratic(benchmark::State& state) {
    const auto [a, b] = diff_bench_quadratic(int(state.range(0)), size_t(state.range(1)));
    double seconds = 0;
    size_t changed = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const DiffModel m = DiffModel::compute(a, b);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        changed = diff_bench_changed(m);
        benchmark::DoNotOptimize(m);
    }
    diff_bench_report(state, a, b, seconds, changed);
    static const char* const NAMES[] = {"two-line alphabet", "reverse",        "scattered inserts",
                                        "unrelated",         "source reversed", "unrelated source"};
    state.SetLabel(fmt::format("{}; goal: under {} s, changed within 1.25 x gnu", NAMES[state.range(0)],
                               state.range(1) >= 1000000 ? 20 : 2));
}
BENCHMARK(DiffModelComputeQuadratic)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5}, {100000, 1000000}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void DiffModelInlineUnrelated(benchmark::State& state) {
    DiffBenchRandom r{99};
    std::string a, b;
    while (a.size() < kiv_base::diff::model::MAX_INLINE_LINE) a += diff_bench_source_line(r), a.back() = ' ';
    while (b.size() < kiv_base::diff::model::MAX_INLINE_LINE) b += fmt::format("{} ", r.next());
    a.resize(kiv_base::diff::model::MAX_INLINE_LINE);
    b.resize(kiv_base::diff::model::MAX_INLINE_LINE);
    if (state.range(0) == 2) {
        // The same characters in another order: nothing to skip the search on.
        b = a;
        for (size_t i = b.size() - 1; i > 0; --i) std::swap(b[i], b[r.next() % (i + 1)]);
    }
    const auto mode =
        state.range(0) == 1 ? kiv_base::diff::DiffInline::Word : kiv_base::diff::DiffInline::Char;
    for (auto _ : state) benchmark::DoNotOptimize(DiffModel::inline_spans(a, b, mode));
    static const char* const KINDS[] = {"char", "word", "char, shuffled"};
    state.SetLabel(
        fmt::format("{} of {} and {} bytes; goal: under 5 ms", KINDS[state.range(0)], a.size(), b.size()));
}
BENCHMARK(DiffModelInlineUnrelated)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void DiffLayoutRowsOfAMillionLines(benchmark::State& state) {
    const auto [a, b] = diff_bench_realistic(1000000, 10);
    const DiffModel m = DiffModel::compute(a, b);
    kiv_base::diff::layout::Options options;
    options.expand_all = state.range(0) == 1;
    options.layout = state.range(1) == 1 ? kiv_base::diff::DiffLayout::Unified : kiv_base::diff::DiffLayout::Split;
    size_t rows = 0;
    for (auto _ : state) {
        const auto laid = kiv_base::diff::layout::rows(m, a, b, options, {});
        rows = laid.size();
        benchmark::DoNotOptimize(laid.data());
    }
    state.SetLabel(fmt::format("{} rows, {}, {} hunks; goal: under 100 ms", rows,
                               options.expand_all ? "expanded" : "folded", m.hunks.size()));
}
BENCHMARK(DiffLayoutRowsOfAMillionLines)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
