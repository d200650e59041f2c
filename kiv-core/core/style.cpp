// Applying a node's computed style: each part is compared with what the node has, and only the
// aspects that changed are marked for sending.

#include "kiv-core/core/core.h"

namespace kiv_core::core {

ApplyResult Core::set_style(Key key, const style::Style& computed) {
    Node& n = node(key);

    // Direction: the node's own, else its parent's; start/end values land on physical sides.
    n.direction = computed.direction;
    bool rtl = false;
    for (Key k = key; k != NO_KEY; k = node(k).parent)
        if (node(k).direction) {
            rtl = *node(k).direction;
            break;
        }
    kiv_layout::Style layout_style = computed.layout;
    style::ViewStyle view = computed.view;
    if (!computed.logical.is_empty()) style::apply_direction(layout_style, view, computed.logical, rtl);
    layout_style.direction = rtl ? kiv_layout::Direction::Rtl : kiv_layout::Direction::Ltr;

    uint32_t bits = 0;
    if (view != *n.view_style) {
        n.view_style = std::make_shared<const style::ViewStyle>(std::move(view));
        bits |= dirty::VIEW_STYLE;
    }
    if (computed.text != n.text_style) {
        n.text_style = computed.text;
        if (n.kind == NodeKind::Text || n.in_text_block) mark_text_block(key);
        if (n.kind == NodeKind::Input) bits |= dirty::INPUT;
    }
    if (computed.paint != n.paint) {
        n.paint = computed.paint;
        if (n.drawing) bits |= dirty::DRAWING;
    }
    if (computed.live != n.live) {
        n.live = computed.live;
        bits |= dirty::CONTENT;
    }
    if (computed.object_fit != n.object_fit) {
        n.object_fit = computed.object_fit;
        if (n.image) bits |= dirty::IMAGE;
    }
    n.sticky = computed.sticky;
    bool restack_needed = computed.z_index != n.z_index;
    n.z_index = computed.z_index;
    if (bits) mark(key, bits);

    if (keeps_layout_style(n.kind)) n.kept_layout_style = std::make_unique<kiv_layout::Style>(layout_style);
    sync_layout_style(key, layout_style);
    if (restack_needed) restack(key);
    return {};
}

void Core::sync_layout_style(Key key, const kiv_layout::Style& style) {
    Node& n = node(key);
    if (!n.layout_node) {
        if (n.kind == NodeKind::Text) n.kept_layout_style = std::make_unique<kiv_layout::Style>(style);
        return;
    }
    uint32_t ln = *n.layout_node;
    if (layout.style(ln) == style) return;
    layout.set_style(ln, style);
    layout_dirty = true;
}

}  // namespace kiv_core::core
