#pragma once
// The built-in highlighter of the text view's code blocks: code coloured by syntax token, with one
// process-wide cache of highlighted texts. A cached text keeps the parse state at the start of its
// last line, so a text that only grew at its end (a streaming answer) is parsed again from there.
// Each grammar's measured cost per byte decides whether a text is parsed at once on the engine
// thread or on the blocking worker pool; in the second case the block shows what is known at once
// and colours itself in when the worker's tokens arrive through a signal.

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kiv-base/kit/syntax/syntax.h"
#include "kiv-base/text_view/document.h"
#include "kiv-core/element/task/future.h"
#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/reactive/signal.h"

namespace kiv_base::text_view::highlight {

using syntax::Parse;
using syntax::Syntax;
using syntax::Token;
// A byte range of the code (start before end) with its token; span lists are sorted and never
// overlap.
using Span = syntax::TokenSpan;
using Spans = syntax::TokenSpans;
using Elements = std::vector<kiv_core::element::builder::AnyElement>;

// Code longer than this is shown plain and never cached: the cache holds whole texts, and 64 of
// them at a hundred megabytes each would hold gigabytes.
inline constexpr size_t MAX_CODE_BYTES = size_t(1) << 20;
// The most texts the cache keeps.
inline constexpr size_t CACHE_ENTRIES = 64;
// The longest parse (estimated from the grammar's measured cost) the engine thread runs itself.
inline constexpr double AT_ONCE_NANOS = 2'000'000.0;
// Runs over fewer bytes than this are not timed into a grammar's cost.
inline constexpr size_t MIN_TIMED_BYTES = 256;

// The byte offset at which a text's last line starts, with the parse state in force there.
struct Checkpoint {
    size_t offset = 0;
    Parse parse;
};

// One highlighted text.
struct Entry {
    std::string code;
    Spans spans;
    std::optional<Checkpoint> checkpoint;
    // The grammar's name; grammars are told apart by name.
    std::string grammar;
};

// One highlighting run over a text, resuming at `start` (always the start of a line).
class Job {
public:
    std::string code;
    // The state parsing continues from; none for a fresh job, whose state `run` makes (so that
    // making a job never compiles a grammar).
    std::optional<Parse> parse;
    // Spans found so far: those reused from a cached prefix, then those this run finds.
    Spans spans;
    // Set by `run`: where the text's last line starts and the state there.
    std::optional<Checkpoint> checkpoint;
    const Syntax* grammar = nullptr;
    size_t start = 0;
    // Nanoseconds `run` took (the first run of a grammar includes building its rules).
    double elapsed = 0;

    // Parses the code from `start` to its end, line by line (each line with its line feed),
    // appending spans; a line whose parse fails gets none and the next goes on.
    void run();
};

// Highlighted texts, least recently used first, and each timed grammar's cost per byte.
class Cache {
public:
    // A copy of the spans of the entry with this grammar and exactly this code, which becomes the
    // most recently used; none on a miss.
    std::optional<Spans> get(const Syntax& grammar, std::string_view code);
    // A job for the code, resuming from the longest cached prefix of the same grammar that has a
    // checkpoint (the later entry among equals): it takes that entry's spans before the checkpoint,
    // the last one cut there, and its parse state. Without one the job starts fresh at 0.
    Job job(const Syntax& grammar, std::string_view code) const;
    // Stores a finished job: times its grammar when it parsed more than 255 bytes, removes the
    // entries of the grammar whose code is a prefix of the job's (equal included), drops the least
    // recently used entry when 64 remain, and appends the job's text. Code over MAX_CODE_BYTES is
    // not stored.
    void finish(Job job);

    // The grammar's cost in nanoseconds per byte, once a run of it was timed.
    std::optional<double> rate(std::string_view grammar) const;
    // Whether the job is cheap enough for the engine thread: its grammar is timed and the
    // estimated time for the bytes left to parse is at most 2 ms.
    bool at_once(const Job& job) const;

    const std::vector<Entry>& entries() const { return m_entries; }

private:
    std::vector<Entry> m_entries;
    std::vector<std::pair<std::string, double>> m_rates;
};

// The one process-wide cache, held locked.
class LockedCache {
public:
    LockedCache();
    Cache* operator->() const { return m_cache; }
    Cache& operator*() const { return *m_cache; }
    // Lets the cache go (for work done between two looks at it).
    void unlock() { m_lock.unlock(); }
    void lock() { m_lock.lock(); }

private:
    std::unique_lock<std::mutex> m_lock;
    Cache* m_cache;
};
LockedCache cache();

using document::CodeBlock;

// The code's elements for a code block (its code and language; the meta text is not read), on the
// engine thread: none when the block shows its code plain (no language, a plain-text language, no
// grammar, code over MAX_CODE_BYTES). A cache hit or a cheap job gives the coloured runs at once;
// otherwise one region element shows the runs known so far and is coloured in when `later`
// delivers.
std::optional<Elements> built_in(const CodeBlock& block);
// The same from a language and code.
std::optional<Elements> built_in(std::optional<std::string_view> language, std::string_view code);

// The spans of `code` in `language`, on a worker: builds the grammar set when needed; empty when
// the language has no grammar or the code is over MAX_CODE_BYTES. A cache hit is returned as it
// is; otherwise a job runs (without the cache's lock) and its result is stored.
Spans tokens(std::string_view language, std::string_view code);

// Text runs of the code: a plain run for each gap before a span, a run styled by the span's token
// for each span, and a plain run of the rest. No spans and no code give no runs.
Elements spans(std::string_view code, const Spans& spans);

// The same runs for a code block shown on this thread: the runs of the lines it showed before in the
// grammar (when this code is a longer version of that text, as a streamed block grows) are copied
// instead of being built again. The thread keeps what the last few blocks showed.
Elements shown_runs(const Syntax& grammar, std::string_view code, const Spans& spans);

// The deferred task: `tokens` on the blocking pool, awaited; its spans are written into `signal`.
// A failed job writes nothing.
kiv_core::element::task::Async<kiv_core::element::task::Unit> later(
    std::string language, std::shared_ptr<const std::string> code,
    kiv_core::element::reactive::Signal<Spans> signal);

}  // namespace kiv_base::text_view::highlight
