// What a layout pass produced beyond frames: scroll views' content sizes (right-to-left horizontal
// views stay anchored at their right edge), inputs' content sizes, scroll-event geometry, component
// sizes and pass-through layout, over the scroll views' part of the core (scroll_part.h).

#include "kiv-core/core/scroll/scroll_content.h"

#include "kiv-core/core/layout/layout_tree.h"
#include "kiv-core/core/scroll/scroll_part.h"
#include "kiv-core/ops/command.h"
#include "kiv-core/text/attributed.h"

#include <algorithm>
#include <memory>

namespace kiv_core::core {

namespace {

bool scroll_to_for(const mount::MountItem& item, uint32_t id) {
    auto* command = std::get_if<mount::item::Command>(&item);
    return command && command->id == id && std::holds_alternative<ops::command::ScrollTo>(*command->command);
}

}  // namespace

void ScrollPart::set_scroll_content(Key key, float width, float height) {
    Node& n = node(key);
    if (!n.scroll()) return;
    ScrollState& s = *n.scroll();
    std::pair<float, float> size{width, height};
    if (s.content_sent && s.content_size == size) return;
    // The size sent before, if any (a plain pair with a flag: what it held is read only when sent).
    const bool had_old = s.content_sent && s.content_size.has_value();
    const std::pair<float, float> old = had_old ? *s.content_size : std::pair(0.0f, 0.0f);
    s.content_size = size;
    s.content_sent = true;

    // One content size per run of items without an offset change between: a later size of the
    // same frame overwrites the queued one, unless the content shrank along the scroll axis after
    // the offset moved, when the platform must see the shrink after the move.
    bool overwritten = false;
    if (s.content_item && s.content_item->first == m_batches && s.content_item->second < m_mount.size()) {
        size_t index = s.content_item->second;
        auto* queued = std::get_if<mount::item::ScrollContent>(&m_mount[index]);
        if (queued && queued->id == n.id) {
            bool shrank = had_old && (s.horizontal ? width < old.first : height < old.second);
            bool moved = false;
            if (shrank) {
                for (size_t i = index + 1; i < m_mount.size() && !moved; ++i) {
                    auto* by = std::get_if<mount::item::ScrollBy>(&m_mount[i]);
                    moved = (by && by->id == n.id) || scroll_to_for(m_mount[i], n.id);
                }
            }
            if (!moved) {
                queued->width = width;
                queued->height = height;
                overwritten = true;
            }
        }
    }
    if (!overwritten) {
        s.content_item = std::pair(m_batches, m_mount.size());
        m_mount.push_back(mount::item::ScrollContent{width, height, n.id});
    }

    if (n.kind == NodeKind::Scroll && n.rtl && s.horizontal) {
        if (!had_old) {
            // Right to left, the view starts at its right edge.
            float frame_width = n.has_last_frame() ? n.last_frame[2] : 0.0f;
            m_commands.emplace_back(n.id, ops::command::ScrollTo{std::max(width - frame_width, 0.0f), 0.0f, false});
        } else if (width != old.first) {
            // Content that grows or shrinks on the left keeps what is shown where it was.
            m_mount.push_back(mount::item::ScrollBy{n.id, width - old.first, 0.0f});
        }
    }
}

void ScrollPart::report_content_size(Key key, float width) {
    Node& n = node(key);
    if (!n.input() || !n.layout_node) return;
    auto* context = m_layout.context(*n.layout_node);
    auto* tc = context ? std::get_if<TextContext>(context) : nullptr;
    if (!tc) return;
    InputState& input = *n.input();
    bool has_width = input.multiline;
    geometry::Size<float> size;
    if (input.placeholder_shown) {
        // The content is the empty value, not the placeholder that stands in for it.
        if (input.value_size && input.value_size->first == tc->hash) {
            size = {input.value_size->second.first, input.value_size->second.second};
        } else {
            TextContext empty;
            auto text = std::make_shared<const text::AttributedText>(input_text(key, ""));
            empty.hash = text->layout_hash();
            empty.text = std::move(text);
            size = measure_text(empty, has_width, width);
            input.value_size = std::pair(tc->hash, std::pair(size.width, size.height));
        }
    } else {
        size = measure_text(*tc, has_width, width);
    }
    std::pair<float, float> reported{size.width, size.height};
    if (input.reported_size == reported) return;
    input.reported_size = reported;
    ops::PayloadFields fields;
    fields.push_back({"width", ops::PayloadValue::number(size.width)});
    fields.push_back({"height", ops::PayloadValue::number(size.height)});
    m_events.push_back(JsEvent{n.id, ops::EventKind::ContentSizeChange, std::move(fields)});
}

std::optional<ScrollListener> ScrollPart::scroll_listener(uint32_t id) const {
    auto found = m_ids.get(id);
    if (!found) return std::nullopt;
    const Node& n = node(*found);
    if (!n.scroll() || !n.listeners.has(ops::EventKind::Scroll)) return std::nullopt;
    const ScrollState& s = *n.scroll();
    float frame_width = n.has_last_frame() ? n.last_frame[2] : 0.0f;
    float frame_height = n.has_last_frame() ? n.last_frame[3] : 0.0f;
    std::pair<float, float> content = s.content_size.value_or(std::pair(frame_width, frame_height));
    return ScrollListener{content.first * s.zoom_scale,
                          content.second * s.zoom_scale,
                          frame_width,
                          frame_height,
                          s.settings ? s.settings->event_throttle : 0.0f,
                          s.zoom_scale};
}

void ScrollPart::set_component_size(uint32_t id, float width, float height) {
    auto found = m_ids.get(id);
    if (!found) return;
    const Node& n = node(*found);
    if (!n.layout_node) return;
    auto* context = m_layout.context(*n.layout_node);
    auto* native = context ? std::get_if<NativeContext>(context) : nullptr;
    if (!native) return;
    geometry::Size<float> size{width, height};
    if (native->intrinsic == size) return;
    native->intrinsic = size;
    m_layout.mark_dirty(*n.layout_node);
    m_layout_dirty = true;
}

void ScrollPart::lay_out_through(Key key) {
    const Node& n = node(key);
    if (n.kind != NodeKind::View || !n.layout_node) return;
    m_layout.set_holder(*n.layout_node);
    m_layout_dirty = true;
}

void ScrollPart::set_left_behind(Key key, bool left) {
    Node& n = node(key);
    if (n.left_behind == left) return;
    n.left_behind = left;
    if (n.created && !n.spare) m_mount.push_back(mount::item::ViewProps{n.mounted_props(), n.id});
}

}  // namespace kiv_core::core
