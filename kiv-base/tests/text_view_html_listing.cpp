#include "kiv-base/tests/text_view_html_listing.h"

#include <fmt/format.h>

namespace text_view_html_testing {
namespace {

using namespace kiv_base::text_view::document;

std::string html_listing_quote(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c == '"')
            out += "\\\"";
        else
            out.push_back(c);
    }
    return out + "\"";
}

std::string html_listing_length(const std::optional<ImageLength>& length) {
    if (!length) return "-";
    return length->unit == ImageLength::Unit::Percent ? fmt::format("{}%", length->value * 100)
                                                      : fmt::format("{}px", length->value);
}

std::string html_listing_custom(const CustomNode& node) {
    std::string out = "custom:" + node.name;
    if (!node.attributes.empty()) {
        out += "{";
        bool first = true;
        for (const auto& [k, v] : node.attributes) {
            out += (first ? "" : " ") + k + "=" + v;
            first = false;
        }
        out += "}";
    }
    out += html_listing_quote(node.text);
    if (!node.children.empty()) out += "[" + listing(node.children) + "]";
    if (!node.content.empty()) out += "(" + listing(node.content) + ")";
    return out;
}

std::string html_listing_inline(const Inline& node) {
    return node.visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Inline::Text>) return html_listing_quote(v.text);
            else if constexpr (std::is_same_v<T, Inline::Strong>) return "b(" + listing(v.content) + ")";
            else if constexpr (std::is_same_v<T, Inline::Emphasis>) return "i(" + listing(v.content) + ")";
            else if constexpr (std::is_same_v<T, Inline::Strikethrough>) return "s(" + listing(v.content) + ")";
            else if constexpr (std::is_same_v<T, Inline::Underline>) return "u(" + listing(v.content) + ")";
            else if constexpr (std::is_same_v<T, Inline::Highlight>)
                return "mark" + (v.color ? "#" + *v.color : std::string()) + "(" + listing(v.content) + ")";
            else if constexpr (std::is_same_v<T, Inline::Superscript>) return "sup(" + listing(v.content) + ")";
            else if constexpr (std::is_same_v<T, Inline::Small>) return "small(" + listing(v.content) + ")";
            else if constexpr (std::is_same_v<T, Inline::Subscript>) return "sub(" + listing(v.content) + ")";
            else if constexpr (std::is_same_v<T, Inline::Code>) return "code" + html_listing_quote(v.code);
            else if constexpr (std::is_same_v<T, Inline::Keyboard>) return "kbd" + html_listing_quote(v.text);
            else if constexpr (std::is_same_v<T, Inline::Link>)
                return "a<" + v.url + (v.title ? " " + html_listing_quote(*v.title) : std::string()) + ">(" +
                       listing(v.content) + ")";
            else if constexpr (std::is_same_v<T, Image>)
                return "img<" + v.src + " alt=" + html_listing_quote(v.alt) +
                       (v.title ? " title=" + html_listing_quote(*v.title) : std::string()) + " " +
                       html_listing_length(v.width) + "x" + html_listing_length(v.height) + ">";
            else if constexpr (std::is_same_v<T, Inline::Math>) return "math" + html_listing_quote(v.tex);
            else if constexpr (std::is_same_v<T, Inline::Break>) return "br";
            else if constexpr (std::is_same_v<T, Inline::FootnoteReference>) return "fn" + std::to_string(v.index);
            else return html_listing_custom(v);
        });
}

std::string html_listing_align(ColumnAlign align) {
    switch (align) {
    case ColumnAlign::Left: return "l";
    case ColumnAlign::Center: return "c";
    case ColumnAlign::Right: return "r";
    default: return "-";
    }
}

std::string html_listing_cells(const std::vector<TableCell>& cells) {
    std::string out = "|";
    for (const auto& cell : cells)
        out += (cell.colspan ? "*" + std::to_string(*cell.colspan) : std::string()) + listing(cell.content) + "|";
    return out;
}

std::string html_listing_block(const Block& block) {
    return block.visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Block::Paragraph>) return "p(" + listing(v.content) + ")";
            else if constexpr (std::is_same_v<T, Block::Heading>)
                return "h" + std::to_string(v.level) + (v.anchor ? "#" + *v.anchor : std::string()) + "(" +
                       listing(v.content) + ")";
            else if constexpr (std::is_same_v<T, Block::Blockquote>)
                return std::string("quote") + (v.alert ? "!" + std::string(alert_name(*v.alert)) : "") + "[" +
                       listing(v.children) + "]";
            else if constexpr (std::is_same_v<T, Block::List>) {
                std::string out = std::string(v.ordered ? "ol" : "ul") +
                                  (v.start != 1 ? " start=" + std::to_string(v.start) : "") + (v.loose ? " loose" : "") + "[";
                for (size_t i = 0; i < v.items.size(); ++i) {
                    const auto& item = v.items[i];
                    out += (i ? " " : "") + std::string("item") +
                           (item.checked ? (*item.checked ? "[x]" : "[ ]") : "") + "[" + listing(item.children) + "]";
                }
                return out + "]";
            } else if constexpr (std::is_same_v<T, CodeBlock>)
                return "pre" + (v.language ? "<" + *v.language + ">" : std::string()) + html_listing_quote(v.code);
            else if constexpr (std::is_same_v<T, Block::Math>) return "math" + html_listing_quote(v.tex);
            else if constexpr (std::is_same_v<T, Table>) {
                std::string out = "table[";
                for (auto a : v.align) out += html_listing_align(a);
                out += "] " + html_listing_cells(v.head);
                for (const auto& row : v.rows) out += " " + html_listing_cells(row);
                return out;
            } else if constexpr (std::is_same_v<T, Block::Rule>) return "hr";
            else if constexpr (std::is_same_v<T, Block::Details>)
                return std::string("details") + (v.open ? " open" : "") + "(" + listing(v.summary) + ")[" +
                       listing(v.children) + "]";
            else return html_listing_custom(v);
        });
}

}  // namespace

std::string listing(const std::vector<Inline>& inlines) {
    std::string out;
    for (size_t i = 0; i < inlines.size(); ++i) out += (i ? " " : "") + html_listing_inline(inlines[i]);
    return out;
}

std::string listing(const std::vector<Block>& blocks) {
    std::string out;
    for (size_t i = 0; i < blocks.size(); ++i) out += (i ? " " : "") + html_listing_block(blocks[i]);
    return out;
}

}  // namespace text_view_html_testing
