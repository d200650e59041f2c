#pragma once
// The small element tree that HTML reading works on, the questions asked of an element while reading
// (inline styles, classes, simple selectors, the first matching descendant), and the parse rules that
// say how an element or a style becomes a node or a mark.

#include "kiv-base/rich_editor/model/node.h"
#include "kiv-base/rich_editor/model/schema.h"
#include "kiv-base/text_view/html/tree.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv_base::rich_editor::model {

// Elements deeper than this below the converted list keep no children of their own: only the text
// below them, as one text.
inline constexpr size_t kDomTreeMaxDepth = 256;

class DomNode;

class DomElement {
public:
    using Attribute = std::pair<std::string, std::string>;
    // The tag is ASCII-lowercased; attribute names keep their case.
    DomElement(std::string_view tag, std::vector<Attribute> attributes, std::vector<DomNode> children);

    const std::string& tag() const { return m_tag; }
    const std::vector<Attribute>& attributes() const { return m_attributes; }
    const std::vector<DomNode>& children() const { return m_children; }
    // The value of the first attribute whose name fits (ASCII case ignored).
    const std::string* attribute(std::string_view name) const;

    std::map<std::string, std::string> styles() const;
    std::optional<std::string> style(std::string_view property) const;
    bool has_class(std::string_view name) const;
    // A comma-separated list of compound selectors: type, "#id", ".class", "[name]", "[name=value]".
    bool matches(std::string_view selector) const;
    // The first descendant element, in document order, that matches (the element itself is not tried).
    const DomElement* query_selector(std::string_view selector) const;

private:
    std::string m_tag;
    std::vector<Attribute> m_attributes;
    std::vector<DomNode> m_children;
};

class DomNode {
public:
    enum class Kind : uint8_t { Element, Text, Comment };
    static DomNode element(DomElement element) { return DomNode(std::make_shared<DomElement>(std::move(element))); }
    static DomNode text(std::string text) { return DomNode(Kind::Text, std::move(text)); }
    static DomNode comment() { return DomNode(Kind::Comment, {}); }

    Kind kind() const { return m_kind; }
    const DomElement* as_element() const { return m_element.get(); }
    // The text of a text node; empty otherwise.
    const std::string& text() const { return m_text; }

private:
    explicit DomNode(std::shared_ptr<DomElement> element) : m_kind(Kind::Element), m_element(std::move(element)) {}
    DomNode(Kind kind, std::string text) : m_kind(kind), m_text(std::move(text)) {}
    Kind m_kind;
    std::string m_text;
    std::shared_ptr<const DomElement> m_element;
};

struct DomChild;

// An element read in place: one of a `DomElement` tree, or one of a parsed HTML tree seen as its
// conversion into `DomNode`s is (`dom_from_tree`: the tree's root is the "body" element, with no
// attributes, that holds the converted content). An element of a parsed tree at the depth bound
// shows no children: its conversion holds their text instead (`cut_with_content`). A view is valid
// while its tree lives.
class DomView {
public:
    explicit DomView(const DomElement& element) : m_dom(&element), m_tag(element.tag()) {}
    static DomView body_of(const text_view::html::HtmlTree& tree);

    std::string_view tag() const { return m_tag; }
    size_t attribute_count() const;
    std::pair<std::string_view, std::string_view> attribute_at(size_t index) const;
    // The value of the first attribute whose name fits (ASCII case ignored).
    std::optional<std::string_view> attribute(std::string_view name) const;

    size_t child_count() const;
    DomChild child(size_t index) const;
    // Whether this is an element of a parsed tree at the depth bound whose content the view leaves
    // out: its conversion holds that content's text, which a reader of the view would not see.
    bool cut_with_content() const;

    std::map<std::string, std::string> styles() const;
    std::optional<std::string> style(std::string_view property) const;
    bool has_class(std::string_view name) const;
    bool matches(std::string_view selector) const;
    std::optional<DomView> query_selector(std::string_view selector) const;

    // The element of a `DomElement` tree; null for one of a parsed tree.
    const DomElement* dom() const { return m_dom; }
    // An element of a parsed tree as its conversion.
    DomElement converted() const;
    // The element's tag and attributes as its conversion has them, without its content.
    DomElement converted_without_content() const;

private:
    DomView(text_view::html::HtmlNode node, uint32_t depth, bool body)
        : m_html(node), m_tag(body ? std::string_view("body") : node.name()), m_depth(depth), m_body(body) {}

    const DomElement* m_dom = nullptr;
    text_view::html::HtmlNode m_html;
    std::string_view m_tag;
    // The depth its children are converted at.
    uint32_t m_depth = 0;
    bool m_body = false;
};

// A child of a viewed element, read once.
struct DomChild {
    DomNode::Kind kind = DomNode::Kind::Comment;
    // The text of a text.
    std::string_view text;
    // An element.
    std::optional<DomView> element;
};

// The children of the HTML document's body as a tree of `DomNode`s: texts, comments and elements
// (local names lowercased, attributes in source order); document types and processing instructions
// are left out, and elements at depth `kDomTreeMaxDepth` keep no children of their own, only the
// text below them as one text.
std::vector<DomNode> dom_from_html(std::string_view html);
// The same of a parsed tree.
std::vector<DomNode> dom_from_tree(const text_view::html::HtmlTree& tree);

// What an attribute hook receives: the matched element, or the value of the matched inline style.
class RuleInput {
public:
    explicit RuleInput(const DomElement& element) : m_element(&element) {}
    explicit RuleInput(std::string style) : m_style(std::move(style)) {}
    const DomElement* element() const { return m_element; }
    const std::string* style() const { return m_element ? nullptr : &m_style; }

private:
    const DomElement* m_element = nullptr;
    std::string m_style;
};

// A shared predicate over marks: whether a rule removes the mark.
class ClearMark {
public:
    using Predicate = std::function<bool(const Mark&)>;
    explicit ClearMark(Predicate predicate) : m_predicate(std::make_shared<const Predicate>(std::move(predicate))) {}
    static ClearMark named(std::string name);
    bool operator()(const Mark& mark) const { return (*m_predicate)(mark); }
    bool same(const ClearMark& other) const { return m_predicate == other.m_predicate; }

private:
    std::shared_ptr<const Predicate> m_predicate;
};

enum class PreserveWhitespace : uint8_t { False, True, Full };

struct ParseRule {
    // No match (none), or a match with the attributes the rule gives.
    using GetAttrs = std::function<std::optional<Attrs>(const RuleInput&)>;

    std::optional<Attrs> attrs;
    std::optional<std::map<std::string, std::string>> get_attrs_from;  // the "getAttrs" map
    std::optional<std::string> tag;
    std::optional<std::string> style;
    std::optional<std::string> context;
    std::optional<std::string> node;
    std::optional<std::string> mark;
    std::optional<std::string> content_element;
    std::optional<int32_t> priority;
    std::shared_ptr<const GetAttrs> get_attrs;
    // The hook reads the element's tag and attributes only: a reader may give it the element
    // without its content instead of converting everything below it.
    bool get_attrs_reads_attributes_only = false;
    std::optional<ClearMark> clear_mark;
    bool ignore = false;
    bool skip = false;
    bool close_parent = false;
    std::optional<bool> consuming;
    std::optional<PreserveWhitespace> preserve_whitespace;

    // The rule with its attribute hook set, replacing any earlier one.
    static ParseRule with_get_attrs(ParseRule rule, GetAttrs hook);
    // A copy sharing the hook and the predicate.
    ParseRule clone() const { return *this; }
};

// The heading type's rules of the starter kit: h1 to h6, each with the level as its attribute.
std::vector<ParseRule> starter_heading_rules();

}  // namespace kiv_base::rich_editor::model
