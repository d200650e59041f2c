#pragma once
// The element name tables of the HTML reader. Every table holds lower-case names as the HTML5 parser
// gives them and is compared byte for byte, except `is_element`, which ignores ASCII case.

#include <array>
#include <string_view>

namespace kiv_base::text_view::html {

// Elements that never have content.
inline constexpr std::array<std::string_view, 13> VOID_TAGS = {
    "area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "source", "track", "wbr"};

// Elements that are never read: neither they nor anything inside them gives a block, an inline or
// text content.
inline constexpr std::array<std::string_view, 25> SKIPPED_TAGS = {
    "audio", "base", "canvas", "colgroup", "datalist", "embed", "head", "iframe", "input",
    "link", "meta", "noscript", "object", "option", "param", "script", "select", "source",
    "style", "svg", "template", "textarea", "title", "track", "video"};

// The block-level elements.
inline constexpr std::array<std::string_view, 39> BLOCK_TAGS = {
    "address", "article", "aside", "blockquote", "center", "dd", "details", "dialog", "dir", "div",
    "dl", "dt", "fieldset", "figcaption", "figure", "footer", "form", "h1", "h2", "h3",
    "h4", "h5", "h6", "header", "hgroup", "hr", "legend", "li", "main", "menu",
    "nav", "ol", "p", "pre", "search", "section", "summary", "table", "ul"};

// The HTML element names the reader knows, sorted so that a lookup can bisect.
inline constexpr std::array<std::string_view, 122> KNOWN_TAGS = {
    "a", "abbr", "acronym", "address", "area", "article", "aside", "audio", "b", "base",
    "bdi", "bdo", "big", "blockquote", "body", "br", "button", "canvas", "caption", "center",
    "cite", "code", "col", "colgroup", "data", "datalist", "dd", "del", "details", "dfn",
    "dialog", "div", "dl", "dt", "em", "embed", "fieldset", "figcaption", "figure", "font",
    "footer", "form", "h1", "h2", "h3", "h4", "h5", "h6", "head", "header",
    "hgroup", "hr", "html", "i", "iframe", "img", "input", "ins", "kbd", "label",
    "legend", "li", "link", "main", "map", "mark", "math", "menu", "meta", "meter",
    "nav", "nobr", "noscript", "object", "ol", "optgroup", "option", "output", "p", "param",
    "picture", "pre", "progress", "q", "rp", "rt", "ruby", "s", "samp", "script",
    "search", "section", "select", "slot", "small", "source", "span", "strike", "strong", "style",
    "sub", "summary", "sup", "svg", "table", "tbody", "td", "template", "textarea", "tfoot",
    "th", "thead", "time", "title", "tr", "track", "tt", "u", "ul", "var",
    "video", "wbr"};

template <size_t N>
constexpr bool in_table(const std::array<std::string_view, N>& table, std::string_view name) {
    for (std::string_view entry : table)
        if (entry == name) return true;
    return false;
}

// Whether `name`, ignoring ASCII case, is one of `KNOWN_TAGS`.
bool is_element(std::string_view name);

}  // namespace kiv_base::text_view::html
