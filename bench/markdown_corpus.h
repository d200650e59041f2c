#pragma once
// The generated Markdown the reading benchmarks share: every construct of the GFM dialect once per
// section (headings, emphasis, links and references, autolinks, lists and tasks, quotes, tables,
// fenced and indented code, footnotes, rules), repeated to the size asked.

#include <time.h>

#include <cstddef>
#include <string>

namespace kiv_bench {

// The calling thread's CPU time in seconds. The pathological ratios are taken from it: on a shared
// machine a run of tens of milliseconds is often preempted, which wall time would count as the
// parser's, and a short run rarely is, so wall-time ratios lean towards the large size.
inline double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

inline std::string mixed_markdown(std::size_t bytes) {
    std::string out;
    out.reserve(bytes + 4096);
    for (std::size_t i = 0; out.size() < bytes; ++i) {
        const std::string n = std::to_string(i);
        out += "## Section " + n + " with *emphasis* and `code`\n\n";
        out += "A paragraph with **strong text**, _emphasis_, a [link](https://example.com/" + n +
               " \"title\"), an ![image](/img/" + n + ".png) and a reference [ref" + n + "].\n";
        out += "It continues on a second line with ~~struck~~ words, www.example.org/" + n +
               " and <https://auto.link/" + n + "> plus &amp; entities &copy; and a note[^n" + n + "].\n\n";
        out += "- item one with `inline code`\n- item two *with emphasis*\n  - nested item\n  - another one\n";
        out += "- [ ] a task\n- [x] a done task\n\n";
        out += "1. first\n2. second\n3. third\n\n";
        out += "> A quote with **bold** text\n> spanning two lines.\n\n";
        out += "| Name | Value | Notes |\n|:-----|------:|:-----:|\n";
        for (int r = 0; r < 4; ++r) out += "| row " + std::to_string(r) + " | " + n + " | *x* `y` |\n";
        out += "\n```cpp\nint main() {\n  return " + n + ";\n}\n```\n\n";
        out += "    indented code line\n    another line\n\n";
        out += "[ref" + n + "]: https://example.com/ref/" + n + " \"Reference " + n + "\"\n\n";
        out += "[^n" + n + "]: The footnote text of section " + n + ".\n\n";
        out += "***\n\n";
    }
    return out;
}

}  // namespace kiv_bench
