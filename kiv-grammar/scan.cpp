// The line scanner: runs a line through the open grammar contexts of a state, TextMate-style. At each
// position the top context's end and the rules it holds are searched; the leftmost match wins (the end
// first on a tie, unless it applies last), and a match pushes and pops scopes, opens a context or
// closes the top one.
#include <algorithm>
#include <memory>
#include <unordered_map>

#include "kiv-grammar/detail/language.h"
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

namespace detail {

// The searches of one scan over one stretch of text, kept while the scan goes on: a regex without \G
// that found its first match at or after the current position (or found none) from an earlier
// position finds the same again, so it is not searched again.
struct MatchCache {
    struct Entry {
        int from = 0;
        bool matched = false;
        Found found;
    };
    std::unordered_map<detail::OnigHandle, size_t> index;
    std::vector<std::unique_ptr<Entry>> entries;
    size_t used = 0;

    void clear() {
        index.clear();
        used = 0;
    }
    Entry& add(detail::OnigHandle handle) {
        if (used == entries.size()) entries.push_back(std::make_unique<Entry>());
        index.emplace(handle, used);
        return *entries[used++];
    }
};

void copy_found(const Found& from, Found& to) {
    to.groups = from.groups;
    std::copy_n(from.begins, from.groups, to.begins);
    std::copy_n(from.ends, from.groups, to.ends);
}

}  // namespace detail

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
        std::vector<Scope> scopes;
        name.resolve(text, found, scopes);
        for (Scope scope : scopes) push(at, scope);
        return static_cast<uint16_t>(scopes.size());
    }
    void close_frame(int at) {
        const auto& frame = state.m_frames.back();
        for (int i = 0; i < frame.content_count + frame.name_count; ++i) pop(at);
        state.m_frames.pop_back();
    }

    // Searches with `regex` from `pos`; the match, or nullptr.
    const Found* find(const Regex& regex, int pos, int anchor, int end, MatchCache& cache, Found& scratch) {
        const auto handle = regex.get(first_line && pos == 0, pos == anchor);
        if (!handle) return nullptr;
        if (regex.uses_g()) return detail::search(handle, text, end, pos, scratch) ? &scratch : nullptr;
        MatchCache::Entry* entry = nullptr;
        if (auto it = cache.index.find(handle); it != cache.index.end()) {
            entry = cache.entries[it->second].get();
            if (entry->from <= pos && (!entry->matched || entry->found.start() >= pos)) {
                return entry->matched ? &entry->found : nullptr;
            }
        } else {
            entry = &cache.add(handle);
        }
        entry->from = pos;
        entry->matched = detail::search(handle, text, end, pos, entry->found);
        return entry->matched ? &entry->found : nullptr;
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
        std::stable_sort(order, order + count, [&](int a, int b) {
            if (match.begins[a] != match.begins[b]) return match.begins[a] < match.begins[b];
            return match.ends[a] > match.ends[b];
        });
        // The captures still open: where each ends and how many scopes it pushed.
        std::vector<std::pair<int, int>> open;
        for (int k = 0; k < count; ++k) {
            const int group = order[k];
            const int start = std::max(match.begins[group], match.start());
            int stop = std::min(match.ends[group], match.end());
            while (!open.empty() && open.back().first <= start) {
                for (int i = 0; i < open.back().second; ++i) pop(open.back().first);
                open.pop_back();
            }
            if (!open.empty()) stop = std::min(stop, open.back().first);
            if (stop <= start) continue;
            const int pushed = push_names(start, captures[group].name, match);
            if (captures[group].patterns) scan_captured(*captures[group].patterns, start, stop);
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
            if (!detail::search(handle, text, static_cast<int>(text.size()), pos, found)) {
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
            auto consider = [&](const Found* found, const Rule* by, bool is_end, bool ties_win) {
                if (!found) return;
                if (best_start < 0 || found->start() < best_start || (ties_win && found->start() == best_start)) {
                    best_start = found->start();
                    copy_found(*found, best);
                    winner = by;
                    ends = is_end;
                }
            };
            const bool has_end = rule.kind == Rule::Kind::BeginEnd;
            if (has_end && !rule.end_last) consider(find(*top.end_regex(), pos, anchor, end, cache, scratch), nullptr, true, false);
            for (const Rule* candidate : candidates) {
                if (best_start == pos) break;
                consider(find(*candidate->match, pos, anchor, end, cache, scratch), candidate, false, false);
            }
            if (has_end && rule.end_last && best_start != pos) {
                consider(find(*top.end_regex(), pos, anchor, end, cache, scratch), nullptr, true, false);
            }
            if (best_start < 0) return;
            const Found match = best;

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

void parse_line(State& state, std::string_view line, std::vector<ScopeOp>& ops) {
    if (state.m_frames.empty()) return;
    if (line.size() <= MAX_LINE_BYTES) {
        thread_local std::vector<std::unique_ptr<MatchCache>> caches;
        LineScanner scanner{state, line, ops, state.m_first_line, caches};
        scanner.run();
    }
    for (auto& frame : state.m_frames) {
        frame.enter_pos = -1;
        frame.parent_anchor = -1;
    }
    state.m_first_line = false;
}

}  // namespace kiv_grammar
