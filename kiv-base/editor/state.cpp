#include "kiv-base/editor/state.h"

#include <algorithm>

#include "kiv-base/editor/edit/movement.h"
#include "kiv-core/log/log.h"

namespace kiv_base::editor::state {

namespace {

Syntax state_syntax_of(const LanguageConfig& language) {
    if (language.syntax.empty()) return Syntax{Syntax::None{}};
    return Syntax{Syntax::Grammar{language.syntax}};
}

}  // namespace

State::State(Buffer text, const LanguageConfig& lang, EditOptions opts, Font f, display::Measure measure)
    : buffer(std::move(text)),
      font(std::move(f)),
      syntax(state_syntax_of(lang)),
      selections(Selections::one(Selection::caret(0))),
      display(std::move(measure), opts.tab_size),
      options(opts),
      language(&lang) {
    display.rebuild(buffer);
    highlighter = Highlighter::with(syntax);
}

tl::expected<State, buffer::TooLarge> State::make(std::string_view text, const LanguageConfig& lang, EditOptions opts,
                                                  Font f, display::Measure measure) {
    auto made = Buffer::make(text);
    if (!made) return tl::unexpected(made.error());
    return State(std::move(*made), lang, opts, std::move(f), std::move(measure));
}

std::optional<KeepHint> State::keep_hint(const Buffer& buffer, const Change& change, const LineChange& lines) {
    const uint64_t last = lines.line + std::max<uint64_t>(lines.new_lines, 1) - 1;
    const uint64_t A = buffer.line_start(lines.line);
    const uint64_t B = buffer.line_start(last);
    const uint64_t E = buffer.line_end(last);
    KeepHint hint;
    hint.start_column = change.start - std::min(change.start, A);
    hint.new_end_column = change.start + change.new_len - std::min(change.start + change.new_len, B);
    const uint64_t row = E - std::min(E, B);
    hint.tail_length = row > hint.new_end_column ? row - hint.new_end_column : 0;
    if (lines.old_lines == 1) {
        const uint64_t reach = std::max(change.old_end, change.start);
        hint.old_line_length = hint.tail_length + reach - std::min(reach, A);
    }
    return hint;
}

void State::changed(const std::vector<Change>& changes) {
    if (changes.empty()) return;
    if (const auto& lines = buffer.last_change()) {
        display.edited(buffer, *lines, &changes);
        if (highlighter) {
            const auto hint = changes.size() == 1 ? keep_hint(buffer, changes.front(), *lines) : std::nullopt;
            highlighter->edited(buffer, *lines, changes, changes.size(), hint);
        }
        if (app_folds) app_folds = fold_set::normalize(folds_edited(*app_folds, *lines), buffer.line_count());
        if (!folded.empty()) {
            folded = fold_set::edited(folded, *lines);
            auto outer = fold_set::outermost(folded);
            if ((!folded.empty() && outer != display.folds()) || (folded.empty() && !display.folds().empty())) {
                display.set_folds(std::move(outer));
                display.rebuild(buffer);
            }
        }
    } else {
        relayout();
    }
    diagnostic_bound = diagnostics::adjust(diagnostic_marks, diagnostic_bound, changes);
    decoration_bound = diagnostics::adjust(decoration_marks, decoration_bound, changes);
    if (search.scope) diagnostics::adjust(*search.scope, diagnostics::NO_BOUND, changes);
    candidates.reset();
    // Over a long text the old matches are carried as marks until the pool's answer lands.
    if (buffer.len() > search::POOL_SEARCH_BYTES) search.carry(changes);
    search.find(buffer);
    const uint64_t len = buffer.len();
    for (Selection& s : selections.list) {
        s.anchor = std::min(s.anchor, len);
        s.head = std::min(s.head, len);
    }
    selections.normalize();
}

void State::relayout() {
    const uint64_t lines = buffer.line_count();
    if (std::any_of(folded.begin(), folded.end(), [&](const FoldRange& r) { return r.end_line >= lines; })) {
        folded = fold_set::normalize(std::move(folded), lines);
        display.set_folds(fold_set::outermost(folded));
    }
    if (app_folds) app_folds = fold_set::normalize(std::move(*app_folds), lines);
    display.rebuild(buffer);
    if (highlighter) highlighter->reset(buffer);
    candidates.reset();
}

void State::refold() {
    display.set_folds(fold_set::outermost(folded));
    display.rebuild(buffer);
}

bool State::reveal(uint64_t offset) {
    const uint64_t line = buffer.line_of(buffer.clip(offset));
    if (!display.fold_hiding(line)) return false;
    const size_t before = folded.size();
    std::erase_if(folded, [&](const FoldRange& r) { return r.start_line < line && line <= r.end_line; });
    if (folded.size() == before) return false;
    refold();
    return true;
}

void State::set_language(const LanguageConfig& lang, Syntax next) {
    if (&lang == language && next == syntax) return;
    language = &lang;
    syntax = std::move(next);
    highlighter.reset();
    if (highlighting) highlighter = Highlighter::with(syntax);
    if (highlighter) highlighter->reset(buffer);
}

void State::set_highlighting(bool on) {
    if (on == highlighting) return;
    highlighting = on;
    highlighter.reset();
    if (on) highlighter = Highlighter::with(syntax);
    if (highlighter) highlighter->reset(buffer);
}

std::pair<uint64_t, uint64_t> State::marked_range(uint64_t start, uint64_t end) const {
    if (start < end) return {start, end};
    start = buffer.clip(start);
    const uint64_t line = buffer.line_of(start);
    const uint64_t line_end = buffer.line_end(line);
    end = std::max(std::min(movement::next_grapheme(buffer, start), line_end), start);
    if (end == start && start > 0) start = std::max(movement::prev_grapheme(buffer, start), buffer.line_start(line));
    return {start, end};
}

std::string State::row_after(uint64_t offset) const {
    const Buffer snapshot = buffer.snapshot();
    const auto [row, x] = display.locate(snapshot, offset);
    (void)x;
    const display::Row& r = display.row(row);
    const std::string rest = snapshot.slice(std::min(offset, r.end), r.end);
    const size_t tab = std::max<uint32_t>(display.tab_size(), 1);
    std::string out;
    out.reserve(rest.size());
    for (const char c : rest) {
        if (c == '\t') {
            out.append(tab, ' ');
        } else {
            out.push_back(c);
        }
    }
    return out;
}

void State::set_diagnostics(std::vector<diagnostics::DiagnosticMark> marks) {
    diagnostic_bound = diagnostics::exact_bound(marks);
    diagnostic_marks = std::move(marks);
}

void State::set_decorations(std::vector<diagnostics::DecorationMark> marks, std::vector<data::EditorDecoration> list) {
    decoration_bound = diagnostics::exact_bound(marks);
    decoration_marks = std::move(marks);
    decorations = std::move(list);
}

void State::set_editor_selections(const std::vector<data::EditorSelection>& list) {
    const size_t keep = std::min(list.size(), commands::MAX_SELECTIONS);
    if (keep < list.size()) {
        kiv_core::log::warn("kiv_base::editor::state", "setting selections kept the first {} of {}", keep, list.size());
    }
    Selections next;
    next.list.reserve(keep);
    for (size_t i = 0; i < keep; ++i) {
        const auto& e = list[i];
        next.list.push_back(Selection{std::nullopt, buffer.offset_of(e.anchor.line, e.anchor.column),
                                      buffer.offset_of(e.head.line, e.head.column)});
    }
    next.primary = keep == 0 ? 0 : keep - 1;
    next.normalize();
    selections = std::move(next);
    buffer.end_run();
}

std::vector<data::EditorSelection> State::editor_selections() const {
    std::vector<data::EditorSelection> out;
    out.reserve(selections.list.size());
    for (const Selection& s : selections.list) {
        const auto a = buffer.position(s.anchor);
        const auto h = buffer.position(s.head);
        out.push_back({{a.line, a.column}, {h.line, h.column}});
    }
    return out;
}

}  // namespace kiv_base::editor::state
