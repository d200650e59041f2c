#pragma once
// Generated inputs the diff benches share: source-like git patches and pairs of texts.

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <utility>

namespace kiv_bench_diff {

// A deterministic patch of about `bytes` bytes over `files` files.
inline std::string patch_text(size_t bytes, size_t files) {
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

// A source-like text of `lines` lines and a copy with every hundredth line edited.
inline std::pair<std::string, std::string> edited_pair(size_t lines) {
    std::pair<std::string, std::string> out;
    out.first.reserve(lines * 42);
    out.second.reserve(lines * 42);
    for (size_t i = 0; i < lines; ++i) {
        const std::string line = fmt::format("    result_{} = compute(items[{}], {});\n", i % 977, i, i * 7 % 1000);
        out.first += line;
        out.second += i % 100 == 37 ? fmt::format("    result_{} = refine(items[{}]);\n", i % 977, i) : line;
    }
    return out;
}

}  // namespace kiv_bench_diff
