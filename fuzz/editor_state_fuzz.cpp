// The code editor's state fed an edit script: each record picks an operation (a replacement of any
// bytes at any offsets, several replacements in one call, undo, redo, folding at a line, folding or
// unfolding everything, switching soft wrap, a highlighting pass with a small line target, held
// across later edits or merged at once) and runs the update cycle. After every step the display
// map must equal one laid out afresh with the same folds, the folded set must be normalised for the
// text and the selections must lie in it; at the end one full pass must give every line the tokens
// a fresh parse gives.
#include "kiv-base/editor/state.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

using namespace kiv_base::editor;

namespace {

struct StateFuzzReader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool more() const { return at < size; }
    uint8_t byte() { return at < size ? data[at++] : 0; }
    uint16_t word() { return uint16_t(byte() | (byte() << 8)); }
    std::string text() {
        const size_t n = byte() % 16;
        std::string out;
        while (out.size() < n && at < size) out.push_back(char(data[at++]));
        return out;
    }
};

display::Measure state_fuzz_measure() {
    return std::make_shared<const std::function<float(std::string_view)>>(
        [](std::string_view t) { return 7.0f * float(t.size()) + 1.0f; });
}

void state_fuzz_check(const State& s) {
    DisplayMap fresh(state_fuzz_measure(), s.options.tab_size);
    fresh.set_wrap(s.display.wrap());
    fresh.set_folds(fold_set::outermost(s.folded));
    fresh.rebuild(s.buffer);
    if (fresh.rows() != s.display.rows() || fresh.line_rows() != s.display.line_rows()) std::abort();
    if (fresh.folds() != s.display.folds()) std::abort();
    if (fold_set::normalize(s.folded, s.buffer.line_count()) != s.folded) std::abort();
    for (const Selection& sel : s.selections.list) {
        if (sel.end() > s.buffer.len()) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool loaded = (kiv_base::syntax::syntaxes(), true);
    (void)loaded;
    StateFuzzReader in{data, size};
    const std::string start = "def f(x):\n    return 'a' + x\n\nclass C:\n    pass\n";
    auto made = State::make(start, language::language("x.py"), EditOptions{}, Font{}, state_fuzz_measure());
    if (!made) std::abort();
    State s = std::move(*made);
    std::optional<highlight::Done> held;
    Buffer held_text;
    const auto sel = Selections::one(Selection::caret(0));
    for (int steps = 0; in.more() && steps < 64; ++steps) {
        const uint8_t op = in.byte() % 10;
        const uint64_t len = s.buffer.len();
        if (op <= 2) {
            const uint64_t a = in.word() % (len + 1);
            const uint64_t b = a + in.byte() % 8;
            s.selections = Selections::one(Selection::span(in.word() % (len + 1), in.word() % (len + 1)));
            s.changed(s.buffer.edit({{a, b, in.text()}}, sel, sel, EditKind::Typing));
        } else if (op == 3) {
            const uint64_t a = in.word() % (len + 1);
            const uint64_t b = std::min<uint64_t>(len, a + in.byte() % 4);
            const uint64_t c = std::min<uint64_t>(len, b + in.byte() % 16);
            s.changed(s.buffer.edit({{a, b, in.text()}, {c, c, in.text()}}, sel, sel, EditKind::Other));
        } else if (op == 4) {
            if (auto r = in.byte() % 2 ? s.buffer.undo() : s.buffer.redo()) s.changed(r->changes);
        } else if (op == 5) {
            s.set_fold(in.word() % s.buffer.line_count(), FoldMode(in.byte() % 3));
        } else if (op == 6) {
            s.fold_all(in.byte() % 2 == 0);
        } else if (op == 7) {
            const uint8_t w = in.byte();
            s.display.set_wrap(w % 3 == 0 ? std::nullopt : std::optional<float>(float(w)));
            s.relayout();
        } else if (s.highlighter) {
            if (!held) {
                held.emplace();
                held_text = s.buffer.snapshot();
                held->engine = s.highlighter->take_engine();
                held->id = s.highlighter->id();
                held->target = in.byte();
                held->complete = held->engine->highlight(highlight::EditorText{held_text.rope()}, held->target,
                                                         std::chrono::hours(1), held->results);
            }
            if (op == 9) {
                s.highlighter->finish(std::move(*held));
                held.reset();
            }
        }
        state_fuzz_check(s);
    }
    if (!s.highlighter) std::abort();
    if (held) s.highlighter->finish(std::move(*held));
    highlight::Done done;
    done.engine = s.highlighter->take_engine();
    done.id = s.highlighter->id();
    done.target = UINT64_MAX;
    done.complete = done.engine->highlight(highlight::EditorText{s.buffer.rope()}, UINT64_MAX, std::chrono::hours(1),
                                           done.results);
    s.highlighter->finish(std::move(done));
    const auto* grammar = kiv_base::syntax::find_syntax("py");
    kiv_base::syntax::Parse parse = kiv_base::syntax::Parse::start(*grammar);
    const std::string text = s.buffer.text();
    size_t at = 0;
    for (uint64_t line = 0; line < s.buffer.line_count(); ++line) {
        const size_t lf = text.find('\n', at);
        std::string l = text.substr(at, lf == std::string::npos ? std::string::npos : lf - at);
        const size_t content = l.size();
        l.push_back('\n');
        const auto want = highlighter::GrammarHighlighter::parse(parse, l, content);
        const auto& got = s.highlighter->lines();
        if (line >= got.size() || !got[line] || got[line]->tokens != want || got[line]->provisional) std::abort();
        at = lf + 1;
    }
    return 0;
}
