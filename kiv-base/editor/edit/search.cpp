#include "kiv-base/editor/edit/search.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <limits>

#include "kiv-base/editor/edit/expand.h"
#include "kiv-core/log/log.h"

namespace kiv_base::editor::search {

namespace {

constexpr std::string_view SEARCH_LOG_TARGET = "kiv_base::editor::search";
// Per call of the engine: backtracking steps, nesting depth and heap (KiB) of the interpreter.
constexpr uint32_t SEARCH_MATCH_LIMIT = 2000000;
constexpr uint32_t SEARCH_DEPTH_LIMIT = 100000;
constexpr uint32_t SEARCH_HEAP_LIMIT_KIB = 64 * 1024;
// A call may start its match at most this far from where it began, so that a scan over a long text
// without matches checks the time budget between calls and no call's limits grow with the text.
constexpr uint64_t SEARCH_WINDOW = 256 * 1024;

std::string search_error_text(int code) {
    PCRE2_UCHAR buffer[256];
    const int length = pcre2_get_error_message(code, buffer, sizeof buffer);
    if (length < 0) return "error " + std::to_string(code);
    return std::string(reinterpret_cast<const char*>(buffer), size_t(length));
}

// The limits of every call, one context per thread, with its own JIT stack.
struct SearchLimits {
    pcre2_match_context* context = nullptr;
    pcre2_jit_stack* stack = nullptr;
    SearchLimits() {
        context = pcre2_match_context_create(nullptr);
        pcre2_set_match_limit(context, SEARCH_MATCH_LIMIT);
        pcre2_set_depth_limit(context, SEARCH_DEPTH_LIMIT);
        pcre2_set_heap_limit(context, SEARCH_HEAP_LIMIT_KIB);
        stack = pcre2_jit_stack_create(32 * 1024, 1024 * 1024, nullptr);
        if (stack) pcre2_jit_stack_assign(context, nullptr, stack);
    }
    ~SearchLimits() {
        pcre2_match_context_free(context);
        if (stack) pcre2_jit_stack_free(stack);
    }
};

pcre2_match_context* search_limits() {
    thread_local SearchLimits limits;
    return limits.context;
}

bool search_word_char(UChar32 c) {
    return c == U'_' || (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}

UChar32 search_char_at(std::string_view t, uint64_t at) {
    if (at >= t.size()) return -1;
    int32_t i = int32_t(at);
    UChar32 c = 0;
    U8_NEXT(t.data(), i, int32_t(t.size()), c);
    return c;
}

UChar32 search_char_before(std::string_view t, uint64_t at) {
    if (at == 0) return -1;
    int32_t i = int32_t(at);
    UChar32 c = 0;
    U8_PREV(t.data(), 0, i, c);
    return c;
}

uint64_t search_next_char(std::string_view t, uint64_t at) {
    if (at >= t.size()) return t.size() + 1;
    int32_t i = int32_t(at);
    U8_FWD_1(t.data(), i, int32_t(t.size()));
    return uint64_t(i);
}

}  // namespace

class Pattern {
public:
    explicit Pattern(pcre2_code* code) : m_code(code) {
        uint32_t count = 0, entry_size = 0;
        PCRE2_SPTR table = nullptr;
        pcre2_pattern_info(m_code, PCRE2_INFO_NAMECOUNT, &count);
        pcre2_pattern_info(m_code, PCRE2_INFO_NAMEENTRYSIZE, &entry_size);
        pcre2_pattern_info(m_code, PCRE2_INFO_NAMETABLE, &table);
        pcre2_pattern_info(m_code, PCRE2_INFO_CAPTURECOUNT, &m_groups);
        for (uint32_t i = 0; i < count; ++i) {
            PCRE2_SPTR entry = table + size_t(i) * entry_size;
            m_names.emplace_back(reinterpret_cast<const char*>(entry + 2), (uint32_t(entry[0]) << 8) | entry[1]);
        }
    }
    ~Pattern() { pcre2_code_free(m_code); }
    Pattern(const Pattern&) = delete;
    Pattern& operator=(const Pattern&) = delete;

    pcre2_code* code() const { return m_code; }
    uint32_t groups() const { return m_groups; }
    // The groups of a name (a name may be given to several groups with (?J)).
    std::vector<uint32_t> named(std::string_view name) const {
        std::vector<uint32_t> out;
        for (const auto& [n, g] : m_names)
            if (n == name) out.push_back(g);
        return out;
    }

private:
    pcre2_code* m_code;
    uint32_t m_groups = 0;
    std::vector<std::pair<std::string, uint32_t>> m_names;
};

namespace {

// One call of the engine: the leftmost match starting at or after `from` and at most
// SEARCH_WINDOW further on. Returns the match's range, none when the window holds no match start,
// or the engine's error code.
struct SearchMatch {
    int rc = 0;  // > 0 matched, PCRE2_ERROR_NOMATCH, or another (negative) error
    uint64_t start = 0;
    uint64_t end = 0;
};

SearchMatch search_once(const Pattern& p, std::string_view text, uint64_t from, uint64_t limit_at,
                        pcre2_match_data* data) {
    pcre2_match_context* context = search_limits();
    pcre2_set_offset_limit(context, PCRE2_SIZE(limit_at));
    const int rc = pcre2_match(p.code(), reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), PCRE2_SIZE(from),
                               PCRE2_NO_UTF_CHECK, data, context);
    SearchMatch m;
    m.rc = rc;
    if (rc >= 0) {
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data);
        m.rc = 1;
        m.start = ov[0];
        m.end = std::max(ov[0], ov[1]);  // \K may put the end before the start
    }
    return m;
}

struct SearchData {
    pcre2_match_data* data;
    explicit SearchData(const Pattern& p) : data(pcre2_match_data_create_from_pattern(p.code(), nullptr)) {}
    ~SearchData() { pcre2_match_data_free(data); }
    SearchData(const SearchData&) = delete;
    SearchData& operator=(const SearchData&) = delete;
};

// The leftmost match at or after `from`, window by window; the deadline is checked between calls.
// What a scan answers when its cancel flag was raised.
constexpr int SEARCH_CANCELLED = std::numeric_limits<int>::min();

bool search_stopped(const std::atomic<bool>* cancel) {
    return cancel && cancel->load(std::memory_order_relaxed);
}

SearchMatch search_leftmost(const Pattern& p, std::string_view text, uint64_t from, pcre2_match_data* data,
                            std::chrono::steady_clock::time_point deadline, const std::atomic<bool>* cancel) {
    for (uint64_t at = from;;) {
        const uint64_t limit_at = std::min<uint64_t>(text.size(), at + SEARCH_WINDOW);
        const SearchMatch m = search_once(p, text, at, limit_at, data);
        if (m.rc != PCRE2_ERROR_NOMATCH || limit_at >= text.size()) return m;
        if (search_stopped(cancel)) return {SEARCH_CANCELLED, 0, 0};
        if (std::chrono::steady_clock::now() > deadline) return {PCRE2_ERROR_MATCHLIMIT, 0, 0};
        // Every start up to the limit was tried: go on at the next character boundary after it.
        at = limit_at + 1;
        while (at < text.size() && (uint8_t(text[at]) & 0xC0) == 0x80) ++at;
        if (at > text.size()) return {PCRE2_ERROR_NOMATCH, 0, 0};
    }
}

}  // namespace

Outcome Compiled::get(const data::EditorSearch& search) {
    if (m_query && *m_query == search.query && m_case_sensitive == search.case_sensitive && m_regex == search.regex)
        return m_outcome;
    Outcome out;
    if (!search.query.empty()) {
        std::string literal;
        std::string_view pattern = search.query.view();
        uint32_t options = PCRE2_UTF | PCRE2_USE_OFFSET_LIMIT;
        if (!search.case_sensitive) options |= PCRE2_CASELESS;
        if (search.regex) {
            options |= PCRE2_UCP | PCRE2_MULTILINE;
        } else {
            // The text holds LF breaks only: CR LF and lone CR in a query mean LF.
            literal.reserve(pattern.size());
            for (size_t i = 0; i < pattern.size(); ++i) {
                if (pattern[i] != '\r') {
                    literal += pattern[i];
                } else {
                    literal += '\n';
                    if (i + 1 < pattern.size() && pattern[i + 1] == '\n') ++i;
                }
            }
            pattern = literal;
            options |= PCRE2_LITERAL;
        }
        int error = 0;
        PCRE2_SIZE error_at = 0;
        pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options, &error,
                                         &error_at, nullptr);
        if (!code) {
            out.error = search_error_text(error);
        } else {
            pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);  // the interpreter serves when JIT is unavailable
            out.pattern = std::make_shared<const Pattern>(code);
        }
    }
    m_query = search.query;
    m_case_sensitive = search.case_sensitive;
    m_regex = search.regex;
    m_outcome = out;
    return out;
}

namespace {

// The scan of one search over a whole text: at most `limit` matches, within the budget, stopped when
// `cancel` is raised (then `cancelled` is set and the matches so far are dropped).
tl::expected<std::vector<Range>, std::string> search_scan(const Pattern& p, std::string_view text, bool whole_word,
                                                         size_t limit, std::chrono::nanoseconds budget,
                                                         const std::atomic<bool>* cancel, bool& cancelled) {
    std::vector<Range> out;
    const auto deadline = std::chrono::steady_clock::now() + budget;
    SearchData data(p);
    std::optional<uint64_t> previous_end;
    uint64_t offset = 0;
    while (out.size() < limit && offset <= text.size()) {
        const SearchMatch m = search_leftmost(p, text, offset, data.data, deadline, cancel);
        if (m.rc == PCRE2_ERROR_NOMATCH) break;
        if (m.rc == SEARCH_CANCELLED) {
            cancelled = true;
            return std::vector<Range>{};
        }
        if (m.rc < 0) {
            kiv_core::log::warn(SEARCH_LOG_TARGET, "CodeEditor: search stopped: {}",
                                m.rc == PCRE2_ERROR_MATCHLIMIT ? std::string("time or step limit")
                                                               : search_error_text(m.rc));
            return tl::unexpected(std::string(TOO_COSTLY));
        }
        const bool empty = m.start == m.end;
        if (empty && previous_end && *previous_end == m.start) {
            offset = search_next_char(text, m.start);
            continue;
        }
        if (whole_word && !empty) {
            const UChar32 first = search_char_at(text, m.start), last = search_char_before(text, m.end);
            const UChar32 before = search_char_before(text, m.start), after = search_char_at(text, m.end);
            const bool joins_before = before >= 0 && search_word_char(before) && search_word_char(first);
            const bool joins_after = after >= 0 && search_word_char(last) && search_word_char(after);
            if (joins_before || joins_after) {
                offset = search_next_char(text, m.start);
                continue;
            }
        }
        out.emplace_back(m.start, m.end);
        previous_end = m.end;
        offset = empty ? search_next_char(text, m.end) : m.end;
        if (search_stopped(cancel)) {
            cancelled = true;
            return std::vector<Range>{};
        }
        if (std::chrono::steady_clock::now() > deadline && out.size() < limit && offset <= text.size()) {
            kiv_core::log::warn(SEARCH_LOG_TARGET, "CodeEditor: search stopped: time limit after {} matches",
                                out.size());
            return tl::unexpected(std::string(TOO_COSTLY));
        }
    }
    return out;
}

}  // namespace

tl::expected<std::vector<Range>, std::string> find_all_in(std::string_view text, const data::EditorSearch& search,
                                                         Compiled& cache, size_t limit,
                                                         std::chrono::nanoseconds budget) {
    const Outcome compiled = cache.get(search);
    if (compiled.error) return tl::unexpected(*compiled.error);
    if (!compiled.pattern) return std::vector<Range>{};
    bool cancelled = false;
    return search_scan(*compiled.pattern, text, search.whole_word, limit, budget, nullptr, cancelled);
}

PoolFound run(const PoolSearch& job) {
    PoolFound out;
    out.generation = job.generation;
    out.found = std::vector<Range>{};
    if (!job.pattern || search_stopped(job.cancel.get())) {
        out.cancelled = search_stopped(job.cancel.get());
        return out;
    }
    const std::string text = job.text.text();
    out.found = search_scan(*job.pattern, text, job.whole_word, MAX_MATCHES, SEARCH_BUDGET_POOL, job.cancel.get(),
                            out.cancelled);
    return out;
}

tl::expected<std::vector<Range>, std::string> find_all(const Buffer& b, const data::EditorSearch& search, Compiled& cache,
                                                      size_t limit, std::chrono::nanoseconds budget) {
    if (search.query.empty()) return std::vector<Range>{};
    const std::string text = b.text();
    return find_all_in(text, search, cache, limit, budget);
}

std::vector<Range> within(const std::vector<Range>& matches, std::vector<Range> scopes) {
    const sort::Order order = sort::sorted_order(scopes.size(), [&](size_t i, size_t j) -> sort::Comparison {
        return scopes[i].first < scopes[j].first ? -1 : (scopes[j].first < scopes[i].first ? 1 : 0);
    });
    sort::permute(order, scopes, +[](std::vector<Range>& v, size_t i, size_t j) { std::swap(v[i], v[j]); });
    std::vector<Range> out;
    for (const Range& m : matches) {
        // The ranges starting at or before the match, scanned back from the last of them.
        auto it = std::upper_bound(scopes.begin(), scopes.end(), m.first,
                                   [](uint64_t at, const Range& r) { return at < r.first; });
        while (it != scopes.begin()) {
            --it;
            if (it->second >= m.second) {
                out.push_back(m);
                break;
            }
        }
    }
    return out;
}

std::string expand(const Pattern& pattern, std::string_view text, uint64_t offset, std::string_view replacement) {
    if (offset > text.size()) return std::string(replacement);
    SearchData data(pattern);
    const SearchMatch m = search_leftmost(pattern, text, offset, data.data,
                                          std::chrono::steady_clock::now() + SEARCH_BUDGET_ENGINE, nullptr);
    if (m.rc < 0 || m.start != offset) return std::string(replacement);
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data.data);
    const uint32_t pairs = pcre2_get_ovector_count(data.data);
    auto took_part = [&](uint32_t g) { return g < pairs && g <= pattern.groups() && ov[2 * g] != PCRE2_UNSET; };
    auto group_text = [&](uint32_t g) -> std::string_view {
        if (!took_part(g) || ov[2 * g + 1] < ov[2 * g]) return {};
        return text.substr(ov[2 * g], ov[2 * g + 1] - ov[2 * g]);
    };
    auto reference = [&](std::string_view ref) -> std::string_view {
        if (ref.empty()) return {};
        if (std::all_of(ref.begin(), ref.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            uint64_t g = 0;
            for (const char c : ref) {
                g = g * 10 + uint64_t(c - '0');
                if (g > 65535) return {};
            }
            return group_text(uint32_t(g));
        }
        for (const uint32_t g : pattern.named(ref))
            if (took_part(g)) return group_text(g);
        return {};
    };
    auto name_char = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    };
    std::string out;
    for (size_t i = 0; i < replacement.size();) {
        const char c = replacement[i];
        if (c != '$' || i + 1 >= replacement.size()) {
            out += c;
            ++i;
            continue;
        }
        const char n = replacement[i + 1];
        if (n == '$') {
            out += '$';
            i += 2;
        } else if (name_char(n)) {
            size_t j = i + 1;
            while (j < replacement.size() && name_char(replacement[j])) ++j;
            out += reference(replacement.substr(i + 1, j - i - 1));
            i = j;
        } else if (n == '{') {
            size_t j = i + 2;
            while (j < replacement.size() && name_char(replacement[j])) ++j;
            if (j < replacement.size() && replacement[j] == '}' && j > i + 2) {
                out += reference(replacement.substr(i + 2, j - i - 2));
                i = j + 1;
            } else {
                out += '$';
                ++i;
            }
        } else {
            out += '$';
            ++i;
        }
    }
    return out;
}

std::string replacement(const Buffer& b, uint64_t s, uint64_t e, const data::EditorSearch& search, Compiled& cache,
                        std::string_view text) {
    if (!search.regex) return std::string(text);
    const Outcome compiled = cache.get(search);
    if (!compiled.pattern) return std::string(text);
    const uint64_t from = b.line_start(b.line_of(s));
    const uint64_t to = b.line_end(b.line_of(std::max(s, e)));
    const std::string lines = b.slice(from, to);
    return expand(*compiled.pattern, lines, b.clip(s) - from, text);
}

std::vector<std::pair<Range, std::string>> replace_all(const Buffer& b, const std::vector<Range>& matches,
                                                       const data::EditorSearch& search, Compiled& cache,
                                                       std::string_view text) {
    std::vector<std::pair<Range, std::string>> out;
    out.reserve(matches.size());
    const Outcome compiled = search.regex ? cache.get(search) : Outcome{};
    if (!compiled.pattern) {
        for (const Range& m : matches) out.emplace_back(m, std::string(text));
        return out;
    }
    const std::string whole = b.text();
    for (const Range& m : matches) out.emplace_back(m, expand(*compiled.pattern, whole, m.first, text));
    return out;
}

void SearchState::set_search(const Buffer& b, const Selections& selections, std::optional<data::EditorSearch> next) {
    if (next && next->in_selection) {
        const bool keep = search && search->in_selection && scope;
        if (!keep) {
            std::vector<diagnostics::ScopeMark> marks;
            for (const auto& [s, e] : select::scope_of(b, selections)) marks.push_back({s, e, {}});
            diagnostics::sort(marks);
            scope = std::move(marks);
        }
    } else {
        scope.reset();
    }
    search = std::move(next);
    // The matches of another query are not carried.
    matches.clear();
    find(b);
}

void SearchState::supersede() {
    ++generation;
    pending = false;
    if (running) running->store(true, std::memory_order_relaxed);
    running.reset();
}

void SearchState::store(tl::expected<std::vector<Range>, std::string> found) {
    matches.clear();
    if (!found) {
        search_error = std::move(found.error());
        return;
    }
    if (scope) {
        std::vector<Range> ranges;
        ranges.reserve(scope->size());
        for (const diagnostics::ScopeMark& m : *scope) ranges.emplace_back(m.start, m.end);
        matches = within(*found, std::move(ranges));
    } else {
        matches = std::move(*found);
    }
}

void SearchState::find(const Buffer& b, std::chrono::nanoseconds budget) {
    supersede();
    search_error.reset();
    if (!search || search->query.empty()) {
        matches.clear();
        return;
    }
    if (b.len() > POOL_SEARCH_BYTES) {
        // Compiling is quick and its error is known at once; the scan goes to the pool.
        const Outcome now = compiled.get(*search);
        if (now.error || !now.pattern) {
            store(now.error ? tl::expected<std::vector<Range>, std::string>(tl::unexpected(*now.error))
                            : std::vector<Range>{});
            return;
        }
        pending = true;
        return;
    }
    store(find_all(b, *search, compiled, MAX_MATCHES, budget));
}

void SearchState::carry(const std::vector<Change>& changes) {
    if (matches.empty() || changes.empty()) return;
    std::vector<diagnostics::ScopeMark> marks;
    marks.reserve(matches.size());
    for (const Range& m : matches) marks.push_back({m.first, m.second, {}});
    diagnostics::adjust(marks, diagnostics::NO_BOUND, changes);
    for (size_t i = 0; i < marks.size(); ++i) matches[i] = {marks[i].start, marks[i].end};
}

std::optional<PoolSearch> SearchState::take_job(const Buffer& b) {
    if (!pending || running || !search) return std::nullopt;
    const Outcome now = compiled.get(*search);
    if (!now.pattern) return std::nullopt;
    running = std::make_shared<std::atomic<bool>>(false);
    return PoolSearch{now.pattern, search->whole_word, b.rope(), generation, running};
}

bool SearchState::land(PoolFound found) {
    if (!pending || found.cancelled || found.generation != generation) return false;
    pending = false;
    running.reset();
    store(std::move(found.found));
    return true;
}

void SearchState::settle(const Buffer& b) {
    if (!pending || !search) return;
    supersede();
    search_error.reset();
    store(find_all(b, *search, compiled, MAX_MATCHES, SEARCH_BUDGET_POOL));
}

data::EditorSearchResult SearchState::result(const Selection& primary) const {
    data::EditorSearchResult out;
    out.count = uint32_t(std::min<size_t>(matches.size(), UINT32_MAX));
    const Range sel = primary.range();
    for (size_t i = 0; i < matches.size(); ++i) {
        if (matches[i] == sel) {
            out.current = uint32_t(i);
            break;
        }
    }
    if (search_error) out.error = data::SharedString(*search_error);
    return out;
}

}  // namespace kiv_base::editor::search
