#include "kiv-platform-macos/native/page_pointer.h"

#include "kiv-platform-macos/native/web_host.h"
#include "kiv-platform-macos/view/native_view.h"

namespace kiv_platform_macos::native {

namespace {

constexpr uint8_t PAGE_PHASE_BEGAN = 1;
constexpr uint8_t PAGE_PHASE_MAY_BEGIN = 32;
// How long plain wheel steps keep going where the first of them went, as the node views' own
// scrolling latches them.
constexpr double PAGE_WHEEL_BURST_MS = 200;
// A line of a classic wheel, in points, as the node views scroll it.
constexpr double PAGE_WHEEL_LINE = 10;

std::shared_ptr<view::NativeView> pointer_page_view(const std::shared_ptr<view::NativeView>& over) {
    return over && shows_page(*over) ? over : nullptr;
}

}  // namespace

void PagePointer::moved(const std::shared_ptr<view::NativeView>& over, Point at, uint32_t modifier_flags) {
    auto page = pointer_page_view(over);
    auto before = m_hovered.lock();
    m_hovered = page;
    if (before && before != page) leave_page(*before);
    if (page) hover_page(*page, at.x, at.y, modifier_flags);
}

void PagePointer::left() {
    auto before = m_hovered.lock();
    m_hovered.reset();
    if (before) leave_page(*before);
}

bool PagePointer::wheel(const kiv_host::window::Event& event, const std::shared_ptr<view::NativeView>& over, Point at,
                        double ms) {
    const auto phase = uint8_t(event.phase), momentum = uint8_t(event.momentum_phase);
    const bool step = phase == 0 && momentum == 0;
    bool follows;
    if (momentum != 0)
        follows = true;
    else if (phase != 0)
        follows = m_gesture && !(phase & (PAGE_PHASE_MAY_BEGIN | PAGE_PHASE_BEGAN));
    else
        follows = m_last_step && ms - *m_last_step < PAGE_WHEEL_BURST_MS && !m_gesture;
    if (!follows) {
        m_scrolled = pointer_page_view(over);
        m_scroll_at = at;
        m_gesture = !step;
    }
    m_last_step = step ? std::optional<double>(ms) : std::nullopt;
    auto page = m_scrolled.lock();
    if (!page) return false;
    // Toward the end of the content is positive; a wheel's lines are turned into points.
    const double unit = event.precise_deltas ? 1 : PAGE_WHEEL_LINE;
    const double dx = -event.delta_x * unit, dy = -event.delta_y * unit;
    const Point where = page == over ? at : m_scroll_at;
    if (dx != 0 || dy != 0) scroll_page(*page, where.x, where.y, dx, dy, event.modifier_flags);
    return true;
}

void PagePointer::reset() {
    m_hovered.reset();
    m_scrolled.reset();
    m_gesture = false;
    m_last_step.reset();
}

}  // namespace kiv_platform_macos::native
