// The controller's pointer selection: the press, the selection drag and the release.

#include "kiv-base/rich_editor/view/controller.h"

#include "kiv-base/rich_editor/tables/table_map.h"
#include "kiv-base/rich_editor/view/controller_shared.h"
#include "kiv-core/log/log.h"

namespace kiv_base::rich_editor::view::controller {

namespace {

using geometry::Hit;

struct RvPointerCollector {
    std::vector<Transaction> taken;
    state::DispatchFn fn = [this](Transaction tr) { taken.push_back(std::move(tr)); };
    RvPointerCollector() = default;
    RvPointerCollector(const RvPointerCollector&) = delete;
    RvPointerCollector& operator=(const RvPointerCollector&) = delete;
};

bool rv_pointer_contains(const geometry::Geometry& geo, uint64_t key, float x, float y, geometry::Point* origin = nullptr) {
    auto o = geo.origin(key);
    auto frame = geo.frames.find(key);
    if (!o || frame == geo.frames.end()) return false;
    if (origin) *origin = *o;
    const geometry::Rect& f = frame->second.frame;
    return o->x <= x && x < o->x + f.width && o->y <= y && y < o->y + f.height;
}

}  // namespace

const std::optional<Drag>& Rv::drag() const { return m_shared->drag; }
void Rv::set_content_height(float height) const { m_shared->content_height = height; }

void Rv::press(PressModifiers mods, uint32_t count, float x, float y, float page_x, float page_y) const {
    if (count == 0) count = 1;
    (void)m_shared->sink_ref.focus();
    m_shared->goal_x.reset();
    const bool can_edit = editable();
    if (count == 1 && can_edit && rv_table_press(*this, *m_shared, x, y, page_x, page_y)) return;
    std::optional<Hit> found = hit(x, y);
    if (!found) return;
    EditorState current = m_shared->session.state();
    const model::Node& doc = current.doc();
    state::ClickEvent click;
    click.primary = m_shared->apple ? mods.platform : mods.control;
    click.ctrl = mods.control;
    click.alt = mods.alt;
    click.shift = mods.shift;
    click.meta = mods.platform;
    click.read_only = !can_edit;
    const size_t p = found->pos;

    // The node's own view first.
    if (found->kind == Hit::Kind::Node)
        if (std::optional<model::Node> node = doc.node_at(p))
            if (auto view = node_view(node->type().name())) {
                geometry::Point origin;
                for (const auto& [parent, rows] : m_shared->tree.rows)
                    for (const tree::BlockItem& row : rows)
                        if (row.pos == p)
                            if (auto o = m_shared->geometry.origin(row.key)) origin = *o;
                session::NodeViewEvent event;
                event.kind = session::NodeViewEvent::Kind::Press;
                event.x = x - origin.x;
                event.y = y - origin.y;
                event.click = click;
                if (view->handle_event(event)) return;
            }

    // The plugins' click hooks: on the nodes at and around the position, then on the position.
    auto resolved_at = model::ResolvedPos::resolve(doc, p);
    std::optional<model::ResolvedPos> resolved;
    if (resolved_at) resolved = resolved_at.value();
    if (resolved) {
        struct Candidate {
            model::Node node;
            size_t pos;
            bool direct;
        };
        std::vector<Candidate> candidates;
        if (std::optional<model::Node> at = doc.node_at(p); at && !at->is_text() && !at->is_inline())
            candidates.push_back({*at, p, true});
        for (size_t d = resolved->depth(); d >= 1; --d) candidates.push_back({resolved->node(d), resolved->before(d), false});
        for (const Candidate& c : candidates) {
            RvPointerCollector collected;
            state::ClickOnInput input{state::ClickInput{&current, p, click, &collected.fn}, c.node, c.pos, c.direct};
            bool handled = false;
            for (const auto& plugin : current.plugins()) {
                handled = count == 1   ? plugin->handle_click_on(input)
                          : count == 2 ? plugin->handle_double_click_on(input)
                                       : plugin->handle_triple_click_on(input);
                if (handled) break;
            }
            for (Transaction& tr : collected.taken) {
                auto outcome = m_shared->session.dispatch(std::move(tr));
                if (!outcome)
                    kiv_core::log::warn(controller_log_target, "RichEditor: a transaction was refused: {}", outcome.error().text());
            }
            if (handled) return;
        }
        RvPointerCollector collected;
        state::ClickInput input{&current, p, click, &collected.fn};
        bool handled = false;
        for (const auto& plugin : current.plugins()) {
            handled = count == 1   ? plugin->handle_click(input)
                      : count == 2 ? plugin->handle_double_click(input)
                                   : plugin->handle_triple_click(input);
            if (handled) break;
        }
        for (Transaction& tr : collected.taken) dispatch(std::move(tr));
        if (handled) return;
    }

    const float scroll = m_shared->scroll_y.get_untracked();
    m_shared->page_shift = std::tuple{x - page_x, y - page_y, scroll};

    if (count == 1 && !mods.shift) {
        // Selected content or a draggable node under the press starts a move drag.
        if (can_edit && rv_start_move(*this, *m_shared, current, *found, mods, x - page_x, y - page_y, scroll)) return;
        // A block picked in a container's own area (its padding, or the margin beside a child).
        const geometry::Geometry& geo = m_shared->geometry;
        uint64_t key = 0;
        bool descended = false;
        std::optional<size_t> chosen;
        for (;;) {
            const std::vector<tree::BlockItem>& rows = m_shared->tree.children(key);
            if (rows.empty()) break;
            const tree::BlockItem* inside = nullptr;
            for (const tree::BlockItem& row : rows)
                if (rv_pointer_contains(geo, row.key, x, y)) {
                    inside = &row;
                    break;
                }
            if (inside) {
                if (inside->node.is_textblock() || geo.atoms.count(inside->key) || m_shared->tree.children(inside->key).empty()) {
                    chosen.reset();
                    descended = false;
                    break;
                }
                key = inside->key;
                chosen = inside->pos;
                descended = true;
                continue;
            }
            if (!descended) break;
            for (const tree::BlockItem& row : rows) {
                auto o = geo.origin(row.key);
                auto frame = geo.frames.find(row.key);
                if (!o || frame == geo.frames.end()) continue;
                if (x < o->x && o->y <= y && y < o->y + frame->second.frame.height) {
                    chosen = row.pos;
                    break;
                }
            }
            break;
        }
        if (descended && chosen)
            if (std::optional<model::Node> node = doc.node_at(*chosen);
                node && state::NodeSelection::is_selectable(*node) && !tables::table_role(node->type())) {
                set_selection(state::NodeSelection::create(doc, *chosen), false);
                return;
            }
    }

    std::optional<Selection> selection;
    if (found->kind == Hit::Kind::Node) {
        if (std::optional<model::Node> node = doc.node_at(p); node && !node->is_text() && node->type().spec().selectable)
            selection = state::NodeSelection::create(doc, p);
    } else if (count == 1 && !mods.shift) {
        model::ResolvedPos at = Selection::resolve(doc, p);
        selection = state::TextSelection::with_affinity(at, at, found->forward ? state::Affinity::Downstream : state::Affinity::Upstream);
    } else if (count == 1) {
        selection = between(current, current.selection().resolved_anchor(), Selection::resolve(doc, p));
    } else if (count == 2) {
        if (auto word = word_at(doc, p))
            selection = state::TextSelection::between(Selection::resolve(doc, word->first), Selection::resolve(doc, word->second));
    } else if (resolved && resolved->depth() > 0) {
        const size_t d = resolved->depth();
        selection = state::TextSelection::between(Selection::resolve(doc, resolved->start(d)), Selection::resolve(doc, resolved->end(d)));
    }
    if (!selection) return;
    set_selection(*selection, false);
    Drag d;
    d.anchor = selection->anchor();
    d.dx = x - page_x;
    d.dy = y - page_y;
    d.scroll_y = scroll;
    d.by_blocks = click.primary;
    m_shared->drag = std::move(d);
}

void Rv::drag_to(float x, float y) const {
    if (m_shared->table_gesture) {
        rv_table_drag(*this, *m_shared, x, y);
        return;
    }
    rv_update_autoscroll(*this, *m_shared, x, y);
    drag_at(x, y);
}

void Rv::drag_at(float x, float y) const {
    if (!m_shared->drag) return;
    const Drag d = *m_shared->drag;
    const float cx = x + d.dx, cy = y + d.dy + (m_shared->scroll_y.get_untracked() - d.scroll_y);
    if (d.kind == Drag::Kind::Move) {
        if (d.moving) rv_move_drag_at(*this, *m_shared, *d.moving, cx, cy);
        return;
    }
    std::optional<Hit> h = hit(cx, cy);
    if (!h) h = hit(cx, std::clamp(cy, 0.0f, std::max(m_shared->content_height - 1, 0.0f)));
    if (!h) return;
    EditorState current = m_shared->session.state();
    auto anchor = model::ResolvedPos::resolve(current.doc(), d.anchor);
    auto head = model::ResolvedPos::resolve(current.doc(), h->pos);
    if (!anchor || !head) return;
    const Selection next = between(current, anchor.value(), head.value());
    if (next.anchor() == current.selection().anchor() && next.head() == current.selection().head()) return;
    Transaction tr = current.tr();
    tr.set_selection(next);
    dispatch(std::move(tr));
}

void Rv::release() const {
    if (m_shared->table_gesture) {
        rv_table_release(*this, *m_shared);
        return;
    }
    AutoScroll& a = m_shared->autoscroll;
    a.speed = 0;
    if (auto running = std::exchange(a.task, std::nullopt)) std::move(*running).cancel();
    std::optional<Drag> d = std::exchange(m_shared->drag, std::nullopt);
    const std::optional<size_t> drop = m_shared->drop_pos.get_untracked();
    if (drop) m_shared->drop_pos.set(std::nullopt);
    if (!d) return;
    if (d->kind == Drag::Kind::Move) {
        if (!d->moving) return;
        if (!drop) {
            if (d->moving->pending) set_selection(*d->moving->pending, false);
            return;
        }
        rv_drop(*this, *m_shared, *d->moving, *drop);
        return;
    }
    if (!d->by_blocks) return;
    EditorState current = m_shared->session.state();
    const Selection& sel = current.selection();
    const model::ResolvedPos anchor = sel.resolved_anchor(), head = sel.resolved_head();
    if (anchor.start(anchor.depth()) == head.start(head.depth())) return;
    const bool backward = head.pos() < anchor.pos();
    const model::ResolvedPos& from = backward ? head : anchor;
    const model::ResolvedPos& to = backward ? anchor : head;
    std::optional<model::NodeRange> range = from.block_range(to);
    if (!range) return;
    const model::Node& doc = current.doc();
    model::ResolvedPos start = Selection::resolve(doc, range->start());
    model::ResolvedPos end = Selection::resolve(doc, range->end());
    Transaction tr = current.tr();
    tr.set_selection(backward ? state::TextSelection::between(end, start) : state::TextSelection::between(start, end));
    dispatch(std::move(tr));
}

}  // namespace kiv_base::rich_editor::view::controller
