#pragma once
// Searching the editor's text for a query, plain or a regular expression, and replacing matches.
// Patterns are compiled once per query and pattern flags (PCRE2, UTF and Unicode properties,
// multi-line; plain queries as literals) and cached in a `Compiled`.
//
// Every search runs under limits: PCRE2's match, depth and heap limits for each call, and a time
// budget for the whole scan (SEARCH_BUDGET_ENGINE on the engine thread, SEARCH_BUDGET_POOL on the
// blocking pool). A pattern that hits one of them gives no matches and the error TOO_COSTLY, so a
// catastrophic pattern typed by the user cannot freeze the editor. One search finds at most
// MAX_MATCHES matches, counted over the whole text; further ones are neither found nor counted.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "kiv-base/editor/data.h"
#include "kiv-base/editor/language/diagnostics.h"
#include "kiv-base/editor/text/buffer.h"
#include "kiv-base/editor/types.h"

namespace kiv_base::editor::search {

inline constexpr size_t MAX_MATCHES = 10000;
inline constexpr std::chrono::milliseconds SEARCH_BUDGET_ENGINE{20};
inline constexpr std::chrono::milliseconds SEARCH_BUDGET_POOL{2000};
// A text longer than this is searched on a snapshot on the blocking pool.
inline constexpr uint64_t POOL_SEARCH_BYTES = uint64_t(4) << 20;
inline constexpr std::string_view TOO_COSTLY = "search stopped: the pattern is too costly";

using Range = std::pair<uint64_t, uint64_t>;

// A compiled pattern, shared by every copy of the cache outcome.
class Pattern;
using PatternRef = std::shared_ptr<const Pattern>;

// What compiling a query gave: a pattern, no pattern (the empty query) or the engine's error text.
struct Outcome {
    PatternRef pattern;
    std::optional<std::string> error;
};

class Compiled {
public:
    // The outcome for this search's query and pattern flags, compiled again only when they differ
    // from what the cache was built for.
    Outcome get(const data::EditorSearch& search);

private:
    std::optional<kiv_core::element::value::SharedString> m_query;
    bool m_case_sensitive = false;
    bool m_regex = false;
    Outcome m_outcome;
};

// The matches of the search in the buffer, at most `limit`, or an error text: the pattern's
// compile error, or TOO_COSTLY when a limit or the time budget was hit.
tl::expected<std::vector<Range>, std::string> find_all(const Buffer& b, const data::EditorSearch& search, Compiled& cache,
                                                      size_t limit,
                                                      std::chrono::nanoseconds budget = SEARCH_BUDGET_ENGINE);
// The same over a text already taken whole.
tl::expected<std::vector<Range>, std::string> find_all_in(std::string_view text, const data::EditorSearch& search,
                                                         Compiled& cache, size_t limit, std::chrono::nanoseconds budget);

// A search handed to the blocking pool: the compiled pattern, whether matches must be whole words,
// a read-only copy of the text and the request it answers. Raising `cancel` stops it at its next
// check (between engine calls and after each match).
struct PoolSearch {
    PatternRef pattern;
    bool whole_word = false;
    rope::Rope text;
    uint64_t generation = 0;
    std::shared_ptr<std::atomic<bool>> cancel;
};

// What a pool search found, for the request it answered: the matches (before any scope filter) or
// an error text; `cancelled` when it was stopped before the end.
struct PoolFound {
    uint64_t generation = 0;
    bool cancelled = false;
    tl::expected<std::vector<Range>, std::string> found;
};

// Runs a pool search (on a worker): at most MAX_MATCHES matches within SEARCH_BUDGET_POOL.
PoolFound run(const PoolSearch& job);

// The matches (in their order) that lie wholly inside one of the scope ranges.
std::vector<Range> within(const std::vector<Range>& matches, std::vector<Range> scopes);

// The replacement with its group references expanded against the match of the pattern that starts
// exactly at `offset` of `text`; the replacement unchanged when there is none.
std::string expand(const Pattern& pattern, std::string_view text, uint64_t offset, std::string_view replacement);

// The text that replaces the match s..e.
std::string replacement(const Buffer& b, uint64_t s, uint64_t e, const data::EditorSearch& search, Compiled& cache,
                        std::string_view text);
// One (range, text) pair per match, in match order.
std::vector<std::pair<Range, std::string>> replace_all(const Buffer& b, const std::vector<Range>& matches,
                                                       const data::EditorSearch& search, Compiled& cache,
                                                       std::string_view text);

// The search part of the editor state: the current search, its pattern cache, the matches, the
// error text and the scope of a search limited to the selection.
//
// A text longer than POOL_SEARCH_BYTES is searched on the blocking pool: `find` then only compiles
// the pattern and marks the matches `pending`; `take_job` hands the scan to a worker and `land`
// takes its answer back. Every request for new matches (a new search, a change of the text) bumps
// `generation` and raises the cancel flag of the scan in flight, so an answer for an older text or
// query is dropped. Across changes the old matches are carried through the edits, as marks, until
// the answer for the current text lands.
struct SearchState {
    std::optional<data::EditorSearch> search;
    Compiled compiled;
    std::vector<Range> matches;
    std::optional<std::string> search_error;
    std::optional<std::vector<diagnostics::Mark<diagnostics::Empty>>> scope;
    // Bumped by every request for new matches.
    uint64_t generation = 0;
    // The matches wait for a pool search of the current text and search.
    bool pending = false;
    // The cancel flag of the pool search in flight, if any.
    std::shared_ptr<std::atomic<bool>> running;

    // A new search or none; `selections` give the scope when "in selection" is switched on.
    void set_search(const Buffer& b, const Selections& selections, std::optional<data::EditorSearch> next);
    // Recomputes the matches and the error text: at once for a text up to POOL_SEARCH_BYTES, else
    // the pattern is compiled and the scan left pending for the pool.
    void find(const Buffer& b, std::chrono::nanoseconds budget = SEARCH_BUDGET_ENGINE);
    // Carries the matches through the changes of one step (while a pool search is out for them).
    void carry(const std::vector<Change>& changes);
    // The scan of a pending search, with a fresh cancel flag; none when nothing is pending or a scan
    // of the current request is already out.
    std::optional<PoolSearch> take_job(const Buffer& b);
    // Takes a pool search's answer; false (and nothing changes) when it is stale or was cancelled.
    bool land(PoolFound found);
    // Searches a pending request now, on this thread, with the pool's time budget: what replacing
    // waits for. The scan in flight is cancelled and its answer will be dropped.
    void settle(const Buffer& b);
    // What "searchChange" reports; `primary` is the primary selection.
    data::EditorSearchResult result(const Selection& primary) const;

private:
    // Stores found matches (filtered by the scope) or the error text.
    void store(tl::expected<std::vector<Range>, std::string> found);
    // A new request: the scan in flight, if any, is stopped.
    void supersede();
};

}  // namespace kiv_base::editor::search
