// Applying a node's computed style: each part is stored where the node keeps it, the layout part
// goes to the layout tree, and only the aspects that differ from the previous style are marked.

#include "kiv-core/core/classes/resolutions.h"
#include "kiv-core/core/core.h"

#include "kiv-core/canvas/drawing.h"

#include <algorithm>
#include <memory>
#include <optional>

namespace kiv_core::core {

namespace {

// A span's drawn look: its background box and whether it is visible.
struct SpanLook {
    std::optional<std::pair<uint32_t, float>> background;
    uint8_t visibility = 0;
    bool operator==(const SpanLook&) const = default;
};

SpanLook span_look(const style::ViewStyle& view) {
    SpanLook look;
    if ((view.background_color.value & 0xFF) != 0)
        look.background = std::pair(view.background_color.value, std::max(view.border_radius, 0.0f));
    look.visibility = view.visibility;
    return look;
}

std::optional<style::Color> effective_color(const Node& n) {
    if (n.text_style->color) return n.text_style->color;
    return n.current_color;
}

}  // namespace

ApplyResult Core::set_style(Key key, const style::Style& computed, classes::AppliedRecords* records) {
    Node& n = node(key);
    // Lifting into or out of the fixed layer waits for the round, which keeps sibling order.
    if (computed.fixed != n.fixed_wish) {
        n.fixed_wish = computed.fixed;
        settling.overlays.fixed_queue.emplace_back(key, n.id);
    }
    kiv_layout::Style layout_style = computed.layout;

    if (key != root) n.direction = computed.direction;
    if (computed.logical.is_empty())
        n.reset_logical();
    else
        n.set_logical(computed.logical);

    // The node's own direction, else its parent's; a detached node follows the root, and the root
    // without one is left to right.
    bool rtl = false;
    if (n.direction)
        rtl = *n.direction;
    else if (n.parent != NO_KEY)
        rtl = node(n.parent).rtl;
    else if (key != root)
        rtl = node(root).rtl;

    if (layout_style.display != kiv_layout::Display::Grid && !layout_style.align_content)
        layout_style.align_content = kiv_layout::ContentAlignment::FlexStart;
    // The records an equal style made under this direction are this style's records too: its view
    // record is the one this style's makes, so that one is only made when there is none yet.
    const bool reuse = records && records->made && records->rtl == rtl;
    std::optional<style::ViewStyle> made;
    // Held here: applying may restyle other nodes, and an equal style's records may be made anew.
    const std::shared_ptr<const style::ViewStyle> reused = reuse ? records->view : nullptr;
    if (reuse) {
        style::apply_direction(layout_style, computed.logical, rtl);
    } else {
        made.emplace(computed.view);
        for (const style::LiveBinding& b : computed.live)
            if ((b.slot & 0xFF) == 1) {
                made->clear_background_images();
                break;
            }
        style::apply_direction(layout_style, *made, computed.logical, rtl);
    }
    const style::ViewStyle& view = reuse ? *reused : *made;
    apply_env_edges(key, computed.env_edges, layout_style);

    // Sticky insets say where the node sticks; in layout the node sits where it flows.
    std::optional<std::array<kiv_layout::Length, 4>> sticky;
    if (computed.sticky) {
        const auto& inset = layout_style.inset();
        sticky = std::array<kiv_layout::Length, 4>{inset.top, inset.right, inset.bottom, inset.left};
        layout_style.inset_mut() = {kiv_layout::Length::automatic(), kiv_layout::Length::automatic(),
                              kiv_layout::Length::automatic(), kiv_layout::Length::automatic()};
    }
    if (sticky != n.sticky_insets().as_optional()) {
        bool was = n.sticky_insets().has_value();
        m_store.stacking_changed(was || n.z_index != 0, sticky.has_value() || n.z_index != 0);
        n.set_sticky_insets(sticky);
        n.sticky = sticky.has_value();
        sticky_changed = true;
        if (sticky && !was) {
            sticky_nodes.push_back(key);
            restack(key);
        } else if (!sticky && was) {
            auto at = std::find(sticky_nodes.begin(), sticky_nodes.end(), key);
            if (at != sticky_nodes.end()) sticky_nodes.erase(at);
            restack(key);
        }
    }

    if (computed.object_fit != n.object_fit) {
        n.object_fit = computed.object_fit;
        if (n.image())
            mark(key, dirty::IMAGE);
        else if (n.native())
            mark(key, dirty::NATIVE_PROPS);
    }

    bool old_rtl = n.rtl;
    n.rtl = rtl;

    bool position_same = true;
    bool view_same = true;
    if (!reuse || n.view_style != reused) {
        position_same = view.object_position == n.view_style->object_position;
        if (position_same) {
            view_same = view == *n.view_style;
        } else {
            // Compared without the position, which is told apart above.
            style::ViewStyle placed = view;
            placed.object_position = n.view_style->object_position;
            view_same = placed == *n.view_style;
        }
    }
    bool span_look_changed =
        n.kind == NodeKind::Text && n.in_text_block && span_look(view) != span_look(*n.view_style);
    const bool default_text = !n.text_style.shared();
    bool text_same = (reuse && n.text_style.shared() == records->text) || computed.text == n.text_style;
    std::optional<style::Color> color_before = effective_color(n);
    bool bindings_changed = computed.live != n.extras().live;
    bool paint_same = computed.paint == n.extras().paint;
    bool vertical_align_changed = computed.vertical_align != n.vertical_align;

    // Nodes built alike carry equal records: they share one instead of each holding a copy.
    if ((!view_same || !position_same) && reuse)
        n.view_style = reused;
    else if (!view_same || !position_same)
        n.view_style = *made == *default_view_style() ? default_view_style() : shared_styles.views.share(std::move(*made));
    // A node that held the default text record holds another one now, which is not the default.
    if (!text_same && reuse)
        n.text_style = SharedRecord<style::TextStyle>(records->text);
    else if (!text_same)
        n.text_style = !default_text && computed.text == SharedRecord<style::TextStyle>::default_record()
                           ? SharedRecord<style::TextStyle>()
                           : SharedRecord<style::TextStyle>(shared_styles.texts.share(computed.text));
    if (records && !reuse) *records = {true, rtl, n.view_style, n.text_style.shared()};
    if (!paint_same) n.extras_mut().paint = computed.paint;
    if (bindings_changed) n.extras_mut().live = computed.live;
    int32_t old_z = n.z_index;
    n.z_index = computed.z_index;
    m_store.stacking_changed(old_z != 0 || n.sticky_insets(), n.z_index != 0 || n.sticky_insets());
    n.vertical_align = computed.vertical_align;
    std::optional<style::Color> color_after = effective_color(n);
    bool color_changed = color_before != color_after;

    if (n.z_index != old_z) restack(key);
    if (vertical_align_changed) {
        if (n.in_text_block && n.kind != NodeKind::Text)
            mark_text_block(key);
        else if (!n.in_text_block && n.kind == NodeKind::Text)
            mark_text_block(key);
    }

    if (keeps_layout_style(n.kind) || n.fixed) {
        n.extras_mut().kept_layout_style = std::make_unique<kiv_layout::Style>(std::move(layout_style));
        sync_layout_style(key);
    } else if (n.layout_node) {
        // A restyle that changes only how the node looks (a colour after an appearance switch)
        // leaves its box alone: the layout and its caches stay as they are.
        if (!(layout.get(*n.layout_node).style == layout_style)) {
            layout.set_style(*n.layout_node, std::move(layout_style));
            layout_dirty = true;
        }
    } else if (n.kind == NodeKind::Text) {
        n.extras_mut().kept_layout_style = std::make_unique<kiv_layout::Style>(std::move(layout_style));
    }

    uint32_t bits = view_same ? 0 : dirty::VIEW_STYLE;
    if (!view_same && n.extras().drawing && n.extras().drawing->paints_background()) bits |= dirty::DRAWING;
    if (!position_same && n.image()) bits |= dirty::IMAGE;
    if (bindings_changed) {
        if (n.sticky_insets()) sticky_changed = true;
        bits |= dirty::CONTENT;
    }
    if (bits) mark(key, bits);

    if (!text_same || old_rtl != rtl || span_look_changed) {
        if (n.kind == NodeKind::Input) {
            measure_input(key);
            mark(key, dirty::INPUT);
        }
        else if (n.kind == NodeKind::Text)
            mark_text_block(key);
        else if (!text_same || span_look_changed)
            mark_inheriting_text(key);
    }
    // Class rules below that measure in `ch` are checked against the font they now inherit.
    if (!text_same) ch_changed(key);
    if (color_changed) {
        // Children without a colour of their own draw in this one.
        for (size_t i = 0; i < node(key).children.size(); ++i) pass_color(node(key).children[i], color_after);
    }
    if (!paint_same || !text_same || span_look_changed) mark_current_color_users(key);
    // The grid role reads the view record and the live bindings of what the style gives.
    if (!view_same || bindings_changed) sync_grid_role(key);
    if (old_rtl != rtl) {
        // The children that inherit the direction follow it; the node's own class rules and the
        // spacing it receives were resolved against the old one (its start and end edges were
        // resolved above, against the new one).
        update_children_direction(key);
        if (reads_direction(key)) restyle(key);
    }
    return {};
}

void Core::pass_color(Key key, std::optional<style::Color> color) {
    Node& n = node(key);
    if (n.current_color == color) return;
    std::optional<style::Color> before = effective_color(n);
    n.current_color = color;
    queue_color_reader(key);
    if (effective_color(n) == before) return;
    if (n.kind == NodeKind::Text || n.kind == NodeKind::RawText) mark_text_block(key);
    // Passing the colour on marks and queues nodes; no child is added or removed meanwhile.
    const std::optional<style::Color> handed = effective_color(n);
    for (size_t i = 0; i < node(key).children.size(); ++i) pass_color(node(key).children[i], handed);
}

void Core::mark_current_color_users(Key key) {
    Node& n = node(key);
    if (n.image() && n.image()->svg_current_color) {
        mark(key, dirty::IMAGE);
        return;
    }
    if (n.kind == NodeKind::Canvas && n.extras().drawing) mark(key, dirty::DRAWING);
    for (Key child : n.children) {
        NodeKind kind = m_store.kind(child);
        if (kind == NodeKind::Text || kind == NodeKind::RawText || kind == NodeKind::Input) continue;
        mark_current_color_users(child);
    }
}

void Core::sync_layout_style(Key key) {
    Node& n = node(key);
    if (!n.extras().kept_layout_style || !n.layout_node) return;
    // A root whose style is derived again is laid out again.
    if (n.root_state()) n.root_state()->laid_out = false;
    kiv_layout::Style style = *n.extras().kept_layout_style;
    switch (n.kind) {
    case NodeKind::Scroll:
        if (n.scroll() && n.scroll()->horizontal) {
            style.flex_direction = kiv_layout::FlexDirection::Row;
            style.overflow.x = kiv_layout::Overflow::Scroll;
            if (n.rtl) {
                std::swap(style.padding.left, style.padding.right);
                std::swap(style.border.left, style.border.right);
                style.direction = kiv_layout::Direction::Ltr;
            }
        } else {
            style.overflow.y = kiv_layout::Overflow::Scroll;
        }
        break;
    case NodeKind::List: style.overflow = {kiv_layout::Overflow::Hidden, kiv_layout::Overflow::Hidden}; break;
    case NodeKind::Cell: {
        style.position = kiv_layout::Position::Relative;
        const Node* list = n.parent != NO_KEY ? &node(n.parent) : nullptr;
        bool horizontal = list && list->scroll() && list->scroll()->horizontal;
        if (horizontal)
            style.size.height = kiv_layout::Length::percent(1.0f);
        else
            style.size.width = kiv_layout::Length::percent(1.0f);
        break;
    }
    case NodeKind::Overlay: style.position = kiv_layout::Position::Absolute; break;
    default: break;
    }
    if (n.fixed) style.position = kiv_layout::Position::Fixed;
    layout.set_style(*n.layout_node, std::move(style));
    layout_dirty = true;
}

}  // namespace kiv_core::core
