// The code editor's search over a 100 MB text: a plain query and a regular expression, each timed
// through the buffer (the whole text taken once, then scanned) beside `grep -c -F` and `grep -c -P`
// on the same text in a file (goal: within 2x of grep). Then a catastrophic pattern over the same
// text, which must stop with the "too costly" error within its time budget (goal: under the 2 s
// budget of the blocking pool, plus one call's limits).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "kiv-base/editor/edit/search.h"

extern char** environ;

namespace {

using kiv_base::editor::Buffer;
namespace search = kiv_base::editor::search;
namespace data = kiv_base::editor::data;

// Source-like lines with the word "needle" every 64 KiB or so.
const std::string& search_bench_text() {
    static const std::string text = [] {
        static const char* const WORDS[] = {"let", "value", "=", "compute(", "\xC3\xA9t\xC3\xA9", "return", "x;",
                                            "{", "}", "// note", "\xE4\xB8\xAD\xE6\x96\x87", "needs"};
        std::mt19937 rng(3);
        std::string out;
        const size_t bytes = size_t(100) << 20;
        out.reserve(bytes + 64);
        size_t next_needle = 65536;
        while (out.size() < bytes) {
            out += WORDS[rng() % 12];
            out += (rng() % 8 == 0) ? '\n' : ' ';
            if (out.size() > next_needle) {
                out += "needle\n";
                next_needle += 65536;
            }
        }
        return out;
    }();
    return text;
}

double search_bench_seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One run of grep; its count goes to a file, not /dev/null, where grep would stop at the first match.
double search_bench_grep(const std::vector<std::string>& args) {
    const std::string out = "/tmp/kiv_editor_search_bench_" + std::to_string(getpid()) + ".count";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "grep", &actions, nullptr, argv.data(), environ) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return -1;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const double t = search_bench_seconds(start);
    posix_spawn_file_actions_destroy(&actions);
    std::remove(out.c_str());
    return WIFEXITED(status) && WEXITSTATUS(status) <= 1 ? t : -1;
}

void search_bench_against_grep(benchmark::State& state, const char* query, bool regex, const char* grep_flag) {
    const Buffer b = std::move(*Buffer::make(search_bench_text()));
    const std::string path = "/tmp/kiv_editor_search_bench_" + std::to_string(getpid()) + ".txt";
    std::ofstream(path, std::ios::binary) << search_bench_text();
    data::EditorSearch s;
    s.query = data::SharedString(query);
    s.regex = regex;
    s.case_sensitive = true;
    double ours = 1e9, theirs = 1e9;
    size_t found = 0;
    for (auto _ : state) {
        search::Compiled cache;
        const auto start = std::chrono::steady_clock::now();
        auto r = search::find_all(b, s, cache, search::MAX_MATCHES, search::SEARCH_BUDGET_POOL);
        const double t = search_bench_seconds(start);
        if (!r) {
            state.SkipWithError(r.error().c_str());
            break;
        }
        found = r->size();
        ours = std::min(ours, t);
        theirs = std::min(theirs, search_bench_grep({"grep", "-c", grep_flag, query, path}));
        state.SetIterationTime(t);
    }
    std::remove(path.c_str());
    if (theirs <= 0) {
        state.SkipWithError("grep did not run");
        return;
    }
    state.counters["matches"] = double(found);
    state.counters["ours_ms"] = ours * 1e3;
    state.counters["grep_ms"] = theirs * 1e3;
    state.counters["ratio"] = ours / theirs;
    state.counters["goal_ratio"] = 2;
}

void BM_SearchPlainAgainstGrepF(benchmark::State& state) { search_bench_against_grep(state, "needle", false, "-F"); }
BENCHMARK(BM_SearchPlainAgainstGrepF)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SearchRegexAgainstGrepP(benchmark::State& state) {
    search_bench_against_grep(state, "ne+dle\\b", true, "-P");
}
BENCHMARK(BM_SearchRegexAgainstGrepP)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Nested repetition over the whole text: it must stop with the error, in bounded time.
void BM_SearchCatastrophicPatternStops(benchmark::State& state) {
    const Buffer b = std::move(*Buffer::make(search_bench_text()));
    data::EditorSearch s;
    s.query = data::SharedString("(\\w+\\s?)+\\}$");
    s.regex = true;
    for (auto _ : state) {
        search::Compiled cache;
        auto r = search::find_all(b, s, cache, search::MAX_MATCHES, search::SEARCH_BUDGET_POOL);
        if (r || r.error() != search::TOO_COSTLY) state.SkipWithError("the pattern was not stopped");
    }
    state.counters["goal_ms"] = 2000;
}
BENCHMARK(BM_SearchCatastrophicPatternStops)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
