#include "kiv-core/core/text/input_style.h"

#include "kiv-core/core/store/node_store.h"

#include "kiv-core/classes/class_list.h"
#include "kiv-core/mount/records.h"
#include "kiv-core/text/attributed.h"

namespace kiv_core::core {

namespace {

constexpr uint8_t ALIGN_ABSENT = 0xFF;
constexpr uint8_t ALIGN_LEFT = 1, ALIGN_RIGHT = 3;

// The node's own alignment, else the nearest ancestor's; left and right trade places in a
// right-to-left input unless the style that gave them named a physical side.
uint8_t input_alignment(const NodeStore& nodes, Key key) {
    const Node& n = nodes.node(key);
    for (Key k = key; k != NO_KEY; k = nodes.node(k).parent) {
        const style::TextStyle& t = nodes.node(k).text_style;
        if (t.text_align == ALIGN_ABSENT) continue;
        uint8_t align = t.text_align;
        if (n.rtl && !t.text_align_physical) {
            if (align == ALIGN_LEFT)
                align = ALIGN_RIGHT;
            else if (align == ALIGN_RIGHT)
                align = ALIGN_LEFT;
        }
        return align;
    }
    return 0;
}

std::optional<uint32_t> packed(std::optional<style::Color> c) {
    if (!c) return std::nullopt;
    return c->value;
}

}  // namespace

mount::InputConfig input_config(const NodeStore& nodes, Key key, const text::AttributedText& measured) {
    const Node& n = nodes.node(key);
    mount::InputConfig c = n.input()->config;
    // The style of the text the input is measured with, so the editor draws what layout sized.
    if (!measured.spans.empty()) c.style = measured.spans.front().style;
    const auto* classes = n.cls.class_props.get();
    // A colour the node's own props set wins over its style's, which wins over its classes'.
    auto colour = [&](std::optional<style::Color> styled, std::optional<style::Color> classed) {
        return packed(styled ? styled : classed);
    };
    c.placeholder_color =
        colour(n.text_style->placeholder_color, classes ? classes->placeholder_color : std::nullopt);
    if (!c.caret_color)
        c.caret_color = colour(n.text_style->caret_color, classes ? classes->caret_color : std::nullopt);
    if (!c.selection_color)
        c.selection_color =
            colour(n.text_style->selection_color, classes ? classes->selection_color : std::nullopt);
    c.text_align = input_alignment(nodes, key);
    c.right_to_left = n.rtl;
    return c;
}

}  // namespace kiv_core::core
