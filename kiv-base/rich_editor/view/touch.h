#pragma once
// The touch side of a rich-text view: the selection made by touch (shown with two handles and the
// system's edit menu), a handle drag in progress, the word a long press selected, what the shown
// edit menu was opened for, and the double-tap detection.

#include "kiv-base/rich_editor/view/geometry.h"
#include "kiv-core/element/ambient_tasks.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/ops/command.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace kiv_base::rich_editor::view::touch {

// A handle drag: the selection end that stays, the dragged end's caret (x and the middle of its
// height, content coordinates) and the touch point (page coordinates) when it began, the scroll then.
struct HandleDrag {
    size_t anchor = 0;
    float caret_x = 0;
    float caret_y = 0;
    float touch_x = 0;
    float touch_y = 0;
    float start_scroll_y = 0;
};

// What the shown edit menu was opened for: a selection (from, to) or a caret (at `from`).
struct MenuFor {
    bool selection = false;
    size_t from = 0;
    size_t to = 0;
};

struct Inner {
    std::optional<std::pair<size_t, size_t>> range;
    std::optional<HandleDrag> drag;
    std::optional<std::pair<size_t, size_t>> word;
    std::optional<MenuFor> menu;
    std::optional<kiv_core::element::ambient::Spawned<kiv_core::element::task::Unit>> tap_timer;
    std::optional<geometry::Point> last_tap;
    bool menu_on_release = false;
    bool granted = false;
};

// One per controller; copies share the record. `rev` grows after every change the handles show.
class Touch {
public:
    static Touch make();
    // A tap at a page point: true when it completes a double tap (a second tap within 300 ms of the
    // first and within 24 points of it); a third tap starts a new pair.
    bool tap_at(float x, float y) const;
    void bump() const;
    Inner& inner() const { return *m_inner; }
    kiv_core::element::reactive::Signal<uint64_t> rev() const { return m_rev; }

private:
    std::shared_ptr<Inner> m_inner = std::make_shared<Inner>();
    kiv_core::element::reactive::Signal<uint64_t> m_rev = kiv_core::element::reactive::Signal<uint64_t>::new_(0);
};

// The enabled actions of the four (Cut, Copy, Paste, SelectAll) in that order.
std::vector<kiv_core::ops::EditAction> menu_actions(const std::array<std::pair<bool, kiv_core::ops::EditAction>, 4>& pairs);

// Whether a point lies over one of the rectangles, with 4 points of slop on every side.
bool word_under(geometry::Point point, const std::vector<geometry::Rect>& rects);

}  // namespace kiv_base::rich_editor::view::touch
