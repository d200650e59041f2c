// Arbitrary UTF-8 runs cut into a terminal row's text elements: every byte of the runs is kept in
// order, and every position is finite.
#include "kiv-base/term/segments.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using kiv_base::term::emulator::TerminalRun;
    std::vector<TerminalRun> runs;
    TerminalRun run;
    for (size_t i = 0; i < size; ++i) {
        // A 0xFF byte ends a run and styles the next one by the byte after it.
        if (data[i] == 0xFF && i + 1 < size) {
            runs.push_back(run);
            run = TerminalRun{};
            run.style.bold = data[i + 1] & 1;
            run.style.fg = kiv_base::term::emulator::TerminalColor::indexed(data[i + 1]);
            ++i;
            continue;
        }
        run.text.push_back(char(data[i]));
    }
    runs.push_back(run);
    const float advance = 7.5f;
    const auto measure = [](std::string_view, std::string_view text) { return float(text.size()) * 3.25f; };
    const auto segments = kiv_base::term::segments::segments(runs, advance, "13px monospace", measure);
    std::string in;
    for (const auto& r : runs) in += r.text;
    std::string out;
    for (const auto& s : segments) {
        if (!std::isfinite(s.x) || !std::isfinite(s.spacing)) std::abort();
        for (const auto& r : s.runs) out += r.text;
    }
    if (in != out) std::abort();
    return 0;
}
