#pragma once
// The HTML reader: HTML text into documents and slices of a schema, by the parse rules of its node
// and mark specs. The rules are gathered once per schema, ordered by priority (mark rules before
// node rules of equal priority) and split into tag rules and style rules; a parse walks the element
// tree with a parse context (html_context.h) and, for a paste, fits the result to its position.
//
// Outside input is bounded: a text over `kHtmlMaxBytes` is refused, attributes past
// `kHtmlMaxAttributes` in one tag are dropped (the HTML parser compares each with all before it), start tags past 512 open levels
// are dropped before the HTML parser sees them, elements deeper than `model::kDomTreeMaxDepth`
// keep only the text below them, as one text, attributes whose names start with "on" are dropped, and no rule takes a link or
// image address that runs script (`is_unsafe_address`).

#include "kiv-base/rich_editor/formats/format.h"
#include "kiv-base/rich_editor/model/content.h"
#include "kiv-base/rich_editor/model/dom.h"
#include "kiv-base/rich_editor/model/resolved_pos.h"
#include "kiv-base/rich_editor/model/slice.h"
#include "kiv-base/rich_editor/model/to_dom.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kiv_base::rich_editor::formats::html {

using model::Attrs;
using model::ContentMatch;
using model::DomElement;
using model::DomNode;
using model::DomView;
using model::MarkType;
using model::ParseRule;
using model::PreserveWhitespace;
using model::ResolvedPos;
using model::Slice;

inline constexpr size_t kHtmlMaxAttributes = 256;

inline constexpr std::array<std::string_view, 32> BLOCK_TAGS = {
    "address", "article", "aside",    "blockquote", "canvas", "dd",     "div",     "dl",
    "fieldset", "figcaption", "figure", "footer",   "form",   "h1",     "h2",      "h3",
    "h4",      "h5",      "h6",       "header",     "hgroup", "hr",     "li",      "noscript",
    "ol",      "output",  "p",        "pre",        "section", "table", "tfoot",   "ul"};
inline constexpr std::array<std::string_view, 6> IGNORE_TAGS = {"head", "style", "title", "object", "script", "noscript"};
inline constexpr std::array<std::string_view, 25> INLINE_PARENTS = {
    "a",   "abbr", "acronym", "b",    "cite", "code", "del",  "em",     "i",   "ins", "kbd", "label", "output",
    "q",   "ruby", "s",       "samp", "span", "strong", "sub", "sup", "time", "u",   "tt",  "var"};

template <size_t N>
bool listed(const std::array<std::string_view, N>& names, std::string_view name) {
    for (std::string_view n : names)
        if (n == name) return true;
    return false;
}

struct ParseOptions {
    std::optional<ResolvedPos> context;
    std::optional<Node> top_node;
    std::optional<ContentMatch> top_match;
    bool top_open = false;
    std::optional<PreserveWhitespace> preserve_whitespace;
};

// What a rule produces. The type is named by its index in the parser's schema, not by a handle: the
// schema keeps its parser's rules in its own cache, and a handle there would keep the schema alive
// through itself.
struct Target {
    enum class Kind { Node, Mark, None };
    Kind kind = Kind::None;
    uint32_t type = 0;
    // Per attribute spec of the type, in order: where its value is read from, or none for the
    // element's attribute of the same name.
    std::vector<std::optional<model::AttrRender>> read_places;

    // The node or mark type of a target of that kind, in the parser's schema.
    NodeType node_type(const Schema& schema) const { return NodeType(schema, type); }
    MarkType mark_type(const Schema& schema) const { return MarkType(schema, type); }
};

struct Rule {
    ParseRule rule;
    Target target;
    // The element names a tag rule's selector can match (lowercased), when every one of its parts
    // names one: other elements skip the rule without reading the selector.
    std::optional<std::vector<std::string>> tag_names;
    // A style rule's style, lowercased.
    std::string style_lower;
    // Whether the selector is element names alone, so that an element among `tag_names` matches it.
    bool names_only = false;
    // Whether the rule's own attributes are safe and accepted by its target: the answer for every
    // element the rule reads no attribute from.
    bool own_attrs_accepted = false;
    // Whether every part of the selector asks for an id, a class or an attribute, so that an element
    // without attributes does not match it.
    bool needs_attributes = false;
};

// The tag rules an element of a name may match, in rule order: the rules naming it and the rules
// that name no element.
struct TagRuleIndex {
    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
    };
    std::unordered_map<std::string, std::vector<uint32_t>, NameHash, std::equal_to<>> by_name;
    std::vector<uint32_t> unnamed;
    const std::vector<uint32_t>& rules_for(std::string_view name) const {
        auto found = by_name.find(name);
        return found == by_name.end() ? unnamed : found->second;
    }
};

// A match of a tag or style rule: its index and the attributes it gives.
struct RuleMatch {
    size_t index = 0;
    std::optional<Attrs> attrs;
};

class ParseContext;

class DomParser {
public:
    // Every parse rule of the schema, mark rules then node rules, each inserted by priority.
    static std::vector<ParseRule> schema_rules(const Schema& schema);
    static DomParser new_(const Schema& schema, std::vector<ParseRule> rules);
    // The schema's parser, built once and kept in its cache (without its handle to the schema, which
    // each parser given out takes back).
    static DomParser from_schema(const Schema& schema);

    // HTML text as the element tree a parse walks: a "body" element holding the converted content.
    FormatResult<DomElement> read_html(std::string_view html) const;
    // A whole document of the schema.
    FormatResult<Node> parse(std::string_view html, const ParseOptions& options = {}) const;
    // An open parse fitted to a position, for pasting.
    FormatResult<Slice> parse_with_context(std::string_view html, const ResolvedPos& context) const;

    const Schema& schema() const { return m_schema; }
    const std::vector<Rule>& tags() const { return *m_tags; }
    const std::vector<Rule>& styles() const { return *m_styles; }
    const std::vector<std::string>& matched_styles() const { return *m_matched_styles; }
    bool normalizes_lists() const { return m_normalize_lists; }

    // The first tag rule from `start` that matches the element in the context.
    std::optional<RuleMatch> match_tag(const DomView& element, const ParseContext& context, size_t start) const;
    // The first style rule from `start` for a property and its value.
    std::optional<RuleMatch> match_style(std::string_view property, std::string_view value,
                                         const ParseContext& context, size_t start) const;

private:
    Schema m_schema;
    std::shared_ptr<const std::vector<Rule>> m_tags;
    std::shared_ptr<const TagRuleIndex> m_tag_index;
    std::shared_ptr<const std::vector<Rule>> m_styles;
    std::shared_ptr<const std::vector<std::string>> m_matched_styles;
    bool m_normalize_lists = true;
};

// Lists directly inside lists moved into the list item before them; nothing when the tree has none.
std::optional<DomElement> normalize_lists(const DomElement& element);

// Whether mending changes an element of a tree before it is read: it holds an event-handler
// attribute, or it is cut at the depth bound with content below it.
bool element_needs_mending(const DomView& element);
// Whether mending changes the element or anything below it: an element that needs it or, when lists
// are normalised, a list that follows an item in a list.
bool needs_mending(const DomView& element, bool lists);

// Whether the element's inline style may declare the property: its style text holds the name,
// ASCII case ignored. When it does not, the declarations need not be read.
bool may_have_style(const DomView& element, std::string_view property);
// The same of the style text itself.
bool style_may_declare(std::string_view style, std::string_view property);
// The value the style text gives the property as `DomView::style` reads it (the last declaration of
// it, ASCII case of the name ignored, "!important" left out), without gathering every declaration.
std::optional<std::string> style_value(std::string_view style, std::string_view property);
bool may_have_style(const DomElement& element, std::string_view property);

// A text converted by an attribute type: a number, a boolean or the string; none for a number
// that does not parse.
std::optional<model::Json> typed_value(std::optional<model::AttrType> type, std::string_view text);

// Whether the target, in the schema, accepts the attributes.
bool target_accepts(const Schema& schema, const Target& target, const std::optional<Attrs>& attrs);

// Fitting a parsed open fragment to a context position.
Node with_wrappers(Node node, const std::vector<NodeType>& route, size_t start);
std::optional<Node> add_to_sibling(const std::vector<NodeType>& route, const std::vector<NodeType>& previous_route,
                                   const Node& node, const Node& sibling, size_t depth);
Node close_right(const Node& node, size_t depth);
enum class Side { Left, Right };
Fragment close_range(const Fragment& fragment, Side side, size_t from, size_t to, size_t depth, size_t open_end);
Slice fit_to_context(const Fragment& fragment, const ResolvedPos& context);

}  // namespace kiv_base::rich_editor::formats::html
