// Drawings and text in the commit round: queued drawings are sent once per round, and texts are sent
// with the box their layout gave them, unless the platform already shows that text in that box, the
// text is hidden and was sent hidden, or a live resize defers a text that is out of reach.

#include "kiv-core/core/core.h"

#include "kiv-core/canvas/drawing.h"

#include <algorithm>

namespace kiv_core::core {

namespace {

bool stops_text_walk(const Node& n) {
    return n.kind == NodeKind::Screen || n.kind == NodeKind::Modal || n.kind == NodeKind::HeaderItem ||
           n.kind == NodeKind::InputAccessory || n.kind == NodeKind::Overlay || n.fixed;
}

// Whether the text or an ancestor up to its layer is laid out with display none.
bool text_hidden(const Core& core, Key key) {
    for (Key k = key; k != NO_KEY; k = core.node(k).parent) {
        const Node& n = core.node(k);
        if (k != key && stops_text_walk(n)) break;
        if (n.layout_node && core.layout.style(*n.layout_node).display == kiv_layout::Display::None) return true;
        if (n.parent != NO_KEY) {
            const Node& p = core.node(n.parent);
            if (p.scroll && p.scroll->scrollbar && *p.scroll->scrollbar == k) break;
        }
    }
    return false;
}

}  // namespace

void Core::mount_drawings_and_text() {
    if (!cycle.drawing_queue.empty()) {
        std::vector<Key> drawings = std::exchange(cycle.drawing_queue, {});
        std::sort(drawings.begin(), drawings.end());
        drawings.erase(std::unique(drawings.begin(), drawings.end()), drawings.end());
        for (Key k : drawings) {
            if (!contains(k)) continue;
            const Node& n = node(k);
            if (n.created && n.drawing) mount.push_back(mount::item::Drawing{n.drawing, n.id});
        }
    }

    std::vector<Key> queue;
    queue.swap(text_queue);
    std::vector<bool> sent;
    for (Key k : queue) {
        if (!contains(k)) continue;
        if (k >= sent.size()) sent.resize(std::max<size_t>(k + 1, sent.size() * 2));
        if (sent[k]) continue;
        sent[k] = true;
        Node& n = node(k);
        if (!n.created || !n.layout_node || n.in_text_block) continue;
        auto* context = layout.context(*n.layout_node);
        auto* tc = context ? std::get_if<TextContext>(context) : nullptr;
        if (!tc || !tc->text) continue;
        // Mid-resize, a text already shown that the resize walk did not reach keeps what it shows
        // until a later layout brings it near.
        if (resizing && tc->generation != resize_generation && n.sent_box && n.sent_text == tc->text) {
            tc->stale = true;
            continue;
        }
        std::array<float, 4> box{0, 0, 0, 0};
        if (!text_hidden(*this, k)) {
            const kiv_layout::Layout& l = layout.layout(*n.layout_node);
            box = {l.padding.left + l.border.left, l.padding.top + l.border.top,
                   std::max(l.content_box_width(), 0.0f), std::max(l.content_box_height(), 0.0f)};
        }
        if (n.sent_box && *n.sent_box == box && n.sent_text == tc->text) continue;
        n.sent_box = box;
        n.sent_text = tc->text;
        // The lines drawing shows are the ones layout measured.
        text::TextLayout laid_out;
        if (text_engine && tc->prepared) laid_out = text_engine->layout(*tc->prepared, box[2], box[3]);
        mount.push_back(mount::item::Text{tc->text, nullptr, mount::FrameRect{box[0], box[1], box[2], box[3]}, n.id,
                                          std::move(laid_out)});
        // Texts that carry inline views are watched by the dirty flush.
        std::vector<Key> views;
        attachments_of(k, views);
        auto& watched = cycle.inline_view_texts;
        const bool listed = std::find(watched.begin(), watched.end(), k) != watched.end();
        if (!views.empty() && !listed) watched.push_back(k);
        if (views.empty() && listed) watched.erase(std::find(watched.begin(), watched.end(), k));
    }
}

}  // namespace kiv_core::core
