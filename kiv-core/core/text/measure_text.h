#pragma once
// Text measurement helpers beside `Core::measure_text`: the leaf context a new layout node gets,
// estimates for layouts that do without a text engine, and the text helpers of the commit.

#include "kiv-core/core/layout/layout_tree.h"
#include "kiv-core/core/store/node.h"
#include "kiv-core/text/text_engine.h"

#include <string>
#include <string_view>
#include <vector>

namespace kiv_core::core {

// The leaf context a layout node of that kind starts with; none for kinds without content size.
std::optional<LeafContext> leaf_context(NodeKind kind);

// Whether the text, without its line limit, fits `width` × `max_height` (the height its line
// limit allows, when smaller).
bool fitted(text::TextEngine& engine, const text::AttributedText& text, float width, float max_height);

// The laid-out lines of a text, each with its own string; empty for a layout of another engine.
std::vector<text::TextLine> text_lines(text::TextEngine& engine, const text::AttributedText& text,
                                       const text::TextLayout& layout);

}  // namespace kiv_core::core
