#pragma once
// Syntax trees into document blocks and inlines. The converter resolves link, image and footnote
// references against the definitions of all trees, numbers footnotes in order of first reference,
// gives headings unique anchors, reads alert block quotes, lets HTML inside Markdown (also an
// element opened and closed in sibling nodes) become structure through the HTML reader, turns MDX
// elements, front matter, code languages and containers into custom nodes, and asks plugins first.
// Blocks and inlines nest at most MAX_CONVERT_DEPTH levels; deeper content becomes flat text.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kiv-base/text_view/common/slug.h"
#include "kiv-base/text_view/document.h"
#include "kiv-base/text_view/extension.h"
#include "kiv-base/text_view/markdown/container.h"
#include "kiv-markdown/markdown.h"

namespace kiv_base::text_view::markdown {

struct Tree;

using document::Block;
using document::Inline;
using extension::Siblings;
using kiv_markdown::NodeId;

inline constexpr size_t MAX_CONVERT_DEPTH = 32;

// Bytes of definition URLs and titles that references may copy in one document: this many times
// the text plus DEFINITION_COPY_SLACK; references past that stay literal.
inline constexpr size_t DEFINITION_COPY_FACTOR = 10;
inline constexpr size_t DEFINITION_COPY_SLACK = size_t{1} << 20;

class Converter final : public extension::ReadChildren {
public:
    struct Definition {
        std::string_view url;
        std::optional<std::string_view> title;
    };
    struct FootnoteDefinition {
        const Tree* tree = nullptr;
        NodeId node = kiv_markdown::kNoNode;
    };

    // `text_size`, the length of the whole text read, sizes the copy and padding budgets.
    Converter(const extension::Parser& parser, size_t text_size);

    // Records the definitions and footnote definitions at and below `node` (roots, quotes, lists,
    // items, footnote definitions and flow elements); the first one of an identifier wins.
    void collect_at(const Tree& tree, NodeId node, size_t depth);
    // Converts a segment list: the next tree for each Markdown segment (`consumed` counts them), a
    // custom block for each container. Behind the top-level blocks converted, the trees give back
    // the memory of the nodes nothing reads again (see `kiv_markdown::Tree::release_nodes`); the
    // footnote definitions found by `collect_at` keep theirs.
    void segments(const std::vector<container::Segment>& segments, std::vector<Tree>& trees, size_t& consumed,
                  std::vector<Block>& out);
    // Makes `tree` the one node ids refer to.
    void set_tree(const Tree& tree);

    void blocks_into(Siblings nodes, std::vector<Block>& out);
    std::vector<Inline> inlines_of(Siblings nodes);

    // ReadChildren
    std::vector<Block> blocks(Siblings nodes) override;
    std::vector<Inline> inlines(Siblings nodes) override { return inlines_of(nodes); }

    // The node's source text when its position lies inside the current source on character
    // boundaries, else its plain text; line feeds made spaces; added with `push_text`.
    void literal(NodeId node, std::vector<Inline>& out) const;

    // The identifiers of the referenced footnotes, in order of first reference.
    const std::vector<std::string_view>& footnote_order() const { return m_footnote_order; }
    const FootnoteDefinition* footnote_definition(std::string_view identifier) const;

    static document::CustomNode jsx(const std::vector<extension::MarkdownExtension>& extensions, std::string_view name,
                                    const kiv_markdown::Tree& tree, NodeId element);
    static bool is_tag(const extension::Parser& parser, std::string_view html);
    static bool is_element(const extension::Parser& parser, std::string_view name);

private:
    struct DepthGuard;
    // Where html nodes of one sibling run open and close elements: each opener's closing sibling.
    class HtmlPairs;
    class NodeRelease;
    // Syntax nodes that stay while the conversion gives back those around them: the inline nodes
    // of a footnote definition, from the smallest to past the largest.
    struct KeptNodes {
        NodeId from = kiv_markdown::kNoNode, to = 0;
    };

    void segments_into(const std::vector<container::Segment>& segments, std::vector<Tree>& trees,
                       size_t& consumed, std::unordered_map<const Tree*, std::vector<KeptNodes>>& kept,
                       std::vector<Block>& out);
    void blocks_into(Siblings nodes, std::vector<Block>& out, NodeRelease* release);
    // Converts the sibling `n` (with the siblings up to an HTML element's close); the sibling after.
    NodeId convert_sibling(NodeId n, HtmlPairs& pairs, std::vector<Block>& out);
    void convert_block(NodeId node, std::vector<Block>& out);
    void inlines_into(Siblings nodes, std::vector<Inline>& out);
    void convert_inline(NodeId node, std::vector<Inline>& out);
    bool html_block_pair(NodeId node, NodeId close, std::vector<Block>& out);
    bool html_inline_pair(NodeId node, NodeId close, std::vector<Inline>& out);
    void alert_or_quote(NodeId node, std::vector<Block>& out);
    void html_block(NodeId node, std::vector<Block>& out);
    void code_block(NodeId node, std::vector<Block>& out);
    void table(NodeId node, std::vector<Block>& out);
    void list(NodeId node, std::vector<Block>& out);
    void paragraph(std::vector<Inline> content, std::vector<Block>& out);
    std::vector<Inline> patterned(std::vector<Inline> inlines) const;
    bool copy_allowed(const Definition& definition);
    bool ask_block_plugins(NodeId node, std::vector<Block>& out);
    bool ask_inline_plugins(NodeId node, std::vector<Inline>& out);

    std::vector<std::string_view> m_footnote_order;
    const extension::Parser& m_parser;
    std::string_view m_source;
    const Tree* m_tree = nullptr;
    std::unordered_map<std::string_view, Definition> m_definitions;
    std::unordered_map<std::string_view, FootnoteDefinition> m_footnote_definitions;
    std::unordered_map<std::string_view, uint32_t> m_footnote_numbers;
    common::Slugger m_slugger;
    size_t m_depth = 0;
    size_t m_copy_budget = 0;
    size_t m_pad_budget = 0;
    bool m_has_patterns = false;
};

// The plain text of a syntax node: its value, an image's alternative text, else its children's,
// walked without recursion.
std::string node_text(const kiv_markdown::Tree& tree, NodeId node);
// The same appended to `out`.
void append_node_text(const kiv_markdown::Tree& tree, NodeId node, std::string& out);

// The name of an element that an HTML text opens and does not close itself, as written.
std::optional<std::string_view> unclosed_element(std::string_view html);
// The sibling that closes the element `name` opened at `start`, counting nested openings.
std::optional<NodeId> matching_close(const kiv_markdown::Tree& tree, Siblings nodes, NodeId start, std::string_view name);

void push(std::vector<Inline>& out, Inline inline_);
void push_text(std::vector<Inline>& out, std::string_view text);
bool has_link(const Inline& inline_);
std::vector<Inline> unlink(std::vector<Inline> inlines);
std::vector<Inline> literal_lines(std::string_view text);
std::string blocks_text(const std::vector<Block>& blocks);

}  // namespace kiv_base::text_view::markdown
