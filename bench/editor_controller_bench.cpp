// The code editor component on the widget stage (the real driver on its engine thread, the surface,
// the headless host): a keystroke typed into a 100,000-line JavaScript file with highlighting on
// and its rows rendered, from the host key until the frame showing it (goal: under one 16 ms
// frame), with the keys during which a slice of the file's background highlighting landed told
// apart; the controller's own work for that keystroke on the engine thread (goal: under 4 ms); a
// page move in that file (the key table's cost, independent of the file's size); one 256-byte
// report of the hidden input (goal: under 0.2 ms); a jump to the end of a 1,000,000-line file until
// the rows in view are coloured, by a guess (goal: under 100 ms).
//
// Without the stage, the highlighting and completion work the controller runs: a 10,000-line
// JavaScript file highlighted in background slices of 25 ms with each slice's results merged back
// (goal: within 1.2 times the grammar engine alone, each merge under 2 ms); the re-parse after one
// typed character in a 100,000-line file (goal: it stops within 32 lines); and refining 10,000 and
// 100,000 completion items as the query grows by a character (goal: under 2 ms and 20 ms a step).
#include "kiv-base/editor/display/highlight.h"
#include "kiv-base/editor/language/completion.h"
#include "kiv-base/editor/state.h"
#include "kiv-base/editor/text/buffer.h"
#include "kiv-base/kit/syntax/syntax.h"
#include "kiv-base/testing/editor_page.h"
#include "kiv-base/testing/widget_stage.h"
#include "kiv-grammar/grammar.h"

#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-host/window/keys.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using kiv_base::editor::Ed;
using kiv_base::editor::EditorProps;
using kiv_base::editor::EditorText;
using kiv_base::editor::testing::EdPage;
using kiv_base::testing::WidgetStage;

double ed_bench_ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::string ed_bench_source(size_t lines) {
    std::string out;
    out.reserve(lines * 40);
    for (size_t i = 0; i < lines; ++i) out += "function f" + std::to_string(i) + "(a, b) { return a + b; }\n";
    return out;
}

EdPage ed_bench_page(size_t lines) {
    EdPage page;
    page.props = [lines](EditorProps& p) {
        p.default_value = kiv_core::element::prop::Prop<EditorText>(EditorText(kiv_core::element::SharedString(ed_bench_source(lines))));
        p.language = kiv_core::element::prop::Prop<EditorText>(EditorText(kiv_core::element::SharedString("javascript")));
        p.auto_focus = kiv_core::element::prop::Prop<bool>(true);
    };
    return page;
}

// Engine-thread time of one controller call.
double ed_bench_engine_ms(WidgetStage& stage, const EdPage& page, const std::function<void(const Ed&)>& f) {
    double ms = 0;
    stage.app().on_engine([&](kiv_core::core::Core& core) {
        auto entered = core.comps().runtime.enter();
        const Ed& ed = **page.ed;
        const auto at = std::chrono::steady_clock::now();
        ed.owner.scope([&] { f(ed); });
        ms = ed_bench_ms(std::chrono::steady_clock::now() - at);
    });
    stage.app().settle();
    return ms;
}

// The engine thread's CPU time so far, in milliseconds.
double ed_bench_engine_cpu_ms(WidgetStage& stage) {
    double ms = 0;
    stage.app().on_engine([&](kiv_core::core::Core&) {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        ms = double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    });
    return ms;
}

// The length of the editor's text (engine thread).
uint64_t ed_bench_length(WidgetStage& stage, const EdPage& page) {
    uint64_t n = 0;
    ed_bench_engine_ms(stage, page, [&](const Ed& ed) { n = ed.with_state([](const kiv_base::editor::State& st) { return st.buffer.len(); }); });
    return n;
}

// How far the background highlighting has parsed (engine thread): it moves when a slice lands.
uint64_t ed_bench_frontier(WidgetStage& stage, const EdPage& page) {
    uint64_t n = 0;
    ed_bench_engine_ms(stage, page, [&](const Ed& ed) {
        n = ed.with_state([](const kiv_base::editor::State& st) { return st.highlighter ? st.highlighter->frontier() : 0; });
    });
    return n;
}

void EdKeystrokeIn100kLines(benchmark::State& state) {
    EdPage page = ed_bench_page(100000);
    WidgetStage stage(page.build(), {.width = 640, .height = 400});
    if (!kiv_base::editor::testing::ed_ready(stage, page)) {
        state.SkipWithError("the editor did not start");
        return;
    }
    // The caret in the middle of the file, in view.
    ed_bench_engine_ms(stage, page, [](const Ed& ed) { ed.go_to_line(50000); });
    const uint64_t before = ed_bench_length(stage, page);
    double slowest = 0, engine_total = 0, engine_slowest = 0;
    // The keys during which a background slice of the file's highlighting landed (far above the
    // rows in view, which it leaves as they are).
    double landed_total = 0, landed_slowest = 0;
    uint64_t typed = 0, landed = 0;
    uint64_t frontier = ed_bench_frontier(stage, page);
    for (auto _ : state) {
        const double engine_at = ed_bench_engine_cpu_ms(stage);
        const auto at = std::chrono::steady_clock::now();
        stage.type("x");
        const double key_ms = ed_bench_ms(std::chrono::steady_clock::now() - at);
        slowest = std::max(slowest, key_ms);
        // The engine's work for the key, the frame and the stage's own questions to it.
        const double engine_ms = ed_bench_engine_cpu_ms(stage) - engine_at;
        engine_total += engine_ms;
        engine_slowest = std::max(engine_slowest, engine_ms);
        ++typed;
        state.PauseTiming();
        const uint64_t now = ed_bench_frontier(stage, page);
        if (now != frontier) {
            ++landed;
            landed_total += engine_ms;
            landed_slowest = std::max(landed_slowest, key_ms);
        }
        frontier = now;
        state.ResumeTiming();
    }
    // Each key must have reached the text, or the figure says nothing.
    if (ed_bench_length(stage, page) != before + typed) state.SkipWithError("the typed keys did not reach the text");
    state.counters["slowest_ms"] = slowest;
    state.counters["engine_cpu_ms"] = typed ? engine_total / double(typed) : 0;
    state.counters["engine_cpu_slowest_ms"] = engine_slowest;
    state.counters["slice_keys"] = double(landed);
    state.counters["slice_key_slowest_ms"] = landed_slowest;
    state.counters["slice_key_engine_cpu_ms"] = landed ? landed_total / double(landed) : 0;
    state.SetLabel("goal: under 16 ms from host key to settled frame, engine thread under 4 ms");
}
BENCHMARK(EdKeystrokeIn100kLines)->Unit(benchmark::kMillisecond)->Iterations(100);

void EdControllerTypingIn100kLines(benchmark::State& state) {
    EdPage page = ed_bench_page(100000);
    WidgetStage stage(page.build(), {.width = 640, .height = 400});
    if (!kiv_base::editor::testing::ed_ready(stage, page)) {
        state.SkipWithError("the editor did not start");
        return;
    }
    ed_bench_engine_ms(stage, page, [](const Ed& ed) { ed.go_to_line(50000); });
    std::string input;
    double slowest = 0;
    for (auto _ : state) {
        input += 'y';
        if (input.size() > 200) input = "y";
        const double ms = ed_bench_engine_ms(stage, page, [&](const Ed& ed) { ed.sink_changed(input); });
        state.SetIterationTime(ms / 1000.0);
        slowest = std::max(slowest, ms);
    }
    state.counters["slowest_ms"] = slowest;
    state.SetLabel("goal: under 4 ms on the engine thread");
}
BENCHMARK(EdControllerTypingIn100kLines)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(200);

void EdPageDownBySize(benchmark::State& state) {
    EdPage page = ed_bench_page(size_t(state.range(0)));
    WidgetStage stage(page.build(), {.width = 640, .height = 400});
    if (!kiv_base::editor::testing::ed_ready(stage, page)) {
        state.SkipWithError("the editor did not start");
        return;
    }
    for (auto _ : state) {
        const double ms = ed_bench_engine_ms(stage, page, [](const Ed& ed) { ed.run(kiv_base::editor::EditAction{9, 0}); });
        state.SetIterationTime(ms / 1000.0);
    }
    state.SetLabel("goal: the same cost at every size");
}
BENCHMARK(EdPageDownBySize)->Unit(benchmark::kMillisecond)->UseManualTime()->Arg(1000)->Arg(100000)->Iterations(200);

void EdSinkReport256(benchmark::State& state) {
    EdPage page = ed_bench_page(1000);
    WidgetStage stage(page.build(), {.width = 640, .height = 400});
    if (!kiv_base::editor::testing::ed_ready(stage, page)) {
        state.SkipWithError("the editor did not start");
        return;
    }
    const std::string report(256, 'z');
    for (auto _ : state) {
        const double ms = ed_bench_engine_ms(stage, page, [&](const Ed& ed) { ed.sink_changed(report); });
        state.SetIterationTime(ms / 1000.0);
        // Not timed: the text back as it was, the input emptied by a caret move.
        ed_bench_engine_ms(stage, page, [](const Ed& ed) {
            ed.run(kiv_base::editor::EditAction{40, 0});
            ed.run(kiv_base::editor::EditAction{10, 0});
        });
    }
    state.SetLabel("goal: under 0.2 ms a report");
}
BENCHMARK(EdSinkReport256)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(200);

// --- the jump to the end of a long file ---

// Whether every line of the rows in view has tokens in the highlighter's cache (real or guessed).
bool ed_bench_view_coloured(WidgetStage& stage, const EdPage& page) {
    bool coloured = false;
    stage.app().on_engine([&](kiv_core::core::Core& core) {
        auto entered = core.comps().runtime.enter();
        const Ed& ed = **page.ed;
        ed.owner.scope([&] {
            const auto range = ed.visible_range();
            coloured = ed.with_state([&](const kiv_base::editor::State& st) {
                if (!st.highlighter) return false;
                const auto& lines = st.highlighter->lines();
                for (uint64_t l = range.start.line; l <= range.end.line && l < st.buffer.line_count(); ++l)
                    if (l >= lines.size() || !lines.at(l)) return false;
                return true;
            });
        });
    });
    return coloured;
}

void EdJumpToTheEndOfAMillionLines(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        EdPage page = ed_bench_page(1'000'000);
        auto stage = std::make_unique<WidgetStage>(page.build(), kiv_base::testing::WidgetStageOptions{.width = 640, .height = 400});
        if (!kiv_base::editor::testing::ed_ready(*stage, page)) {
            state.SkipWithError("the editor did not start");
            return;
        }
        state.ResumeTiming();
        // Ctrl+End, then the stage turns until the rows in view have their colours.
        const auto at = std::chrono::steady_clock::now();
        stage->key(kiv_host::window::key::END, kiv_host::window::modifier::CONTROL);
        bool coloured = ed_bench_view_coloured(*stage, page);
        for (int turn = 0; !coloured && turn < 1000; ++turn) {
            stage->app().settle();
            coloured = ed_bench_view_coloured(*stage, page);
        }
        const double ms = ed_bench_ms(std::chrono::steady_clock::now() - at);
        state.SetIterationTime(ms / 1000.0);
        if (!coloured) {
            state.SkipWithError("the rows in view were never coloured");
            return;
        }
        state.PauseTiming();
        stage.reset();
        state.ResumeTiming();
    }
    state.SetLabel("goal: rows in view coloured by a guess within 100 ms");
}
BENCHMARK(EdJumpToTheEndOfAMillionLines)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// --- highlighting without the stage ---

// The committed JavaScript sample repeated to `count` lines.
std::string ed_bench_sample_js(size_t count) {
    std::ifstream in(KIV_SOURCE_DIR "/bench/highlight_sample.js");
    std::vector<std::string> sample;
    for (std::string line; std::getline(in, line);) sample.push_back(line + "\n");
    std::string out;
    size_t n = 0;
    while (!sample.empty() && n < count)
        for (const auto& line : sample) {
            if (n == count) break;
            out += line;
            ++n;
        }
    return out;
}

// How long a background slice may parse, as the controller gives it.
constexpr std::chrono::milliseconds ED_BENCH_SLICE{25};

// One iteration parses the whole file twice: by the grammar engine alone, line after line as the
// grammar benchmark does, and through the editor's highlighter in slices, each slice's results
// merged back into the line cache as the engine thread merges them. The ratio of the two totals
// over all iterations is the figure; alternating them keeps the machine's load out of it.
void EdWholeFileInSlices10kLines(benchmark::State& state) {
    kiv_base::syntax::syntaxes();
    const std::string text = ed_bench_sample_js(10'000);
    kiv_base::editor::Buffer buffer = std::move(*kiv_base::editor::Buffer::make(text));
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at + 1));
        at = end + 1;
    }
    const auto& grammar = *kiv_base::syntax::find_syntax("js");
    namespace highlight = kiv_base::editor::highlight;
    double alone_ms = 0, sliced_ms = 0, slowest_merge = 0;
    uint64_t slices = 0, ops_seen = 0;
    std::vector<kiv_grammar::ScopeOp> ops;
    for (auto _ : state) {
        auto at = std::chrono::steady_clock::now();
        auto parse = kiv_grammar::State::start(grammar);
        for (const auto& line : lines) {
            ops.clear();
            kiv_grammar::parse_line(parse, line, ops);
            ops_seen += ops.size();
        }
        alone_ms += ed_bench_ms(std::chrono::steady_clock::now() - at);

        at = std::chrono::steady_clock::now();
        auto h = std::move(*highlight::Highlighter::with(kiv_base::editor::Syntax{kiv_base::editor::Syntax::Grammar{"js"}}));
        h.reset(buffer);
        const uint64_t target = buffer.line_count();
        while (!(h.complete() && h.target() >= target)) {
            highlight::Done done;
            done.engine = h.take_engine();
            done.id = h.id();
            done.target = target;
            done.complete = done.engine->highlight(highlight::EditorText{buffer.rope()}, target, ED_BENCH_SLICE, done.results);
            const auto merge = std::chrono::steady_clock::now();
            h.finish(std::move(done));
            slowest_merge = std::max(slowest_merge, ed_bench_ms(std::chrono::steady_clock::now() - merge));
            ++slices;
        }
        sliced_ms += ed_bench_ms(std::chrono::steady_clock::now() - at);
        if (h.lines().size() < target || !h.lines().at(target - 1)) {
            state.SkipWithError("the file was not highlighted to its end");
            return;
        }
    }
    benchmark::DoNotOptimize(ops_seen);
    const double n = double(state.iterations());
    state.counters["grammar_alone_ms"] = alone_ms / n;
    state.counters["in_slices_ms"] = sliced_ms / n;
    state.counters["ratio"] = alone_ms > 0 ? sliced_ms / alone_ms : 0;
    state.counters["slices"] = double(slices) / n;
    state.counters["slowest_merge_ms"] = slowest_merge;
    state.SetLabel("goal: ratio within 1.2, each merge under 2 ms");
}
BENCHMARK(EdWholeFileInSlices10kLines)->Unit(benchmark::kMillisecond)->Iterations(10);

// One typed character in line 50,001 of a 100,000-line JavaScript file: the pass after it parses
// from the saved state before the line and stops where the states meet the saved ones again.
void EdReparseAfterKeystroke100kLines(benchmark::State& state) {
    kiv_base::syntax::syntaxes();
    namespace highlight = kiv_base::editor::highlight;
    using kiv_base::editor::Selection;
    using kiv_base::editor::Selections;
    kiv_base::editor::Buffer b = std::move(*kiv_base::editor::Buffer::make(ed_bench_sample_js(100'000)));
    auto h = std::move(*highlight::Highlighter::with(kiv_base::editor::Syntax{kiv_base::editor::Syntax::Grammar{"js"}}));
    h.reset(b);
    size_t reparsed = 0, most = 0;
    const auto pass = [&] {
        highlight::Done done;
        done.engine = h.take_engine();
        done.id = h.id();
        done.target = UINT64_MAX;
        done.complete = done.engine->highlight(highlight::EditorText{b.rope()}, UINT64_MAX, std::chrono::hours(1), done.results);
        reparsed = done.results.size();
        h.finish(std::move(done));
    };
    pass();
    const auto sel = Selections::one(Selection::caret(0));
    bool undo = false;
    // A line of plain code, away from comments and strings, near the middle.
    uint64_t line = 50'000;
    while (line < b.line_count() && b.slice(b.line_start(line), b.line_start(line + 1)).find("const ") == std::string::npos) ++line;
    for (auto _ : state) {
        const uint64_t at = b.line_start(line) + 6;
        const auto changes = undo ? b.edit({{at, at + 1, ""}}, sel, sel, kiv_base::editor::EditKind::Other)
                                  : b.edit({{at, at, "y"}}, sel, sel, kiv_base::editor::EditKind::Other);
        undo = !undo;
        h.edited(b, *b.last_change(), changes, changes.size(), std::nullopt);
        pass();
        most = std::max(most, reparsed);
    }
    state.counters["most_lines_reparsed"] = double(most);
    state.SetLabel("goal: the re-parse stops within 32 lines");
}
BENCHMARK(EdReparseAfterKeystroke100kLines)->Unit(benchmark::kMicrosecond);

// --- refining completions ---

// `count` identifiers built from common word parts, as a language server's answer has them.
std::vector<kiv_base::editor::completion::EditorCompletionItem> ed_bench_items(size_t count) {
    static const char* PARTS[] = {"get", "set", "value", "Element", "By", "Id", "name", "list", "Item", "count",
                                  "index", "on", "Change", "handle", "Event", "to", "String", "parse", "Node", "child",
                                  "first", "last", "update", "render", "State", "props", "key", "map", "filter", "is"};
    std::mt19937 random(7);
    std::vector<kiv_base::editor::completion::EditorCompletionItem> items(count);
    for (size_t i = 0; i < count; ++i) {
        std::string label;
        const size_t parts = 2 + random() % 3;
        for (size_t p = 0; p < parts; ++p) label += PARTS[random() % std::size(PARTS)];
        label += std::to_string(i % 97);
        items[i].label = kiv_core::element::SharedString(label);
        items[i].kind = kiv_base::editor::completion::EditorCompletionKind(random() % kiv_base::editor::completion::KIND_COUNT);
    }
    return items;
}

// The editor's completion answer of `count` items; then the query grows one character at a time
// ("s", "se", ... "setValue") as the user types it into the hidden input, each report refining the
// answer on the engine thread. A step's time is the controller's work for that report; the
// iteration's time is its slowest step.
void EdRefineCompletions(benchmark::State& state) {
    namespace completion = kiv_base::editor::completion;
    const auto items = ed_bench_items(size_t(state.range(0)));
    EdPage page;
    page.props = [](EditorProps& p) {
        p.auto_focus = kiv_core::element::prop::Prop<bool>(true);
        p.completion = kiv_core::element::prop::Prop<bool>(true);
    };
    WidgetStage stage(page.build(), {.width = 640, .height = 400});
    if (!kiv_base::editor::testing::ed_ready(stage, page)) {
        state.SkipWithError("the editor did not start");
        return;
    }
    const std::string word = "setValue";
    double slowest = 0, total = 0;
    size_t steps = 0, hits = 0;
    for (auto _ : state) {
        // Not timed: the last word deleted from the hidden input (else the next report would
        // type only what it adds to the last one) and from the text, a request out and its
        // answer in.
        ed_bench_engine_ms(stage, page, [&](const Ed& ed) {
            ed.sink_changed("");
            ed.set_text("");
            ed.request_completions(0, completion::EditorCompletionTrigger::Invoked, std::nullopt, false);
            const uint32_t id = ed.completion.read([](const kiv_base::editor::controller::CompletionState& c) { return c.request_id; });
            ed.present_completions(id, items, false);
        });
        double worst = 0;
        for (size_t n = 1; n <= word.size(); ++n) {
            const std::string typed = word.substr(0, n);
            const double ms = ed_bench_engine_ms(stage, page, [&](const Ed& ed) { ed.sink_changed(typed); });
            worst = std::max(worst, ms);
            total += ms;
            ++steps;
        }
        ed_bench_engine_ms(stage, page, [&](const Ed& ed) {
            hits = ed.completion.read([](const kiv_base::editor::controller::CompletionState& c) { return c.menu ? c.menu->hits.size() : 0; });
        });
        if (hits == 0) {
            state.SkipWithError("the completion menu closed while typing");
            return;
        }
        slowest = std::max(slowest, worst);
        state.SetIterationTime(worst / 1000.0);
    }
    state.counters["mean_step_ms"] = steps ? total / double(steps) : 0;
    state.counters["slowest_step_ms"] = slowest;
    state.counters["hits_at_the_end"] = double(hits);
    state.SetLabel(state.range(0) <= 10'000 ? "goal: under 2 ms a step" : "goal: under 20 ms a step");
}
BENCHMARK(EdRefineCompletions)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

}  // namespace
