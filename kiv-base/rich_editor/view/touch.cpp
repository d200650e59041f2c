// Double-tap detection and the edit menu's actions of the touch selection.

#include "kiv-base/rich_editor/view/touch.h"

#include "kiv-core/element/ambient.h"

namespace kiv_base::rich_editor::view::touch {

Touch Touch::make() { return Touch(); }

bool Touch::tap_at(float x, float y) const {
    Inner& i = *m_inner;
    if (auto running = std::exchange(i.tap_timer, std::nullopt)) std::move(*running).cancel();
    if (auto last = std::exchange(i.last_tap, std::nullopt)) {
        const float dx = x - last->x, dy = y - last->y;
        if (dx * dx + dy * dy <= 576) return true;
    }
    i.last_tap = geometry::Point{x, y};
    const std::weak_ptr<Inner> weak = m_inner;
    i.tap_timer.emplace(kiv_core::element::ambient::set_timeout(kiv_core::time::Duration::from_millis(300), [weak] {
        if (auto inner = weak.lock()) inner->last_tap.reset();
    }));
    return false;
}

void Touch::bump() const { m_rev.update([](uint64_t& v) { ++v; }); }

std::vector<kiv_core::ops::EditAction> menu_actions(const std::array<std::pair<bool, kiv_core::ops::EditAction>, 4>& pairs) {
    std::vector<kiv_core::ops::EditAction> out;
    for (const auto& [on, action] : pairs)
        if (on) out.push_back(action);
    return out;
}

bool word_under(geometry::Point p, const std::vector<geometry::Rect>& rects) {
    for (const geometry::Rect& r : rects)
        if (r.x - 4 <= p.x && p.x <= r.x + r.width + 4 && r.y - 4 <= p.y && p.y <= r.y + r.height + 4) return true;
    return false;
}

}  // namespace kiv_base::rich_editor::view::touch
