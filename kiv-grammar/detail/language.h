#pragma once

#include <nlohmann/json_fwd.hpp>

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kiv-grammar/detail/regex.h"
#include "kiv-grammar/grammar.h"

namespace kiv_grammar::detail {

using Json = nlohmann::json;

// A scope name of a rule: fixed scopes, or a template with $N / ${N:/downcase} / ${N:/upcase}
// references to a match's groups, resolved per match. Several space-separated names are several
// scopes.
struct NameTemplate {
    std::vector<Scope> fixed;
    std::string dynamic;

    bool empty() const { return fixed.empty() && dynamic.empty(); }
    static NameTemplate parse(const Json* name);
    // Appends the scopes for a match of `text` with the given groups.
    void resolve(std::string_view text, const Found& found, std::vector<Scope>& out) const;
};

struct Rule;

// What a group of a match gets: scopes, and patterns that parse the group's text on their own.
struct Capture {
    NameTemplate name;
    const Rule* patterns = nullptr;
};
using Captures = std::vector<Capture>;

// A grammar's repository chain in effect where a rule sits: a rule's own repository extends the
// grammar's, and #name looks up the innermost first.
struct Repository {
    const Json* entries = nullptr;
    const Repository* parent = nullptr;
    const struct RawGrammar* grammar = nullptr;
};

// A grammar file, parsed once per process.
struct RawGrammar {
    const Grammar* grammar = nullptr;
    std::unique_ptr<Json> doc;
    Repository top;
};

struct Rule {
    enum class Kind : uint8_t { Match, BeginEnd, BeginWhile, Patterns };
    Kind kind = Kind::Patterns;
    NameTemplate name;
    NameTemplate content_name;
    std::unique_ptr<Regex> match;  // match or begin
    std::unique_ptr<Regex> end;    // end or while
    Captures captures;             // of a match; of begin and end where they have none of their own
    Captures begin_captures;
    Captures end_captures;  // end or while
    bool end_last = false;  // applyEndPatternLast
    const Json* patterns = nullptr;
    const std::string* include = nullptr;  // of a bare include
    const Repository* repository = nullptr;
    // The match and begin rules tried inside this one, includes followed; built on first use.
    mutable std::atomic<const std::vector<const Rule*>*> candidates{nullptr};
    // Ends (or whiles) with back references, resolved per begin match, shared by the states using them.
    struct Resolved {
        std::mutex mutex;
        std::unordered_map<std::string, std::weak_ptr<const Regex>> by_source;
    };
    std::unique_ptr<Resolved> resolved;
    Language* language = nullptr;

    const Captures& begin_or_match_captures() const { return begin_captures.empty() ? captures : begin_captures; }
    const Captures& end_or_while_captures() const { return end_captures.empty() ? captures : end_captures; }
    // The end of a frame opened by `found`: the rule's own, or one with its back references resolved.
    std::shared_ptr<const Regex> end_for(std::string_view text, const Found& found) const;
};

// The compiled rules of one root grammar, with those of the grammars it embeds ($base inside an
// embedded grammar is this root). Rules are compiled lazily under a lock and immutable after.
class Language {
public:
    explicit Language(const Grammar& root);
    ~Language();

    const Rule& root() const { return *m_root; }
    Scope root_scope() const { return m_root_scope; }
    const std::vector<const Rule*>& candidates(const Rule& rule) const;

private:
    const Rule* compile(const Json& node, const Repository* repository);
    const Rule* include(std::string_view reference, const Repository* repository);
    const Repository* repository_of(const Json& node, const Repository* repository);
    Captures captures(const Json* node, const Repository* repository);
    void add(const Rule* target, std::vector<const Rule*>& out, std::vector<const Rule*>& seen);
    void collect(const Rule& rule, std::vector<const Rule*>& out, std::vector<const Rule*>& seen);
    const RawGrammar* raw(std::string_view scope_name);

    const Grammar& m_grammar;
    mutable std::mutex m_mutex;
    std::deque<Rule> m_rules;
    std::deque<Repository> m_repositories;
    std::map<std::pair<const Json*, const Repository*>, const Rule*> m_compiled;
    std::map<std::pair<const Json*, const Repository*>, const Repository*> m_nested;
    std::deque<std::vector<const Rule*>> m_candidate_lists;
    const RawGrammar* m_raw_root = nullptr;
    const Rule* m_root = nullptr;
    Scope m_root_scope;
};

// A raw grammar of the built-in set by scope name, parsed on first use; nullptr when not shipped.
const RawGrammar* raw_grammar(const Grammar& grammar);

}  // namespace kiv_grammar::detail

namespace kiv_grammar {

// One open grammar context of a state.
struct State::Frame {
    const detail::Rule* rule = nullptr;
    // The end (or while) in effect when it has back references; the rule's own otherwise.
    std::shared_ptr<const detail::Regex> end;
    uint16_t name_count = 0;     // scopes the rule's name pushed
    uint16_t content_count = 0;  // scopes its content name pushed, above those
    bool captured_eol = false;   // its begin match reached the end of its line
    // Within the line being parsed: where it was opened, and the anchor in effect before; -1 once
    // the line has ended.
    int32_t enter_pos = -1;
    int32_t parent_anchor = -1;

    const detail::Regex* end_regex() const { return end ? end.get() : rule->end.get(); }
    friend bool operator==(const Frame& a, const Frame& b) {
        const auto* ea = a.end_regex();
        const auto* eb = b.end_regex();
        return a.rule == b.rule && a.name_count == b.name_count && a.content_count == b.content_count &&
               a.captured_eol == b.captured_eol && (ea == eb || (ea && eb && ea->source() == eb->source()));
    }
};

}  // namespace kiv_grammar
