// The controller's move drags: dragging selected content or whole blocks to another place in the
// same editor, the drop position that follows the pointer, the drop itself, and scrolling while the
// pointer rests near the top or bottom of the visible area.

#include "kiv-base/rich_editor/view/controller.h"

#include "kiv-base/rich_editor/transform/structure.h"
#include "kiv-base/rich_editor/view/controller_shared.h"

#include <algorithm>

namespace kiv_base::rich_editor::view::controller {

namespace {

size_t drag_node_size(const model::Node& node) { return node.is_leaf() ? 1 : node.content_size() + 2; }

// The types to wrap a node of `type` in (innermost first) so that it fits at child `index` of `parent`.
std::optional<std::vector<model::NodeType>> drag_wrapping(const model::Node& parent, size_t index, const model::NodeType& type) {
    std::optional<model::ContentMatch> match = parent.content_match_at(index);
    if (!match) return std::nullopt;
    return match->find_wrapping(type);
}

// The drop position for a closed slice of blocks: the level block (the deepest one the pointer is
// level with) decides, else the nearest one by vertical distance, positions that take the block
// without wrapping given 6 points of advantage.
std::optional<size_t> drag_block_target(const Rv::Shared& sh, const model::Node& doc, const model::NodeType& type, float cy) {
    struct Candidate {
        size_t target;
        size_t depth;
        float distance;
    };
    std::optional<Candidate> level, nearest;
    for (const auto& [parent_key, rows] : sh.tree.rows) {
        (void)parent_key;
        for (const tree::BlockItem& row : rows) {
            auto origin = sh.geometry.origin(row.key);
            auto frame = sh.geometry.frames.find(row.key);
            if (!origin || frame == sh.geometry.frames.end()) continue;
            const float oy = origin->y, h = frame->second.frame.height;
            auto at = model::ResolvedPos::resolve(doc, row.pos);
            if (!at) continue;
            const model::ResolvedPos& r = at.value();
            const model::Node& parent = r.parent();
            const size_t index = r.index(r.depth());
            const bool direct = parent.can_replace_with(index, index, type, std::nullopt);
            if (!direct && !drag_wrapping(parent, index, type)) continue;
            const size_t target = cy < oy + h * 0.5f ? row.pos : row.pos + row.node.node_size();
            if (oy <= cy && cy < oy + h) {
                if (!level || r.depth() > level->depth) level = Candidate{target, r.depth(), 0};
                continue;
            }
            float d = cy < oy ? oy - cy : cy - (oy + h);
            if (direct) d -= 6;
            if (!nearest || d < nearest->distance) nearest = Candidate{target, r.depth(), d};
        }
    }
    if (level) return level->target;
    if (nearest) return nearest->target;
    return std::nullopt;
}

}  // namespace

float autoscroll_speed(float rel, float height) {
    if (height <= 0) return 0;
    const float zone = std::min(height * 0.25f, 16.0f);
    if (rel > height - zone) return std::min((rel - (height - zone)) / (zone + 80), 1.0f) * 52 + 12;
    if (rel < zone) return -(std::min((zone - rel) / (zone + 80), 1.0f) * 52 + 12);
    return 0;
}

Signal<std::optional<size_t>> Rv::drop_pos() const { return m_shared->drop_pos; }
const AutoScroll& Rv::autoscroll() const { return m_shared->autoscroll; }

bool rv_start_move(const Rv& rv, Rv::Shared& sh, const EditorState& current, const geometry::Hit& found,
                   const PressModifiers& mods, float dx, float dy, float scroll) {
    const model::Node& doc = current.doc();
    const Selection& sel = current.selection();
    const size_t p = found.pos;
    std::optional<Selection> dragged;
    std::optional<Selection> pending;
    if (found.kind == geometry::Hit::Kind::Node) {
        if (sel.kind() == Selection::Kind::Node && sel.from() == p) {
            dragged = sel;
        } else if (std::optional<model::Node> node = doc.node_at(p);
                   node && !node->is_text() && node->type().spec().draggable && node->type().spec().selectable) {
            dragged = state::NodeSelection::create(doc, p);
        }
    } else if (!sel.empty() && sel.kind() != Selection::Kind::All && !sel.is_gap_cursor() && !table::is_cell_selection(sel) &&
               sel.from() < p && p < sel.to()) {
        dragged = sel;
        const model::ResolvedPos at = Selection::resolve(doc, p);
        pending = state::TextSelection::with_affinity(at, at, found.forward ? state::Affinity::Downstream : state::Affinity::Upstream);
    }
    if (!dragged) return false;
    if (!dragged->eq(sel)) rv.set_selection(*dragged, false);
    const bool copies = sh.apple ? mods.alt : mods.control;
    Drag d;
    d.kind = Drag::Kind::Move;
    d.anchor = dragged->anchor();
    d.dx = dx;
    d.dy = dy;
    d.scroll_y = scroll;
    d.moving = Moving{std::nullopt, pending, dragged->content(), !copies};
    sh.drag = std::move(d);
    return true;
}

bool Rv::drag_block(size_t pos, float x, float y) const {
    if (!editable() || !m_shared->page_shift) return false;
    EditorState current = m_shared->session.state();
    const model::Node& doc = current.doc();
    std::optional<model::Node> node = doc.node_at(pos);
    if (!node || !node->is_block()) return false;
    auto at = model::ResolvedPos::resolve(doc, pos);
    if (!at) return false;
    size_t from = pos, to = pos + drag_node_size(*node);
    const Selection& sel = current.selection();
    if (!sel.empty()) {
        const model::ResolvedPos& a = sel.resolved_from();
        const model::ResolvedPos& b = sel.resolved_to();
        if (std::optional<model::NodeRange> range = a.block_range(b)) {
            const size_t after_last = range->end();
            if (range->depth() == at.value().depth() && range->end_index() - range->start_index() > 1 && range->start() <= pos &&
                pos < after_last) {
                from = range->start();
                to = after_last;
            }
        }
    }
    const Selection dragged = to - from == drag_node_size(*node)
                                  ? state::NodeSelection::create(doc, std::min(pos, doc.content_size()))
                                  : sel;
    auto slice = doc.slice(from, to);
    if (!slice) return false;
    m_shared->table_gesture.reset();
    set_selection(dragged, false);
    const auto [dx, dy, s] = *m_shared->page_shift;
    const float now = m_shared->scroll_y.get_untracked();
    Drag d;
    d.kind = Drag::Kind::Move;
    d.anchor = pos;
    d.dx = dx;
    d.dy = dy + (now - s);
    d.scroll_y = now;
    d.moving = Moving{std::pair{from, to}, std::nullopt, slice.value(), true};
    m_shared->drag = std::move(d);
    place();
    drag_at(x, y);
    return true;
}

void rv_move_drag_at(const Rv& rv, Rv::Shared& sh, const Moving& moving, float cx, float cy) {
    EditorState current = sh.session.state();
    const model::Node& doc = current.doc();
    const model::Slice& slice = moving.slice;
    std::optional<size_t> drop;
    const model::Node* first = slice.content().first_child();
    if (slice.open_start() == 0 && slice.open_end() == 0 && first && first->is_block()) {
        const model::NodeType type = first->type();
        if (std::optional<size_t> target = drag_block_target(sh, doc, type, cy))
            if (auto resolved = model::ResolvedPos::resolve(doc, *target)) {
                const model::ResolvedPos& r = resolved.value();
                const size_t index = r.index(r.depth());
                if (r.parent().can_replace_with(index, index, type, std::nullopt)) {
                    drop = transform::drop_point(doc, *target, slice);
                } else if (std::optional<model::Node> after = r.node_after();
                           after && after->can_replace_with(0, 0, type, std::nullopt)) {
                    drop = *target + 1;
                } else if (std::optional<model::Node> before = r.node_before();
                           before && before->can_replace_with(before->child_count(), before->child_count(), type, std::nullopt)) {
                    drop = *target - 1;
                }
            }
    }
    if (!drop) {
        std::optional<geometry::Hit> h = rv.hit(cx, cy);
        if (!h) h = rv.hit(cx, std::clamp(cy, 0.0f, std::max(sh.content_height - 1, 0.0f)));
        if (!h) return;
        drop = transform::drop_point(doc, h->pos, slice);
        if (!drop) return;
    }
    if (sh.drop_pos.get_untracked() != drop) sh.drop_pos.set(drop);
}

void rv_update_autoscroll(const Rv& rv, Rv::Shared& sh, float x, float y) {
    AutoScroll& a = sh.autoscroll;
    if (!sh.drag) {
        a.speed = 0;
        if (auto running = std::exchange(a.task, std::nullopt)) std::move(*running).cancel();
        return;
    }
    const float height = sh.viewport.get_untracked().y;
    const float rel = y + sh.drag->dy - sh.drag->scroll_y;
    const float speed = autoscroll_speed(rel, height);
    a.pointer = geometry::Point{x, y};
    a.speed = speed;
    if (speed == 0) {
        if (auto running = std::exchange(a.task, std::nullopt)) std::move(*running).cancel();
        return;
    }
    if (!a.task) rv.follow_drag_edge();
}

void Rv::follow_drag_edge() const {
    const std::weak_ptr<Shared> weak = m_shared;
    m_shared->owner.scope([&] {
        m_shared->autoscroll.task.emplace(ambient::set_interval(kiv_core::time::Duration::from_millis(16), [weak] {
            const std::shared_ptr<Shared> sh = weak.lock();
            if (!sh) return;
            const Rv rv(sh);
            AutoScroll& a = sh->autoscroll;
            if (!sh->drag) {
                a.speed = 0;
                if (auto running = std::exchange(a.task, std::nullopt)) std::move(*running).cancel();
                return;
            }
            const float max = std::max(sh->content_height - sh->viewport.get_untracked().y, 0.0f);
            const float s = sh->scroll_y.get_untracked();
            const float next = std::max(std::min(s + a.speed, max), 0.0f);
            if (next == s) return;
            sh->scroll_y.set(next);
            sh->last_scroll_y = next;
            (void)sh->scroller_ref.scroll_to(0, next, false);
            rv.drag_at(a.pointer.x, a.pointer.y);
        }));
    });
}

void rv_drop(const Rv& rv, Rv::Shared& sh, const Moving& moving, size_t drop) {
    if (!rv.editable()) return;
    EditorState current = sh.session.state();
    {
        std::vector<Transaction> taken;
        state::DispatchFn collect = [&taken](Transaction tr) { taken.push_back(std::move(tr)); };
        state::DropInput input{&current, moving.slice, drop, moving.moves, &collect};
        bool handled = false;
        for (const auto& plugin : current.plugins())
            if ((handled = plugin->handle_drop(input))) break;
        for (Transaction& tr : taken) rv.dispatch(std::move(tr));
        if (handled) return;
    }
    Transaction tr = current.tr();
    const model::Node& doc = current.doc();
    std::optional<model::Node> source_parent;
    if (moving.source) {
        auto [from, to] = *moving.source;
        if (auto r = model::ResolvedPos::resolve(doc, from)) {
            source_parent = r.value().parent();
            model::ResolvedPos at = r.value();
            // Dragging every child of a parent takes the parent along (a list is not left empty).
            while (at.depth() > 0 && from == at.start(at.depth()) && to == at.start(at.depth()) + at.parent().content_size()) {
                from = at.before(at.depth());
                to = at.after(at.depth());
                auto up = model::ResolvedPos::resolve(doc, from);
                if (!up) break;
                at = up.value();
            }
        }
        if (moving.moves) (void)tr.delete_(from, to);
    } else if (moving.moves) {
        tr.delete_selection();
    }
    const size_t insert = tr.mapping().map(drop, 1);
    std::optional<model::Node> node;
    const model::Slice& slice = moving.slice;
    if (slice.open_start() == 0 && slice.open_end() == 0 && slice.content().child_count() == 1) {
        const model::Node n = *slice.content().first_child();
        if (auto r = model::ResolvedPos::resolve(tr.doc(), insert)) {
            const model::Node& parent = r.value().parent();
            const size_t i = r.value().index(r.value().depth());
            if (parent.can_replace_with(i, i, n.type(), std::nullopt)) {
                node = n;
            } else if (source_parent && source_parent->type().content_match().match_type(n.type()) &&
                       parent.can_replace_with(i, i, source_parent->type(), std::nullopt)) {
                if (auto made = source_parent->type().create(source_parent->attrs(), model::Fragment::from(n), {})) node = made.value();
            } else if (auto wrappers = drag_wrapping(parent, i, n.type())) {
                std::optional<model::Node> wrapped = n;
                for (const model::NodeType& w : *wrappers) {
                    auto made = w.create(std::nullopt, model::Fragment::from(*wrapped), {});
                    if (!made) {
                        wrapped.reset();
                        break;
                    }
                    wrapped = made.value();
                }
                node = wrapped;
            }
        }
    }
    if (node) (void)tr.replace_range_with(insert, insert, *node);
    else (void)tr.replace_range(insert, insert, slice);
    if (!tr.doc().eq(doc)) {
        if (auto r = model::ResolvedPos::resolve(tr.doc(), insert)) {
            std::optional<model::Node> after = tr.doc().node_at(insert);
            if (node && !node->is_text() && node->type().spec().selectable && after && after->same_markup(*node)) {
                tr.set_selection(state::NodeSelection::create(tr.doc(), insert));
            } else {
                size_t end = tr.mapping().map(drop, 1);
                if (!tr.mapping().maps().empty())
                    tr.mapping().maps().back().for_each([&](size_t, size_t, size_t, size_t new_end) { end = new_end; });
                tr.set_selection(state::TextSelection::between(r.value(), Selection::resolve(tr.doc(), end)));
            }
            tr.set_origin(state::TransactionOrigin::of(state::TransactionOrigin::Kind::Drop));
            tr.set_meta("uiEvent", model::Json("drop"));
            tr.set_scroll_into_view(true);
            rv.dispatch(std::move(tr));
        }
    }
    (void)sh.sink_ref.focus();
}

}  // namespace kiv_base::rich_editor::view::controller
