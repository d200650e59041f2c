// The HTML reader on any text: the text view's html prop and the raw HTML of Markdown come from
// outside. The first byte picks extensions (a custom tag, a text pattern, a tag the parser knows);
// the rest is the HTML, read as blocks and as an inline fragment. The nesting bound in front of the
// parser must keep the parsed tree shallow whatever the text.
#include "kiv-base/text_view/html/nesting.h"
#include "kiv-base/text_view/html/reader.h"
#include "kiv-base/text_view/html/tree.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

using namespace kiv_base::text_view;

namespace {

size_t html_fuzz_depth(const html::HtmlTree& tree) {
    size_t deepest = 0;
    std::vector<std::pair<html::HtmlNode, size_t>> stack{{tree.document(), 0}};
    while (!stack.empty()) {
        auto [node, depth] = stack.back();
        stack.pop_back();
        if (depth > deepest) deepest = depth;
        for (size_t i = 0; i < node.child_count(); ++i) stack.push_back({node.child(i), depth + 1});
    }
    return deepest;
}

extension::MarkdownExtension html_fuzz_extension(std::string_view name, const char* tag, const char* pattern) {
    extension::MarkdownExtension e;
    e.name = kiv_core::element::SharedString(name);
    if (tag) e.tag = kiv_core::element::SharedString(tag);
    if (pattern) e.pattern = kiv_core::element::SharedString(pattern);
    return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t bits = data[0];
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    extension::Parser parser;
    if (bits & 1) parser.extensions.push_back(html_fuzz_extension("chart", "x-chart", nullptr));
    if (bits & 2) parser.extensions.push_back(html_fuzz_extension("issue", nullptr, "#(?<n>\\d+)|a*"));
    if (bits & 4) parser.extensions.push_back(html_fuzz_extension("pre", "PRE", nullptr));
    if (bits & 8) parser.extensions.push_back(html_fuzz_extension("void", "br", "(b|bb)+c"));
    (void)html::blocks(parser, text);
    (void)html::inlines(parser, text);
    html::HtmlTree tree(text);
    // html and body, the bound, and the table parts the parser adds per level of cells.
    if (html_fuzz_depth(tree) > 2 * html::MAX_OPEN_LEVELS + 16) std::abort();
    return 0;
}
