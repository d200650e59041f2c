// HTML read through the parser into the rich-text element tree, then questioned with arbitrary
// selectors and styles: the input's first line is a selector and a style text, the rest the HTML. No
// element of the tree goes deeper than its bound, and no question fails.
#include "kiv-base/rich_editor/model/dom.h"
#include "kiv-core/fatal.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

using namespace kiv_base::rich_editor::model;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    size_t line = text.find('\n');
    std::string_view head = text.substr(0, line);
    std::string_view html = line == std::string_view::npos ? std::string_view() : text.substr(line + 1);
    size_t bar = head.find('|');
    std::string_view selector = head.substr(0, bar);
    std::string style(bar == std::string_view::npos ? std::string_view() : head.substr(bar + 1));
    try {
        std::vector<DomNode> nodes = dom_from_html(html);
        // Every element is asked every question; a style element is made from the style text.
        DomElement styled("div", {{"style", style}, {"class", style}}, {});
        (void)styled.styles();
        (void)styled.style(selector);
        (void)styled.has_class(selector);
        (void)styled.matches(selector);
        std::vector<std::pair<const DomNode*, size_t>> stack;
        for (const DomNode& n : nodes) stack.emplace_back(&n, 0);
        while (!stack.empty()) {
            auto [node, depth] = stack.back();
            stack.pop_back();
            // No element goes deeper than the bound; the text below the deepest ones sits in them.
            const DomElement* e = node->as_element();
            if (depth > kDomTreeMaxDepth + (e ? 0 : 1)) std::abort();
            if (!e) continue;
            if (e->matches(selector) && e->tag().empty()) std::abort();
            if (const DomElement* found = e->query_selector(selector); found && !found->matches(selector))
                std::abort();
            (void)e->styles();
            (void)e->has_class(style);
            for (const DomNode& child : e->children()) stack.emplace_back(&child, depth + 1);
        }
    } catch (const kiv_core::Fatal&) {
        std::abort();
    }
    return 0;
}
