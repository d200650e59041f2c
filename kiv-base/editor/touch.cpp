#include "kiv-base/editor/touch.h"

#include "kiv-base/editor/view/part.h"
#include "kiv-base/theme/theme.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/ambient_tasks.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/responder/responder.h"
#include "kiv-core/geometry/units.h"
#include "kiv-core/text/white_space.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace kiv_base::editor::touch {

namespace {

namespace ambient = kiv_core::element::ambient;
namespace builder = kiv_core::element::builder;
namespace flow = kiv_core::element::flow;
namespace reactive = kiv_core::element::reactive;
namespace responder = kiv_core::element::responder;
using builder::ElNode;
using builder::View;
using kiv_core::geometry::Length;
using kiv_core::geometry::Points;
using parts::EditorPart;

// Two taps at most this far apart (squared, in points) make a double tap, within this time.
constexpr float TOUCH_DOUBLE_TAP_SQUARED = 576;
constexpr int64_t TOUCH_DOUBLE_TAP_MS = 300;
// Each handle's box: this wide, centred on the end, reaching this far past its row.
constexpr float TOUCH_HANDLE_WIDTH = 32;
constexpr float TOUCH_HANDLE_REACH = 16;
constexpr float TOUCH_KNOB = 10;

float touch_finite(float v) { return std::isfinite(v) ? v : 0.0f; }

// The offset under a text-area point: its row clamped to the rows there are, x from 0.
uint64_t touch_offset_at(const State& st, float x, float y) {
    const float h = std::max(st.font.line_height, 1.0f);
    const uint64_t n = st.display.row_count();
    const double r = std::floor(double(touch_finite(y)) / double(h));
    const uint64_t row = std::min<uint64_t>(r > 0 ? uint64_t(std::min(r, 1e18)) : 0, n ? n - 1 : 0);
    return st.display.offset_at(st.buffer, row, std::max(touch_finite(x), 0.0f));
}

// The handle box's origin for the end at `offset`, with the end's x and row top.
struct TouchEnd {
    float x = 0;
    float top = 0;
    float h = 0;
};

TouchEnd touch_end_of(const State& st, uint64_t offset) {
    const auto [row, x] = st.display.locate(st.buffer, offset);
    const float h = st.font.line_height;
    return {float(x), static_cast<float>(double(row) * double(h)), h};
}

EditorRect touch_box(const TouchEnd& end, Side side) {
    const float top = side == Side::Start ? end.top - TOUCH_HANDLE_REACH : end.top;
    return {end.x - TOUCH_HANDLE_WIDTH / 2, top, TOUCH_HANDLE_WIDTH, end.h + TOUCH_HANDLE_REACH};
}

bool touch_inside(const EditorRect& r, float x, float y) {
    return x >= r.x && x <= r.x + r.width && y >= r.y && y <= r.y + r.height;
}

ElNode touch_handle(const Ed& ed, Side side) {
    const reactive::Memo<std::optional<EditorRect>> box = reactive::computed([ed, side] { return handle_box(ed, side); });
    const std::vector<EditorPart> names = {
        EditorPart::SelectionHandle,
        side == Side::Start ? EditorPart::SelectionHandleStart : EditorPart::SelectionHandleEnd};
    auto knob = view::parts(View()
                                .w(Points(TOUCH_KNOB))
                                .h(Points(TOUCH_KNOB))
                                .rounded([] { return Length(Points(9999)); })
                                .pointer_events(kiv_core::props::PointerEvents::None)
                                .bg([] { return theme::current()->primary; }),
                            ed.props.classes, ed.props.styles, names);
    auto knob_box = View()
                        .h(Points(TOUCH_HANDLE_REACH))
                        .items_center()
                        .justify_center()
                        .pointer_events(kiv_core::props::PointerEvents::None)
                        .child(std::move(knob));
    auto stem = View()
                    .h([ed] {
                        (void)ed.layout_rev.get();
                        return Length(Points(ed.row_height()));
                    })
                    .pointer_events(kiv_core::props::PointerEvents::None);
    auto hit = View()
                   .absolute()
                   .w(Points(TOUCH_HANDLE_WIDTH))
                   .left([box] { return Length(Points(box.get() ? box.get()->x : 0.0f)); })
                   .top([box] { return Length(Points(box.get() ? box.get()->y : 0.0f)); })
                   .test_id(side == Side::Start ? "editor-handle-start" : "editor-handle-end");
    if (side == Side::Start)
        hit = std::move(hit).child(std::move(knob_box)).child(std::move(stem));
    else
        hit = std::move(hit).child(std::move(stem)).child(std::move(knob_box));
    hit = std::move(hit)
              .on_responder_grant([ed, side](const responder::ResponderEvent& e) {
                  ed.begin_handle_drag(side, e.location.x.value, e.location.y.value, e.page.x.value, e.page.y.value);
              })
              .on_responder_move([ed](const responder::ResponderEvent& e) { ed.handle_drag_to(e.page.x.value, e.page.y.value); })
              .on_responder_release([ed](const responder::ResponderEvent&) { ed.end_handle_drag(); })
              .on_responder_terminate([ed](const responder::ResponderEvent&) { ed.end_handle_drag(); });
    return std::move(hit)
        .claim_touches(responder::TouchClaim::deciding(
            [box](const responder::ClaimRequest& request) { request.claim = box.get_untracked().has_value(); }))
        .into_element();
}

}  // namespace

Touch Touch::new_() {
    Touch t;
    t.revision = kiv_core::element::reactive::Signal<uint64_t>::new_(0);
    return t;
}

void Touch::forget_tap() const {
    std::function<void()> cancel = inner.write([](Inner& i) {
        i.last_tap.reset();
        return std::exchange(i.tap_timer, nullptr);
    });
    if (cancel) cancel();
}

bool Touch::tap_at(float x, float y) const {
    std::function<void()> cancel = inner.write([](Inner& i) { return std::exchange(i.tap_timer, nullptr); });
    if (cancel) cancel();
    const bool twice = inner.write([&](Inner& i) {
        const std::optional<std::pair<float, float>> last = std::exchange(i.last_tap, std::nullopt);
        if (!last) return false;
        const float dx = x - last->first;
        const float dy = y - last->second;
        return dx * dx + dy * dy <= TOUCH_DOUBLE_TAP_SQUARED;
    });
    if (twice) return true;
    inner.write([&](Inner& i) { i.last_tap = std::pair(x, y); });
    const controller::Shared<Inner> cell = inner;
    auto timer = std::make_shared<std::optional<ambient::Spawned<ambient::Unit>>>(
        ambient::set_timeout(kiv_core::time::Duration::from_millis(TOUCH_DOUBLE_TAP_MS), [cell] {
            cell.write([](Inner& i) {
                i.last_tap.reset();
                i.tap_timer = nullptr;
            });
        }));
    inner.write([&](Inner& i) {
        i.tap_timer = [timer] {
            if (*timer) {
                std::move(**timer).cancel();
                timer->reset();
            }
        };
    });
    return false;
}

void Touch::bump() const { revision.update([](uint64_t& v) { ++v; }); }

EditorRect selection_bounds(const State& st, uint64_t start, uint64_t end, uint64_t first, uint64_t last) {
    const TouchEnd a = touch_end_of(st, start);
    const TouchEnd b = touch_end_of(st, end);
    float left = std::min(a.x, b.x);
    float right = std::max(a.x, b.x);
    if (a.top != b.top && last < std::numeric_limits<uint64_t>::max()) {
        for (const rows::Rect& r : st.range_rects(start, end, first, last + 1, true)) {
            left = std::min(left, float(r.x));
            right = std::max(right, float(r.x + r.width));
        }
    }
    return {left, a.top, right - left, a.h + (b.top - a.top)};
}

std::optional<EditorRect> handle_box(const Ed& ed, Side side) {
    (void)ed.layout_rev.get();
    (void)ed.view_rev.get();
    (void)ed.touch.revision.get();
    const auto range = ed.touch_range();
    if (!range) return std::nullopt;
    return ed.with_state([&](const State& st) {
        return touch_box(touch_end_of(st, side == Side::Start ? range->first : range->second), side);
    });
}

ElNode handles(const Ed& ed) {
    return flow::when(
               [ed] {
                   (void)ed.view_rev.get();
                   (void)ed.touch.revision.get();
                   if (!ed.focused.get()) return false;
                   const auto range = ed.touch_range();
                   return range && range->first < range->second;
               },
               [ed] {
                   std::vector<ElNode> both;
                   both.push_back(touch_handle(ed, Side::Start));
                   both.push_back(touch_handle(ed, Side::End));
                   return both;
               })
        .into_element();
}

}  // namespace kiv_base::editor::touch

namespace kiv_base::editor {

namespace {

touch::MenuAnchor touch_anchor(const Ed& ed, float x, float y, float page_x, float page_y) {
    return {page_x - x, page_y - y, ed.scroll_left.get_untracked(), ed.scroll_top.get_untracked()};
}

}  // namespace

std::optional<std::pair<uint64_t, uint64_t>> controller::Ed::touch_range() const {
    const auto span = touch.inner.read([](const touch::Inner& i) { return i.span; });
    if (!span) return std::nullopt;
    const bool current = with_state([&](const State& st) {
        return st.selections.list.size() == 1 && st.selections.list[0].range() == *span;
    });
    return current ? span : std::nullopt;
}

void controller::Ed::tap(uint32_t clicks, float x, float y, float page_x, float page_y) const {
    bool twice = false;
    owner.scope([&] { twice = touch.tap_at(page_x, page_y); });
    if (clicks >= 2 || twice) {
        touch.forget_tap();
        select_word_by_touch(x, y, page_x, page_y);
        return;
    }
    if (const auto range = touch_range()) {
        const auto [e, f] = *range;
        const bool focus = focused.get_untracked();
        const auto [on_handle, at] = with_state([&](const State& st) {
            bool on = false;
            if (e < f && focus) {
                on = touch::touch_inside(touch::touch_box(touch::touch_end_of(st, e), touch::Side::Start), x, y) ||
                     touch::touch_inside(touch::touch_box(touch::touch_end_of(st, f), touch::Side::End), x, y);
            }
            return std::pair(on, touch::touch_offset_at(st, x, y));
        });
        // A shown handle takes its own touches: its release opens the menu.
        if (on_handle) return;
        if (e < at && at < f) {
            touch.inner.write([&](touch::Inner& i) { i.menu_anchor = touch_anchor(*this, x, y, page_x, page_y); });
            open_edit_menu();
            return;
        }
    }
    const bool had = touch.inner.write([](touch::Inner& i) {
        i.handle_drag.reset();
        return std::exchange(i.span, std::nullopt).has_value();
    });
    if (had) touch.bump();
    press(Mods{}, 1, x, y, page_x, page_y);
    release();
}

void controller::Ed::select_word_by_touch(float x, float y, float page_x, float page_y) const {
    touch.inner.write([&](touch::Inner& i) { i.menu_anchor = touch_anchor(*this, x, y, page_x, page_y); });
    press(Mods{}, 2, x, y, page_x, page_y);
    const bool blank = with_state([](const State& st) {
        const Selection& s = st.selections.main();
        return kiv_core::text::trim(st.buffer.rope().slice(s.start(), s.end())).empty();
    });
    if (blank) press(Mods{}, 1, x, y, page_x, page_y);
    release();
    const auto span = with_state([](const State& st) { return st.selections.main().range(); });
    touch.inner.write([&](touch::Inner& i) {
        i.span = span;
        i.handle_drag.reset();
    });
    touch.bump();
    open_edit_menu();
}

void controller::Ed::open_edit_menu() const {
    const auto range = touch_range();
    if (!range) return;
    const auto anchor = touch.inner.read([](const touch::Inner& i) { return i.menu_anchor; });
    if (!anchor) return;
    const auto rows = kiv_core::element::reactive::untracked([&] { return visible_rows(); });
    EditorEvent e(EditorEvent::Kind::ContextMenu);
    const EditorRect rect = with_state([&](const State& st) {
        const auto head = st.buffer.position(st.selections.main().head);
        e.menu.position = data::EditorPosition{head.line, head.column};
        return touch::selection_bounds(st, range->first, range->second, rows.first,
                                       rows.second > rows.first ? rows.second - 1 : rows.first);
    });
    const float dx = anchor->dx - (scroll_left.get_untracked() - anchor->scroll_left);
    const float dy = float(anchor->dy - (scroll_top.get_untracked() - anchor->scroll_top));
    const EditorRect page{rect.x + dx, rect.y + dy, rect.width, rect.height};
    e.menu.x = page.x + page.width / 2;
    e.menu.y = page.y;
    e.menu.selection = page;
    emit(std::move(e));
}

void controller::Ed::begin_handle_drag(touch::Side side, float local_x, float local_y, float page_x,
                                       float page_y) const {
    const auto range = touch_range();
    if (!range) return;
    const uint64_t moving = side == touch::Side::End ? range->second : range->first;
    const uint64_t fixed = side == touch::Side::End ? range->first : range->second;
    const float left = scroll_left.get_untracked();
    const double top = scroll_top.get_untracked();
    const touch::TouchEnd end = with_state_mut([&](State& st) {
        st.buffer.end_run();
        return touch::touch_end_of(st, moving);
    });
    const EditorRect box = touch::touch_box(end, side);
    touch.inner.write([&](touch::Inner& i) {
        i.menu_anchor = touch::MenuAnchor{page_x - (box.x + local_x), page_y - (box.y + local_y), left, top};
        i.handle_drag = touch::HandleDrag{fixed, end.x, end.top + end.h / 2, page_x, page_y, left, top};
    });
    touch.bump();
}

void controller::Ed::handle_drag_to(float page_x, float page_y) const {
    const auto d = touch.inner.read([](const touch::Inner& i) { return i.handle_drag; });
    if (!d) return;
    const float y = float(d->origin_y + (page_y - d->page_y) + (scroll_top.get_untracked() - d->scroll_top));
    const float x = d->origin_x + (page_x - d->page_x) + (scroll_left.get_untracked() - d->scroll_left);
    const uint64_t at = with_state([&](const State& st) { return touch::touch_offset_at(st, x, y); });
    if (at == d->fixed) return;
    const std::pair<uint64_t, uint64_t> span{std::min(d->fixed, at), std::max(d->fixed, at)};
    if (touch_range() == span) return;
    const touch::TouchEnd head = with_state_mut([&](State& st) {
        st.selections = Selections::one(Selection::span(d->fixed, at));
        return touch::touch_end_of(st, at);
    });
    touch.inner.write([&](touch::Inner& i) { i.span = span; });
    touch.bump();
    view_rev.update([](uint64_t& v) { ++v; });
    report_selections();
    scroll_into_view(head.x, head.top, head.h);
}

void controller::Ed::end_handle_drag() const {
    const bool had = touch.inner.write([](touch::Inner& i) { return std::exchange(i.handle_drag, std::nullopt).has_value(); });
    if (!had) return;
    touch.bump();
    open_edit_menu();
}

}  // namespace kiv_base::editor
