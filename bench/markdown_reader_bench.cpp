// The Markdown reader (`markdown::parse`: passes, syntax parser, conversion into a document) on a
// generated document of mixed constructs at 1, 10 and 100 MB, against the `cmark-gfm` program with
// its GFM extensions on the same file (spawned and timed whole). Goals: the reader under 3 ×
// cmark-gfm's time, 20 MB/s, and what it adds at its peak under 8 × the text. Then a 100 KB
// answer arriving in 40-byte chunks, the whole text so far read with the
// streaming option after each chunk, as a text view does. Goal: under 2 ms a chunk (the mean and
// the slowest chunk are shown). Then hostile inputs (10,000 nested quotes, list markers, brackets,
// emphasis; 1 MB lines; sibling HTML tags; CJK emphasis; prose dollars) at 100 KB and 1 MB: goal a
// ratio of at most 12 between the two sizes.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/markdown_corpus.h"
#include "bench/peak_memory.h"
#include "kiv-base/text_view/markdown/reader.h"

extern char** environ;

namespace {

using kiv_base::text_view::extension::Parser;


double reader_seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One run of `cmark-gfm` with the GFM extensions on a file, output to /dev/null; its wall time.
double reader_run_cmark_gfm(const std::string& path) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args = {"cmark-gfm", "-e", "table", "-e", "strikethrough", "-e", "autolink", "-e",
                                     "tasklist", "-e", "footnotes", path};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "cmark-gfm", &actions, nullptr, argv.data(), environ) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return -1;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const double t = reader_seconds_since(start);
    posix_spawn_file_actions_destroy(&actions);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? t : -1;
}

std::string reader_write_temp(const std::string& text, std::size_t megabytes) {
    std::string path =
        "/tmp/kiv_markdown_reader_bench_" + std::to_string(getpid()) + "_" + std::to_string(megabytes) + ".md";
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// The reader and cmark-gfm on the same file: our time over theirs (the program's start-up counted,
// measured on an empty file and reported apart).
void ReaderAgainstCmarkGfm(benchmark::State& state) {
    const std::size_t megabytes = static_cast<std::size_t>(state.range(0));
    const std::string text = kiv_bench::mixed_markdown(megabytes << 20);
    const std::string path = reader_write_temp(text, megabytes);
    const std::string empty = reader_write_temp("", 0);
    const Parser parser;
    // One untimed read for the memory it adds at its peak.
    const double before_mib = kiv_bench::reset_peak_mib();
    benchmark::DoNotOptimize(kiv_base::text_view::markdown::parse(parser, text).blocks.size());
    const double held_mib = kiv_bench::peak_mib() - before_mib;
    double ours = 1e9, theirs = 1e9, startup = 1e9;
    std::size_t blocks = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto document = kiv_base::text_view::markdown::parse(parser, text);
        const double t = reader_seconds_since(start);
        blocks = document.blocks.size();
        benchmark::DoNotOptimize(document);
        ours = std::min(ours, t);
        theirs = std::min(theirs, reader_run_cmark_gfm(path));
        startup = std::min(startup, reader_run_cmark_gfm(empty));
        state.SetIterationTime(t);
    }
    std::remove(path.c_str());
    std::remove(empty.c_str());
    if (theirs <= 0) {
        state.SkipWithError("the cmark-gfm program did not run");
        return;
    }
    state.counters["blocks"] = static_cast<double>(blocks);
    state.counters["ours_ms"] = ours * 1e3;
    state.counters["cmark_gfm_ms"] = theirs * 1e3;
    state.counters["cmark_gfm_startup_ms"] = startup * 1e3;
    state.counters["ratio"] = ours / theirs;
    state.counters["goal_ratio"] = 3;
    state.counters["ours_MB_per_s"] = static_cast<double>(text.size()) / ours / 1e6;
    state.counters["goal_MB_per_s"] = 20;
    // Memory the read adds at its peak (the text itself not counted), over the text's size.
    state.counters["peak_added_mb"] = held_mib;
    state.counters["peak_per_input"] = held_mib / static_cast<double>(megabytes);
    state.counters["goal_peak_per_input"] = 8;
}
BENCHMARK(ReaderAgainstCmarkGfm)->Arg(1)->Arg(10)->Arg(100)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Plain prose (paragraphs of words, now and then an emphasis or a code span) read at 1, 10 and
// 100 MB: the memory the read adds at its peak over the text's size, goal under 8 × and the same
// at every size.
void ReaderProseMemory(benchmark::State& state) {
    const std::size_t bytes = static_cast<std::size_t>(state.range(0)) << 20;
    const std::string sentence = "The reader keeps a plain paragraph of *words* as a few `runs` of text and little else. ";
    std::string text;
    text.reserve(bytes + 1024);
    for (std::size_t n = 0; text.size() < bytes; ++n) {
        text += sentence;
        if (n % 6 == 5) text += "\n\n";
    }
    const Parser parser;
    double held_mib = 0;
    for (auto _ : state) {
        const double before_mib = kiv_bench::reset_peak_mib();
        auto document = kiv_base::text_view::markdown::parse(parser, text);
        benchmark::DoNotOptimize(document.blocks.data());
        held_mib = std::max(held_mib, kiv_bench::peak_mib() - before_mib);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.counters["peak_added_mb"] = held_mib;
    state.counters["peak_per_input"] = held_mib * double(1 << 20) / static_cast<double>(text.size());
    state.counters["goal_peak_per_input"] = 8;
}
BENCHMARK(ReaderProseMemory)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(1);

// An answer as a language model streams it: prose with emphasis, code spans, a list, a table, a
// fenced code block and some math, repeated to the size.
std::string reader_answer(std::size_t bytes) {
    std::string out;
    for (std::size_t i = 0; out.size() < bytes; ++i) {
        out += "### Step " + std::to_string(i) + "\n\n";
        out += "To solve this, we **first** compute the value with `compute(x)` and then *normalise* it, "
               "so that $x^2 + y^2 = 1$ holds. See [the docs](https://example.com/docs) for details.\n\n";
        out += "- check the input\n- run the **fast** path\n- report the result\n\n";
        out += "| name | cost |\n|---|---:|\n| fast | 1 |\n| slow | 10 |\n\n";
        out += "```python\ndef compute(x):\n    return x * x\n```\n\n";
    }
    out.resize(bytes);
    return out;
}

// The whole text so far read after every 40-byte chunk, with the streaming option on.
void StreamingAnswerPerChunk(benchmark::State& state) {
    const std::string answer = reader_answer(100 * 1024);
    Parser parser;
    parser.options.streaming = true;
    double total = 0, slowest = 0, total_cpu = 0, slowest_cpu = 0, last_cpu = 0;
    std::size_t chunks = 0, slowest_at = 0;
    for (auto _ : state) {
        total = slowest = total_cpu = slowest_cpu = 0;
        chunks = slowest_at = 0;
        for (std::size_t end = 40;; end += 40) {
            const std::size_t cut = std::min(end, answer.size());
            const auto start = std::chrono::steady_clock::now();
            const double cpu_start = kiv_bench::thread_cpu_seconds();
            auto document = kiv_base::text_view::markdown::parse(parser, std::string_view(answer).substr(0, cut));
            benchmark::DoNotOptimize(document);
            const double cpu = kiv_bench::thread_cpu_seconds() - cpu_start;
            const double t = reader_seconds_since(start);
            total += t;
            total_cpu += cpu;
            slowest = std::max(slowest, t);
            if (cpu > slowest_cpu) {
                slowest_cpu = cpu;
                slowest_at = cut;
            }
            last_cpu = cpu;
            ++chunks;
            if (cut == answer.size()) break;
        }
        state.SetIterationTime(total / static_cast<double>(chunks));
    }
    state.counters["chunks"] = static_cast<double>(chunks);
    state.counters["mean_chunk_ms"] = total / static_cast<double>(chunks) * 1e3;
    state.counters["slowest_chunk_ms"] = slowest * 1e3;
    // The thread's CPU time per chunk: what the reading costs without the waits for a core that a
    // shared machine adds to the wall time.
    state.counters["mean_chunk_cpu_ms"] = total_cpu / static_cast<double>(chunks) * 1e3;
    state.counters["slowest_chunk_cpu_ms"] = slowest_cpu * 1e3;
    state.counters["slowest_chunk_cpu_at_KB"] = static_cast<double>(slowest_at) / 1024;
    state.counters["last_chunk_cpu_ms"] = last_cpu * 1e3;
    state.counters["goal_chunk_ms"] = 2;
}
BENCHMARK(StreamingAnswerPerChunk)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// The last chunk alone, read many times: the whole 100 KB answer with the streaming option, so
// that its cost is a steady figure rather than one sample. Goal: under 2 ms.
void StreamingAnswerWhole(benchmark::State& state) {
    const std::string answer = reader_answer(100 * 1024);
    Parser parser;
    parser.options.streaming = true;
    std::vector<double> cpu;
    for (auto _ : state) {
        const double cpu_start = kiv_bench::thread_cpu_seconds();
        auto document = kiv_base::text_view::markdown::parse(parser, answer);
        benchmark::DoNotOptimize(document);
        cpu.push_back(kiv_bench::thread_cpu_seconds() - cpu_start);
    }
    std::sort(cpu.begin(), cpu.end());
    state.counters["min_cpu_ms"] = cpu.front() * 1e3;
    state.counters["median_cpu_ms"] = cpu[cpu.size() / 2] * 1e3;
    state.counters["goal_chunk_ms"] = 2;
}
BENCHMARK(StreamingAnswerWhole)->Unit(benchmark::kMillisecond)->Iterations(200);

// The page faults the calling thread has taken so far (fresh memory the system must clear).
long reader_thread_faults() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

std::string reader_repeat_to(const std::string& unit, std::size_t bytes) {
    std::string out;
    out.reserve(bytes + unit.size());
    while (out.size() < bytes) out += unit;
    return out;
}

struct ReaderHostile {
    const char* name;
    std::function<std::string(std::size_t)> make;
};

const std::vector<ReaderHostile>& reader_hostiles() {
    static const std::vector<ReaderHostile> list = {
        {"nested_quotes", [](std::size_t n) { return reader_repeat_to(">", n) + " a\n"; }},
        {"nested_list_markers", [](std::size_t n) { return reader_repeat_to("- ", n) + "a\n"; }},
        {"nested_brackets", [](std::size_t n) { return reader_repeat_to("[", n / 2) + reader_repeat_to("]", n / 2); }},
        {"nested_emphasis",
         [](std::size_t n) { return reader_repeat_to("*a ", n / 2) + reader_repeat_to(" b*", n / 2); }},
        {"one_long_line", [](std::size_t n) { return reader_repeat_to("word *em* `c` ", n); }},
        {"sibling_b_tags", [](std::size_t n) { return reader_repeat_to("<b>", n); }},
        {"sibling_b_pairs", [](std::size_t n) { return reader_repeat_to("<b>x</b> ", n); }},
        {"cjk_strong", [](std::size_t n) { return reader_repeat_to("中**“文”**字", n); }},
        {"prose_dollars", [](std::size_t n) { return reader_repeat_to("$5 and $", n); }},
        {"dollars_and_digits", [](std::size_t n) { return reader_repeat_to("$1", n); }},
        {"bare_urls", [](std::size_t n) { return reader_repeat_to("见http://a.com/x。", n); }},
        {"references",
         [](std::size_t n) {
             std::string out = "[r]: /" + std::string(1000, 'u') + "\n\n";
             return out + reader_repeat_to("[r] ", n);
         }},
        {"latex_openers", [](std::size_t n) { return reader_repeat_to("\\(", n); }},
        {"table_wide_head_empty_rows",
         [](std::size_t n) {
             std::string out;
             for (int c = 0; c < 1000; ++c) out += "|h";
             out += "\n";
             for (int c = 0; c < 1000; ++c) out += "|-";
             out += "\n";
             return out + reader_repeat_to("|\n", n);
         }},
    };
    return list;
}

// Each hostile input through the reader at 100 KB and 1 MB (streaming on, so its repair runs too).
void ReaderHostileInputs(benchmark::State& state) {
    const ReaderHostile& hostile = reader_hostiles()[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(hostile.name);
    const std::string small = hostile.make(100 * 1024), large = hostile.make(1024 * 1024);
    Parser parser;
    parser.options.streaming = true;
    double small_time = 1e9, large_time = 1e9, small_cpu = 1e9, large_cpu = 1e9;
    long small_faults = -1, large_faults = -1;  // those of each size's fastest read
    for (auto _ : state) {
        for (int run = 0; run < 3; ++run) {
            auto start = std::chrono::steady_clock::now();
            double cpu_start = kiv_bench::thread_cpu_seconds();
            const long faults_start = reader_thread_faults();
            auto a = kiv_base::text_view::markdown::parse(parser, small);
            benchmark::DoNotOptimize(a);
            const double cpu = kiv_bench::thread_cpu_seconds() - cpu_start;
            if (cpu < small_cpu) small_faults = reader_thread_faults() - faults_start;
            small_cpu = std::min(small_cpu, cpu);
            small_time = std::min(small_time, reader_seconds_since(start));
        }
        double t = 1e9;
        for (int run = 0; run < 3; ++run) {
            auto start = std::chrono::steady_clock::now();
            double cpu_start = kiv_bench::thread_cpu_seconds();
            const long faults_start = reader_thread_faults();
            auto b = kiv_base::text_view::markdown::parse(parser, large);
            benchmark::DoNotOptimize(b);
            const double cpu = kiv_bench::thread_cpu_seconds() - cpu_start;
            if (cpu < large_cpu) large_faults = reader_thread_faults() - faults_start;
            large_cpu = std::min(large_cpu, cpu);
            t = std::min(t, reader_seconds_since(start));
        }
        large_time = std::min(large_time, t);
        state.SetIterationTime(t);
    }
    // The ratio of the thread's CPU times (best of each); the wall times' ratio beside it.
    state.counters["ms_100KB"] = small_cpu * 1e3;
    state.counters["ms_1MB"] = large_cpu * 1e3;
    state.counters["ratio"] = large_cpu / small_cpu;
    state.counters["goal_ratio"] = 12;
    state.counters["wall_ratio"] = large_time / small_time;
    // Page faults of the fastest read of each size: a read that takes fresh memory every time
    // pays for the system clearing it, which the smaller text, reusing memory, does not.
    state.counters["faults_100KB"] = static_cast<double>(small_faults);
    state.counters["faults_1MB"] = static_cast<double>(large_faults);
    // The node sizes: a long paragraph's inlines are one vector of them, a text's syntax tree one
    // arena of its nodes.
    state.counters["inline_bytes"] = sizeof(kiv_base::text_view::document::Inline);
    state.counters["block_bytes"] = sizeof(kiv_base::text_view::document::Block);
    state.counters["syntax_node_bytes"] = sizeof(kiv_markdown::Node);
}
BENCHMARK(ReaderHostileInputs)
    ->DenseRange(0, static_cast<int>(reader_hostiles().size()) - 1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// 10,000 levels of each nesting, read once: the time is the figure (no overflow is the point).
void ReaderTenThousandLevels(benchmark::State& state) {
    static const char* units[] = {">", "- ", "[", "*a ", "<div>"};
    const std::string unit = units[state.range(0)];
    state.SetLabel(unit);
    const std::string text = reader_repeat_to(unit, unit.size() * 10'000) + "end\n";
    const Parser parser;
    for (auto _ : state) {
        auto document = kiv_base::text_view::markdown::parse(parser, text);
        benchmark::DoNotOptimize(document);
    }
}
BENCHMARK(ReaderTenThousandLevels)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
