#pragma once
// The parsed HTML tree the reader walks. An HTML text is repaired (self-closing tags of extension
// elements), bounded in depth and parsed whole as a document by the HTML5 tree-construction algorithm
// (gumbo, with error recording off: its error list costs hundreds of megabytes on deep texts).
// `HtmlNode` is a small handle on one node; the tree owns every node and the text they point into, so
// handles are valid while their tree lives, and the reader never changes the tree.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

struct GumboInternalNode;
struct GumboInternalOutput;

namespace kiv_base::text_view::html {

class HtmlTree;

class HtmlNode {
public:
    enum class Kind : uint8_t { Document, Element, Text, Comment, Other };

    HtmlNode() = default;

    explicit operator bool() const { return m_node != nullptr; }
    Kind kind() const;
    bool is_element() const { return kind() == Kind::Element; }
    bool is_text() const { return kind() == Kind::Text; }

    // The lower-case local name of an element; empty for other kinds.
    std::string_view name() const;
    // The string of a text node (character references decoded); empty for other kinds.
    std::string_view text() const;
    // An element's attributes in document order (lower-case local name, decoded value).
    size_t attribute_count() const;
    std::pair<std::string_view, std::string_view> attribute(size_t index) const;

    size_t child_count() const;
    HtmlNode child(size_t index) const;
    // A snapshot of the children in document order.
    std::vector<HtmlNode> children() const;
    // Empty for the document.
    HtmlNode parent() const;
    // The node's place among its parent's children.
    size_t index_in_parent() const;

    // The node's identity, for maps keyed by node.
    using Id = const void*;
    Id id() const { return m_node; }

    friend bool operator==(const HtmlNode& a, const HtmlNode& b) { return a.m_node == b.m_node; }

private:
    friend class HtmlTree;
    HtmlNode(const HtmlTree* tree, const GumboInternalNode* node) : m_tree(tree), m_node(node) {}

    const HtmlTree* m_tree = nullptr;
    const GumboInternalNode* m_node = nullptr;
};

class HtmlTree {
public:
    // Parses `html` (already repaired) after bounding its nesting, unless it is `bounded` already.
    explicit HtmlTree(std::string_view html, bool bounded = false);
    ~HtmlTree();
    HtmlTree(const HtmlTree&) = delete;
    HtmlTree& operator=(const HtmlTree&) = delete;

    HtmlNode document() const;
    // The body element under the html element under the document; the document when either is
    // missing.
    HtmlNode root() const;

private:
    friend class HtmlNode;
    std::string_view unknown_name(const GumboInternalNode* node) const;

    struct Arena;

    std::string m_text;
    // The memory of the parsed tree, released with it.
    std::unique_ptr<Arena> m_arena;
    GumboInternalOutput* m_output = nullptr;
    // Lower-cased names of elements the parser has no tag for, made on first ask.
    mutable std::unordered_map<const GumboInternalNode*, std::string> m_names;
};

// Rewrites every self-closing tag of an extension element as a start tag followed by its end tag: the
// HTML5 parser ignores the "/>" of an element that is not void, which would take all the following
// content into the custom element. Tags are compared ignoring ASCII case; void names are left alone.
// Nothing when no tag is rewritten.
std::optional<std::string> repair_self_closing(std::string_view html, const std::vector<std::string_view>& tags);

}  // namespace kiv_base::text_view::html
