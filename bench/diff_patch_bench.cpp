// The unified-diff reader on a generated 100 MB git patch, in one file and in 5,000 (source-like
// lines, hunks of three context lines around edits, git headers between files): reading speed
// (goal: over 150 MB/s) and the heap the read patch holds (goal: under 6 times its size).
#include "kiv-base/diff/patch.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <malloc.h>

#include <string>

namespace {

// A deterministic patch of about `bytes` bytes over `files` files.
std::string diff_patch_text(size_t bytes, size_t files) {
    uint32_t seed = 7;
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    static const char* const WORDS[] = {"value", "index", "count", "result", "items", "std::string", "return",
                                        "const", "auto", "for", "if", "size_t", "push_back", "text", "line"};
    const auto source_line = [&] {
        std::string line(size_t(next() % 4) * 4, ' ');
        const size_t words = 2 + next() % 8;
        for (size_t w = 0; w < words; ++w) {
            line += WORDS[next() % 15];
            line += w + 1 < words ? " " : ";";
        }
        return line;
    };
    std::string out;
    out.reserve(bytes + 4096);
    const size_t per_file = bytes / files;
    for (size_t f = 0; f < files; ++f) {
        const std::string name = fmt::format("src/module_{}/file_{}.cpp", f % 97, f);
        out += fmt::format("diff --git a/{0} b/{0}\nindex 1234567..89abcde 100644\n--- a/{0}\n+++ b/{0}\n", name);
        const size_t file_end = out.size() + per_file;
        uint32_t at = 1;
        while (out.size() < file_end) {
            at += 10 + next() % 40;
            const uint32_t removed = next() % 4, added = next() % 5;
            out += fmt::format("@@ -{},{} +{},{} @@ void function_{}()\n", at, 6 + removed, at, 6 + added, next());
            for (int i = 0; i < 3; ++i) out += " " + source_line() + "\n";
            for (uint32_t i = 0; i < removed; ++i) out += "-" + source_line() + "\n";
            for (uint32_t i = 0; i < added; ++i) out += "+" + source_line() + "\n";
            for (int i = 0; i < 3; ++i) out += " " + source_line() + "\n";
        }
    }
    return out;
}

void DiffPatchRead(benchmark::State& state) {
    const std::string text = diff_patch_text(size_t(100) << 20, size_t(state.range(0)));
    double heap_ratio = 0;
    for (auto _ : state) {
        const size_t before = mallinfo2().uordblks;
        auto files = kiv_base::diff::patch::parse_patch(text);
        if (!files) {
            state.SkipWithError(files.error().c_str());
            break;
        }
        heap_ratio = double(mallinfo2().uordblks - before) / double(text.size());
        benchmark::DoNotOptimize(files);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * text.size()));
    state.counters["heap_per_byte"] = heap_ratio;
    state.SetLabel("goal: over 150 MB/s, heap under 6 times the patch");
}
BENCHMARK(DiffPatchRead)->Arg(1)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
