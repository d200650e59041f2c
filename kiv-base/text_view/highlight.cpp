#include "kiv-base/text_view/highlight.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <exception>

#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/shared_string.h"
#include "kiv-core/element/style/refinement.h"

namespace kiv_base::text_view::highlight {

namespace {

namespace builder = kiv_core::element::builder;
using kiv_core::element::SharedString;

// Grammars embedded only in others have no name of their own; their scope names them instead.
std::string_view grammar_name(const Syntax& grammar) {
    return grammar.name().empty() ? grammar.scope_name() : grammar.name();
}

// Appends `found` (spans of one line, relative to it) at `offset`, joining a span that continues
// the last one with the same token.
void append_line_spans(Spans& into, const Spans& found, size_t offset) {
    for (const Span& span : found) {
        const size_t start = offset + span.start;
        const size_t end = offset + span.end;
        if (!into.empty() && into.back().end == start && into.back().token == span.token) {
            into.back().end = end;
        } else {
            into.push_back({start, end, span.token});
        }
    }
}

// The room to make for `count` items of `size` bytes in a job's code or spans: rounded up to whole
// 64 KiB, so that the texts of a block that grows a line at a time ask for the same sizes for
// hundreds of lines, and the memory its retired entry gives back is taken again instead of fresh
// pages (a block of 10,000 lines would otherwise fault in a megabyte a line).
size_t highlight_room(size_t count, size_t size) {
    constexpr size_t STEP = size_t(64) << 10;
    const size_t bytes = count * size;
    if (bytes <= STEP) return count;
    return (bytes + STEP - 1) / STEP * STEP / size;
}

// The style of a token's runs. The styles are fixed (light and dark colour pairs), so each thread
// makes each once and every run shares its entries.
const kiv_core::element::style::StyleRefinement& token_run_style(Token token) {
    thread_local std::array<std::optional<kiv_core::element::style::StyleRefinement>, 256> STYLES;
    auto& style = STYLES[Token::Value(token)];
    if (!style) style = Token::style(token);
    return *style;
}

}  // namespace

void Job::run() {
    const auto began = std::chrono::steady_clock::now();
    // A fresh job's state is made here, off the engine thread: it compiles the grammar on first use.
    if (!parse) parse = Parse::start(*grammar);
    const std::string_view text = code;
    size_t at = start;
    while (at < text.size()) {
        const size_t feed = text.find('\n', at);
        const size_t end = feed == std::string_view::npos ? text.size() : feed + 1;
        if (end == text.size()) checkpoint = Checkpoint{at, *parse};
        try {
            append_line_spans(spans, syntax::highlight_line(*parse, text.substr(at, end - at)), at);
        } catch (const std::exception&) {
            // The line keeps no spans; the state goes on from wherever the parse left it.
        }
        at = end;
    }
    const auto took = std::chrono::steady_clock::now() - began;
    elapsed = static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(took).count());
}

std::optional<Spans> Cache::get(const Syntax& grammar, std::string_view code) {
    const std::string_view name = grammar_name(grammar);
    for (size_t i = m_entries.size(); i-- > 0;) {
        if (m_entries[i].grammar != name || m_entries[i].code != code) continue;
        Entry used = std::move(m_entries[i]);
        m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(i));
        m_entries.push_back(std::move(used));
        return m_entries.back().spans;
    }
    return std::nullopt;
}

Job Cache::job(const Syntax& grammar, std::string_view code) const {
    const std::string_view name = grammar_name(grammar);
    const Entry* best = nullptr;
    for (const Entry& entry : m_entries) {
        if (entry.grammar != name || !entry.checkpoint) continue;
        const size_t n = entry.checkpoint->offset;
        if (n > code.size() || std::string_view(entry.code).substr(0, n) != code.substr(0, n)) continue;
        if (!best || n >= best->checkpoint->offset) best = &entry;
    }
    Job job;
    job.code.reserve(highlight_room(code.size() + 1, 1) - 1);
    job.code.assign(code);
    job.grammar = &grammar;
    if (best) {
        job.start = best->checkpoint->offset;
        // The spans starting before the checkpoint, the last cut there: one block copy of a
        // sorted prefix (a long block reuses tens of thousands of spans per line it gains).
        const Spans& kept = best->spans;
        const auto cut = std::lower_bound(kept.begin(), kept.end(), job.start,
                                          [](const Span& span, size_t at) { return span.start < at; });
        // With room for the spans of some lines more: the run appends to them, and growing a
        // vector of exactly the reused size would copy them all once more.
        job.spans.reserve(highlight_room(size_t(cut - kept.begin()) + 256, sizeof(Span)));
        job.spans.assign(kept.begin(), cut);
        if (!job.spans.empty()) job.spans.back().end = std::min(job.spans.back().end, job.start);
        job.parse = best->checkpoint->parse;
    }
    return job;
}

void Cache::finish(Job job) {
    const std::string name(grammar_name(*job.grammar));
    const size_t parsed = job.code.size() - std::min(job.start, job.code.size());
    if (parsed >= MIN_TIMED_BYTES) {
        const double rate = job.elapsed / static_cast<double>(parsed);
        auto known = std::find_if(m_rates.begin(), m_rates.end(), [&](const auto& r) { return r.first == name; });
        if (known != m_rates.end()) {
            known->second = rate;
        } else {
            m_rates.emplace_back(name, rate);
        }
    }
    if (job.code.size() > MAX_CODE_BYTES) return;
    // A text that grew supersedes its earlier versions.
    std::erase_if(m_entries, [&](const Entry& entry) {
        return entry.grammar == name && std::string_view(job.code).starts_with(entry.code);
    });
    if (m_entries.size() >= CACHE_ENTRIES) m_entries.erase(m_entries.begin());
    m_entries.push_back(Entry{std::move(job.code), std::move(job.spans), std::move(job.checkpoint), name});
}

std::optional<double> Cache::rate(std::string_view grammar) const {
    for (const auto& [name, rate] : m_rates) {
        if (name == grammar) return rate;
    }
    return std::nullopt;
}

bool Cache::at_once(const Job& job) const {
    const auto known = rate(grammar_name(*job.grammar));
    if (!known) return false;
    const size_t left = job.code.size() - std::min(job.start, job.code.size());
    return *known * static_cast<double>(left) <= AT_ONCE_NANOS;
}

LockedCache::LockedCache() {
    // Made on first use and kept for the life of the process (workers may still finish jobs while
    // the process ends).
    static Cache* const CACHE = new Cache();
    static std::mutex* const LOCK = new std::mutex();
    m_lock = std::unique_lock<std::mutex>(*LOCK);
    m_cache = CACHE;
}

LockedCache cache() { return LockedCache(); }

Spans tokens(std::string_view language, std::string_view code) {
    if (code.size() > MAX_CODE_BYTES) return {};
    const Syntax* grammar = syntax::find_syntax(language);
    if (!grammar) return {};
    LockedCache locked = cache();
    if (auto hit = locked->get(*grammar, code)) return std::move(*hit);
    Job job = locked->job(*grammar, code);
    locked.unlock();
    job.run();
    Spans found = job.spans;
    locked.lock();
    locked->finish(std::move(job));
    return found;
}

namespace {

// Appends the runs of `code` from byte `from` on (where a run of it starts) made from `found`, from
// the first span that ends after `from`; `tokens`, when given, gets each new run's token (none for a
// plain run).
void build_runs_from(Elements& out, std::string_view code, const Spans& found, size_t from,
                     std::vector<std::optional<Token>>* tokens) {
    if (from >= code.size()) return;
    // The texts go side by side into a few shared blocks, a batch at a time, rather than into an
    // allocation each: a block's runs are copied together and their counts sit together. Until its
    // batch is packed a run's text is a view of the code.
    std::array<SharedString*, 256> batch;
    size_t batched = 0;
    // Each run is made in place as the fixed text element `builder::text` makes: moving elements
    // through builders would make each several times.
    auto run = [&](size_t start, size_t end, std::optional<Token> token) {
        builder::ElNode& element = out.emplace_back();
        element.tag = builder::Tag::Text;
        const std::string_view text = code.substr(start, end - start);
        if (token) element.style = token_run_style(*token);
        if (tokens) tokens->push_back(token);
        element.text = SharedString::from_static(text);
        batch[batched++] = &*element.text;
        if (batched == batch.size()) {
            SharedString::pack(batch.data(), batched);
            batched = 0;
        }
    };
    size_t cursor = from;
    const auto first =
        std::partition_point(found.begin(), found.end(), [&](const Span& span) { return span.end <= from; });
    // At most a gap before each span and a tail: the batch's texts never move.
    out.reserve(out.size() + 2 * size_t(found.end() - first) + 1);
    for (auto span = first; span != found.end(); ++span) {
        // Spans belong to this code; a stray one past its end is cut off rather than read beyond.
        const size_t end = std::min(span->end, code.size());
        const size_t start = std::max(span->start, cursor);
        if (start >= end) continue;
        if (start > cursor) run(cursor, start, std::nullopt);
        run(start, end, span->token);
        cursor = end;
    }
    if (cursor < code.size()) run(cursor, code.size(), std::nullopt);
    SharedString::pack(batch.data(), batched);
}

// A run a block was shown with: its text and token (none for plain text).
struct KeptRun {
    SharedString text;
    std::optional<Token> token;
};

// What a code block was last shown with on this thread, kept so that a longer version of its code
// (a streamed block that grew) copies the runs of the lines it showed instead of building them again.
struct ShownBlock {
    std::string grammar;
    // The shown code up to its last line feed: a text that starts with these lines gives each of
    // their bytes the tokens it had, whatever follows.
    std::string lines;
    // The first runs, up to the last one that ends before the last byte of `lines`: the tokens on
    // both sides of each of their ends are settled, so every text that starts with `lines` has
    // these runs first.
    std::vector<KeptRun> runs;
    // Where the last kept run ends.
    size_t end = 0;
    // The showing that last used it.
    uint64_t used = 0;
};

// The blocks shown lately, most recent last. A text view shows all its code blocks on each update,
// so a slot goes to a new block only when its oldest one has not been used for a while: a document
// of more blocks than there are slots keeps the ones it showed first, and those past them are built
// whole as before, rather than every block pushing out the next one's runs on each update.
constexpr size_t SHOWN_BLOCKS = 16;
constexpr uint64_t SHOWN_BLOCK_IDLE = 2 * SHOWN_BLOCKS;
// Runs a block keeps at most (32 bytes each); past them its text is built from the last kept one.
// With a block's lines (at most the largest code a block highlights) this bounds what a thread keeps.
constexpr size_t KEPT_RUNS = 16'384;

struct ShownBlocks {
    std::vector<ShownBlock> blocks;
    uint64_t showings = 0;
};

ShownBlocks& shown_blocks() {
    thread_local ShownBlocks shown;
    return shown;
}

}  // namespace

Elements spans(std::string_view code, const Spans& found) {
    Elements out;
    build_runs_from(out, code, found, 0, nullptr);
    return out;
}

Elements shown_runs(const Syntax& syntax, std::string_view code, const Spans& found) {
    const std::string_view grammar = grammar_name(syntax);
    ShownBlocks& shown = shown_blocks();
    auto& blocks = shown.blocks;
    const uint64_t now = ++shown.showings;
    // The longest block of the grammar whose lines this code starts with.
    auto from = blocks.end();
    for (auto block = blocks.begin(); block != blocks.end(); ++block) {
        if (block->grammar != grammar || !code.starts_with(block->lines)) continue;
        if (from == blocks.end() || block->lines.size() > from->lines.size()) from = block;
    }
    const size_t lines = code.rfind('\n') == std::string_view::npos ? 0 : code.rfind('\n') + 1;
    if (from == blocks.end()) {
        if (lines == 0) return spans(code, found);
        if (blocks.size() >= SHOWN_BLOCKS) {
            if (now - blocks.front().used <= SHOWN_BLOCK_IDLE) return spans(code, found);
            blocks.erase(blocks.begin());
        }
        blocks.push_back(ShownBlock{std::string(grammar), {}, {}, 0, now});
    } else {
        std::rotate(from, from + 1, blocks.end());
    }
    ShownBlock& block = blocks.back();
    block.used = now;
    const size_t later = found.end() - std::partition_point(found.begin(), found.end(),
                                                            [&](const Span& span) { return span.end <= block.end; });
    Elements out;
    out.reserve(block.runs.size() + 2 * later + 1);
    for (const KeptRun& kept : block.runs) {
        builder::ElNode& element = out.emplace_back();
        element.tag = builder::Tag::Text;
        element.text = kept.text;
        if (kept.token) element.style = token_run_style(*kept.token);
    }
    const size_t built = out.size();
    std::vector<std::optional<Token>> tokens;
    build_runs_from(out, code, found, block.end, &tokens);
    // A block that is full keeps what it has: its lines still say which texts its runs begin.
    if (block.runs.size() >= KEPT_RUNS) return out;
    try {
        // The new runs that end before the byte of the last line feed are settled: kept for the
        // next text.
        size_t end = block.end;
        for (size_t i = built; i < out.size() && block.runs.size() < KEPT_RUNS; ++i) {
            const size_t next = end + out[i].text->size();
            if (next >= lines) break;
            block.runs.push_back(KeptRun{*out[i].text, tokens[i - built]});
            end = next;
        }
        block.lines.append(code.substr(block.lines.size(), lines - block.lines.size()));
        block.end = end;
    } catch (...) {
        // Half kept, its runs and lines would no longer agree: the block is forgotten instead.
        blocks.pop_back();
        throw;
    }
    return out;
}

}  // namespace kiv_base::text_view::highlight
