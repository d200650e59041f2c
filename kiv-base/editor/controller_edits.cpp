// The controller's edit path: the hidden input's reports and compositions, the controlled value,
// script edits, the clipboard, search driving, selection history and expansion, folds and moving
// to a line.

#include "kiv-base/editor/controller.h"

#include "kiv-base/editor/completion.h"
#include "kiv-base/editor/movement.h"
#include "kiv-base/editor/runs.h"
#include "kiv-base/editor/search.h"
#include "kiv-base/sort/sort.h"

#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/ambient_tasks.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/ops/command.h"
#include "kiv-core/ops/op.h"
#include "kiv-core/log/log.h"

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

void Ed::sink_changed(const std::string& text) const {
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
    edits_bump(layout_rev);
    edits_bump(view_rev);
    edits_bump(content_rev);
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
    edits_bump(layout_rev);
    edits_bump(view_rev);
    schedule_highlight();
}

void Ed::set_text(std::string_view text) const {
    const bool edited = with_state_mut([&](State& st) {
        auto changes = st.buffer.set_text(text, st.selections, st.selections);
        if (!changes) return false;
        st.changed(*changes);
        return !changes->empty();
    });
    if (!edited) return;
    edits_bump(layout_rev);
    edits_bump(view_rev);
    report_text();
    schedule_highlight();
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
    const float h = viewport.get_untracked().height.value;
    if (!(h > 0)) return;
    const float lh = row_height();
    const float top = std::max(float(row) * lh + top_inset.get_untracked() + lh / 2 - h / 2, 0.0f);
    scroll_top.set(top);
    (void)scroller.scroll_to(0, top, false);
}

// --- completion ---

namespace {

uint32_t edits_next_id(CompletionState& c) {
    // Ids never take 0: an answer quoting 0 names no request.
    c.next_id = c.next_id == UINT32_MAX ? 1 : c.next_id + 1;
    return c.next_id;
}

}  // namespace

void Ed::close_completion() const {
    completion.write([](CompletionState& c) {
        c.phase = CompletionState::Phase::Closed;
        c.menu.reset();
    });
    completion_open.set(false);
    edits_bump(completion_version);
}

void Ed::hide_completions() const { close_completion(); }

void Ed::request_completions(uint64_t start, completion::EditorCompletionTrigger trigger,
                             std::optional<std::string> character, bool keep) const {
    if (!props.completion.get_untracked()) return;
    const uint64_t revision = with_state([](const State& st) { return st.buffer.revision(); });
    const uint32_t id = completion.write([&](CompletionState& c) {
        const uint32_t next = edits_next_id(c);
        c.request_id = next;
        c.trigger = trigger;
        c.revision = revision;
        if (!(keep && c.menu)) {
            c.phase = CompletionState::Phase::Pending;
            c.menu.reset();
            c.start = start;
        }
        return next;
    });
    refine_completions();
    kiv_core::element::Json payload = with_state([&](const State& st) {
        const uint64_t caret = st.selections.main().head;
        const auto pos = st.buffer.position(caret);
        const uint64_t from = std::min(start, caret);
        kiv_core::element::Json j{{"id", id},
                                  {"offset", hooks::utf16_offset(st.buffer, caret)},
                                  {"position", kiv_core::element::Json{{"line", pos.line}, {"column", pos.column}}},
                                  {"query", st.buffer.slice(from, caret)},
                                  {"queryStart", hooks::utf16_offset(st.buffer, start)},
                                  {"trigger", std::string(completion::trigger_name(trigger))}};
        if (trigger == completion::EditorCompletionTrigger::Character && character) j["character"] = *character;
        return j;
    });
    EditorEvent e(EditorEvent::Kind::CompletionRequest);
    e.payload = std::move(payload);
    emit(std::move(e));
}

void Ed::refine_completions() const {
    const auto [start, caret, revision] = with_state([](const State& st) {
        return std::make_tuple(uint64_t(0), st.selections.main().head, st.buffer.revision());
    });
    (void)start;
    const uint64_t from = completion.read([](const CompletionState& c) { return c.start; });
    const std::string query = with_state([&](const State& st) { return caret < from ? std::string() : st.buffer.slice(from, caret); });
    const bool open = completion.write([&](CompletionState& c) {
        c.revision = revision;
        if (!c.menu) return false;
        c.menu->hits = completion::filter(c.menu->items, query);
        c.menu->selected = 0;
        c.menu->has_kinds = false;
        for (const completion::Hit& h : c.menu->hits) c.menu->has_kinds = c.menu->has_kinds || c.menu->items[h.index].kind.has_value();
        return !c.menu->hits.empty();
    });
    completion_open.set(open);
    edits_bump(completion_version);
}

void Ed::present_completions(uint32_t id, std::vector<completion::EditorCompletionItem> items, bool incomplete) const {
    const auto [active, start, revision] = completion.read([&](const CompletionState& c) {
        return std::make_tuple(c.phase != CompletionState::Phase::Closed && c.request_id == id, c.start, c.revision);
    });
    if (!active) return;
    if (items.size() > completion::MAX_ITEMS) {
        kiv_core::log::warn("kiv_base::editor", "presentCompletions: {} items given, the first {} taken", items.size(),
                            completion::MAX_ITEMS);
        items.resize(completion::MAX_ITEMS);
    }
    const bool fresh = with_state([&](const State& st) { return st.buffer.revision() == revision && completion::holds(st, start); });
    if (!fresh || !focused.get_untracked() || items.empty()) {
        close_completion();
        return;
    }
    completion.write([&](CompletionState& c) {
        c.phase = CompletionState::Phase::Open;
        c.menu = Menu{std::move(items), {}, 0, incomplete, false};
    });
    refine_completions();
}

void Ed::move_completion(int64_t delta, bool wrap) const {
    const bool moved = completion.write([&](CompletionState& c) {
        if (!c.menu || c.menu->hits.empty()) return false;
        const int64_t n = int64_t(c.menu->hits.size());
        int64_t next = int64_t(c.menu->selected) + delta;
        next = wrap ? ((next % n) + n) % n : std::clamp<int64_t>(next, 0, n - 1);
        c.menu->selected = size_t(next);
        return true;
    });
    if (moved) edits_bump(completion_version);
}

void Ed::accept_completion(std::optional<size_t> index) const {
    std::optional<completion::EditorCompletionItem> item;
    uint64_t start = 0;
    completion.read([&](const CompletionState& c) {
        if (!c.menu || c.menu->hits.empty()) return;
        const size_t at = index ? *index : c.menu->selected;
        if (at >= c.menu->hits.size()) return;
        item = c.menu->items[c.menu->hits[at].index];
        start = c.start;
    });
    if (!item) return;
    close_completion();
    const std::string text(item->insert_text ? item->insert_text->view() : item->label.view());
    Outcome outcome = with_state_mut([&](State& st) {
        const uint64_t caret = st.selections.main().head;
        uint64_t from = start;
        uint64_t to = caret;
        if (item->range) {
            const uint64_t a = st.buffer.offset_of(item->range->start.line, item->range->start.column);
            const uint64_t b = st.buffer.offset_of(item->range->end.line, item->range->end.column);
            from = std::min(a, b);
            to = std::max(a, b);
        }
        std::vector<buffer::Replacement> edits{{from, to, text}};
        if (caret >= from) {
            const std::string prefix = st.buffer.slice(from, caret);
            const uint64_t tail = to > caret ? to - caret : 0;
            for (size_t i = 0; i < st.selections.list.size(); ++i) {
                if (i == st.selections.primary) continue;
                const Selection& s = st.selections.list[i];
                if (s.anchor != s.head || s.head < prefix.size()) continue;
                const uint64_t c = s.head;
                const uint64_t p = c - prefix.size();
                const uint64_t line = st.buffer.line_of(c);
                if (st.buffer.line_of(p) != line || c + tail > st.buffer.line_end(line)) continue;
                if (st.buffer.clip(p) != p || st.buffer.slice(p, c) != prefix) continue;
                edits.push_back({p, c + tail, text});
            }
        }
        std::sort(edits.begin(), edits.end(), [](const auto& x, const auto& y) { return x.start < y.start; });
        st.buffer.end_run();
        return st.editing([&](Editing& e) { return e.replace(std::move(edits)); });
    });
    completion.write([](CompletionState& c) { c.inserting = true; });
    after(std::move(outcome));
    completion.write([](CompletionState& c) { c.inserting = false; });
    (void)input.focus();
    EditorEvent e(EditorEvent::Kind::CompletionAccept);
    kiv_core::element::Json j{{"label", std::string(item->label.view())}};
    if (item->kind) j["kind"] = std::string(completion::kind_name(*item->kind));
    if (item->detail) j["detail"] = std::string(item->detail->view());
    if (item->documentation) j["documentation"] = std::string(item->documentation->view());
    if (item->insert_text) j["insertText"] = std::string(item->insert_text->view());
    if (item->filter_text) j["filterText"] = std::string(item->filter_text->view());
    if (item->sort_text) j["sortText"] = std::string(item->sort_text->view());
    e.payload = kiv_core::element::Json{{"item", j}};
    emit(std::move(e));
}

void Ed::show_completions() const {
    if (!props.completion.get_untracked() || props.read_only.get_untracked()) return;
    const std::optional<uint64_t> start = with_state([](const State& st) -> std::optional<uint64_t> {
        const Selection& p = st.selections.main();
        if (p.anchor != p.head) return std::nullopt;
        return completion::word_start(st, p.head);
    });
    if (!start) return;
    close_completion();
    (void)input.focus();
    completion.write([](CompletionState& c) { c.typed = false; });
    request_completions(*start, completion::EditorCompletionTrigger::Invoked, std::nullopt, false);
}

void Ed::typed_completion(std::string_view piece) const {
    if (!props.completion.get_untracked() || piece.empty()) return;
    if (completion.read([](const CompletionState& c) { return c.inserting; })) return;
    const auto triggers = props.completion_trigger_characters.get_untracked();
    struct Typed {
        bool caret = false;
        std::optional<std::string> trigger;
        bool word = false;
        bool word_after = false;
        uint64_t start = 0;
        bool holds = false;
    };
    const auto phase = completion.read([](const CompletionState& c) { return std::make_pair(c.phase, c.start); });
    const Typed t = with_state([&](const State& st) {
        Typed out;
        const Selection& p = st.selections.main();
        out.caret = p.anchor == p.head;
        const uint64_t caret = p.head;
        if (out.caret) {
            for (const auto& tr : triggers) {
                const std::string_view tv = tr.view();
                if (tv.empty() || caret < tv.size()) continue;
                if (st.buffer.slice(caret - tv.size(), caret) == tv && piece.back() == tv.back()) {
                    out.trigger = std::string(tv);
                    break;
                }
            }
        }
        size_t i = piece.size();
        while (i > 0 && (static_cast<unsigned char>(piece[i - 1]) & 0xC0) == 0x80) --i;
        const auto last = completion::fuzzy(piece.substr(i > 0 ? i - 1 : 0), "");
        (void)last;
        const std::string tail(piece.substr(i > 0 ? i - 1 : 0));
        char32_t c = 0;
        {
            const auto b = static_cast<unsigned char>(tail[0]);
            const size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : 4;
            c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
            for (size_t k = 1; k < n && k < tail.size(); ++k) c = (c << 6) | (static_cast<unsigned char>(tail[k]) & 0x3F);
        }
        out.word = st.language->is_word_char(c);
        const std::string after = st.buffer.slice(caret, std::min<uint64_t>(caret + 1, st.buffer.len()));
        out.word_after = !after.empty() && static_cast<unsigned char>(after[0]) < 0x80 && st.language->is_word_char(char32_t(after[0]));
        out.start = completion::word_start(st, caret);
        out.holds = phase.first != CompletionState::Phase::Closed && completion::holds(st, phase.second);
        return out;
    });
    if (t.caret && t.trigger) {
        const uint64_t caret = with_state([](const State& st) { return st.selections.main().head; });
        completion.write([](CompletionState& c) { c.typed = true; });
        request_completions(caret, completion::EditorCompletionTrigger::Character, t.trigger, false);
        return;
    }
    if (t.word && t.caret) {
        if (t.holds) {
            const auto [incomplete, trigger, start] = completion.read([](const CompletionState& c) {
                return std::make_tuple(c.phase == CompletionState::Phase::Open && c.menu && c.menu->incomplete, c.trigger, c.start);
            });
            if (incomplete) request_completions(start, trigger, std::nullopt, true);
            else refine_completions();
            return;
        }
        if (t.word_after) {
            if (phase.first != CompletionState::Phase::Closed) close_completion();
            return;
        }
        completion.write([](CompletionState& c) { c.typed = true; });
        request_completions(t.start, completion::EditorCompletionTrigger::Typing, std::nullopt, false);
        return;
    }
    if (phase.first != CompletionState::Phase::Closed) close_completion();
}

void Ed::follow_completion_after(const Outcome& outcome) const {
    if (!props.completion.get_untracked()) return;
    if (!completion.read([](const CompletionState& c) { return c.inserting; })) hide_inline_completion();
    const auto c = completion.read([](const CompletionState& s) {
        return std::make_tuple(s.phase, s.start, s.inserting, s.menu && s.menu->incomplete, s.trigger, s.typed);
    });
    const auto [phase, start, inserting, incomplete, trigger, typed] = c;
    if (phase == CompletionState::Phase::Closed || inserting) return;
    const auto [holds, at_start] = with_state([&](const State& st) {
        return std::make_pair(completion::holds(st, start), st.selections.main().head == start);
    });
    bool before = false;
    for (const buffer::Change& ch : outcome.changes) before = before || ch.start < start;
    if (!holds || before || (outcome.kind == Outcome::Edited && typed && at_start)) {
        close_completion();
        return;
    }
    if (outcome.kind == Outcome::Edited && incomplete) request_completions(start, trigger, std::nullopt, true);
    else refine_completions();
}

void Ed::arm_inline_completion() const {
    if (!props.completion.get_untracked()) return;
    const auto [caret, empty, revision] = with_state([](const State& st) {
        const Selection& p = st.selections.main();
        return std::make_tuple(p.head, p.anchor == p.head, st.buffer.revision());
    });
    if (!empty || completion.read([](const CompletionState& c) { return c.inserting; })) return;
    double delay = props.inline_completion_delay.get_untracked();
    if (!(delay > 0)) delay = 0;  // NaN and negative delays count as none
    delay = std::min(delay, MAX_INLINE_DELAY_MS);
    const kiv_core::time::Instant deadline = kiv_core::time::now().saturating_add(kiv_core::time::Duration::from_millis(uint64_t(delay)));
    const bool spawn = completion.write([&](CompletionState& c) {
        c.inline_armed = true;
        c.inline_text.reset();
        c.inline_caret = caret;
        c.inline_revision = revision;
        c.inline_id = 0;
        c.inline_deadline = deadline;
        return !std::exchange(c.inline_waiting, true);
    });
    inline_shown.set(false);
    if (!spawn || !owner.is_live()) return;
    const Ed ed = *this;
    owner.scope([&] {
        (void)ambient::spawn<ambient::Unit>([](Ed ed) -> ambient::Async<ambient::Unit> {
            while (true) {
                const std::optional<kiv_core::time::Instant> wait = ed.completion.write([](CompletionState& c) -> std::optional<kiv_core::time::Instant> {
                    if (!c.inline_armed) {
                        c.inline_waiting = false;
                        return kiv_core::time::Instant{};
                    }
                    if (kiv_core::time::now() < c.inline_deadline) return c.inline_deadline;
                    c.inline_waiting = false;
                    return std::nullopt;
                });
                if (wait && *wait == kiv_core::time::Instant{}) break;
                if (!wait) {
                    ed.request_inline_completion();
                    break;
                }
                co_await ambient::Delay(*wait);
            }
            co_return;
        }(ed));
    });
}

void Ed::request_inline_completion() const {
    const auto [caret, revision] = with_state([](const State& st) { return std::make_pair(st.selections.main().head, st.buffer.revision()); });
    if (completion_open.get_untracked() || !focused.get_untracked()) return;
    const std::optional<uint32_t> id = completion.write([&](CompletionState& c) -> std::optional<uint32_t> {
        if (!c.inline_armed || c.inline_id != 0 || c.inline_caret != caret || c.inline_revision != revision) return std::nullopt;
        c.inline_id = edits_next_id(c);
        return c.inline_id;
    });
    if (!id) return;
    kiv_core::element::Json payload = with_state([&](const State& st) {
        const auto pos = st.buffer.position(caret);
        return kiv_core::element::Json{{"id", *id},
                                       {"offset", hooks::utf16_offset(st.buffer, caret)},
                                       {"position", kiv_core::element::Json{{"line", pos.line}, {"column", pos.column}}}};
    });
    EditorEvent e(EditorEvent::Kind::InlineCompletionRequest);
    e.payload = std::move(payload);
    emit(std::move(e));
}

void Ed::present_inline_completion(uint32_t id, std::string text) const {
    if (text.empty()) {
        hide_inline_completion();
        return;
    }
    const auto [caret, revision] = with_state([](const State& st) { return std::make_pair(st.selections.main().head, st.buffer.revision()); });
    const bool open = completion_open.get_untracked();
    const bool shown = completion.write([&](CompletionState& c) {
        if (id == 0 || id != c.inline_id || open || c.inline_caret != caret || c.inline_revision != revision) return false;
        c.inline_text = std::move(text);
        return true;
    });
    if (!shown) return;
    inline_shown.set(true);
    edits_bump(completion_version);
}

void Ed::accept_inline_completion() const {
    std::optional<std::pair<uint64_t, std::string>> ghost = completion.read([](const CompletionState& c) -> std::optional<std::pair<uint64_t, std::string>> {
        if (!c.inline_text) return std::nullopt;
        return std::make_pair(c.inline_caret, *c.inline_text);
    });
    hide_inline_completion();
    if (!ghost) return;
    Outcome outcome = with_state_mut([&](State& st) {
        st.buffer.end_run();
        return st.editing([&](Editing& e) { return e.replace({buffer::Replacement{ghost->first, ghost->first, ghost->second}}); });
    });
    completion.write([](CompletionState& c) { c.inserting = true; });
    after(std::move(outcome));
    completion.write([](CompletionState& c) { c.inserting = false; });
}

void Ed::hide_inline_completion() const {
    const bool had = completion.write([](CompletionState& c) {
        const bool was = c.inline_text.has_value() || c.inline_armed;
        c.inline_text.reset();
        c.inline_armed = false;
        c.inline_id = 0;
        return was;
    });
    if (had) {
        inline_shown.set(false);
        edits_bump(completion_version);
    }
}

}  // namespace kiv_base::editor::controller

// --- the completion model: items, the fuzzy match and the ranking ---

namespace kiv_base::editor::completion {

namespace {

constexpr std::string_view COMPLETION_KIND_NAMES[KIND_COUNT] = {
    "text",     "method", "function", "constructor", "field",     "variable",   "class",    "interface", "module",
    "property", "unit",   "value",    "enum",        "keyword",   "snippet",    "color",    "file",      "reference",
    "folder",   "enumMember", "constant", "struct",  "event",     "operator",   "typeParameter",
};

struct CompletionChar {
    char32_t c = 0;
    uint64_t at = 0;
    uint64_t len = 0;
};

std::vector<CompletionChar> completion_chars(std::string_view t, size_t most) {
    std::vector<CompletionChar> out;
    size_t i = 0;
    while (i < t.size() && out.size() < most) {
        const auto b = static_cast<unsigned char>(t[i]);
        size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
        if (i + n > t.size()) n = t.size() - i;
        char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
        for (size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(t[i + k]) & 0x3F);
        out.push_back({c, i, n});
        i += n;
    }
    return out;
}

std::string completion_lower(std::string_view t) { return commands::transforms::apply(commands::Case::Lower, t); }

bool completion_equal(char32_t a, char32_t b, std::string_view ta, std::string_view tb) {
    if (a == b) return true;
    const auto fold = [](char32_t c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
    if (fold(a) == fold(b)) return true;
    if (a < 0x80 && b < 0x80) return false;
    return completion_lower(ta) == completion_lower(tb);
}

}  // namespace

std::string_view kind_name(EditorCompletionKind kind) { return COMPLETION_KIND_NAMES[size_t(kind)]; }

std::string_view trigger_name(EditorCompletionTrigger trigger) {
    switch (trigger) {
        case EditorCompletionTrigger::Typing: return "typing";
        case EditorCompletionTrigger::Character: return "character";
        case EditorCompletionTrigger::Invoked: return "invoked";
    }
    return "typing";
}

std::optional<Match> fuzzy(std::string_view text, std::string_view query) {
    const auto Q = completion_chars(query, SIZE_MAX);
    if (Q.empty()) return Match{};
    const auto T = completion_chars(text, MATCHED_CHARS);
    if (T.empty()) return std::nullopt;
    const auto eq = [&](size_t ti, size_t qi) {
        return completion_equal(T[ti].c, Q[qi].c, text.substr(T[ti].at, T[ti].len), query.substr(Q[qi].at, Q[qi].len));
    };
    std::optional<std::vector<size_t>> best;
    for (size_t s = 0; s < T.size(); ++s) {
        if (!eq(s, 0)) continue;
        std::vector<size_t> positions{s};
        for (size_t q = 1; q < Q.size(); ++q) {
            size_t t = positions.back() + 1;
            while (t < T.size() && !eq(t, q)) ++t;
            if (t >= T.size()) break;
            positions.push_back(t);
        }
        if (positions.size() < Q.size()) break;
        const size_t span = positions.back() - s;
        if (!best || span < best->back() - best->front()) best = positions;
        if (span + 1 == Q.size()) break;
    }
    if (!best) return std::nullopt;
    Match m;
    m.first = best->front();
    m.gaps = best->back() - best->front() + 1 - Q.size();
    for (size_t q = 0; q < best->size(); ++q) {
        const CompletionChar& c = T[(*best)[q]];
        if (c.c != Q[q].c) ++m.case_misses;
        if (!m.ranges.empty() && m.ranges.back().second == c.at) m.ranges.back().second = c.at + c.len;
        else m.ranges.emplace_back(c.at, c.at + c.len);
    }
    return m;
}

std::vector<Hit> filter(const std::vector<EditorCompletionItem>& items, std::string_view query) {
    struct Ranked {
        Hit hit;
        std::tuple<bool, uint64_t, uint64_t, uint64_t, std::string, std::string> key;
    };
    std::vector<Ranked> kept;
    for (size_t i = 0; i < items.size(); ++i) {
        const EditorCompletionItem& item = items[i];
        const std::string_view label = item.label.view();
        const std::string_view text = item.filter_text ? item.filter_text->view() : label;
        const auto m = fuzzy(text, query);
        if (!m) continue;
        Hit hit;
        hit.index = i;
        if (!query.empty()) {
            if (!item.filter_text || text == label) hit.ranges = m->ranges;
            else if (const auto on_label = fuzzy(label, query)) hit.ranges = on_label->ranges;
        }
        const std::string_view sort = item.sort_text ? item.sort_text->view() : label;
        kept.push_back({std::move(hit),
                        std::make_tuple(!(m->first == 0 && m->gaps == 0), m->gaps, m->first, m->case_misses,
                                        completion_lower(sort), std::string(sort))});
    }
    if (kept.size() >= 2) kiv_base::sort::sort_by_key(kept, [](const Ranked& r) { return r.key; });
    std::vector<Hit> out;
    out.reserve(kept.size());
    for (Ranked& r : kept) out.push_back(std::move(r.hit));
    return out;
}

uint64_t word_start(const state::State& st, uint64_t offset) {
    const Buffer& b = st.buffer;
    uint64_t at = b.clip(offset);
    const uint64_t line_start = b.line_start(b.line_of(at));
    while (at > line_start) {
        const uint64_t from = at >= 4 ? at - 4 : 0;
        const std::string before = b.slice(std::max(from, line_start), at);
        size_t i = before.size();
        while (i > 0 && (static_cast<unsigned char>(before[i - 1]) & 0xC0) == 0x80) --i;
        if (i == 0) break;
        const auto chars = completion_chars(std::string_view(before).substr(i - 1), 1);
        if (chars.empty() || !st.language->is_word_char(chars[0].c)) break;
        at -= before.size() - (i - 1);
    }
    return at;
}

bool holds(const state::State& st, uint64_t start) {
    const Selection& p = st.selections.main();
    if (p.anchor != p.head) return false;
    const Buffer& b = st.buffer;
    const uint64_t caret = p.head;
    if (caret < start || b.line_of(caret) != b.line_of(start)) return false;
    for (const CompletionChar& c : completion_chars(b.slice(start, caret), SIZE_MAX))
        if (!st.language->is_word_char(c.c)) return false;
    return true;
}

}  // namespace kiv_base::editor::completion

namespace kiv_core::element::value {

using kiv_base::editor::completion::EditorCompletionItem;
using kiv_base::editor::completion::EditorCompletionKind;
using kiv_base::editor::completion::KIND_COUNT;
using kiv_base::editor::completion::kind_name;

Decoded<EditorCompletionKind> JsValue<EditorCompletionKind>::from_js(JsIn v) {
    if (const auto s = v.as_string())
        for (size_t i = 0; i < KIND_COUNT; ++i)
            if (kind_name(EditorCompletionKind(i)) == *s) return EditorCompletionKind(i);
    std::string expected = "one of ";
    for (size_t i = 0; i < KIND_COUNT; ++i) {
        if (i) expected += " | ";
        expected += "\"" + std::string(kind_name(EditorCompletionKind(i))) + "\"";
    }
    return tl::make_unexpected(v.expected(expected));
}

Decoded<EditorCompletionItem> JsValue<EditorCompletionItem>::from_js(JsIn v) {
    if (v.kind() != kiv_core::element::JsKind::Object) return tl::make_unexpected(v.expected("an object"));
    EditorCompletionItem item;
    auto label = object_field<SharedString>(v, "label", false);
    if (!label) return tl::make_unexpected(std::move(label.error()));
    if (!*label) return tl::make_unexpected(PropError("`label` is missing"));
    item.label = std::move(**label);
#define KIV_COMPLETION_FIELD(member, key, T)                                      \
    {                                                                             \
        auto f = object_field<T>(v, key, false);                                  \
        if (!f) return tl::make_unexpected(std::move(f.error()));                 \
        item.member = std::move(*f);                                              \
    }
    KIV_COMPLETION_FIELD(kind, "kind", EditorCompletionKind)
    KIV_COMPLETION_FIELD(detail, "detail", SharedString)
    KIV_COMPLETION_FIELD(documentation, "documentation", SharedString)
    KIV_COMPLETION_FIELD(insert_text, "insertText", SharedString)
    KIV_COMPLETION_FIELD(filter_text, "filterText", SharedString)
    KIV_COMPLETION_FIELD(sort_text, "sortText", SharedString)
    KIV_COMPLETION_FIELD(range, "range", kiv_base::editor::data::EditorRange)
#undef KIV_COMPLETION_FIELD
    return item;
}

}  // namespace kiv_core::element::value
