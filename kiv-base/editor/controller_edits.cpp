// The controller's edit path: the hidden input's reports and compositions, the controlled value,
// script edits, the clipboard, search driving, selection history and expansion, folds and moving
// to a line.

#include "kiv-base/editor/controller.h"

#include "kiv-base/editor/edit/movement.h"
#include "kiv-base/editor/edit/runs.h"
#include "kiv-base/editor/edit/search.h"
#include "kiv-base/editor/language/completion.h"
#include "kiv-base/kit/sort/sort.h"

#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/ambient_tasks.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/log/log.h"
#include "kiv-core/ops/command.h"
#include "kiv-core/ops/op.h"
#include "kiv-core/text/unicode.h"

#include <algorithm>
#include <string>
#include <tuple>

namespace kiv_base::editor::controller {

namespace {

namespace reactive = kiv_core::element::reactive;
namespace ambient = kiv_core::element::ambient;

// A report inserting more than this many bytes or line feeds is entered as one step.
constexpr size_t EDITS_BULK_BYTES = 4096;
constexpr size_t EDITS_BULK_LINES = 64;
// The hidden input is emptied once its content passes this many bytes.
constexpr size_t EDITS_SINK_LIMIT = 256;

void edits_bump(const Signal<uint64_t>& s) {
    s.update([](uint64_t& v) { ++v; });
}

// Bumps the revisions of one change together: whatever follows them runs once, after the last,
// instead of once for each (a row's content is not made again for each revision).
template <class... Revisions>
void edits_bump_together(const Revisions&... revisions) {
    reactive::graph().run_updates(false, [&] { (edits_bump(revisions), ...); });
}

size_t edits_utf8_len(unsigned char lead) { return lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : 4; }

// The common prefix of two texts in whole characters, as a byte count.
size_t edits_common_prefix(std::string_view a, std::string_view b) {
    size_t i = 0;
    while (i < a.size() && i < b.size()) {
        const size_t n = edits_utf8_len(static_cast<unsigned char>(a[i]));
        if (i + n > a.size() || i + n > b.size() || a.compare(i, n, b, i, n) != 0) break;
        i += n;
    }
    return i;
}

size_t edits_chars(std::string_view t) {
    size_t n = 0;
    for (const char c : t) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

void edits_set_clipboard(std::string text) {
    ambient::act(kiv_core::element::task::Action::of(ambient::action::NodeCommand{
        kiv_core::ops::ROOT_NODE, kiv_core::ops::Command(kiv_core::ops::command::SetClipboard{std::move(text)})}));
}

}  // namespace

// --- the hidden input ---

void Ed::sink_changed(const std::string& reported) const {
    // The buffer holds only valid UTF-8: malformed bytes of a report are each taken as U+FFFD, and
    // the mended text is the baseline of the next report.
    std::string mended;
    if (!kiv_core::text::is_valid_utf8(reported)) mended = kiv_core::text::to_valid_utf8(reported);
    const std::string& text = mended.empty() ? reported : mended;
    const bool composing = sink.write([&](Sink& s) {
        if (!s.composing) return false;
        s.held = text;
        return true;
    });
    if (composing) {
        input_text.set(text);
        return;
    }
    sink_edited(text);
}

void Ed::sink_edited(const std::string& text) const {
    const std::string old = sink.write([&](Sink& s) {
        std::optional<std::string> stale = std::exchange(s.stale, std::nullopt);
        std::string base;
        if (!stale) base = std::move(s.reported);
        else if (text != *stale && text.starts_with(*stale)) base = std::move(*stale);
        s.reported = text;
        return base;
    });
    input_text.set(text);
    const size_t prefix = edits_common_prefix(old, text);
    const size_t deleted = edits_chars(std::string_view(old).substr(prefix));
    const std::string_view inserted = std::string_view(text).substr(prefix);
    for (size_t i = 0; i < deleted; ++i) run(EditAction{21, 0});
    if (inserted == "\n") {
        run(EditAction{28, 0});
    } else if (!inserted.empty()) {
        const size_t lines = size_t(std::count(inserted.begin(), inserted.end(), '\n'));
        if (inserted.size() > EDITS_BULK_BYTES || lines > EDITS_BULK_LINES) {
            // A large report (a paste the platform typed in) is one step and one set of reports.
            with_state_mut([](State& st) { st.marked.reset(); });
            Outcome outcome = with_state_mut([&](State& st) {
                return st.editing([&](Editing& e) {
                    if (e.options.read_only) return Outcome{};
                    Plan plan;
                    plan.primary = e.selections.primary;
                    for (const Selection& s : e.selections.list) {
                        const size_t k = plan.edit(s.start(), s.end(), inserted);
                        plan.follows.push_back({Anchor::in_edit(k, inserted.size()), Anchor::in_edit(k, inserted.size())});
                    }
                    return e.commit(std::move(plan), buffer::EditKind::Other);
                });
            });
            after(std::move(outcome));
        } else {
            size_t from = 0;
            while (true) {
                const size_t nl = inserted.find('\n', from);
                const std::string_view piece = inserted.substr(from, nl == std::string_view::npos ? std::string_view::npos : nl - from);
                if (!piece.empty()) type_text(piece);
                if (nl == std::string_view::npos) break;
                run(EditAction{28, 0});
                from = nl + 1;
            }
        }
    }
    const bool emptied = sink.write([](Sink& s) {
        if (s.composing || s.reported.size() <= EDITS_SINK_LIMIT) return false;
        s.stale = std::move(s.reported);
        s.reported.clear();
        return true;
    });
    if (emptied) input_text.set(std::string());
}

void Ed::type_text(std::string_view piece) const {
    with_state_mut([](State& st) { st.marked.reset(); });
    Outcome outcome = with_state_mut([&](State& st) { return st.editing([&](Editing& e) { return runs::type_text(e, piece); }); });
    if (outcome.kind != Outcome::Edited) {
        if (outcome.kind == Outcome::Moved) after(std::move(outcome));
        else restart_blink();
        return;
    }
    // Typed text reports what changed and keeps the caret in view; it reports no folds.
    with_state_mut([&](State& st) {
        st.changed(outcome.changes);
        history.write([&](SelectionHistory& h) { h.reset(st.selections); });
    });
    edits_bump_together(layout_rev, view_rev, content_rev);
    report_text();
    report_selections();
    report_search();
    schedule_highlight();
    scroll_caret();
    restart_blink();
    typed_completion(piece);
    arm_inline_completion();
}

void Ed::composition(bool composing, const std::string& marked) const {
    std::optional<std::string> held;
    bool started = false;
    sink.write([&](Sink& s) {
        if (composing) {
            started = !s.composing;
            s.composing = true;
        } else {
            s.composing = false;
            held = std::exchange(s.held, std::nullopt);
        }
    });
    if (started && completion.read([](const CompletionState& c) { return c.phase != CompletionState::Phase::Closed; }))
        close_completion();
    if (started) hide_inline_completion();
    if (held) {
        completion.write([](CompletionState& c) { c.inserting = true; });
        sink_edited(*held);
        completion.write([](CompletionState& c) { c.inserting = false; });
    }
    with_state_mut([&](State& st) {
        if (composing && !marked.empty()) st.marked = marked;
        else st.marked.reset();
    });
    edits_bump(view_rev);
}

// --- the controlled value and script edits ---

void Ed::take_value(std::string_view text) const {
    const bool echoed = reports.read([&](const Reports& r) {
        return r.text && with_state([&](const State& st) { return r.text_revision == st.buffer.revision(); }) &&
               r.text->len() == text.size() && r.text->text() == text;
    });
    if (echoed) return;
    const bool edited = with_state_mut([&](State& st) {
        auto changes = st.buffer.set_text(text, st.selections, st.selections);
        if (!changes) return false;
        st.changed(*changes);
        reports.write([&](Reports& r) {
            r.text_revision = st.buffer.revision();
            r.text = std::make_shared<const Buffer>(st.buffer.snapshot());
        });
        return !changes->empty();
    });
    if (!edited) return;
    edits_bump_together(layout_rev, view_rev);
    schedule_highlight();
    schedule_search();
}

void Ed::set_text(std::string_view text) const {
    const bool edited = with_state_mut([&](State& st) {
        auto changes = st.buffer.set_text(text, st.selections, st.selections);
        if (!changes) return false;
        st.changed(*changes);
        return !changes->empty();
    });
    if (!edited) return;
    edits_bump_together(layout_rev, view_rev);
    report_text();
    schedule_highlight();
    schedule_search();
}

void Ed::edit(const std::vector<data::EditorEdit>& edits) const {
    std::vector<buffer::Replacement> list = with_state([&](const State& st) {
        std::vector<buffer::Replacement> out;
        out.reserve(edits.size());
        for (const data::EditorEdit& e : edits) {
            const uint64_t a = st.buffer.offset_of(e.range.start.line, e.range.start.column);
            const uint64_t b = st.buffer.offset_of(e.range.end.line, e.range.end.column);
            out.push_back(buffer::Replacement{std::min(a, b), std::max(a, b), std::string(e.text.str())});
        }
        return out;
    });
    if (list.size() >= 2) kiv_base::sort::sort_by_key(list, [](const buffer::Replacement& r) { return std::make_tuple(r.start, r.end); });
    std::vector<buffer::Replacement> kept;
    for (buffer::Replacement& r : list) {
        if (!kept.empty()) {
            const buffer::Replacement& last = kept.back();
            if (r.start < last.end) continue;
            if (last.start == last.end && r.start == last.start) continue;
        }
        kept.push_back(std::move(r));
    }
    if (kept.empty()) return;
    Outcome outcome = with_state_mut([&](State& st) {
        st.buffer.end_run();
        Outcome o = st.editing([&](Editing& e) { return e.replace(std::move(kept)); });
        st.buffer.end_run();
        return o;
    });
    after(std::move(outcome));
}

void Ed::insert_plain(std::string_view text) const {
    Outcome outcome = with_state_mut([&](State& st) {
        std::vector<buffer::Replacement> list;
        for (const Selection& s : st.selections.list) list.push_back(buffer::Replacement{s.start(), s.end(), std::string(text)});
        return st.editing([&](Editing& e) { return e.replace(std::move(list)); });
    });
    after(std::move(outcome));
}

void Ed::replace_current(std::string_view replacement) const {
    const bool replaced = [&] {
        std::optional<Outcome> outcome = with_state_mut([&](State& st) -> std::optional<Outcome> {
            if (!st.search.search) return std::nullopt;
            // Replacing waits for the matches of the current text.
            st.search.settle(st.buffer);
            const Selection& p = st.selections.main();
            const search::Range r{p.start(), p.end()};
            if (std::find(st.search.matches.begin(), st.search.matches.end(), r) == st.search.matches.end())
                return std::nullopt;
            std::string text = search::replacement(st.buffer, r.first, r.second, *st.search.search, st.search.compiled, replacement);
            return st.editing([&](Editing& e) { return e.replace({buffer::Replacement{r.first, r.second, std::move(text)}}); });
        });
        if (!outcome) return false;
        after(std::move(*outcome));
        return true;
    }();
    (void)replaced;
    find(true);
}

uint32_t Ed::replace_all(std::string_view replacement) const {
    std::optional<std::pair<Outcome, uint32_t>> done = with_state_mut([&](State& st) -> std::optional<std::pair<Outcome, uint32_t>> {
        if (!st.search.search) return std::nullopt;
        st.search.settle(st.buffer);
        auto pairs = search::replace_all(st.buffer, st.search.matches, *st.search.search, st.search.compiled, replacement);
        if (pairs.empty()) return std::nullopt;
        std::vector<buffer::Replacement> list;
        list.reserve(pairs.size());
        for (auto& [range, text] : pairs) list.push_back(buffer::Replacement{range.first, range.second, std::move(text)});
        const uint32_t n = uint32_t(std::min<size_t>(list.size(), UINT32_MAX));
        return std::make_pair(st.editing([&](Editing& e) { return e.replace(std::move(list)); }), n);
    });
    if (!done) return 0;
    after(std::move(done->first));
    return done->second;
}

// --- the clipboard ---

void Ed::copy() const {
    auto [text, lines] = with_state([](const State& st) { return Editing::copy(st.buffer, st.selections); });
    line_copy.write([&](std::optional<std::string>& l) {
        if (lines) l = text;
        else l.reset();
    });
    edits_set_clipboard(std::move(text));
}

void Ed::cut() const {
    auto [text, lines, outcome] = with_state_mut([](State& st) { return st.editing([](Editing& e) { return runs::cut(e); }); });
    line_copy.write([&](std::optional<std::string>& l) {
        if (lines) l = text;
        else l.reset();
    });
    edits_set_clipboard(std::move(text));
    after(std::move(outcome));
}

void Ed::paste(const std::string& text) const {
    const bool lines = line_copy.read([&](const std::optional<std::string>& l) { return l && *l == text; });
    Outcome outcome = with_state_mut([&](State& st) { return st.editing([&](Editing& e) { return runs::paste(e, text, lines); }); });
    after(std::move(outcome));
}

void Ed::paste_clipboard() const {
    const Ed ed = *this;
    if (!owner.is_live()) return;
    owner.scope([&] {
        (void)ambient::spawn<ambient::Unit>([](Ed ed) -> ambient::Async<ambient::Unit> {
            const std::string text = co_await ambient::clipboard_string();
            ed.paste(text);
            co_return;
        }(ed));
    });
}

// --- search ---

void Ed::find(bool forward) const {
    const bool moved = with_state_mut([&](State& st) {
        const auto& matches = st.search.matches;
        if (matches.empty()) return false;
        const Selection& p = st.selections.main();
        const search::Range s{p.start(), p.end()};
        size_t index = 0;
        if (forward) {
            const bool on_match = std::binary_search(matches.begin(), matches.end(), s);
            const uint64_t key = on_match ? s.second : s.first;
            auto it = std::lower_bound(matches.begin(), matches.end(), key,
                                       [](const search::Range& m, uint64_t k) { return m.first < k; });
            if (on_match) {
                while (it != matches.end() && *it == s) ++it;
            }
            index = it == matches.end() ? 0 : size_t(it - matches.begin());
        } else {
            auto it = std::lower_bound(matches.begin(), matches.end(), s.first,
                                       [](const search::Range& m, uint64_t k) { return m.first < k; });
            index = it == matches.begin() ? matches.size() - 1 : size_t(it - matches.begin()) - 1;
        }
        const search::Range m = matches[index];
        st.selections = Selections::one(Selection{std::nullopt, m.first, m.second});
        return true;
    });
    if (moved) after(Outcome{Outcome::Moved, {}});
}

void Ed::find_with_selection() const {
    std::string query = with_state([](const State& st) {
        const Selection& p = st.selections.main();
        if (p.anchor != p.head) return st.buffer.slice(p.start(), p.end());
        const auto [a, b] = movement::word_range(st.buffer, p.head, st.language->word_chars);
        return st.buffer.slice(a, b);
    });
    const bool blank = std::all_of(query.begin(), query.end(), [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; });
    if (blank) return;
    EditorEvent e(EditorEvent::Kind::FindWithSelection);
    e.query = std::move(query);
    emit(std::move(e));
}

// --- selection history and expansion ---

void Ed::undo_selection(bool undo) const {
    std::optional<Selections> next = history.write([&](SelectionHistory& h) { return undo ? h.undo() : h.redo(); });
    if (!next) return;
    with_state_mut([&](State& st) {
        for (Selection& s : next->list) {
            s.anchor = st.buffer.clip(s.anchor);
            s.head = st.buffer.clip(s.head);
        }
        next->normalize();
        st.selections = std::move(*next);
    });
    after(Outcome{Outcome::Moved, {}});
}

void Ed::expand_selection(bool grow) const {
    const bool changed = with_state_mut([&](State& st) {
        if (grow) {
            auto bigger = select::expand_all(st.buffer, *st.language, st.selections);
            if (!bigger) return false;
            expand.write([&](select::ExpandStack& x) { x.push(st.selections, *bigger); });
            st.selections = std::move(*bigger);
            return true;
        }
        auto smaller = expand.write([&](select::ExpandStack& x) { return x.pop(st.selections); });
        if (!smaller) return false;
        st.selections = std::move(*smaller);
        return true;
    });
    if (changed) after(Outcome{Outcome::Moved, {}});
}

// --- folds and lines ---

uint64_t Ed::primary_line() const {
    return with_state([](const State& st) { return st.buffer.line_of(st.selections.main().head); });
}

void Ed::fold(uint64_t line, std::optional<bool> how) const {
    const FoldMode mode = !how ? FoldMode::Toggle : (*how ? FoldMode::Fold : FoldMode::Unfold);
    fold_with([line, mode](State& st) { return st.set_fold(line, mode); });
}

void Ed::fold_all(bool how) const {
    with_state_mut([&](State& st) { st.fold_all(how); });
    edits_bump(layout_rev);
    edits_bump(view_rev);
    report_selections();
    report_folds();
}

void Ed::set_folds(const std::vector<data::EditorFoldRange>& ranges) const {
    std::vector<FoldRange> list;
    list.reserve(ranges.size());
    for (const auto& r : ranges) list.push_back(FoldRange{r.start_line, r.end_line});
    fold_with([&](State& st) { return st.set_folds(std::move(list)); });
}

void Ed::go_to_line(uint32_t line) const {
    with_state_mut([&](State& st) {
        const uint64_t at = st.buffer.line_start(line);
        st.selections = Selections::one(Selection{std::nullopt, at, at});
    });
    after(Outcome{Outcome::Moved, {}});
    const auto row = with_state([](const State& st) { return st.display.locate(st.buffer, st.selections.main().head).first; });
    center_row(row);
}

}  // namespace kiv_base::editor::controller
