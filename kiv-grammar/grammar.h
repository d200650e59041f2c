#pragma once
// The grammar-based highlighter: TextMate grammars (the JSON of the tm-grammars package, embedded at
// build time) run line by line over Oniguruma. A line is parsed from the state the previous one left
// into scope pushes and pops; scopes are interned names. Supported: match, begin/end and begin/while
// rules, captures with their own patterns, back references from an end or a while to its begin,
// $N in scope names, \G and \A, contentName, applyEndPatternLast, includes of repository entries
// (nested repositories too), $self, $base and other grammars by scope name. Not supported: injection
// grammars and injection selectors (no shipped grammar needs them for anything but marking stray
// characters invalid).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kiv-grammar/forward.h"
#include "kiv-grammar/scope.h"

namespace kiv_grammar {

// The bounds on the work one line may take, whatever the grammar or the text.
// A line longer than this (in bytes, line break included) is not parsed: it keeps the scopes in
// effect where it starts and leaves the state as it was.
inline constexpr size_t MAX_LINE_BYTES = 16 * 1024;
// Grammar contexts open at once; a grammar that would open more on a line stops parsing that line
// there (the rest keeps the scopes in effect).
inline constexpr size_t MAX_DEPTH = 100;
// Backtracking steps one regular-expression search may take; a search that runs out counts as no
// match.
inline constexpr unsigned MAX_RETRIES = 200'000;
// Backtracking steps one search may take over all the positions it tries.
inline constexpr unsigned MAX_SEARCH_RETRIES = 2'000'000;

// One change of the scope stack, at a byte offset in the line: Push enters `scope`, Pop leaves the
// innermost scope (named in `scope`). Offsets never decrease along a line's list.
struct ScopeOp {
    enum class Kind : uint8_t { Push, Pop };
    uint32_t offset = 0;
    Kind kind = Kind::Push;
    Scope scope;

    friend bool operator==(const ScopeOp&, const ScopeOp&) = default;
};

// One language: a TextMate grammar of the shipped set, compiled on first use.
class Grammar {
public:
    ~Grammar();
    Grammar(const Grammar&) = delete;
    Grammar& operator=(const Grammar&) = delete;

    // The name a look-up finds it by ("JavaScript"); empty for grammars only embedded in others.
    std::string_view name() const { return m_name; }
    // The root scope name (source.js).
    std::string_view scope_name() const { return m_scope_name; }
    std::span<const std::string> extensions() const { return m_extensions; }

    // The compiled rules, built on first use (thread-safe).
    detail::Language& language() const;

private:
    friend class GrammarSet;
    Grammar(const GrammarSet& set, std::string name, std::string scope_name, std::vector<std::string> extensions,
            size_t offset, size_t size, size_t raw_size);

    const GrammarSet& m_set;
    std::string m_name;
    std::string m_scope_name;
    std::vector<std::string> m_extensions;
    size_t m_offset, m_size, m_raw_size;
    struct Lazy;
    std::unique_ptr<Lazy> m_lazy;
    friend class detail::Language;
    friend const detail::RawGrammar* detail::raw_grammar(const Grammar& grammar);
};

// The shipped grammars: searched by a file extension or a name, and by scope name for embedding.
// Built once, on first use, safely against concurrent first use; only read afterwards.
class GrammarSet {
public:
    static const GrammarSet& builtin();
    // Whether `builtin` has been built, without building it: callers that must not wait for the
    // build (an engine thread) ask this first.
    static bool builtin_loaded();
    ~GrammarSet();

    // The grammar whose extensions hold `token` exactly, else the one named `token` without regard to
    // ASCII case; nullptr when none is.
    const Grammar* find(std::string_view token) const;
    const Grammar* by_scope(std::string_view scope_name) const;
    // The grammar of unhighlighted text, named "Plain Text" (extension txt): no rules.
    const Grammar& plain_text() const { return *m_grammars.front(); }
    std::span<const std::unique_ptr<Grammar>> grammars() const { return m_grammars; }

private:
    GrammarSet();
    friend const detail::RawGrammar* detail::raw_grammar(const Grammar& grammar);
    std::span<const unsigned char> m_blob;
    std::vector<std::unique_ptr<Grammar>> m_grammars;
};

// The parser's state between lines: the stack of open grammar contexts (with what their ends need of
// the text that opened them) and the scopes in effect. Copying copies it completely; two states
// compare equal when parsing on from either gives the same result, so a re-highlight can stop once
// its states converge with those it had.
class State {
public:
    // The state before the first line of a text in `grammar`.
    static State start(const Grammar& grammar);

    // The scopes in effect, outermost first.
    std::span<const Scope> scopes() const { return m_scopes; }
    // The grammar contexts open, the grammar's own included.
    size_t depth() const;

    friend bool operator==(const State&, const State&);

    struct Frame;

    State(const State&);
    State& operator=(const State&);
    State(State&&) noexcept;
    State& operator=(State&&) noexcept;
    ~State();

private:
    State();
    friend struct LineScanner;
    friend void parse_line(State& state, std::string_view line, std::vector<ScopeOp>& ops);
    std::vector<Frame> m_frames;
    std::vector<Scope> m_scopes;
    bool m_first_line = true;
};

// Parses one line, with its line break, from `state`, leaving `state` at the line's end; appends the
// scope changes to `ops`. Thread-safe across threads with their own states.
void parse_line(State& state, std::string_view line, std::vector<ScopeOp>& ops);

}  // namespace kiv_grammar
