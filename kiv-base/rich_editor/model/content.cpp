#include "kiv-base/rich_editor/model/content.h"

#include "kiv-base/rich_editor/model/child_chunk.h"

#include "kiv-base/rich_editor/model/node.h"
#include "kiv-core/fatal.h"
#include "kiv-core/text/unicode.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <deque>
#include <map>

namespace kiv_base::rich_editor::model {

namespace {

struct ContentExprFailure {
    std::string message;
};

bool content_is_word_char(char32_t c) {
    if (c == U'_') return true;
    if (kiv_core::text::is_alphabetic(c)) return true;
    int8_t category = u_charType(static_cast<UChar32>(c));
    return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER || category == U_OTHER_NUMBER;
}

std::vector<std::string> content_tokens(std::string_view text) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < text.size()) {
        auto ch = kiv_core::text::read_utf8(text, i);
        if (kiv_core::text::is_white_space(ch.code_point)) {
            i += ch.length;
            continue;
        }
        if (content_is_word_char(ch.code_point)) {
            size_t start = i;
            while (i < text.size()) {
                auto c = kiv_core::text::read_utf8(text, i);
                if (!content_is_word_char(c.code_point)) break;
                i += c.length;
            }
            out.emplace_back(text.substr(start, i - start));
            continue;
        }
        out.emplace_back(text.substr(i, ch.length));
        i += ch.length;
    }
    return out;
}

bool content_is_word(const std::string& token) {
    if (token.empty()) return false;
    size_t i = 0;
    while (i < token.size()) {
        auto c = kiv_core::text::read_utf8(token, i);
        if (!content_is_word_char(c.code_point)) return false;
        i += c.length;
    }
    return true;
}

struct ContentExpr {
    enum class Kind { Choice, Seq, Plus, Star, Opt, Range, Name };
    Kind kind = Kind::Name;
    std::vector<ContentExpr> items;
    uint32_t type = 0;
    size_t min = 0;
    std::optional<size_t> max;
};

std::string content_nesting_message() {
    return "Content expression nested deeper than " + std::to_string(kContentExpressionMaxNesting) + " levels";
}

class ContentStream {
public:
    ContentStream(std::vector<std::string> tokens, const std::vector<NodeTypeData>& types,
                  const std::unordered_map<std::string, uint32_t>& index)
        : m_tokens(std::move(tokens)), m_types(types), m_index(index) {}

    bool done() const { return m_pos >= m_tokens.size(); }
    const std::string& next() const {
        static const std::string none;
        return done() ? none : m_tokens[m_pos];
    }
    bool eat(std::string_view t) {
        if (!done() && m_tokens[m_pos] == t) {
            ++m_pos;
            return true;
        }
        return false;
    }
    [[noreturn]] void fail(std::string message) const { throw ContentExprFailure{std::move(message)}; }

    void enter() {
        if (++m_depth > kContentExpressionMaxNesting) fail(content_nesting_message());
    }
    void leave() { --m_depth; }

    ContentExpr parse_expr() {
        enter();
        std::vector<ContentExpr> alternatives;
        do {
            alternatives.push_back(parse_seq());
        } while (eat("|"));
        leave();
        if (alternatives.size() == 1) return std::move(alternatives[0]);
        ContentExpr e;
        e.kind = ContentExpr::Kind::Choice;
        e.items = std::move(alternatives);
        return e;
    }

    ContentExpr parse_seq() {
        std::vector<ContentExpr> items;
        for (;;) {
            items.push_back(parse_postfix());
            if (done() || next() == ")" || next() == "|") break;
        }
        if (items.size() == 1) return std::move(items[0]);
        ContentExpr e;
        e.kind = ContentExpr::Kind::Seq;
        e.items = std::move(items);
        return e;
    }

    ContentExpr parse_postfix() {
        ContentExpr expr = parse_atom();
        size_t wraps = 0;
        for (;;) {
            ContentExpr::Kind kind;
            if (eat("*")) {
                kind = ContentExpr::Kind::Star;
            } else if (eat("+")) {
                kind = ContentExpr::Kind::Plus;
            } else if (eat("?")) {
                kind = ContentExpr::Kind::Opt;
            } else if (eat("{")) {
                kind = ContentExpr::Kind::Range;
            } else {
                break;
            }
            if (++wraps + m_depth > kContentExpressionMaxNesting) fail(content_nesting_message());
            ContentExpr wrapped;
            wrapped.kind = kind;
            if (kind == ContentExpr::Kind::Range) parse_range(wrapped);
            wrapped.items.push_back(std::move(expr));
            expr = std::move(wrapped);
        }
        return expr;
    }

    void parse_range(ContentExpr& e) {
        e.min = parse_number();
        e.max = e.min;
        if (eat(",")) {
            if (next() == "}") {
                e.max.reset();
            } else {
                e.max = parse_number();
            }
        }
        if (!eat("}")) fail("Unclosed braced range");
        if (e.max && *e.max < e.min)
            fail("Range maximum below its minimum (" + std::to_string(e.min) + ", " + std::to_string(*e.max) + ")");
    }

    size_t parse_number() {
        const std::string& t = next();
        bool digits = !t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
        size_t value = 0;
        if (digits) {
            for (char c : t) {
                size_t d = static_cast<size_t>(c - '0');
                if (value > (SIZE_MAX - d) / 10) {
                    digits = false;
                    break;
                }
                value = value * 10 + d;
            }
        }
        if (!digits) fail("Expected number, got '" + t + "'");
        ++m_pos;
        return value;
    }

    ContentExpr parse_atom() {
        if (done()) fail("Unexpected token ''");
        if (eat("(")) {
            ContentExpr e = parse_expr();
            if (!eat(")")) fail("Missing closing paren");
            return e;
        }
        const std::string& t = next();
        if (!content_is_word(t)) fail("Unexpected token '" + t + "'");
        std::string name = t;
        ++m_pos;
        return resolve_name(name);
    }

    ContentExpr resolve_name(const std::string& name) {
        std::vector<uint32_t> found;
        auto it = m_index.find(name);
        if (it != m_index.end()) {
            found.push_back(it->second);
        } else {
            for (uint32_t i = 0; i < m_types.size(); ++i)
                if (std::find(m_types[i].groups.begin(), m_types[i].groups.end(), name) != m_types[i].groups.end())
                    found.push_back(i);
            if (found.empty()) fail("No node type or group '" + name + "' found");
        }
        for (uint32_t t : found) {
            int is_inline = m_types[t].is_block ? 2 : 1;
            if (m_inline == 0) {
                m_inline = is_inline;
            } else if (m_inline != is_inline) {
                fail("Mixing inline and block content");
            }
        }
        if (found.size() == 1) {
            ContentExpr e;
            e.type = found[0];
            return e;
        }
        ContentExpr e;
        e.kind = ContentExpr::Kind::Choice;
        for (uint32_t t : found) {
            ContentExpr n;
            n.type = t;
            e.items.push_back(std::move(n));
        }
        return e;
    }

private:
    std::vector<std::string> m_tokens;
    size_t m_pos = 0;
    const std::vector<NodeTypeData>& m_types;
    const std::unordered_map<std::string, uint32_t>& m_index;
    int m_inline = 0;  // 0 not set, 1 inline, 2 block
    size_t m_depth = 0;
};

constexpr int64_t kContentNone = -1;

struct ContentNfaEdge {
    int64_t term = kContentNone;
    int64_t target = kContentNone;
};

class ContentNfa {
public:
    using Loose = std::pair<size_t, size_t>;
    std::vector<std::vector<ContentNfaEdge>> nodes;

    size_t new_node() {
        if (nodes.size() >= kContentExpressionMaxNodes)
            throw ContentExprFailure{"Content expression needs more than " +
                                     std::to_string(kContentExpressionMaxNodes) + " automaton nodes"};
        nodes.emplace_back();
        return nodes.size() - 1;
    }
    Loose add_edge(size_t from, int64_t term, int64_t target) {
        if (++m_edges > kContentExpressionMaxEdges)
            throw ContentExprFailure{"Content expression needs more than " +
                                     std::to_string(kContentExpressionMaxEdges) + " automaton edges"};
        nodes[from].push_back({term, target});
        return {from, nodes[from].size() - 1};
    }
    void connect(const std::vector<Loose>& ends, size_t to) {
        for (auto [n, e] : ends) nodes[n][e].target = static_cast<int64_t>(to);
    }

    std::vector<Loose> compile(const ContentExpr& expr, size_t from) {
        using K = ContentExpr::Kind;
        switch (expr.kind) {
            case K::Name:
                return {add_edge(from, expr.type, kContentNone)};
            case K::Choice: {
                std::vector<Loose> out;
                for (const ContentExpr& alt : expr.items) {
                    auto ends = compile(alt, from);
                    out.insert(out.end(), ends.begin(), ends.end());
                }
                return out;
            }
            case K::Seq: {
                size_t current = from;
                for (size_t i = 0;; ++i) {
                    auto ends = compile(expr.items[i], current);
                    if (i + 1 == expr.items.size()) return ends;
                    size_t next = new_node();
                    connect(ends, next);
                    current = next;
                }
            }
            case K::Plus: {
                size_t loop = new_node();
                connect(compile(expr.items[0], from), loop);
                connect(compile(expr.items[0], loop), loop);
                return {add_edge(loop, kContentNone, kContentNone)};
            }
            case K::Star: {
                size_t loop = new_node();
                add_edge(from, kContentNone, static_cast<int64_t>(loop));
                connect(compile(expr.items[0], loop), loop);
                return {add_edge(loop, kContentNone, kContentNone)};
            }
            case K::Opt: {
                std::vector<Loose> out{add_edge(from, kContentNone, kContentNone)};
                auto ends = compile(expr.items[0], from);
                out.insert(out.end(), ends.begin(), ends.end());
                return out;
            }
            case K::Range: {
                size_t current = from;
                for (size_t i = 0; i < expr.min; ++i) {
                    size_t next = new_node();
                    connect(compile(expr.items[0], current), next);
                    current = next;
                }
                if (!expr.max) {
                    connect(compile(expr.items[0], current), current);
                } else {
                    for (size_t i = expr.min; i < *expr.max; ++i) {
                        size_t next = new_node();
                        add_edge(current, kContentNone, static_cast<int64_t>(next));
                        connect(compile(expr.items[0], current), next);
                        current = next;
                    }
                }
                return {add_edge(current, kContentNone, kContentNone)};
            }
        }
        return {};
    }

    // The empty-move closure of a node, in the order of a depth-first walk.
    std::vector<uint32_t> scan(size_t start) {
        if (m_stamp.size() < nodes.size()) m_stamp.resize(nodes.size(), 0);
        ++m_generation;
        std::vector<uint32_t> out;
        auto pass_through = [&](size_t n) {
            for (size_t steps = 0; steps <= nodes.size(); ++steps) {
                const auto& edges = nodes[n];
                if (edges.size() == 1 && edges[0].term == kContentNone && edges[0].target != kContentNone) {
                    n = static_cast<size_t>(edges[0].target);
                } else {
                    break;
                }
            }
            return n;
        };
        std::vector<std::pair<size_t, size_t>> stack;
        auto visit = [&](size_t n) {
            n = pass_through(n);
            out.push_back(static_cast<uint32_t>(n));
            m_stamp[n] = m_generation;
            stack.emplace_back(n, 0);
        };
        visit(start);
        while (!stack.empty()) {
            auto& [n, next] = stack.back();
            if (next >= nodes[n].size()) {
                stack.pop_back();
                continue;
            }
            const ContentNfaEdge e = nodes[n][next++];
            if (e.term == kContentNone && e.target != kContentNone && m_stamp[e.target] != m_generation)
                visit(static_cast<size_t>(e.target));
        }
        return out;
    }

private:
    size_t m_edges = 0;
    std::vector<uint64_t> m_stamp;
    uint64_t m_generation = 0;
};

struct ContentGathered {
    std::vector<std::pair<uint32_t, std::vector<uint32_t>>> entries;
};

void content_index_edges(MatchState& state) {
    if (state.edges.size() <= 8) return;
    for (uint32_t i = 0; i < state.edges.size(); ++i) state.edge_index.emplace(state.edges[i].first, i);
}

}  // namespace

int64_t MatchState::find(uint32_t type) const {
    if (!edge_index.empty()) {
        auto it = edge_index.find(type);
        return it == edge_index.end() ? -1 : static_cast<int64_t>(it->second);
    }
    for (size_t i = 0; i < edges.size(); ++i)
        if (edges[i].first == type) return static_cast<int64_t>(i);
    return -1;
}

std::variant<uint32_t, std::string> compile(std::string_view expression, const std::vector<NodeTypeData>& types,
                                            const std::unordered_map<std::string, uint32_t>& name_index,
                                            std::vector<MatchState>& states) {
    if (expression.size() > kContentExpressionMaxBytes)
        return "Content expression longer than " + std::to_string(kContentExpressionMaxBytes) + " bytes";
    std::vector<std::string> tokens = content_tokens(expression);
    if (tokens.empty()) return uint32_t{0};
    size_t first_new = states.size();
    try {
        ContentStream stream(std::move(tokens), types, name_index);
        ContentExpr expr = stream.parse_expr();
        if (!stream.done()) return "Unexpected trailing text '" + stream.next() + "'";
        ContentNfa nfa;
        nfa.new_node();
        auto ends = nfa.compile(expr, 0);
        size_t accept = nfa.new_node();
        nfa.connect(ends, accept);

        std::map<std::vector<uint32_t>, uint32_t> seen;
        auto make_state = [&](std::vector<uint32_t> set, ContentGathered& gathered) {
            std::unordered_map<uint32_t, size_t> term_entry;
            for (uint32_t n : set) {
                for (const ContentNfaEdge& e : nfa.nodes[n]) {
                    if (e.term == kContentNone || e.target == kContentNone) continue;
                    std::vector<uint32_t> closure = nfa.scan(static_cast<size_t>(e.target));
                    std::sort(closure.begin(), closure.end());
                    auto term = static_cast<uint32_t>(e.term);
                    auto [it, inserted] = term_entry.emplace(term, gathered.entries.size());
                    if (inserted) gathered.entries.emplace_back(term, std::vector<uint32_t>{});
                    auto& entry = gathered.entries[it->second].second;
                    entry.insert(entry.end(), closure.begin(), closure.end());
                }
            }
            for (auto& [term, entry] : gathered.entries) {
                std::sort(entry.begin(), entry.end());
                entry.erase(std::unique(entry.begin(), entry.end()), entry.end());
            }
            if (states.size() - first_new >= kContentExpressionMaxStates)
                throw ContentExprFailure{"Content expression needs more than " +
                                         std::to_string(kContentExpressionMaxStates) + " match states"};
            MatchState state;
            state.valid_end = std::find(set.begin(), set.end(), static_cast<uint32_t>(accept)) != set.end();
            states.push_back(std::move(state));
            auto index = static_cast<uint32_t>(states.size() - 1);
            seen.emplace(std::move(set), index);
            return index;
        };
        struct ExploreFrame {
            uint32_t state;
            ContentGathered gathered;
            size_t next = 0;
        };
        std::vector<ExploreFrame> stack;
        std::vector<uint32_t> start_set = nfa.scan(0);
        std::sort(start_set.begin(), start_set.end());
        stack.push_back(ExploreFrame{0, {}, 0});
        uint32_t start = make_state(std::move(start_set), stack.back().gathered);
        stack.back().state = start;
        while (!stack.empty()) {
            ExploreFrame& frame = stack.back();
            if (frame.next >= frame.gathered.entries.size()) {
                content_index_edges(states[frame.state]);
                stack.pop_back();
                continue;
            }
            auto& [term, set] = frame.gathered.entries[frame.next++];
            uint32_t parent = frame.state;
            auto found = seen.find(set);
            if (found != seen.end()) {
                states[parent].edges.emplace_back(term, found->second);
                continue;
            }
            uint32_t t = term;
            ExploreFrame child{0, {}, 0};
            uint32_t index = make_state(std::move(set), child.gathered);
            child.state = index;
            states[parent].edges.emplace_back(t, index);
            stack.push_back(std::move(child));
        }
        for (size_t i = first_new; i < states.size(); ++i) {
            const MatchState& s = states[i];
            if (s.valid_end) continue;
            bool generatable = false;
            for (auto [type, next] : s.edges)
                if (!types[type].is_text && !types[type].has_required_attrs) generatable = true;
            if (!generatable) {
                std::string names;
                for (auto [type, next] : s.edges) {
                    if (!names.empty()) names += ", ";
                    names += types[type].name;
                }
                states.resize(first_new);
                return "Only non-generatable nodes (" + names + ") in a required position";
            }
        }
        return start;
    } catch (const ContentExprFailure& failure) {
        states.resize(first_new);
        return failure.message;
    }
}

// --- ContentMatch ---

ContentMatch::ContentMatch(Schema schema, uint32_t state) : m_schema(std::move(schema)), m_state(state) {
    if (!m_schema.handle() || state >= m_schema.inner().match_states.size())
        kiv_core::fatal("A content match state lies outside its schema's table.");
}

std::optional<ContentMatch> ContentMatch::match_type(const NodeType& type) const {
    if (!(type.schema() == m_schema)) return std::nullopt;
    int64_t edge = data().find(type.index());
    if (edge < 0) return std::nullopt;
    return ContentMatch(m_schema, data().edges[static_cast<size_t>(edge)].second);
}

std::optional<ContentMatch> ContentMatch::match_fragment(const Fragment& fragment, size_t start, size_t end) const {
    auto state = child_chunks_match(fragment, m_schema.inner(), m_state, start, end);
    if (!state) return std::nullopt;
    if (*state == m_state) return *this;
    return ContentMatch(m_schema, *state);
}

std::optional<ContentMatch> ContentMatch::match_fragment(const Fragment& fragment) const {
    return match_fragment(fragment, 0, fragment.child_count());
}

std::optional<Fragment> ContentMatch::fill_before(const Fragment& after, bool to_end, size_t start_index) const {
    std::vector<uint32_t> seen{m_state};
    std::vector<uint32_t> path;
    const SchemaInner& schema = m_schema.inner();
    std::function<std::optional<Fragment>(const ContentMatch&)> search = [&](const ContentMatch& match)
        -> std::optional<Fragment> {
        auto finished = match.match_fragment(after, start_index, after.child_count());
        if (finished && (!to_end || finished->valid_end())) {
            std::vector<Node> made;
            bool all = true;
            for (uint32_t t : path) {
                auto node = NodeType(m_schema, t).create_and_fill(std::nullopt, Fragment(), {});
                if (!node) {
                    all = false;
                    break;
                }
                made.push_back(std::move(*node));
            }
            if (all) return Fragment::from(std::move(made));
        }
        for (auto [type, next] : match.data().edges) {
            const NodeTypeData& t = schema.nodes[type];
            if (t.is_text || t.has_required_attrs) continue;
            if (std::find(seen.begin(), seen.end(), next) != seen.end()) continue;
            seen.push_back(next);
            path.push_back(type);
            auto found = search(ContentMatch(m_schema, next));
            path.pop_back();
            if (found) return found;
        }
        return std::nullopt;
    };
    return search(*this);
}

std::optional<std::vector<NodeType>> ContentMatch::find_wrapping(const NodeType& target) const {
    struct WrapEntry {
        int64_t type;
        int64_t via;
        uint32_t state;
    };
    const SchemaInner& schema = m_schema.inner();
    std::vector<WrapEntry> queue{{-1, -1, m_state}};
    std::vector<char> seen(schema.nodes.size(), 0);
    bool same = target.schema() == m_schema;
    for (size_t i = 0; i < queue.size(); ++i) {
        WrapEntry current = queue[i];
        const MatchState& state = schema.match_states[current.state];
        if (same && state.find(target.index()) >= 0) {
            std::vector<NodeType> out;
            for (int64_t at = static_cast<int64_t>(i); queue[static_cast<size_t>(at)].type >= 0;
                 at = queue[static_cast<size_t>(at)].via)
                out.emplace_back(m_schema, static_cast<uint32_t>(queue[static_cast<size_t>(at)].type));
            std::reverse(out.begin(), out.end());
            return out;
        }
        for (auto [type, next] : state.edges) {
            const NodeTypeData& t = schema.nodes[type];
            if (t.content_match == 0 || t.has_required_attrs || seen[type]) continue;
            if (current.type >= 0 && !schema.match_states[next].valid_end) continue;
            seen[type] = 1;
            queue.push_back({type, static_cast<int64_t>(i), t.content_match});
        }
    }
    return std::nullopt;
}

std::pair<NodeType, ContentMatch> ContentMatch::edge(size_t index) const {
    if (index >= data().edges.size()) kiv_core::fatal("A content match edge index is past its edge count.");
    auto [type, next] = data().edges[index];
    return {NodeType(m_schema, type), ContentMatch(m_schema, next)};
}

std::optional<NodeType> ContentMatch::default_type() const {
    for (auto [type, next] : data().edges) {
        const NodeTypeData& t = m_schema.inner().nodes[type];
        if (!t.is_text && !t.has_required_attrs) return NodeType(m_schema, type);
    }
    return std::nullopt;
}

bool ContentMatch::compatible(const ContentMatch& other) const {
    if (!(m_schema == other.m_schema)) return false;
    for (auto [type, next] : data().edges)
        if (other.data().find(type) >= 0) return true;
    return false;
}

}  // namespace kiv_base::rich_editor::model
