#pragma once
// What the HTML reader asks of parsed nodes, and its white-space model. HTML white space is exactly
// tab, line feed, form feed, carriage return and space; trimming removes every Unicode White_Space
// character. No query fails: what is missing or unreadable is simply absent.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kiv-base/text_view/document.h"
#include "kiv-base/text_view/html/names.h"
#include "kiv-base/text_view/html/tree.h"

namespace kiv_base::text_view::html {

using document::Alert;
using document::CodeBlock;
using document::ImageLength;
using document::Inline;

// Every recursive walk of the reader stops at this depth.
inline constexpr size_t MAX_DEPTH = 256;

bool is_html_space(char c);
// Every run of HTML white space folded to one space; nothing trimmed.
std::string collapsed(std::string_view text);

// The value of the first attribute of that (lower-case) name; nothing for a node that is no element.
std::optional<std::string> attr(HtmlNode node, std::string_view name);
// The trimmed value of the first declaration of `property` (ignoring ASCII case) in the inline style.
std::optional<std::string> style(HtmlNode node, std::string_view property);
// The class list: the class attribute split at HTML white space (views into the tree).
std::vector<std::string_view> classes(HtmlNode node);
bool has_class(HtmlNode node, std::string_view name);
bool is_hidden(HtmlNode node);
std::optional<Alert> alert(HtmlNode node);
// The code language of a "language-" or "lang-" class.
std::optional<std::string> language(HtmlNode node);
CodeBlock code_block(HtmlNode node);
std::optional<std::string> mark_color(HtmlNode node);
std::pair<std::optional<ImageLength>, std::optional<ImageLength>> image_size(HtmlNode node);
// The text below a node, `br` as a line feed, skipped elements left out, at most MAX_DEPTH levels.
std::string text_content(HtmlNode node);
// A comment, or a text of HTML white space alone.
bool is_blank_text(HtmlNode node);
// Whether an element of `BLOCK_TAGS` lies below the node (within MAX_DEPTH levels of `depth`).
// `memo` remembers the answers of the nodes below, for a reader that asks again at each level.
bool contains_block(HtmlNode node, size_t depth, std::unordered_map<HtmlNode::Id, bool>* memo = nullptr);
std::vector<HtmlNode> children(HtmlNode node);

// The element queries of the block and table readers.
namespace element {
// The child elements named tr.
std::vector<HtmlNode> rows(HtmlNode node);
// The first child element named tr.
HtmlNode first_row(HtmlNode node);
// The first child with the class "markdown-alert-title".
HtmlNode alert_title(HtmlNode node);
// The first child element named summary.
HtmlNode summary(HtmlNode node);
}  // namespace element

namespace tex_annotation {
// The annotation element of TeX encoding below a node: the first such child, else the first found
// below each child in turn; nothing when entered beyond depth 255.
HtmlNode find(HtmlNode node, size_t depth);
// The TeX source of a math element: the trimmed text content of that annotation.
std::optional<std::string> source(HtmlNode node);
}  // namespace tex_annotation

// Appends text to an inline list, merging it into a Text that ends the list.
void push_text(std::vector<Inline>& inlines, std::string_view text);

// The white-space state carried across one run of inlines.
struct SpaceState {
    bool pending = false;
    bool at_start = true;
};

// The inline run with its white space collapsed (runs to one space, none at the start, after or
// before a break; a space at the edge of an emphasis-like inline moved out before it). A space still
// pending at the end is left in `state` for the caller.
std::vector<Inline> collapse(std::vector<Inline> inlines, SpaceState& state);

}  // namespace kiv_base::text_view::html
