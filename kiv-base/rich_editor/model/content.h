#pragma once
// Content expressions compiled into deterministic automata over node types, and `ContentMatch`, a
// position inside one of them.
//
// Limits of the expression language (each refused with a content-expression error naming it):
// an expression of at most 65,536 bytes, parentheses nested at most 64 deep, at most 10,000
// automaton nodes and 1,000,000 automaton edges per expression (a range copies its operand, so
// 'p{1000000000}' stops here), and at most 10,000 match states per expression (so an expression
// whose deterministic form explodes, like '(a|b)*a(a|b){30}', stops here).

#include "kiv-base/rich_editor/model/schema.h"

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kiv_base::rich_editor::model {

inline constexpr size_t kContentExpressionMaxBytes = 65536;
inline constexpr size_t kContentExpressionMaxNesting = 64;
inline constexpr size_t kContentExpressionMaxNodes = 10000;
inline constexpr size_t kContentExpressionMaxEdges = 1000000;
inline constexpr size_t kContentExpressionMaxStates = 10000;

// Compiles an expression, appending its states; gives the start state or an error message.
std::variant<uint32_t, std::string> compile(std::string_view expression, const std::vector<NodeTypeData>& types,
                                            const std::unordered_map<std::string, uint32_t>& name_index,
                                            std::vector<MatchState>& states);

class ContentMatch {
public:
    ContentMatch(Schema schema, uint32_t state);
    const Schema& schema() const { return m_schema; }
    uint32_t state() const { return m_state; }
    const MatchState& data() const { return m_schema.inner().match_states[m_state]; }
    bool operator==(const ContentMatch& o) const { return m_state == o.m_state && m_schema == o.m_schema; }

    std::optional<ContentMatch> match_type(const NodeType& type) const;
    std::optional<ContentMatch> match_fragment(const Fragment& fragment, size_t start, size_t end) const;
    std::optional<ContentMatch> match_fragment(const Fragment& fragment) const;
    std::optional<Fragment> fill_before(const Fragment& after, bool to_end, size_t start_index) const;
    std::optional<std::vector<NodeType>> find_wrapping(const NodeType& target) const;
    bool valid_end() const { return data().valid_end; }
    size_t edge_count() const { return data().edges.size(); }
    std::pair<NodeType, ContentMatch> edge(size_t index) const;
    std::optional<NodeType> default_type() const;
    bool compatible(const ContentMatch& other) const;

private:
    Schema m_schema;
    uint32_t m_state;
};

}  // namespace kiv_base::rich_editor::model
