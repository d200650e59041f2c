#pragma once
// The rendering context of one render of a text document (`Cx`) and the renderers that turn
// blocks and inlines into elements: block wrappers with the streaming caret, headings, quotes,
// alerts, math, rules, details, custom nodes, lists, tables, code blocks and every inline kind,
// with their character-cell forms. Every element is named with its parts, so the view's
// `classes` and `styles` restyle it.

#include "kiv-base/text_view/view.h"

#include "kiv-core/element/builder/el_node.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv_base::text_view::view {

using document::Block;
using document::Inline;
using kiv_core::element::builder::Slot;
using parts::TextViewPart;

// The link whose content is rendering: its target and title.
struct EnclosingLink {
    SharedString url;
    std::optional<SharedString> title;
};

// A highlighter an embedding application provides as a context value in place of the built-in one:
// styled byte ranges of a block's code.
struct CodeSpan {
    size_t start = 0;
    size_t end = 0;
    kiv_core::element::style::StyleRefinement style;
};
struct CodeHighlighter {
    std::shared_ptr<const std::function<std::vector<CodeSpan>(const CodeBlock&)>> spans;

    // The code's text runs: the kept spans styled, the gaps and the tail plain; a span out of
    // order, empty, past the code or splitting a character is dropped.
    std::vector<ElNode> runs(const CodeBlock& block) const;
};

struct Cx {
    parts::PartLooks looks;
    CodeActions code_actions;
    CustomRenderer custom_renderer;
    CodeRenderer code_renderer;
    ActionRenderer action_renderer;
    TableRenderer table_renderer;
    MathRenderer math_renderer;
    ImageRenderer image_renderer;
    std::shared_ptr<bool> caret_placed = std::make_shared<bool>(false);
    std::optional<Slot> caret;
    uint32_t id = 0;
    float line_height = 25.5f;
    bool selectable = false;
    bool code_scrollbar = true;
    bool table_scrollbar = true;
    TextViewLinks links = TextViewLinks::Report;
    uint8_t list_depth = 0;
    std::shared_ptr<std::optional<EnclosingLink>> link = std::make_shared<std::optional<EnclosingLink>>();
    // The host lays out in character cells (idiom 5).
    bool cells = false;
    std::optional<CodeHighlighter> highlighter;
    // The Markdown plugins the view took from its provider; they may show custom nodes.
    std::shared_ptr<const extension::MarkdownPlugins> plugins;

    // Reads the props the renderers use (tracked) and the providers.
    static Cx read(const TextViewProps& props, uint32_t id, std::shared_ptr<const extension::MarkdownPlugins> plugins = {});
    // The first element a plugin makes for the custom node.
    std::optional<ElNode> plugin_render(const CustomNode& node) const;

    ElNode block(const Block& block, const std::string& key, bool last, Before before);
    ElNode block_content(const Block& block, const std::string& key, bool last, Before before);
    // Fills `view` with one element per block.
    ElNode blocks(ElNode view, const std::vector<Block>& blocks, const std::string& key, bool last);
    ElNode with_line(const std::vector<Block>& blocks, const std::string& key, float line);
    ElNode paragraph(const std::vector<Inline>& inlines, const std::string& key, bool last);
    ElNode span(const std::vector<Inline>& inlines, const std::string& key);
    std::vector<ElNode> inlines(const std::vector<Inline>& inlines, const std::string& key);
    ElNode inline_(const Inline& node, const std::string& key);
    // One image, in a line of text or in an image column, with the link around it if any.
    ElNode image(const document::Image& image, const std::optional<EnclosingLink>& link, bool in_line,
                 const std::string& key);

    ElNode list(const Block::List& list, const std::string& key, bool last);
    ElNode table_grid(const document::Table& table, const std::string& key, bool last);
    ElNode table_cells(const document::Table& table, const std::string& key, bool last);
    ElNode code_block(const CodeBlock& block, const std::string& key, bool last);
    ElNode terminal_code_block(const CodeBlock& block, const std::string& key, bool last);
    // One action button; `key` is the block's key, a full stop and the action's index.
    ElNode code_action(const TextViewCodeAction& action, const CodeBlock& block, const std::string& key);

    // The element with one part's or several parts' looks.
    ElNode part(ElNode element, TextViewPart part) const;
    ElNode parts(ElNode element, std::initializer_list<TextViewPart> list) const;

    // The caret slot appended to a text when it is this context's to place.
    ElNode caret_after(ElNode text, bool last);
};

// What precedes the block at `index` of `blocks` (character-cell hosts skip blank blocks).
Before before_of(const std::vector<Block>& blocks, size_t index, bool cells);
// A block that shows nothing in a character-cell host: a rule, or an images-only paragraph whose
// alternative texts are all blank.
bool blank_in_terminal(const Block& block);

// Whether every inline is an image or a link of images, with at least one image; the images with
// their enclosing links are collected.
struct OnlyImage {
    document::Image image;
    std::optional<EnclosingLink> link;
};
bool only_images(const std::vector<Inline>& inlines, std::vector<OnlyImage>& collected);

// The width of a text in ems as a table column measures it.
float text_width(std::string_view text);
// A column's least width in rems from its cells' widest line.
float column_floor(float widest);
// Column widths in cells that fit `available` (0: not known yet) from their natural widths: a
// water level over the widest columns, leftmost first on ties, each column at least 3 cells.
std::vector<uint32_t> fit_columns(const std::vector<uint32_t>& natural, uint32_t available);
// A horizontal rule of a cell table: `left`, the columns' widths plus 2 of `fill` joined by
// `joint`, `right`.
std::string table_rule(const std::vector<uint32_t>& widths, std::string_view left, std::string_view joint,
                       std::string_view right, std::string_view fill);

// The number of document nodes (blocks, items, cells, inlines) under a block, the block counted.
size_t node_count(const Block& block);

}  // namespace kiv_base::text_view::view
