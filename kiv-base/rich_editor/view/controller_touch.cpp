// The controller's touch selection and the system's edit menu: taps, double taps and long presses
// on touch-first hosts, the touch range with its two handles, handle drags, and the native edit
// menu opened at the selection or the caret.

#include "kiv-base/rich_editor/view/controller.h"

#include "kiv-base/rich_editor/view/controller_shared.h"
#include "kiv-core/text/white_space.h"
#include "kiv-core/ops/command.h"

#include <algorithm>

namespace kiv_base::rich_editor::view::controller {

namespace {

using geometry::Rect;
using kiv_core::ops::EditAction;

// The content point of a page point through the recorded page shift.
std::optional<geometry::Point> touch_content_point(const Rv::Shared& sh, float page_x, float page_y) {
    if (!sh.page_shift) return std::nullopt;
    const auto [dx, dy, s] = *sh.page_shift;
    return geometry::Point{page_x + dx, page_y + dy + (sh.scroll_y.get_untracked() - s)};
}

bool touch_all_empty(const Selection& sel) {
    return std::all_of(sel.ranges().begin(), sel.ranges().end(), [](const state::SelectionRange& r) { return r.from.pos() == r.to.pos(); });
}

// Only Unicode white space (or nothing) between two positions.
bool touch_blank(const model::Node& doc, size_t from, size_t to) {
    return kiv_core::text::trim(doc.text_between(from, to)).empty();
}

}  // namespace

const touch::Touch& Rv::touch() const { return m_shared->touch; }

void Rv::close_edit_menu() const {
    if (std::exchange(m_shared->touch.inner().menu, std::nullopt)) (void)m_shared->sink_ref.close_edit_menu();
}

void Rv::open_edit_menu() const {
    EditorState current = m_shared->session.state();
    const model::Node& doc = current.doc();
    const Selection& sel = current.selection();
    const Selection all = Selection::all(doc);
    const bool can_select_all = (sel.from() != all.from() || sel.to() != all.to()) && !doc.text_content().empty();
    const bool has_selection = !touch_all_empty(sel);
    std::optional<Rect> r;
    touch::MenuFor menu;
    if (has_selection) {
        const size_t from = sel.from(), to = sel.to();
        const std::vector<Rect> rects = m_shared->geometry.range_rects(from, to);
        if (!rects.empty()) {
            float left = rects[0].x, top = rects[0].y, right = rects[0].x + rects[0].width, bottom = rects[0].y + rects[0].height;
            for (const Rect& each : rects) {
                left = std::min(left, each.x);
                top = std::min(top, each.y);
                right = std::max(right, each.x + each.width);
                bottom = std::max(bottom, each.y + each.height);
            }
            r = Rect{left, top, right - left, bottom - top};
            const float h = m_shared->viewport.get_untracked().y;
            if (h > 0) {
                const float s = m_shared->scroll_y.get_untracked();
                const float t = std::max(r->y, s), b = std::min(r->y + r->height, s + h);
                if (t < b) r = Rect{r->x, t, r->width, b - t};
            }
        } else {
            for (const auto& [parent, rows] : m_shared->tree.rows) {
                (void)parent;
                for (const tree::BlockItem& row : rows)
                    if (row.pos == from && !r) {
                        auto o = m_shared->geometry.origin(row.key);
                        auto f = m_shared->geometry.frames.find(row.key);
                        if (o && f != m_shared->geometry.frames.end()) r = Rect{o->x, o->y, f->second.frame.width, f->second.frame.height};
                    }
            }
        }
        if (r && touch_range()) r = Rect{r->x, r->y - 16, r->width, r->height + 32};
        menu = touch::MenuFor{true, from, to};
    } else {
        r = caret_rect();
        menu = touch::MenuFor{false, sel.head(), sel.head()};
    }
    if (!m_shared->page_shift || !r) return;
    const bool can_edit = editable();
    const std::vector<EditAction> actions = touch::menu_actions({{{can_edit && has_selection, EditAction::Cut},
                                                                  {has_selection, EditAction::Copy},
                                                                  {can_edit, EditAction::Paste},
                                                                  {can_select_all, EditAction::SelectAll}}});
    if (actions.empty()) {
        close_edit_menu();
        return;
    }
    m_shared->touch.inner().menu = menu;
    const auto [dx, dy, s] = *m_shared->page_shift;
    const float now = m_shared->scroll_y.get_untracked();
    kiv_core::ops::CommandBounds bounds{r->x - dx, r->y - (dy + (now - s)), r->width, r->height};
    (void)m_shared->sink_ref.send(kiv_core::ops::Command(kiv_core::ops::command::OpenEditMenu{bounds, actions}));
}

std::optional<std::pair<size_t, size_t>> Rv::touch_range() const {
    const auto& range = m_shared->touch.inner().range;
    if (!range) return std::nullopt;
    const Selection sel = m_shared->session.state().selection();
    if (sel.from() == range->first && sel.to() == range->second && range->first < range->second) return range;
    return std::nullopt;
}

void Rv::take_touch_selection() const {
    const Selection sel = m_shared->session.state().selection();
    touch::Inner& i = m_shared->touch.inner();
    if (sel.from() < sel.to()) i.range = std::pair{sel.from(), sel.to()};
    else i.range.reset();
    m_shared->touch.bump();
    open_edit_menu();
}

std::optional<Rect> Rv::end_caret(bool is_end) const {
    const auto range = touch_range();
    if (!range) return std::nullopt;
    const model::Node doc = m_shared->session.state().doc();
    size_t pos = is_end ? range->second : range->first;
    if (auto at = model::ResolvedPos::resolve(doc, pos)) {
        const Selection near = Selection::near(at.value(), is_end ? -1 : 1);
        pos = is_end ? near.to() : near.from();
    }
    return m_shared->geometry.caret_rect(pos, !is_end);
}

std::optional<Rect> Rv::handle_at(bool is_end) const {
    if (!m_shared->focused.get_untracked()) return std::nullopt;
    const Selection sel = m_shared->session.state().selection();
    if (sel.kind() != Selection::Kind::Text && sel.kind() != Selection::Kind::All) return std::nullopt;
    const std::optional<Rect> r = end_caret(is_end);
    if (!r) return std::nullopt;
    return Rect{r->x - 16, is_end ? r->y : r->y - 16, 32, r->height + 16};
}

void Rv::begin_handle_drag(bool is_end, float x, float y) const {
    const auto range = touch_range();
    if (!range) return;
    const std::optional<Rect> c = end_caret(is_end);
    if (!c) return;
    const model::Node doc = m_shared->session.state().doc();
    size_t anchor = is_end ? range->first : range->second;
    if (auto at = model::ResolvedPos::resolve(doc, anchor)) anchor = Selection::near(at.value(), is_end ? 1 : -1).head();
    close_edit_menu();
    m_shared->touch.inner().drag = touch::HandleDrag{anchor, c->x, c->y + c->height * 0.5f, x, y, m_shared->scroll_y.get_untracked()};
    m_shared->touch.bump();
}

void Rv::handle_drag_to(float x, float y) const {
    const auto d = m_shared->touch.inner().drag;
    if (!d) return;
    const float px = d->caret_x + (x - d->touch_x);
    const float py = d->caret_y + (y - d->touch_y) + (m_shared->scroll_y.get_untracked() - d->start_scroll_y);
    const std::optional<geometry::Hit> h = hit(px, py);
    if (!h || h->kind != geometry::Hit::Kind::Text || h->pos == d->anchor) return;
    const model::Node doc = m_shared->session.state().doc();
    auto a = model::ResolvedPos::resolve(doc, d->anchor);
    auto g = model::ResolvedPos::resolve(doc, h->pos);
    if (!a || !g) return;
    const Selection sel = state::TextSelection::between(a.value(), g.value());
    const std::pair<size_t, size_t> span{sel.from(), sel.to()};
    if (span.first == span.second || touch_range() == span) return;
    set_selection(sel, true);
    m_shared->touch.inner().range = span;
    m_shared->touch.bump();
}

void Rv::end_handle_drag() const {
    if (!std::exchange(m_shared->touch.inner().drag, std::nullopt)) return;
    m_shared->touch.bump();
    open_edit_menu();
}

void Rv::touch_press_in() const {
    touch::Inner& i = m_shared->touch.inner();
    i.word.reset();
    i.menu_on_release = false;
    i.granted = false;
}

void Rv::touch_tap(PressModifiers mods, uint32_t count, float x, float y, float page_x, float page_y) const {
    touch::Inner& i = m_shared->touch.inner();
    const bool repeated = m_shared->touch.tap_at(page_x, page_y);
    if (count > 1 || repeated) {
        i.last_tap.reset();
        if (auto running = std::exchange(i.tap_timer, std::nullopt)) std::move(*running).cancel();
        press(mods, std::max<uint32_t>(count, 2), x, y, page_x, page_y);
        take_touch_selection();
        return;
    }
    if (const auto range = touch_range()) {
        const auto inside = [&](const std::optional<Rect>& r) {
            return r && r->x <= x && x <= r->x + r->width && r->y <= y && y <= r->y + r->height;
        };
        const std::optional<geometry::Hit> h = hit(x, y);
        if (inside(handle_at(false)) || inside(handle_at(true)) ||
            (h && h->kind == geometry::Hit::Kind::Text && range->first < h->pos && h->pos < range->second)) {
            open_edit_menu();
            return;
        }
    }
    std::optional<size_t> caret;
    {
        const Selection& sel = m_shared->state.selection();
        if (m_shared->focused.get_untracked() && sel.kind() == Selection::Kind::Text && touch_all_empty(sel)) caret = sel.head();
    }
    const bool had_menu = i.menu.has_value();
    close_edit_menu();
    press(mods, 1, x, y, page_x, page_y);
    if (had_menu || !caret) return;
    const Selection now = m_shared->session.state().selection();
    if (touch_all_empty(now) && now.head() == *caret) open_edit_menu();
}

void Rv::touch_long_press(float x, float y, float page_x, float page_y) const {
    touch::Inner& i = m_shared->touch.inner();
    i.last_tap.reset();
    if (auto running = std::exchange(i.tap_timer, std::nullopt)) std::move(*running).cancel();
    (void)m_shared->sink_ref.focus();
    m_shared->page_shift = std::tuple{x - page_x, y - page_y, m_shared->scroll_y.get_untracked()};
    const std::optional<geometry::Hit> h = hit(x, y);
    if (!h) return;
    EditorState current = m_shared->session.state();
    const model::Node& doc = current.doc();
    std::optional<Selection> next;
    std::optional<std::pair<size_t, size_t>> word;
    if (h->kind == geometry::Hit::Kind::Node) {
        if (std::optional<model::Node> node = doc.node_at(h->pos); node && !node->is_text() && node->type().spec().selectable)
            next = state::NodeSelection::create(doc, h->pos);
    } else if (auto w = word_at(doc, h->pos);
               w && w->first < w->second && !touch_blank(doc, w->first, w->second) &&
               touch::word_under(geometry::Point{x, y}, m_shared->geometry.range_rects(w->first, w->second))) {
        next = state::TextSelection::between(Selection::resolve(doc, w->first), Selection::resolve(doc, w->second));
        word = w;
    }
    if (!next) {
        const model::ResolvedPos at = Selection::resolve(doc, h->pos);
        next = state::TextSelection::with_affinity(at, at, h->forward ? state::Affinity::Downstream : state::Affinity::Upstream);
    }
    set_selection(*next, false);
    close_edit_menu();
    const Selection now = m_shared->session.state().selection();
    i.word = word;
    if (now.from() < now.to()) i.range = std::pair{now.from(), now.to()};
    else i.range.reset();
    i.drag.reset();
    i.menu_on_release = true;
    m_shared->touch.bump();
}

void Rv::touch_press_out() const {
    touch::Inner& i = m_shared->touch.inner();
    if (std::exchange(i.menu_on_release, false) && !i.granted) open_edit_menu();
}

void Rv::touch_granted() const {
    touch::Inner& i = m_shared->touch.inner();
    i.menu_on_release = false;
    i.granted = true;
    close_edit_menu();
}

void Rv::touch_moved(float page_x, float page_y) const {
    const auto word = m_shared->touch.inner().word;
    if (!word) return;
    const std::optional<geometry::Point> p = touch_content_point(*m_shared, page_x, page_y);
    if (!p) return;
    const std::optional<geometry::Hit> h = hit(p->x, p->y);
    if (!h) return;
    EditorState current = m_shared->session.state();
    const model::Node& doc = current.doc();
    const auto [ws, we] = *word;
    auto [hs, he] = word_at(doc, h->pos).value_or(std::pair{h->pos, h->pos});
    const size_t anchor = hs < ws && he <= we ? we : ws;
    const size_t head = he > we ? he : hs < ws ? hs : we;
    auto a = model::ResolvedPos::resolve(doc, anchor);
    auto b = model::ResolvedPos::resolve(doc, head);
    if (!a || !b) return;
    const Selection next = between(current, a.value(), b.value());
    if (next.to() == current.selection().to() && next.from() == current.selection().from()) return;
    set_selection(next, true);
    m_shared->touch.inner().range = std::pair{next.from(), next.to()};
    m_shared->touch.bump();
}

void Rv::touch_released() const {
    touch::Inner& i = m_shared->touch.inner();
    i.granted = false;
    if (std::exchange(i.word, std::nullopt)) take_touch_selection();
}

bool Rv::touch_claims_move() const { return m_shared->touch.inner().word.has_value(); }

std::optional<geometry::Point> Rv::content_point(float page_x, float page_y) const {
    return touch_content_point(*m_shared, page_x, page_y);
}

void Rv::set_pointer_origin(float x, float y, float page_x, float page_y) const {
    m_shared->page_shift = std::tuple{x - page_x, y - page_y, m_shared->scroll_y.get_untracked()};
}

}  // namespace kiv_base::rich_editor::view::controller
