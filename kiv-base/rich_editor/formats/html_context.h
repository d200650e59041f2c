#pragma once
// One run of the HTML reader over an element tree: a stack of open node contexts, rules asked for
// every element, wrappers entered where content needs them, inline styles turned into marks, white
// space collapsed or kept, and finished contexts folded into their parents.

#include "kiv-base/rich_editor/formats/html.h"

#include <cstdint>
#include <variant>

namespace kiv_base::rich_editor::formats::html {

// A finished context: a node, or its content when it has no type or the node could not be made.
using Finished = std::variant<Node, Fragment>;

struct SiblingInfo {
    std::optional<std::string_view> parent_name;
    bool after_br = false;
    bool is_last = false;
};

struct NodeContext {
    static constexpr uint8_t PRESERVE_WS = 1;
    static constexpr uint8_t PRESERVE_WS_FULL = 2;
    static constexpr uint8_t OPEN_LEFT = 4;

    std::optional<Attrs> attrs;
    std::vector<Mark> marks;
    std::vector<Node> content;
    uint64_t id = 0;
    std::optional<NodeType> node_type;
    std::optional<ContentMatch> match;
    // The node without content, when it was made already with the attributes: finishing copies it
    // instead of making the node again.
    std::optional<Node> shape;
    bool solid = false;
    uint8_t options = 0;

    std::optional<std::vector<NodeType>> find_wrapping(const Node& node);
    Finished finish(bool open_end);
    bool inline_context(const SiblingInfo& info) const;
};

class ParseContext {
public:
    ParseContext(DomParser parser, ParseOptions options, bool is_open, bool drop_trailing_br);

    void add_all(const DomView& element, const std::vector<Mark>& marks);
    void add_element(const DomView& element, const SiblingInfo& info, const std::vector<Mark>& marks,
                     std::optional<size_t> after);
    void add_element_by_rule(const DomView& element, const SiblingInfo& info, size_t rule,
                             const std::optional<Attrs>& attrs, const std::vector<Mark>& marks, bool continue_after);
    void add_text(std::string_view text, const SiblingInfo& info, const std::vector<Mark>& marks);
    bool insert_node(Node node, const std::vector<Mark>& marks, bool cautious);
    // Whether a place for the node was found, entering the wrappers it needs. `left`, when asked for,
    // is given the marks that are left for the node when wrappers took some; it stays empty when the
    // marks are `marks` as they are.
    bool find_place(const Node& node, const std::vector<Mark>& marks, bool cautious,
                    std::optional<std::vector<Mark>>* left = nullptr);
    // Opens a context of the type; the marks it does not take are returned for its content.
    std::vector<Mark> enter_inner(const NodeType& type, const std::optional<Attrs>& attrs, const std::vector<Mark>& marks,
                                  bool solid, std::optional<PreserveWhitespace> whitespace,
                                  const std::optional<Node>& shape = std::nullopt);
    void close_extra(bool open_end);
    // The marks of the element's content after its inline style (`style`, its style attribute): false
    // when a style rule ignores the element; `styled` is left empty when the marks stay as they are.
    bool read_styles(const DomView& element, std::optional<std::string_view> style, const std::vector<Mark>& marks,
                     std::optional<std::vector<Mark>>& styled);
    void leaf_fallback(std::string_view name, const std::vector<Mark>& marks);
    std::optional<NodeType> textblock_from_context() const;
    Finished finish();

    bool matches_context(std::string_view expression) const;
    // Whether the target of a tag rule accepts the attributes (`target_accepts`), remembered for the
    // last two sets of attributes each rule was asked about.
    bool accepts(size_t rule, const Target& target, const std::optional<Attrs>& attrs) const;

    const ParseOptions& options() const { return m_options; }

    // While a parsed tree (`root`) is read in place, the reading stops at the first thing mending
    // would change (`needs_mending`, lists normalised when asked); the tree must then be read again,
    // mended. Rule hooks only run in the reading that is kept: before the first one runs, the whole
    // tree is looked through once (`hooks_may_run`).
    void watch_for_mending(const DomView& root, bool lists) {
        m_watch_root = root;
        m_mend_lists = lists;
    }
    // Whether a rule hook may run now: not in a reading that is to be read again.
    bool hooks_may_run() const;
    bool mending_needed() const { return m_mending_needed; }

private:
    bool match_parts(const std::vector<std::string_view>& parts, int64_t index, int64_t depth, bool use_root,
                     int64_t min_depth) const;
    std::optional<NodeType> type_at_depth(int64_t depth, bool use_root, int64_t min_depth) const;
    NodeContext& top() { return m_nodes[m_open]; }
    void sync_to(uint64_t id, bool minus_one);
    bool mark_may_apply(const MarkType& mark, const NodeType& node) const;
    // Whether the watched reading must stop at the element; a subtree the reading passes over is
    // looked through whole.
    bool stops_for_mending(const DomView& element);
    void pass_over(const DomView& element);
    NodeContext make_context(std::optional<NodeType> type, std::optional<Attrs> attrs, std::vector<Mark> marks,
                             bool solid, std::optional<ContentMatch> match, uint8_t options);

    DomParser m_parser;
    ParseOptions m_options;
    // The schema's text type, for the many texts a parse makes.
    NodeType m_text_type;
    // Per tag rule, what it made last and the attributes it made it with: its mark, or its node
    // without content. Elements that give a rule the same attributes share them.
    struct MadeByRule {
        bool made = false;
        std::optional<Attrs> attrs;
        std::optional<Mark> mark;
        std::optional<Node> node;
    };
    std::vector<MadeByRule> m_made;
    // Per node type, the node it makes without attributes and content, once asked for.
    std::vector<std::optional<std::optional<Node>>> m_plain;
    const std::optional<Node>& plain_node(const NodeType& type);
    struct Accepted {
        std::optional<Attrs> attrs;
        bool accepted = false;
    };
    mutable std::vector<std::vector<Accepted>> m_accepted;
    uint64_t m_next_id = 1;
    std::vector<NodeContext> m_nodes;
    size_t m_open = 0;
    bool m_is_open = false;
    bool m_drop_trailing_br = false;
    bool m_needs_block = false;
    bool m_local_preserve_ws = false;
    // The tree watched for mending; none once it was looked through whole.
    mutable std::optional<DomView> m_watch_root;
    bool m_mend_lists = false;
    mutable bool m_mending_needed = false;
};

}  // namespace kiv_base::rich_editor::formats::html
