// The controller's view side: scrolling and the rendered row window, placement, pointer presses
// and drags with the edge auto-scroll, and the background highlighting passes.

#include "kiv-base/editor/controller.h"

#include "kiv-base/editor/display/highlight.h"
#include "kiv-base/editor/display/hooks.h"
#include "kiv-base/editor/edit/movement.h"
#include "kiv-base/editor/edit/search.h"
#include "kiv-base/editor/language/definition.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/ambient_tasks.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/runtime.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace kiv_base::editor::controller {

namespace {

namespace reactive = kiv_core::element::reactive;
namespace ambient = kiv_core::element::ambient;
using kiv_core::platform::OsKind;

// A background highlighting slice's time budget.
constexpr std::chrono::milliseconds VIEW_SLICE{25};
constexpr uint64_t VIEW_LOOK_BEHIND = 40;
constexpr uint64_t VIEW_GUESS_DISTANCE = 500;
constexpr uint64_t VIEW_LOOK_AHEAD = 1000;

void view_bump(const Signal<uint64_t>& s) {
    s.update([](uint64_t& v) { ++v; });
}

float view_finite(float v) { return std::isfinite(v) ? v : 0.0f; }

// A scroll offset as the native scroll view keeps it: a double, below 2^24 as a float holds it, so
// that the offset asked for is the one reported back.
double view_offset(double v) { return std::fabs(v) < 16777216.0 ? double(float(v)) : v; }

// One prepared pass: what runs on the blocking pool and what the merge needs.
struct ViewPass {
    std::optional<ambient::Blocking<highlight::Guessed>> guess;
    std::optional<ambient::Blocking<highlight::Done>> job;
    uint64_t revision = 0;
};

std::optional<ViewPass> view_highlight_pass(const Ed& ed);

// The pending search of a long text, handed to the blocking pool; none when nothing is pending.
std::optional<ambient::Blocking<search::PoolFound>> view_search_scan(const Ed& ed) {
    std::optional<search::PoolSearch> job = ed.with_state_mut([](State& st) { return st.search.take_job(st.buffer); });
    if (!job) return std::nullopt;
    return ambient::blocking([job = std::move(*job)]() { return search::run(job); });
}

}  // namespace

// --- scrolling ---

void Ed::scroll_into_view(float x, double y, float h) const {
    const Size<Points> vp = viewport.get_untracked();
    const float V = vp.height.value;
    if (!(V > 0)) return;
    const double t = y + top_inset.get_untracked();
    const EditorCount surround = props.cursor_surrounding_lines.get_untracked();
    const float m = surround ? std::min(h * float(*surround), std::max((V - h) / 2, 0.0f)) : std::min(h, V / 4);
    const double top = scroll_top.get_untracked();
    std::optional<double> next;
    if (t - m < top) next = view_offset(std::max(t - m, 0.0));
    else if (t + h + m > top + V) next = view_offset(t + h + m - V);
    if (next && *next != top) {
        scroll_top.set(*next);
        (void)scroller.scroll_to(0, *next, false);
        schedule_highlight();
    }
    // Across, the room is the text area's own width: the gutter beside it shows no text.
    const float wrap = wrap_width.get_untracked();
    const float W = wrap > 0 ? wrap : vp.width.value;
    if (props.soft_wrap.get_untracked() || !(W > 0)) return;
    const float left = scroll_left.get_untracked();
    std::optional<float> across;
    if (x - h / 2 < left) across = std::max(x - 2 * h, 0.0f);
    else if (x + h / 2 > left + W) across = x + 2 * h - W;
    if (across && *across != left) {
        scroll_left.set(*across);
        (void)h_scroller.scroll_to(*across, 0, false);
    }
}

void Ed::set_scroll_offset(float x, double y) const {
    const double top = view_offset(std::isfinite(y) ? std::max(y, 0.0) : 0.0);
    scroll_top.set(top);
    (void)scroller.scroll_to(0, top, false);
    if (!props.soft_wrap.get_untracked()) {
        const float left = std::max(view_finite(x), 0.0f);
        scroll_left.set(left);
        (void)h_scroller.scroll_to(left, 0, false);
    }
    schedule_highlight();
}

void Ed::reveal_position(data::EditorPosition position, bool center) const {
    const bool unfolded = with_state_mut([&](State& st) {
        return st.reveal(st.buffer.offset_of(position.line, position.column));
    });
    if (unfolded) {
        view_bump(layout_rev);
        report_folds();
    }
    const auto [row, x] = with_state([&](const State& st) {
        return st.display.locate(st.buffer, st.buffer.offset_of(position.line, position.column));
    });
    if (center && center_row(row)) {
        schedule_highlight();
        return;
    }
    const float lh = row_height();
    scroll_into_view(x, double(row) * lh, lh);
}

bool Ed::center_row(uint64_t row) const {
    const float V = viewport.get_untracked().height.value;
    if (!(V > 0)) return false;
    const float lh = row_height();
    const double top = view_offset(std::max(double(row) * lh + top_inset.get_untracked() + lh / 2 - V / 2, 0.0));
    scroll_top.set(top);
    (void)scroller.scroll_to(0, top, false);
    return true;
}

void Ed::scroll_to_line(uint32_t line) const {
    const bool unfolded = with_state_mut([&](State& st) { return st.reveal(st.buffer.line_start(line)); });
    if (unfolded) view_bump(layout_rev);
    report_folds();
    const auto row = with_state([&](const State& st) { return st.display.locate(st.buffer, st.buffer.line_start(line)).first; });
    const float lh = row_height();
    scroll_into_view(0, double(row) * lh, lh);
}

std::pair<uint64_t, uint64_t> Ed::visible_rows() const {
    const double top = scroll_top.get();
    const float inset = top_inset.get();
    const Size<Points> vp = viewport.get();
    return reactive::untracked([&] {
        const float h = std::max(row_height(), 1.0f);
        const uint64_t n = with_state([](const State& st) { return st.display.row_count(); });
        const double y = std::max(double(top) - double(inset), 0.0);
        const double v = std::max(double(vp.height.value), 40.0 * h);
        const uint64_t last = std::min<uint64_t>(uint64_t(std::ceil((y + v) / h)), n);
        const uint64_t first = std::min<uint64_t>(uint64_t(std::floor(y / h)), last);
        const uint64_t visible = last - first;
        const uint64_t margin = std::max<uint64_t>(visible / 2, 4);
        const uint64_t want_first = first > margin ? first - margin : 0;
        const uint64_t want_end = std::min(last + margin, n);
        return row_window.write([&](RowWindow& w) {
            if (w.range && w.range->second <= n && w.range->first <= want_first && w.range->second >= want_end &&
                w.range->second - w.range->first <= 3 * 16 + 4 * visible)
                return *w.range;
            const uint64_t big = std::max<uint64_t>(visible + visible / 2, 16);
            const uint64_t small = std::max<uint64_t>(visible / 2, 8);
            std::pair<uint64_t, uint64_t> r;
            if (w.range && first < w.first) r = {first > big ? first - big : 0, std::min(last + small, n)};
            else r = {first > small ? first - small : 0, std::min(last + big, n)};
            w.range = r;
            w.first = first;
            return r;
        });
    });
}

data::EditorRange Ed::visible_range() const {
    const double top = scroll_top.get_untracked();
    const float inset = top_inset.get_untracked();
    const float V = viewport.get_untracked().height.value;
    const float h = std::max(row_height(), 1.0f);
    return with_state([&](const State& st) {
        const uint64_t n = st.display.row_count();
        const double y = std::max(double(top) - double(inset), 0.0);
        const uint64_t first = std::min<uint64_t>(uint64_t(std::floor(y / h)), n ? n - 1 : 0);
        uint64_t last = std::min<uint64_t>(uint64_t(std::ceil((y + std::max(double(V), 0.0)) / h)), n);
        if (last <= first) last = first + 1;
        const uint64_t a = st.display.offset_at(st.buffer, first, 0);
        const display::MapLayout layout(st.display, st.buffer);
        const uint64_t end_row = layout.row_range(last - 1).second;
        const auto ps = st.buffer.position(a);
        const auto pe = st.buffer.position(end_row);
        return data::EditorRange{{ps.line, ps.column}, {pe.line, pe.column}};
    });
}

void Ed::measure_place() const {
    const Ed ed = *this;
    if (!owner.is_live()) return;
    owner.scope([&] {
    (void)ambient::spawn<ambient::Unit>([](Ed ed) -> ambient::Async<ambient::Unit> {
        auto root_answer = ed.root.measure();
        auto box_answer = ed.rows_box.measure();
        const auto r = co_await root_answer;
        const auto b = co_await box_answer;
        if (!r || !b) co_return;
        const float left = ed.scroll_left.get_untracked();
        const double top = ed.scroll_top.get_untracked();
        ed.placement.write([&](Placement& p) {
            p.placed = true;
            p.x = b->page_x - r->page_x;
            p.y = b->page_y - r->page_y;
            p.page_x = r->page_x;
            p.page_y = r->page_y;
            p.scroll_left = left;
            p.scroll_top = top;
        });
        view_bump(ed.placement_rev);
        co_return;
    }(ed));
    });
}

std::pair<float, float> Ed::in_editor(float x, float y) const {
    (void)placement_rev.get();
    const float left = scroll_left.get();
    const double top = scroll_top.get();
    return placement.read([&](const Placement& p) -> std::pair<float, float> {
        if (!p.placed) return {x, y};
        return {x + p.x - (left - p.scroll_left), float(y + p.y - (top - p.scroll_top))};
    });
}

// --- pointer ---

namespace {

// The offset under a rows-box point.
uint64_t view_hit(const State& st, float x, float y, float lh) {
    const uint64_t n = st.display.row_count();
    const double r = std::floor(double(y) / double(std::max(lh, 1.0f)));
    const uint64_t row = std::min<uint64_t>(r > 0 && std::isfinite(r) ? uint64_t(r) : 0, n ? n - 1 : 0);
    return st.display.offset_at(st.buffer, row, std::max(view_finite(x), 0.0f));
}

// The range a press of `clicks` covers at an offset: the offset, its word, or its whole line.
std::pair<uint64_t, uint64_t> view_unit(const State& st, uint64_t at, uint32_t clicks) {
    if (clicks == 2) return movement::word_range(st.buffer, at, st.language->word_chars);
    if (clicks >= 3) {
        const uint64_t line = st.buffer.line_of(at);
        const uint64_t end = line + 1 < st.buffer.line_count() ? st.buffer.line_start(line + 1) : st.buffer.len();
        return {st.buffer.line_start(line), end};
    }
    return {at, at};
}

}  // namespace

void Ed::press(Mods mods, uint32_t clicks, float x, float y, float page_x, float page_y) const {
    (void)input.focus();
    const float lh = row_height();
    const bool linux = ambient::os() == OsKind::Linux;
    const bool block = with_state_mut([&](State& st) {
        st.buffer.end_run();
        const uint64_t at = view_hit(st, x, y, lh);
        const auto [lo, hi] = view_unit(st, at, clicks);
        bool column = false;
        if (!mods.alt) {
            if (clicks <= 1 && mods.shift) {
                st.selections.list[size_t(st.selections.primary)].head = at;
                st.selections.list[size_t(st.selections.primary)].goal.reset();
                st.selections.normalize();
            } else {
                st.selections = Selections::one(Selection{std::nullopt, lo, hi});
            }
        } else if (clicks <= 1 && (mods.shift || (mods.control && linux))) {
            st.selections = Selections::one(Selection{std::nullopt, at, at});
            column = true;
        } else {
            st.selections.list.push_back(Selection{std::nullopt, lo, hi});
            st.selections.primary = st.selections.list.size() - 1;
            st.selections.normalize();
        }
        Drag d;
        d.origin = mods.shift && !column ? st.selections.main() : Selection{std::nullopt, lo, hi};
        d.dx = x - page_x;
        d.dy = y - page_y;
        d.scroll_left = scroll_left.get_untracked();
        d.scroll_top = scroll_top.get_untracked();
        d.x = x;
        d.y = y;
        d.block = column;
        d.clicks = std::max<uint32_t>(clicks, 1);
        drag.write([&](std::optional<Drag>& slot) { slot = d; });
        return column;
    });
    (void)block;
    ed_selection_changed();
}

void Ed::ed_selection_changed() const {
    view_bump(view_rev);
    report_selections();
    scroll_caret();
    restart_blink();
}

void Ed::drag_to(float page_x, float page_y) const {
    const std::optional<Drag> d = drag.read([](const std::optional<Drag>& slot) { return slot; });
    if (!d) return;
    // The offsets the pointer is measured against: keeping the caret in view below may scroll,
    // but the pointer's place in the visible area is where it was.
    const float left_now = scroll_left.get_untracked();
    const double top_now = scroll_top.get_untracked();
    const float x = page_x + d->dx + (left_now - d->scroll_left);
    const float y = float(page_y + d->dy + (top_now - d->scroll_top));
    const float lh = row_height();
    with_state_mut([&](State& st) {
        if (d->block) {
            st.selections = st.block_selection(d->x, d->y, x, y);
            return;
        }
        const uint64_t at = view_hit(st, x, y, lh);
        Selection s;
        if (d->clicks <= 1) {
            s = Selection{std::nullopt, d->origin.anchor, at};
        } else {
            const auto [lo, hi] = view_unit(st, at, d->clicks);
            if (at < d->origin.start()) s = Selection{std::nullopt, d->origin.end(), lo};
            else s = Selection{std::nullopt, d->origin.start(), std::max(d->origin.end(), hi)};
        }
        st.selections.list[size_t(st.selections.primary)] = s;
        st.selections.normalize();
    });
    view_bump(view_rev);
    report_selections();
    // A column drag keeps its head's row in view and does not scroll by the edges; any other drag
    // scrolls only by the edges, at their speed.
    if (d->block) {
        scroll_caret();
        return;
    }
    // A listener of the report may have ended the drag.
    if (!drag.read([](const std::optional<Drag>& slot) { return slot.has_value(); })) {
        stop_edge_scroll();
        return;
    }
    edge_scroll(page_x, page_y, x - left_now + left_inset.get_untracked(), y + top_inset.get_untracked() - top_now);
}

void Ed::edge_scroll(float page_x, float page_y, float vx, float vy) const {
    const Size<Points> vp = viewport.get_untracked();
    const float H = vp.height.value;
    kiv_base::autoscroll::Speed speed;
    speed.y = kiv_base::autoscroll::edge_speed(vy, H, std::min(H * 0.25f, 16.0f));
    // Across only without soft wrap, and only once the pointer is outside the text area: `vx` is
    // measured from the text area's left edge, so its width (the gutter left out) is the size.
    if (!props.soft_wrap.get_untracked()) speed.x = kiv_base::autoscroll::edge_speed(vx, wrap_width.get_untracked(), 0);
    std::function<void()> stopped;
    const bool start = autoscroll.write([&](AutoScroll& a) { return a.aim({page_x, page_y}, speed, stopped); });
    if (stopped) stopped();
    if (!start) return;
    const Ed ed = *this;
    std::function<void()> cancel = kiv_base::autoscroll::start_ticks(owner, [ed] { ed.edge_tick(); });
    if (!cancel) return;
    std::function<void()> previous;
    autoscroll.write([&](AutoScroll& a) {
        previous = a.stop();
        a.speed = speed;
        a.started(std::move(cancel));
    });
    if (previous) previous();
}

void Ed::stop_edge_scroll() const {
    std::function<void()> stopped = autoscroll.write([](AutoScroll& a) { return a.stop(); });
    if (stopped) stopped();
}

void Ed::edge_tick() const {
    const bool dragging = drag.read([](const std::optional<Drag>& d) { return d.has_value(); });
    const AutoScroll a = autoscroll.read([](const AutoScroll& s) { return s; });
    if (!dragging || a.speed.still()) {
        stop_edge_scroll();
        return;
    }
    const Size<Points> vp = viewport.get_untracked();
    bool moved = false;
    if (a.speed.y != 0) {
        const double largest = std::max(double(content_height.get_untracked()) - vp.height.value, 0.0);
        const double now = scroll_top.get_untracked();
        const double next = view_offset(std::clamp(now + a.speed.y, 0.0, largest));
        if (next != now) {
            scroll_top.set(next);
            (void)scroller.scroll_to(0, next, false);
            moved = true;
        }
    }
    if (a.speed.x != 0) {
        const float widest = with_state([](const State& st) {
            return st.display.widest_row() + 2 * (*st.display.metrics().measure())(" ");
        });
        const float largest = std::max(widest + left_inset.get_untracked() - wrap_width.get_untracked(), 0.0f);
        const float now = scroll_left.get_untracked();
        const float next = std::clamp(now + a.speed.x, 0.0f, largest);
        if (next != now) {
            scroll_left.set(next);
            (void)h_scroller.scroll_to(next, 0, false);
            moved = true;
        }
    }
    if (moved) drag_to(a.pointer.x, a.pointer.y);
}

void Ed::release() const {
    stop_edge_scroll();
    const bool had = drag.write([](std::optional<Drag>& d) { return std::exchange(d, std::nullopt).has_value(); });
    if (had) with_state([&](const State& st) { history.write([&](SelectionHistory& h) { h.record(st.selections); }); });
}

void Ed::context_menu(float x, float y, float page_x, float page_y) const {
    const float lh = row_height();
    const auto pos = with_state([&](const State& st) { return st.buffer.position(view_hit(st, x, y, lh)); });
    EditorEvent e(EditorEvent::Kind::ContextMenu);
    e.menu.position = data::EditorPosition{pos.line, pos.column};
    e.menu.x = page_x;
    e.menu.y = page_y;
    emit(std::move(e));
}

void Ed::line_number_press(uint64_t row) const {
    const uint64_t line = with_state([&](const State& st) {
        const uint64_t n = st.display.row_count();
        const uint64_t r = std::min<uint64_t>(row, n ? n - 1 : 0);
        return st.buffer.line_of(st.display.row(r).start);
    });
    EditorEvent e(EditorEvent::Kind::LineNumberPress);
    e.line = uint32_t(std::min<uint64_t>(line, UINT32_MAX));
    emit(std::move(e));
}

// --- hover, text presses and bounds ---

namespace {

hooks::Modifiers view_modifiers(const Ed::Mods& m) {
    const bool apple = ambient::os() == OsKind::Macos || ambient::os() == OsKind::Ios;
    return hooks::Modifiers{m.control, m.alt, m.shift, apple ? m.meta : m.control};
}

constexpr uint64_t VIEW_HOVER_REST_MS = 150;

}  // namespace

void Ed::text_press(Mods mods, uint32_t clicks, float x, float y, float page_x, float page_y) const {
    std::optional<hooks::EditorTextPressEvent> press;
    with_state([&](const State& st) {
        const auto [offset, inside] = hooks::hit(st, x, y);
        if (!inside) return;
        const auto [a, z] = hooks::hit_range(st, offset);
        const auto pos = st.buffer.position(offset);
        const auto pa = st.buffer.position(a);
        const auto pz = st.buffer.position(z);
        hooks::EditorTextPressEvent e;
        e.position = {pos.line, pos.column};
        e.offset = hooks::utf16_offset(st.buffer, offset);
        e.range = {{pa.line, pa.column}, {pz.line, pz.column}};
        e.page_x = page_x;
        e.page_y = page_y;
        e.modifiers = view_modifiers(mods);
        e.clicks = std::max<uint32_t>(clicks, 1);
        press = e;
    });
    if (!press) return;
    EditorEvent ev(EditorEvent::Kind::TextPress);
    ev.press = std::move(press);
    emit(std::move(ev));
}

void Ed::hover_move(Mods mods, float x, float y, float page_x, float page_y) const {
    const hooks::Modifiers m = view_modifiers(mods);
    const auto [offset, inside] = with_state([&](const State& st) { return hooks::hit(st, x, y); });
    if (!inside) {
        hover.write([](Hover& h) { h.rest.reset(); });
        end_hover();
        return;
    }
    // An open hover stays while the pointer stays inside its range; it is raised again only when
    // the modifiers change.
    const int keep = hover.read([&](const Hover& h) {
        if (!h.shown || offset < h.shown->first || offset >= h.shown->second) return 0;
        return h.shown_modifiers == m ? 1 : 2;
    });
    if (keep == 1) return;
    const bool spawn = hover.write([&](Hover& h) {
        h.rest = Hover::Rest{kiv_core::time::now(), x, y, page_x, page_y, m};
        if (keep == 2) return false;
        return !std::exchange(h.waiting, true);
    });
    if (keep == 2) {
        show_hover();
        return;
    }
    if (!spawn || !owner.is_live()) return;
    const Ed ed = *this;
    owner.scope([&] {
        (void)ambient::spawn<ambient::Unit>([](Ed ed) -> ambient::Async<ambient::Unit> {
            while (true) {
                std::optional<kiv_core::time::Instant> wait = ed.hover.write([](Hover& h) -> std::optional<kiv_core::time::Instant> {
                    if (!h.rest) {
                        h.waiting = false;
                        return std::nullopt;
                    }
                    const auto deadline = h.rest->since.saturating_add(kiv_core::time::Duration::from_millis(VIEW_HOVER_REST_MS));
                    if (kiv_core::time::now() < deadline) return deadline;
                    h.waiting = false;
                    return kiv_core::time::Instant{};
                });
                if (!wait) break;
                if (*wait == kiv_core::time::Instant{}) {
                    ed.show_hover();
                    break;
                }
                co_await ambient::Delay(*wait);
            }
            co_return;
        }(ed));
    });
}

bool Ed::show_hover() const {
    const std::optional<Hover::Rest> rest = hover.read([](const Hover& h) { return h.rest; });
    if (!rest) return false;
    std::optional<hooks::EditorHoverEvent> shown;
    std::pair<uint64_t, uint64_t> range;
    const float lh = std::max(row_height(), 1.0f);
    with_state([&](const State& st) {
        const auto [offset, inside] = hooks::hit(st, rest->x, rest->y);
        if (!inside) return;
        range = hooks::hit_range(st, offset);
        const auto pos = st.buffer.position(offset);
        const auto pa = st.buffer.position(range.first);
        const auto pz = st.buffer.position(range.second);
        hooks::EditorHoverEvent e;
        e.position = {pos.line, pos.column};
        e.offset = hooks::utf16_offset(st.buffer, offset);
        e.range = {{pa.line, pa.column}, {pz.line, pz.column}};
        e.page_x = rest->page_x;
        e.page_y = rest->page_y;
        e.modifiers = rest->modifiers;
        e.diagnostics = hooks::diagnostics_at(st, offset);
        const auto [row, x0] = st.display.locate(st.buffer, offset);
        const display::Row rr = st.display.row(row);
        const uint64_t a = std::max(range.first, rr.start);
        const uint64_t z = std::min(range.second, rr.end);
        const double xa = st.display.locate(st.buffer, a).second;
        const double xz = z > a ? st.display.locate(st.buffer, z).second : x0;
        const double dx = double(rest->page_x) - double(rest->x);
        const double dy = double(rest->page_y) - double(rest->y);
        e.page_bounds = hooks::Bounds{float((z > a ? xa : x0) + dx), float(double(row) * lh + dy),
                                      float(z > a ? xz - xa : 0), lh};
        shown = std::move(e);
    });
    if (!shown) {
        end_hover();
        return false;
    }
    hover.write([&](Hover& h) {
        h.shown = range;
        h.shown_modifiers = rest->modifiers;
    });
    EditorEvent ev(EditorEvent::Kind::Hover);
    ev.hover = std::move(shown);
    emit(std::move(ev));
    return true;
}

void Ed::end_hover() const {
    const bool was = hover.write([](Hover& h) {
        const bool open = h.shown.has_value();
        h.shown.reset();
        return open;
    });
    if (was) emit(EditorEvent(EditorEvent::Kind::HoverEnd));
}

void Ed::hover_out() const {
    hover.write([](Hover& h) { h.rest.reset(); });
    end_hover();
}

std::vector<hooks::EditorBounds> Ed::range_bounds(data::EditorRange range) const {
    const Placement p = placement.read([](const Placement& pl) { return pl; });
    if (!p.placed) return {};
    const float left = scroll_left.get_untracked();
    const double top = scroll_top.get_untracked();
    const float lh = std::max(row_height(), 1.0f);
    std::vector<hooks::EditorBounds> out;
    with_state([&](const State& st) {
        uint64_t a = st.buffer.offset_of(range.start.line, range.start.column);
        uint64_t z = st.buffer.offset_of(range.end.line, range.end.column);
        if (z < a) std::swap(a, z);
        const auto [r0, x0] = st.display.locate(st.buffer, a);
        const auto [r1, x1] = st.display.locate(st.buffer, z);
        for (uint64_t r = r0; r <= r1; ++r) {
            const display::Row rr = st.display.row(r);
            const double xa = r == r0 ? x0 : st.display.locate(st.buffer, rr.start).second;
            const double xz = r == r1 ? x1 : st.display.locate(st.buffer, rr.end).second;
            // The differences are taken in doubles, so that a point far along a row or down a long
            // text narrows to a float only once it is near the view.
            const hooks::Bounds view{float(xa + p.x - (double(left) - p.scroll_left)),
                                     float(double(r) * lh + p.y - (double(top) - p.scroll_top)),
                                     float(std::max(xz - xa, 0.0)), lh};
            out.push_back({view, hooks::Bounds{view.x + p.page_x, view.y + p.page_y, view.width, view.height}});
        }
    });
    return out;
}

std::optional<hooks::EditorBounds> Ed::caret_bounds() const {
    const Placement p = placement.read([](const Placement& pl) { return pl; });
    if (!p.placed) return std::nullopt;
    const float left = scroll_left.get_untracked();
    const double top = scroll_top.get_untracked();
    const float lh = std::max(row_height(), 1.0f);
    const auto [row, x] = with_state([](const State& st) { return st.display.locate(st.buffer, st.selections.main().head); });
    const hooks::Bounds view{float(x - 1 + p.x - (double(left) - p.scroll_left)),
                             float(double(row) * lh + p.y - (double(top) - p.scroll_top)), 2, lh};
    return hooks::EditorBounds{view, hooks::Bounds{view.x + p.page_x, view.y + p.page_y, 2, lh}};
}

// --- definitions and code actions ---

namespace {

bool view_link_modifier(const Ed::Mods& m) {
    const bool apple = ambient::os() == OsKind::Macos || ambient::os() == OsKind::Ios;
    return (apple ? m.meta : m.control) && !m.alt;
}

}  // namespace

void Ed::definition_hover(Mods mods, float x, float y) const {
    const auto [offset, inside, range, symbol] = with_state([&](const State& st) {
        const auto [o, in] = hooks::hit(st, x, y);
        const auto r = hooks::hit_range(st, o);
        return std::make_tuple(o, in, r, kiv_base::editor::definition::is_symbol(st, r));
    });
    if (!view_link_modifier(mods) || !inside) {
        hide_definition_link();
        return;
    }
    const auto shown = link.get_untracked();
    if (shown && offset >= shown->first && offset < shown->second) return;
    const bool same = !shown && definition.read([&](const DefinitionState& d) {
        return d.pending && offset >= d.pending->start && offset < d.pending->end;
    });
    if (same) return;
    hide_definition_link();
    if (symbol) request_definition(offset, range, "hover");
}

void Ed::definition_press(Mods mods, uint32_t clicks, float x, float y) const {
    if (!view_link_modifier(mods) || clicks > 1) return;
    const auto [offset, inside, range, symbol] = with_state([&](const State& st) {
        const auto [o, in] = hooks::hit(st, x, y);
        const auto r = hooks::hit_range(st, o);
        return std::make_tuple(o, in, r, kiv_base::editor::definition::is_symbol(st, r));
    });
    if (inside && symbol) request_definition(offset, range, "press");
}

bool Ed::on_definition_link(Mods mods, uint32_t clicks, float x, float y) const {
    if (!view_link_modifier(mods) || clicks > 1) return false;
    const auto shown = link.get_untracked();
    if (!shown) return false;
    const uint64_t offset = with_state([&](const State& st) { return hooks::hit(st, x, y).first; });
    return offset >= shown->first && offset < shown->second;
}

void Ed::go_to_definition() const {
    const auto [caret, range] = with_state([](const State& st) {
        const uint64_t c = st.selections.main().head;
        return std::make_pair(c, movement::word_range(st.buffer, c, st.language->word_chars));
    });
    request_definition(caret, range, "key");
}

void Ed::request_definition(uint64_t offset, std::pair<uint64_t, uint64_t> range, std::string_view trigger) const {
    const uint64_t revision = with_state([](const State& st) { return st.buffer.revision(); });
    const uint32_t id = definition.write([&](DefinitionState& d) {
        d.counter = next_request_id(d.counter);
        if (trigger == "hover") d.pending = DefinitionState::Pending{range.first, range.second, revision, d.counter};
        return d.counter;
    });
    kiv_core::element::Json payload = with_state([&](const State& st) {
        const auto p = st.buffer.position(offset);
        const auto a = st.buffer.position(range.first);
        const auto z = st.buffer.position(range.second);
        using kiv_core::element::Json;
        return Json{{"id", id},
                    {"position", Json{{"line", p.line}, {"column", p.column}}},
                    {"offset", hooks::utf16_offset(st.buffer, offset)},
                    {"range", Json{{"start", Json{{"line", a.line}, {"column", a.column}}},
                                   {"end", Json{{"line", z.line}, {"column", z.column}}}}},
                    {"trigger", std::string(trigger)}};
    });
    EditorEvent e(EditorEvent::Kind::DefinitionRequest);
    e.payload = std::move(payload);
    emit(std::move(e));
}

void Ed::present_definition_link(uint32_t id, data::EditorRange range) const {
    const auto [revision, a, b] = with_state([&](const State& st) {
        return std::make_tuple(st.buffer.revision(), st.buffer.offset_of(range.start.line, range.start.column),
                               st.buffer.offset_of(range.end.line, range.end.column));
    });
    const bool taken = definition.read([&](const DefinitionState& d) {
        return d.pending && d.pending->id == id && d.pending->revision == revision;
    });
    if (!taken || a == b) return;
    link.set(std::make_pair(std::min(a, b), std::max(a, b)));
}

void Ed::hide_definition_link() const {
    definition.write([](DefinitionState& d) { d.pending.reset(); });
    if (link.get_untracked()) link.set(std::nullopt);
}

void Ed::show_code_actions() const {
    const auto bounds = caret_bounds();
    kiv_core::element::Json payload = with_state([&](const State& st) {
        const Selection& s = st.selections.main();
        const auto a = st.buffer.position(s.start());
        const auto z = st.buffer.position(s.end());
        const auto h = st.buffer.position(s.head);
        using kiv_core::element::Json;
        Json j{{"range", Json{{"start", Json{{"line", a.line}, {"column", a.column}}},
                              {"end", Json{{"line", z.line}, {"column", z.column}}}}},
               {"position", Json{{"line", h.line}, {"column", h.column}}}};
        if (bounds) j["bounds"] = hooks::editor_bounds_json(*bounds);
        return j;
    });
    EditorEvent e(EditorEvent::Kind::CodeActionRequest);
    e.payload = std::move(payload);
    emit(std::move(e));
}

// --- highlighting ---

void Ed::schedule_highlight() const {
    if (!owner.is_live()) return;
    const bool busy = tasks.write([](Tasks& t) { return std::exchange(t.highlight_busy, true); });
    if (busy) return;
    const Ed ed = *this;
    owner.scope([&] {
    (void)ambient::spawn<ambient::Unit>([](Ed ed) -> ambient::Async<ambient::Unit> {
        while (true) {
            std::optional<ViewPass> pass = view_highlight_pass(ed);
            if (!pass) break;
            if (pass->guess) {
                highlight::Guessed guessed = co_await std::move(*pass->guess);
                const bool changed = ed.with_state_mut([&](State& st) {
                    if (!st.highlighter || st.buffer.revision() != pass->revision) return false;
                    return !st.highlighter->guessed(std::move(guessed)).empty();
                });
                if (changed) view_bump(ed.highlight_rev);
            }
            if (pass->job) {
                highlight::Done done = co_await std::move(*pass->job);
                const bool changed = ed.with_state_mut([&](State& st) {
                    if (!st.highlighter) return false;
                    return !st.highlighter->finish(std::move(done)).first.empty();
                });
                if (changed) view_bump(ed.highlight_rev);
            }
        }
        ed.tasks.write([](Tasks& t) { t.highlight_busy = false; });
        co_return;
    }(ed));
    });
}

// --- searching a long text ---

void Ed::schedule_search() const {
    if (!owner.is_live()) return;
    const bool busy = tasks.write([](Tasks& t) { return std::exchange(t.search_busy, true); });
    if (busy) return;
    const Ed ed = *this;
    owner.scope([&] {
        (void)ambient::spawn<ambient::Unit>([](Ed ed) -> ambient::Async<ambient::Unit> {
            // One scan at a time: an answer that comes back stale (the text or the search changed
            // meanwhile, which also cancels the scan) is dropped and the current request goes out.
            while (true) {
                std::optional<ambient::Blocking<search::PoolFound>> scan = view_search_scan(ed);
                if (!scan) break;
                search::PoolFound found = co_await std::move(*scan);
                const bool landed = ed.with_state_mut([&](State& st) { return st.search.land(std::move(found)); });
                if (landed) {
                    view_bump(ed.content_rev);
                    view_bump(ed.view_rev);
                    ed.report_search();
                }
            }
            ed.tasks.write([](Tasks& t) { t.search_busy = false; });
            co_return;
        }(ed));
    });
}

namespace {

std::optional<ViewPass> view_highlight_pass(const Ed& ed) {
    const auto [first_row, end_row] = reactive::untracked([&] { return ed.visible_rows(); });
    return ed.with_state_mut([&](State& st) -> std::optional<ViewPass> {
        const uint64_t rows = st.display.row_count();
        if (rows == 0 || !st.highlighter) return std::nullopt;
        const uint64_t first = st.buffer.line_of(st.display.row(std::min(first_row, rows - 1)).start);
        const uint64_t last = st.buffer.line_of(st.display.row(std::min(end_row ? end_row - 1 : 0, rows - 1)).start);
        const uint64_t from = first > VIEW_LOOK_BEHIND ? first - VIEW_LOOK_BEHIND : 0;
        const uint64_t from_byte = st.buffer.line_start(from);
        highlight::Highlighter& h = *st.highlighter;
        ViewPass pass;
        pass.revision = st.buffer.revision();
        const highlighter::EditorText text{st.buffer.rope()};
        const uint64_t frontier = h.frontier();
        if (first > frontier && first - frontier > VIEW_GUESS_DISTANCE && h.can_guess()) {
            bool wanted = false;
            for (uint64_t l = std::min(from + VIEW_LOOK_BEHIND, last); l <= last && !wanted; ++l) {
                if (l >= h.lines().size()) wanted = true;
                else {
                    const auto& k = h.lines().at(l);
                    wanted = !k || k->stale;
                }
            }
            if (wanted) {
                if (std::shared_ptr<highlighter::EditorHighlighter> engine = highlight::make(h.syntax())) {
                    const uint64_t id = h.id();
                    pass.guess = ambient::blocking([engine, text, id, from, from_byte, last]() {
                        highlight::Guessed g;
                        g.id = id;
                        g.had_grammar = engine->guess(text, from, from_byte, last, g.results);
                        return g;
                    });
                }
            }
        }
        const uint64_t target = frontier > last ? last + VIEW_LOOK_AHEAD : last;
        if (h.has_engine() && !(h.complete() && h.target() >= target)) {
            auto engine = std::make_shared<std::unique_ptr<highlighter::EditorHighlighter>>(h.take_engine());
            const uint64_t id = h.id();
            pass.job = ambient::blocking([engine, text, id, target]() {
                highlight::Done d;
                d.id = id;
                d.target = target;
                d.complete = (*engine)->highlight(text, target, VIEW_SLICE, d.results);
                d.engine = std::move(*engine);
                return d;
            });
        }
        if (!pass.guess && !pass.job) return std::nullopt;
        return pass;
    });
}

}  // namespace

}  // namespace kiv_base::editor::controller
