// Completion: the controller's side (requests and their ids, refining an answer as the query grows,
// moves in the menu, acceptance at every caret, dismissal, and inline completion with its waiting
// task) and the completion model (the fuzzy match, filtering and ranking, the script forms of the
// records).

#include "kiv-base/editor/language/completion.h"

#include "kiv-base/editor/controller.h"
#include "kiv-base/editor/edit/movement.h"
#include "kiv-base/editor/edit/runs.h"
#include "kiv-base/kit/sort/sort.h"

#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/ambient_tasks.h"
#include "kiv-core/log/log.h"

#include <algorithm>
#include <array>
#include <string>
#include <tuple>

namespace kiv_base::editor::controller {

namespace {

namespace ambient = kiv_core::element::ambient;

void completion_bump(const Signal<uint64_t>& s) {
    s.update([](uint64_t& v) { ++v; });
}

}  // namespace

// --- requests and answers ---

namespace {

uint32_t completion_next_id(CompletionState& c) {
    c.next_id = next_request_id(c.next_id);
    return c.next_id;
}

}  // namespace

void Ed::close_completion() const {
    completion.write([](CompletionState& c) {
        c.phase = CompletionState::Phase::Closed;
        c.menu.reset();
    });
    completion_open.set(false);
    if (completion_scroll.get_untracked() != 0) completion_scroll.set(0);
    completion_bump(completion_version);
}

void Ed::hide_completions() const { close_completion(); }

void Ed::request_completions(uint64_t start, completion::EditorCompletionTrigger trigger,
                             std::optional<std::string> character, bool keep) const {
    if (!props.completion.get_untracked()) return;
    const uint64_t revision = with_state([](const State& st) { return st.buffer.revision(); });
    const uint32_t id = completion.write([&](CompletionState& c) {
        const uint32_t next = completion_next_id(c);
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
        // The longer query must add whole characters to the previous one.
        const auto grows = [&](const std::string& before) {
            return query.size() >= before.size() && query.starts_with(before) &&
                   (query.size() == before.size() || (static_cast<unsigned char>(query[before.size()]) & 0xC0) != 0x80);
        };
        // The menu's hits carry no ranges: the popup finds them for the rows it shows.
        completion::Refined refined = completion::refine(c.menu->items, query,
                                                         c.menu->query && grows(*c.menu->query) ? &c.menu->hits : nullptr,
                                                         &c.menu->ranks, &c.menu->texts);
        c.menu->hits = std::move(refined.hits);
        c.menu->query = query;
        c.menu->selected = 0;
        c.menu->has_kinds = refined.has_kinds;
        return !c.menu->hits.empty();
    });
    completion_open.set(open);
    completion_bump(completion_version);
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
        std::vector<uint32_t> ranks = completion::sort_ranks(items);
        completion::FilterTexts texts = completion::filter_texts(items);
        c.menu = Menu{std::move(items), {}, 0, incomplete, false, std::nullopt, std::move(ranks), std::move(texts)};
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
    if (!moved) return;
    completion_bump(completion_version);
    // The list scrolls so that the selected row shows among its ten.
    const size_t selected = completion.read([](const CompletionState& c) { return c.menu ? c.menu->selected : 0; });
    const float h = row_height();
    const float top = h * float(selected);
    const float offset = completion_scroll.get_untracked();
    std::optional<float> next;
    if (top < offset) next = top;
    else if (top + h > offset + 10 * h) next = top + h - 10 * h;
    if (next) {
        completion_scroll.set(*next);
        (void)completion_list.scroll_to(0, *next, false);
    }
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
        c.inline_id = completion_next_id(c);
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
    completion_bump(completion_version);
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
        completion_bump(completion_version);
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

// The characters of `t` (at most `most`) into `out`, which is cleared first.
void completion_chars_into(std::string_view t, size_t most, std::vector<CompletionChar>& out) {
    out.clear();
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
}

std::vector<CompletionChar> completion_chars(std::string_view t, size_t most) {
    std::vector<CompletionChar> out;
    completion_chars_into(t, most, out);
    return out;
}

bool completion_ascii(std::string_view t) {
    return std::all_of(t.begin(), t.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string completion_lower(std::string_view t) {
    // Plain ASCII needs no case tables.
    if (completion_ascii(t)) {
        std::string out(t);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        return out;
    }
    return commands::transforms::apply(commands::Case::Lower, t);
}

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

namespace {

// What matching one candidate after another reuses: the candidate's characters and the positions
// of the query's characters being tried and the best found.
struct FuzzyScratch {
    // Whether the query is plain ASCII, so that ASCII candidates are matched byte by byte.
    bool ascii_query = false;
    // Whether the last match was made byte by byte (`best` holds bytes, else indices into `text`).
    bool ascii_match = false;
    std::vector<CompletionChar> text;
    std::vector<size_t> positions;
    std::vector<size_t> best;
};

// A match's measures; its matched characters are the scratch's `best`.
struct Scored {
    uint64_t first = 0;
    uint64_t gaps = 0;
    uint64_t case_misses = 0;
};

// The match of ASCII text against an ASCII query: characters are bytes, and letters match either
// case, as in the general match below.
std::optional<Scored> completion_fuzzy_ascii(std::string_view text, std::string_view query, FuzzyScratch& scratch) {
    if (text.empty()) return std::nullopt;
    const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    const auto eq = [&](size_t t, size_t q) { return text[t] == query[q] || fold(text[t]) == fold(query[q]); };
    std::vector<size_t>& positions = scratch.positions;
    std::vector<size_t>& best = scratch.best;
    bool found = false;
    for (size_t s = 0; s < text.size(); ++s) {
        if (!eq(s, 0)) continue;
        positions.assign(1, s);
        for (size_t q = 1; q < query.size(); ++q) {
            size_t t = positions.back() + 1;
            while (t < text.size() && !eq(t, q)) ++t;
            if (t >= text.size()) break;
            positions.push_back(t);
        }
        if (positions.size() < query.size()) break;
        const size_t span = positions.back() - s;
        if (!found || span < best.back() - best.front()) {
            best = positions;
            found = true;
        }
        if (span + 1 == query.size()) break;
    }
    if (!found) return std::nullopt;
    scratch.ascii_match = true;
    Scored m;
    m.first = best.front();
    m.gaps = best.back() - best.front() + 1 - query.size();
    for (size_t q = 0; q < best.size(); ++q)
        if (text[best[q]] != query[q]) ++m.case_misses;
    return m;
}

// The match of `text` against a query whose characters `Q` are already known.
// Whether the part of `text` a match looks at is plain ASCII.
bool completion_ascii_start(std::string_view text) {
    const size_t n = std::min(text.size(), MATCHED_CHARS);
    return std::all_of(text.begin(), text.begin() + std::ptrdiff_t(n), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// `ascii`, when known, is `completion_ascii_start(text)`.
std::optional<Scored> completion_fuzzy(std::string_view text, std::string_view query, const std::vector<CompletionChar>& Q,
                                       FuzzyScratch& scratch, std::optional<bool> ascii = std::nullopt) {
    scratch.best.clear();
    if (Q.empty()) return Scored{};
    if (scratch.ascii_query && (ascii ? *ascii : completion_ascii_start(text)))
        return completion_fuzzy_ascii(text.substr(0, std::min(text.size(), MATCHED_CHARS)), query, scratch);
    std::vector<CompletionChar>& T = scratch.text;
    completion_chars_into(text, MATCHED_CHARS, T);
    if (T.empty()) return std::nullopt;
    const auto eq = [&](size_t ti, size_t qi) {
        return completion_equal(T[ti].c, Q[qi].c, text.substr(T[ti].at, T[ti].len), query.substr(Q[qi].at, Q[qi].len));
    };
    std::vector<size_t>& positions = scratch.positions;
    std::vector<size_t>& best = scratch.best;
    bool found = false;
    for (size_t s = 0; s < T.size(); ++s) {
        if (!eq(s, 0)) continue;
        positions.assign(1, s);
        for (size_t q = 1; q < Q.size(); ++q) {
            size_t t = positions.back() + 1;
            while (t < T.size() && !eq(t, q)) ++t;
            if (t >= T.size()) break;
            positions.push_back(t);
        }
        if (positions.size() < Q.size()) break;
        const size_t span = positions.back() - s;
        if (!found || span < best.back() - best.front()) {
            best = positions;
            found = true;
        }
        if (span + 1 == Q.size()) break;
    }
    if (!found) return std::nullopt;
    scratch.ascii_match = false;
    Scored m;
    m.first = best.front();
    m.gaps = best.back() - best.front() + 1 - Q.size();
    for (size_t q = 0; q < best.size(); ++q)
        if (T[best[q]].c != Q[q].c) ++m.case_misses;
    return m;
}

// The byte ranges of the last match's characters, neighbours joined.
std::vector<std::pair<uint64_t, uint64_t>> completion_ranges(const FuzzyScratch& scratch) {
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    for (const size_t b : scratch.best) {
        const uint64_t at = scratch.ascii_match ? b : scratch.text[b].at;
        const uint64_t len = scratch.ascii_match ? 1 : scratch.text[b].len;
        if (!ranges.empty() && ranges.back().second == at) ranges.back().second = at + len;
        else ranges.emplace_back(at, at + len);
    }
    return ranges;
}

// The ranges a hit of the item shows: those of its filter text when it filters by its label (or an
// equal text), else the match of the query on the label (none when the label does not match).
std::vector<std::pair<uint64_t, uint64_t>> completion_label_ranges(const EditorCompletionItem& item, std::string_view text,
                                                                   std::string_view query, const std::vector<CompletionChar>& Q,
                                                                   FuzzyScratch& scratch) {
    if (query.empty()) return {};
    const std::string_view label = item.label.view();
    if (!item.filter_text || text == label) return completion_ranges(scratch);
    if (completion_fuzzy(label, query, Q, scratch)) return completion_ranges(scratch);
    return {};
}

}  // namespace

std::optional<Match> fuzzy(std::string_view text, std::string_view query) {
    const auto Q = completion_chars(query, SIZE_MAX);
    FuzzyScratch scratch;
    scratch.ascii_query = completion_ascii(query);
    const auto m = completion_fuzzy(text, query, Q, scratch);
    if (!m) return std::nullopt;
    return Match{completion_ranges(scratch), m->first, m->gaps, m->case_misses};
}

std::vector<std::pair<uint64_t, uint64_t>> hit_ranges(const EditorCompletionItem& item, std::string_view query) {
    const auto Q = completion_chars(query, SIZE_MAX);
    FuzzyScratch scratch;
    scratch.ascii_query = completion_ascii(query);
    const std::string_view text = item.filter_text ? item.filter_text->view() : item.label.view();
    if (!completion_fuzzy(text, query, Q, scratch)) return {};
    return completion_label_ranges(item, text, query, Q, scratch);
}

namespace {

std::string_view completion_sort_text(const EditorCompletionItem& item) {
    return item.sort_text ? item.sort_text->view() : item.label.view();
}

// The places of `positions` (indices into `items`) in the order of their sort texts: case-folded,
// then as given, then by index; each index's place, by index.
void completion_rank(const std::vector<EditorCompletionItem>& items, const std::vector<size_t>& positions,
                     std::vector<uint32_t>& rank) {
    std::vector<std::string> lowered(positions.size());
    for (size_t k = 0; k < positions.size(); ++k) lowered[k] = completion_lower(completion_sort_text(items[positions[k]]));
    std::vector<uint32_t> order(positions.size());
    for (size_t k = 0; k < order.size(); ++k) order[k] = uint32_t(k);
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        if (const int c = lowered[a].compare(lowered[b])) return c < 0;
        if (const int c = completion_sort_text(items[positions[a]]).compare(completion_sort_text(items[positions[b]])))
            return c < 0;
        return positions[a] < positions[b];
    });
    for (size_t k = 0; k < order.size(); ++k) rank[positions[order[k]]] = uint32_t(k);
}

// A hit's rank as one number: an exact prefix first, then fewer gaps, an earlier start, fewer case
// misses, then the sort text's place. Matches look at most `MATCHED_CHARS` characters, so each
// measure fits its nine bits.
struct Ranked {
    uint64_t key = 0;
    uint32_t at = 0;  // into the hits found
};
static_assert(MATCHED_CHARS < 0x1FF, "a match's measures fit nine bits");

uint64_t completion_key(const Scored& m, uint32_t place) {
    const auto field = [](uint64_t v) { return std::min<uint64_t>(v, 0x1FF); };
    return uint64_t(!(m.first == 0 && m.gaps == 0)) << 59 | field(m.gaps) << 50 | field(m.first) << 41 |
           field(m.case_misses) << 32 | place;
}

// Sorts by key, keeping the order of equal keys: a radix sort over the bytes in which the keys
// differ, so that ranking tens of thousands of hits costs a few passes over them.
void completion_sort(std::vector<Ranked>& keys) {
    const auto by_key = [](const Ranked& a, const Ranked& b) { return a.key < b.key; };
    if (keys.size() < 256) {
        std::stable_sort(keys.begin(), keys.end(), by_key);
        return;
    }
    std::vector<std::array<uint32_t, 256>> counts(8);
    for (auto& c : counts) c.fill(0);
    for (const Ranked& k : keys)
        for (size_t b = 0; b < 8; ++b) ++counts[b][(k.key >> (8 * b)) & 0xFF];
    std::vector<Ranked> other(keys.size());
    for (size_t b = 0; b < 8; ++b) {
        std::array<uint32_t, 256>& c = counts[b];
        if (std::any_of(c.begin(), c.end(), [&](uint32_t n) { return n == keys.size(); })) continue;
        uint32_t sum = 0;
        for (uint32_t& n : c) sum += std::exchange(n, sum);
        for (const Ranked& k : keys) other[c[(k.key >> (8 * b)) & 0xFF]++] = k;
        keys.swap(other);
    }
}

// The hits of `query` among the items `wanted` marks (all when null), in rank order; with their
// ranges when `ranges`.
std::vector<Hit> completion_filter(const std::vector<EditorCompletionItem>& items, std::string_view query,
                                   const std::vector<uint8_t>* wanted, size_t most, const std::vector<uint32_t>* ranks,
                                   bool ranges, bool* has_kinds, const FilterTexts* packed = nullptr) {
    // The packed texts stand for the items' own only when made of these items; ranges are found
    // on the items' own texts.
    if (packed && (ranges || packed->ends.size() != items.size())) packed = nullptr;
    const auto Q = completion_chars(query, SIZE_MAX);
    FuzzyScratch T;
    T.ascii_query = completion_ascii(query);
    std::vector<Hit> hits;
    std::vector<Scored> scores;
    hits.reserve(most);
    scores.reserve(most);
    bool kinds = false;
    // In the answer's order, whatever order the items were given in: the ranking is a total order.
    for (size_t i = 0; i < items.size(); ++i) {
        if (wanted && !(*wanted)[i]) continue;
        if (packed) {
            const uint8_t flags = packed->flags[i];
            auto m = completion_fuzzy(packed->text(i), query, Q, T, (flags & FILTER_ASCII) != 0);
            if (!m) continue;
            Hit hit;
            hit.index = i;
            kinds = kinds || (flags & FILTER_KIND) != 0;
            scores.push_back(*m);
            hits.push_back(std::move(hit));
            continue;
        }
        const EditorCompletionItem& item = items[i];
        const std::string_view text = item.filter_text ? item.filter_text->view() : item.label.view();
        auto m = completion_fuzzy(text, query, Q, T);
        if (!m) continue;
        Hit hit;
        hit.index = i;
        if (ranges) hit.ranges = completion_label_ranges(item, text, query, Q, T);
        kinds = kinds || item.kind.has_value();
        scores.push_back(*m);
        hits.push_back(std::move(hit));
    }
    if (has_kinds) *has_kinds = kinds;
    std::vector<uint32_t> own;
    if (!(ranks && ranks->size() == items.size()) && hits.size() >= 2) {
        std::vector<size_t> positions(hits.size());
        for (size_t k = 0; k < hits.size(); ++k) positions[k] = hits[k].index;
        own.resize(items.size());
        completion_rank(items, positions, own);
        ranks = &own;
    } else if (!(ranks && ranks->size() == items.size())) {
        ranks = nullptr;
    }
    std::vector<Ranked> keys(hits.size());
    for (size_t k = 0; k < hits.size(); ++k) keys[k] = {completion_key(scores[k], ranks ? (*ranks)[hits[k].index] : 0), uint32_t(k)};
    // Places are distinct, so the order is total: items ranked alike keep the answer's order.
    completion_sort(keys);
    std::vector<Hit> out;
    out.reserve(keys.size());
    for (const Ranked& k : keys) out.push_back(std::move(hits[k.at]));
    return out;
}

}  // namespace

std::vector<uint32_t> sort_ranks(const std::vector<EditorCompletionItem>& items) {
    std::vector<size_t> all(items.size());
    for (size_t i = 0; i < all.size(); ++i) all[i] = i;
    std::vector<uint32_t> rank(items.size());
    completion_rank(items, all, rank);
    return rank;
}

std::vector<Hit> filter(const std::vector<EditorCompletionItem>& items, std::string_view query) {
    return filter_among(items, query, nullptr, nullptr);
}

std::vector<Hit> filter_among(const std::vector<EditorCompletionItem>& items, std::string_view query,
                              const std::vector<size_t>* among, const std::vector<uint32_t>* ranks) {
    if (!among) return completion_filter(items, query, nullptr, items.size(), ranks, true, nullptr);
    std::vector<uint8_t> wanted(items.size(), 0);
    for (const size_t i : *among)
        if (i < items.size()) wanted[i] = 1;
    return completion_filter(items, query, &wanted, among->size(), ranks, true, nullptr);
}

// At most this many bytes of a filter text are packed: a match looks at `MATCHED_CHARS`
// characters, and no character takes more than four bytes.
constexpr size_t FILTER_BYTES = 4 * MATCHED_CHARS;
static_assert(MAX_ITEMS * FILTER_BYTES < UINT32_MAX, "packed text ends fit 32 bits");

FilterTexts filter_texts(const std::vector<EditorCompletionItem>& items) {
    FilterTexts out;
    const size_t n = std::min(items.size(), MAX_ITEMS);
    out.ends.reserve(n);
    out.flags.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const EditorCompletionItem& item = items[i];
        const std::string_view text = item.filter_text ? item.filter_text->view() : item.label.view();
        out.bytes += text.substr(0, FILTER_BYTES);
        out.ends.push_back(uint32_t(out.bytes.size()));
        out.flags.push_back(uint8_t((completion_ascii_start(text) ? FILTER_ASCII : 0) | (item.kind ? FILTER_KIND : 0)));
    }
    return out;
}

Refined refine(const std::vector<EditorCompletionItem>& items, std::string_view query, const std::vector<Hit>* previous,
               const std::vector<uint32_t>* ranks, const FilterTexts* texts) {
    Refined out;
    if (!previous) {
        out.hits = completion_filter(items, query, nullptr, items.size(), ranks, false, &out.has_kinds, texts);
        return out;
    }
    std::vector<uint8_t> wanted(items.size(), 0);
    for (const Hit& h : *previous)
        if (h.index < items.size()) wanted[h.index] = 1;
    out.hits = completion_filter(items, query, &wanted, previous->size(), ranks, false, &out.has_kinds, texts);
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
