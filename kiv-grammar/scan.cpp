// The line scanner: runs a line through the open grammar contexts of a state, TextMate-style. At each
// position the top context's end and the rules it holds are searched; the leftmost match wins (the end
// first on a tie, unless it applies last), and a match pushes and pops scopes, opens a context or
// closes the top one.
#include <algorithm>
#include <memory>
#include <unordered_map>

#include "kiv-grammar/detail/language.h"
#include "kiv-grammar/detail/match_cache.h"
#include "kiv-grammar/grammar.h"

namespace kiv_grammar {

using detail::Found;
using detail::Regex;
using detail::Rule;

State::State() = default;
State::State(const State&) = default;
State& State::operator=(const State&) = default;
State::State(State&&) noexcept = default;
State& State::operator=(State&&) noexcept = default;
State::~State() = default;

size_t State::depth() const { return m_frames.size(); }

bool operator==(const State& a, const State& b) {
    return a.m_first_line == b.m_first_line && a.m_frames == b.m_frames && a.m_scopes == b.m_scopes;
}

State State::start(const Grammar& grammar) {
    auto& language = grammar.language();
    State state;
    state.m_frames.push_back(Frame{.rule = &language.root(), .name_count = 1});
    state.m_scopes.push_back(language.root_scope());
    return state;
}

using detail::copy_found;
using detail::MatchCache;

struct LineScanner {
    State& state;
    std::string_view text;
    std::vector<ScopeOp>& ops;
    const bool first_line;
    // One cache per nesting of captured text being scanned, reused from line to line.
    std::vector<std::unique_ptr<MatchCache>>& caches;
    size_t nesting = 0;

    void push(int at, Scope scope) {
        ops.push_back({static_cast<uint32_t>(at), ScopeOp::Kind::Push, scope});
        state.m_scopes.push_back(scope);
    }
    void pop(int at) {
        ops.push_back({static_cast<uint32_t>(at), ScopeOp::Kind::Pop, state.m_scopes.back()});
        state.m_scopes.pop_back();
    }
    uint16_t push_names(int at, const detail::NameTemplate& name, const Found& found) {
        if (name.empty()) return 0;
        if (name.dynamic.empty()) {
            for (Scope scope : name.fixed) push(at, scope);
            return static_cast<uint16_t>(name.fixed.size());
        }
        const size_t before = state.m_scopes.size();
        name.resolve(text, found, state.m_scopes);
        const auto count = state.m_scopes.size() - before;
        for (size_t i = before; i < state.m_scopes.size(); ++i) {
            ops.push_back({static_cast<uint32_t>(at), ScopeOp::Kind::Push, state.m_scopes[i]});
        }
        return static_cast<uint16_t>(count);
    }
    void close_frame(int at) {
        const auto& frame = state.m_frames.back();
        for (int i = 0; i < frame.content_count + frame.name_count; ++i) pop(at);
        state.m_frames.pop_back();
    }

    // The first match of `regex` at `pos` or after, when it starts before `before`; else nullptr.
    const Found* find(const Regex& regex, int pos, int anchor, int end, int before, MatchCache& cache, Found& scratch) {
        if (pos >= before) return nullptr;
        const bool allow_a = first_line && pos == 0;
        if (regex.uses_g() || regex.cache_id() == Regex::NO_CACHE) {
            const int start = regex.may_match(text, pos, end) ? regex.search_start(text, pos, end) : -1;
            if (start < 0 || start >= before) return nullptr;
            const auto handle = regex.get(allow_a, pos == anchor);
            return handle && detail::search(handle, text, end, start, scratch) && scratch.start() < before
                       ? &scratch
                       : nullptr;
        }
        // Without \G the variant depends only on \A, and is fetched only when the cache has to search.
        return cache.find(regex, allow_a, text, end, pos, before, scratch);
    }

    void emit_captures(const detail::Captures& captures, const Found& match, int end) {
        if (captures.empty()) return;
        const int limit = std::min<int>(match.groups, static_cast<int>(captures.size()));
        int order[Found::MAX_GROUPS];
        int count = 0;
        for (int i = 0; i < limit; ++i) {
            const auto& capture = captures[i];
            if ((capture.name.empty() && !capture.patterns) || match.begins[i] < 0 || match.ends[i] <= match.begins[i])
                continue;
            order[count++] = i;
        }
        std::sort(order, order + count, [&](int a, int b) {
            if (match.begins[a] != match.begins[b]) return match.begins[a] < match.begins[b];
            if (match.ends[a] != match.ends[b]) return match.ends[a] > match.ends[b];
            return a < b;
        });
        // The captures still open: where each ends and how many scopes it pushed.
        std::pair<int, int> open_captures[Found::MAX_GROUPS];
        struct {
            std::pair<int, int>* items;
            int size = 0;
            bool empty() const { return size == 0; }
            std::pair<int, int>& back() { return items[size - 1]; }
            void pop_back() { --size; }
            void emplace_back(int end, int count) { items[size++] = {end, count}; }
        } open{open_captures};
        // A group parsed with its own patterns is theirs alone: groups inside it are left out.
        int parsed_until = -1;
        for (int k = 0; k < count; ++k) {
            const int group = order[k];
            const int start = std::max(match.begins[group], match.start());
            int stop = std::min(match.ends[group], match.end());
            if (start < parsed_until) continue;
            while (!open.empty() && open.back().first <= start) {
                for (int i = 0; i < open.back().second; ++i) pop(open.back().first);
                open.pop_back();
            }
            if (!open.empty()) stop = std::min(stop, open.back().first);
            if (stop <= start) continue;
            const int pushed = push_names(start, captures[group].name, match);
            if (captures[group].patterns) {
                scan_captured(*captures[group].patterns, start, stop);
                parsed_until = stop;
            }
            open.emplace_back(stop, pushed);
        }
        while (!open.empty()) {
            for (int i = 0; i < open.back().second; ++i) pop(open.back().first);
            open.pop_back();
        }
        (void)end;
    }

    // Parses a group's text on its own with the capture's patterns: the text ends where the group
    // does, and whatever opens inside closes there.
    void scan_captured(const Rule& rule, int start, int stop) {
        if (state.m_frames.size() >= MAX_DEPTH) return;
        const size_t base = state.m_frames.size();
        state.m_frames.push_back(State::Frame{.rule = &rule, .enter_pos = start});
        ++nesting;
        if (caches.size() <= nesting) caches.push_back(std::make_unique<MatchCache>());
        auto& cache = *caches[nesting];
        cache.clear();
        scan(start, -1, stop, cache);
        --nesting;
        while (state.m_frames.size() > base) close_frame(stop);
    }

    // Checks the while conditions of the open begin-while contexts at the start of the line, outermost
    // first; the first that fails closes its context and those inside it.
    void check_whiles(int& pos, int& anchor) {
        for (size_t i = 1; i < state.m_frames.size(); ++i) {
            const auto& frame = state.m_frames[i];
            if (frame.rule->kind != Rule::Kind::BeginWhile) continue;
            const auto* regex = frame.end_regex();
            Found found;
            const auto handle = regex->get(first_line && pos == 0, pos == anchor);
            const int end = static_cast<int>(text.size());
            if (!detail::search(handle, text, end, pos, found)) {
                while (state.m_frames.size() > i) close_frame(pos);
                return;
            }
            emit_captures(frame.rule->end_or_while_captures(), found, static_cast<int>(text.size()));
            if (found.end() > pos) {
                pos = found.end();
                anchor = pos;
            }
        }
    }

    void scan(int pos, int anchor, int end, MatchCache& cache) {
        // Every step advances, or opens or closes a context without advancing, which the checks
        // below bound; this is a last stop all the same.
        const size_t max_steps = 8 * static_cast<size_t>(end - pos) + 4 * MAX_DEPTH;
        Found scratch, best;
        for (size_t step = 0; step < max_steps; ++step) {
            const auto& top = state.m_frames.back();
            const Rule& rule = *top.rule;
            const auto& candidates = rule.language->candidates(rule);
            const Rule* winner = nullptr;
            bool ends = false;
            int best_start = -1;
            auto consider = [&](const Found* found, const Rule* by, bool is_end) {
                if (!found) return;
                if (best_start < 0 || found->start() < best_start) {
                    best_start = found->start();
                    copy_found(*found, best);
                    winner = by;
                    ends = is_end;
                }
            };
            const bool has_end = rule.kind == Rule::Kind::BeginEnd;
            // Only a match that starts before the best so far can win.
            auto before = [&] { return best_start < 0 ? end + 1 : best_start; };
            if (has_end && !rule.end_last) consider(find(*top.end_regex(), pos, anchor, end, before(), cache, scratch), nullptr, true);
            for (const Rule* candidate : candidates) {
                if (best_start == pos) break;
                consider(find(*candidate->match, pos, anchor, end, before(), cache, scratch), candidate, false);
            }
            if (has_end && rule.end_last && best_start != pos) {
                consider(find(*top.end_regex(), pos, anchor, end, before(), cache, scratch), nullptr, true);
            }
            if (best_start < 0) return;
            Found match;
            copy_found(best, match);

            if (ends) {
                // Opened here and closing without having advanced: the grammar would loop; leave the
                // rest of the line in this context.
                if (match.end() == pos && top.enter_pos == pos) return;
                const auto frame = top;
                for (int i = 0; i < frame.content_count; ++i) pop(match.start());
                emit_captures(frame.rule->end_or_while_captures(), match, end);
                for (int i = 0; i < frame.name_count; ++i) pop(match.end());
                state.m_frames.pop_back();
                anchor = frame.parent_anchor;
                pos = match.end();
                continue;
            }

            if (winner->kind == Rule::Kind::Match) {
                // A match that does not advance would be found again and again.
                if (match.end() == pos) return;
                const auto pushed = push_names(match.start(), winner->name, match);
                emit_captures(winner->captures, match, end);
                for (int i = 0; i < pushed; ++i) pop(match.end());
                pos = match.end();
                continue;
            }

            if (match.end() == pos && std::any_of(state.m_frames.begin(), state.m_frames.end(), [&](const auto& frame) {
                    return frame.rule == winner && frame.enter_pos == pos;
                })) {
                return;
            }
            if (state.m_frames.size() >= MAX_DEPTH) return;
            State::Frame frame;
            frame.rule = winner;
            frame.enter_pos = pos;
            frame.parent_anchor = anchor;
            frame.captured_eol = match.end() == end;
            frame.end = winner->end_for(text, match);
            frame.name_count = push_names(match.start(), winner->name, match);
            emit_captures(winner->begin_or_match_captures(), match, end);
            frame.content_count = push_names(match.end(), winner->content_name, match);
            state.m_frames.push_back(std::move(frame));
            anchor = match.end();
            pos = match.end();
        }
    }

    void run() {
        int pos = 0;
        int anchor = state.m_frames.back().captured_eol ? 0 : -1;
        check_whiles(pos, anchor);
        if (caches.empty()) caches.push_back(std::make_unique<MatchCache>());
        caches[0]->clear();
        scan(pos, anchor, static_cast<int>(text.size()), *caches[0]);
    }
};

namespace {

// The length of the well-formed UTF-8 sequence at `at`, or 0 when the byte there starts none.
size_t utf8_sequence(std::string_view text, size_t at) {
    const auto byte = [&](size_t i) { return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0u; };
    const unsigned lead = byte(0);
    auto tail = [&](size_t i) { return (byte(i) & 0xc0) == 0x80; };
    if (lead < 0x80) return 1;
    if (lead >= 0xc2 && lead <= 0xdf) return tail(1) ? 2 : 0;
    if (lead >= 0xe0 && lead <= 0xef) {
        const unsigned second = byte(1);
        if ((lead == 0xe0 && second < 0xa0) || (lead == 0xed && second > 0x9f)) return 0;
        return tail(1) && tail(2) ? 3 : 0;
    }
    if (lead >= 0xf0 && lead <= 0xf4) {
        const unsigned second = byte(1);
        if ((lead == 0xf0 && second < 0x90) || (lead == 0xf4 && second > 0x8f)) return 0;
        return tail(1) && tail(2) && tail(3) ? 4 : 0;
    }
    return 0;
}

// The line as Oniguruma may read it: it trusts a lead byte's length, so a malformed sequence could
// take it past the line's end. Each byte of one becomes '?', which keeps every offset.
std::string_view well_formed(std::string_view line, std::string& copy) {
    size_t at = 0;
    while (at < line.size()) {
        const size_t length = utf8_sequence(line, at);
        if (length == 0) break;
        at += length;
    }
    if (at == line.size()) return line;
    copy.assign(line);
    while (at < copy.size()) {
        const size_t length = utf8_sequence(copy, at);
        if (length == 0) {
            copy[at] = '?';
            ++at;
        } else {
            at += length;
        }
    }
    return copy;
}

}  // namespace

void parse_line(State& state, std::string_view line, std::vector<ScopeOp>& ops) {
    if (state.m_frames.empty()) return;
    if (line.size() <= MAX_LINE_BYTES) {
        thread_local std::vector<std::unique_ptr<MatchCache>> caches;
        thread_local std::string repaired;
        LineScanner scanner{state, well_formed(line, repaired), ops, state.m_first_line, caches};
        scanner.run();
    }
    for (auto& frame : state.m_frames) {
        frame.enter_pos = -1;
        frame.parent_anchor = -1;
    }
    state.m_first_line = false;
}

}  // namespace kiv_grammar
