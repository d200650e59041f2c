#pragma once
// The HTML reader: an HTML text into text document blocks or an inline run. Elements map to their
// records (headings, lists, tables, code, alerts, details, math, emphasis, links, images...), elements
// of an extension's tag become custom nodes, hidden and skipped elements are left out, and the
// inline runs get the white-space model and the extensions' text patterns. Nothing fails: every text
// gives a result, at worst an empty one, and no walk goes deeper than MAX_DEPTH levels.

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "kiv-base/text_view/document.h"
#include "kiv-base/text_view/extension.h"

namespace kiv_base::text_view::html {

class HtmlTree;

using extension::MarkdownExtension;
using extension::Parser;

// Repairs the self-closing tags of the extensions' elements and parses the text; the tree's root is
// the node to read.
std::unique_ptr<HtmlTree> body(const std::vector<MarkdownExtension>& extensions, std::string_view html);

// The blocks of an HTML text (no footnotes: the HTML reader makes none).
std::vector<document::Block> blocks(const Parser& parser, std::string_view html);
// The inline run of an HTML fragment, keeping one space at either end where the fragment has white
// space there (no edge-break removal, no text patterns).
std::vector<document::Inline> inlines(const Parser& parser, std::string_view html);

}  // namespace kiv_base::text_view::html
