// The controller's geometry: recording what layout reports, hit testing, the caret's rectangle,
// scrolling it into view, the session's geometry handle, and caret movement over laid-out lines.

#include "kiv-base/rich_editor/view/controller.h"

#include "kiv-base/rich_editor/tables/cell_selection.h"
#include "kiv-base/rich_editor/tables/table_map.h"
#include "kiv-base/rich_editor/view/controller_shared.h"

#include <algorithm>
#include <thread>
#include <unordered_set>

namespace kiv_base::rich_editor::view::controller {

namespace {

using geometry::Hit;
using geometry::Rect;

// Announces that layout reports changed the geometry. The reports of one layout pass arrive one
// listener call at a time (one or more per block): they are announced together once the engine has
// delivered them all, still before the frame is drawn, so that what follows the layout (caret,
// cursors, selection rectangles, table chrome) is worked out once per pass rather than once per
// report, which for a large document made opening it quadratic.
void rv_geo_bump(const std::shared_ptr<Rv::Shared>& shared) {
    if (shared->layout_bump_pending) return;
    const auto announce = [](Rv::Shared& s) {
        s.layout_bump_pending = false;
        s.layout_version.set(s.layout_version.get_untracked() + 1);
    };
    if (!ambient::has_runtime() || !ambient::state().executor) {
        announce(*shared);
        return;
    }
    shared->layout_bump_pending = true;
    std::weak_ptr<Rv::Shared> weak = shared;
    shared->owner.scope([&] {
        ambient::after_answer([weak, announce] {
            if (auto s = weak.lock()) announce(*s);
        });
    });
}

bool rv_geo_same(const Rect& a, const Rect& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// The head of a selection and whether the caret leans forward.
std::pair<size_t, bool> rv_geo_head(const EditorState& st) {
    const Selection& sel = st.selection();
    switch (sel.kind()) {
        case Selection::Kind::Text: return {sel.head(), sel.affinity() == state::Affinity::Downstream};
        case Selection::Kind::Custom: return {sel.head(), true};
        case Selection::Kind::Node:
        case Selection::Kind::All: break;
    }
    return {sel.ranges().front().to.pos(), true};
}

bool rv_geo_forward(const Selection& sel) {
    return sel.kind() != Selection::Kind::Text || sel.affinity() == state::Affinity::Downstream;
}

// The session's view of the controller's geometry; it answers on the thread that made it only.
class RvGeometryHandle final : public session::ViewGeometry {
public:
    explicit RvGeometryHandle(std::weak_ptr<Rv::Shared> shared) : m_shared(std::move(shared)), m_thread(std::this_thread::get_id()) {}

    std::optional<session::ViewRect> coords_at_pos(size_t pos) const override {
        auto shared = here();
        if (!shared) return std::nullopt;
        return rect(shared->geometry.caret_rect(pos, true));
    }
    std::optional<size_t> pos_at_coords(float x, float y) const override {
        auto shared = here();
        if (!shared) return std::nullopt;
        auto hit = shared->geometry.hit_in(geometry::Point{x, y}, std::nullopt);
        if (!hit) return std::nullopt;
        return hit->pos;
    }
    std::optional<session::ViewRect> selection_rect() const override {
        auto shared = here();
        if (!shared) return std::nullopt;
        const auto& range = shared->state.selection().ranges().front();
        const size_t from = range.from.pos(), to = range.to.pos();
        if (from == to) return rect(shared->geometry.caret_rect(from, true));
        std::optional<Rect> all;
        for (const Rect& r : shared->geometry.range_rects(from, to)) {
            if (!all) {
                all = r;
                continue;
            }
            const float right = std::max(all->x + all->width, r.x + r.width), bottom = std::max(all->y + all->height, r.y + r.height);
            all->x = std::min(all->x, r.x);
            all->y = std::min(all->y, r.y);
            all->width = right - all->x;
            all->height = bottom - all->y;
        }
        return rect(all);
    }
    std::optional<session::ViewRect> node_rect(size_t pos) const override {
        auto shared = here();
        if (!shared) return std::nullopt;
        for (const auto& [parent, rows] : shared->tree.rows)
            for (const tree::BlockItem& row : rows) {
                if (row.pos != pos) continue;
                auto o = shared->geometry.origin(row.key);
                auto frame = shared->geometry.frames.find(row.key);
                if (!o || frame == shared->geometry.frames.end()) return std::nullopt;
                return session::ViewRect{o->x, o->y, frame->second.frame.width, frame->second.frame.height};
            }
        return std::nullopt;
    }
    std::optional<session::ViewPoint> page_shift() const override {
        auto shared = here();
        if (!shared || !shared->page_shift) return std::nullopt;
        const auto& [dx, dy, scroll] = *shared->page_shift;
        return session::ViewPoint{dx, dy + (shared->last_scroll_y - scroll)};
    }

private:
    std::shared_ptr<Rv::Shared> here() const {
        if (std::this_thread::get_id() != m_thread) return nullptr;
        return m_shared.lock();
    }
    static std::optional<session::ViewRect> rect(const std::optional<Rect>& r) {
        if (!r) return std::nullopt;
        return session::ViewRect{r->x, r->y, r->width, r->height};
    }
    std::weak_ptr<Rv::Shared> m_shared;
    std::thread::id m_thread;
};

}  // namespace

std::shared_ptr<const session::ViewGeometry> rv_geometry_handle(const std::shared_ptr<Rv::Shared>& shared) {
    return std::make_shared<RvGeometryHandle>(shared);
}

void Rv::set_frame(uint64_t key, std::optional<uint64_t> parent, Rect frame) const {
    auto& frames = m_shared->geometry.frames;
    geometry::Frame next{parent, frame};
    if (auto found = frames.find(key); found != frames.end() && found->second == next) return;
    frames[key] = next;
    rv_geo_bump(m_shared);
}

void Rv::set_text_bounds(uint64_t key, std::optional<uint64_t> frame_key, Rect bounds) const {
    auto found = m_shared->geometry.texts.find(key);
    if (found == m_shared->geometry.texts.end()) return;
    geometry::TextGeo& t = found->second;
    if (t.frame_key == frame_key && rv_geo_same(t.bounds, bounds)) return;
    t.frame_key = frame_key;
    t.bounds = bounds;
    rv_geo_bump(m_shared);
}

void Rv::set_lines(uint64_t key, std::vector<geometry::Line> lines) const {
    auto found = m_shared->geometry.texts.find(key);
    if (found == m_shared->geometry.texts.end() || found->second.lines == lines) return;
    found->second.lines = std::move(lines);
    rv_geo_bump(m_shared);
}

void Rv::set_runs(uint64_t key, std::vector<geometry::Run> runs, size_t size, uint32_t text_len) const {
    auto found = m_shared->geometry.texts.find(key);
    if (found == m_shared->geometry.texts.end()) return;
    geometry::TextGeo& t = found->second;
    if (t.runs == runs && t.size == size && t.text_len == text_len) return;
    t.runs = std::move(runs);
    t.size = size;
    t.text_len = text_len;
    t.attachments.clear();
}

void Rv::set_attachment(uint64_t key, size_t rel_pos, float width) const {
    auto found = m_shared->geometry.texts.find(key);
    if (found == m_shared->geometry.texts.end()) return;
    auto [at, added] = found->second.attachments.try_emplace(rel_pos, width);
    if (!added && at->second == width) return;
    at->second = width;
    rv_geo_bump(m_shared);
}

void Rv::set_content_offset(uint64_t key, geometry::Point offset) const {
    auto [at, added] = m_shared->geometry.content_offsets.try_emplace(key, offset);
    if (!added && at->second == offset) return;
    at->second = offset;
    rv_geo_bump(m_shared);
}

void Rv::set_scroll(float scroll_y, geometry::Point viewport) const {
    m_shared->last_scroll_y = scroll_y;
    if (m_shared->scroll_y.get_untracked() != scroll_y) m_shared->scroll_y.set(scroll_y);
    if (!(m_shared->viewport.get_untracked() == viewport)) m_shared->viewport.set(viewport);
}

std::optional<Hit> Rv::hit(float x, float y) const {
    const geometry::Geometry& geo = m_shared->geometry;
    const tree::BlockItem* cell = nullptr;
    for (const auto& [parent, rows] : m_shared->tree.rows)
        for (const tree::BlockItem& row : rows) {
            if (!tables::is_cell_role(row.node.type())) continue;
            auto o = geo.origin(row.key);
            auto frame = geo.frames.find(row.key);
            if (!o || frame == geo.frames.end()) continue;
            const Rect& f = frame->second.frame;
            if (!(o->x <= x && x < o->x + f.width && o->y <= y && y < o->y + f.height)) continue;
            if (!cell || row.node.node_size() < cell->node.node_size()) cell = &row;
        }
    if (cell)
        if (auto found = geo.hit_in(geometry::Point{x, y}, std::pair{size_t(cell->pos), size_t(cell->pos + cell->node.node_size())}))
            return found;
    return geo.hit_in(geometry::Point{x, y}, std::nullopt);
}

std::optional<Rect> Rv::caret_rect() const {
    auto [head, forward] = rv_geo_head(m_shared->state);
    return m_shared->geometry.caret_rect(head, forward);
}

std::optional<Rect> Rv::caret_glyph_rect() const {
    auto [head, forward] = rv_geo_head(m_shared->state);
    const geometry::Geometry& geo = m_shared->geometry;
    std::optional<Rect> r = geo.caret_rect(head, forward);
    if (!r) return std::nullopt;
    const auto* entry = geo.text_at(head);
    if (!entry || !geo.text_box(entry->first)) return std::nullopt;
    const geometry::TextGeo& t = entry->second;
    if (t.lines.empty()) return r;
    const geometry::Line& line = t.lines[geometry::line_of(t.lines, geometry::text_offset(t, head - t.pos), forward)];
    const float e = (line.ascent + line.descent) * 0.85f;
    if (e > 0 && e < line.height) return Rect{r->x, r->y + (line.height - e) * 0.5f, 0, e};
    return r;
}

std::optional<Rect> Rv::cells_box(const std::vector<size_t>& cells) const {
    const geometry::Geometry& geo = m_shared->geometry;
    std::unordered_set<size_t> wanted(cells.begin(), cells.end());
    std::optional<Rect> box;
    for (const auto& [parent, rows] : m_shared->tree.rows)
        for (const tree::BlockItem& row : rows) {
            if (!wanted.contains(size_t(row.pos))) continue;
            const auto o = geo.origin(row.key);
            const auto frame = geo.frames.find(row.key);
            if (!o || frame == geo.frames.end()) continue;
            geometry::include(box, Rect{o->x, o->y, frame->second.frame.width, frame->second.frame.height});
        }
    return box;
}

std::optional<Rect> Rv::block_edge_rect(size_t pos) const {
    const geometry::Geometry& geo = m_shared->geometry;
    for (int pass = 0; pass < 2; ++pass)
        for (const auto& [parent, rows] : m_shared->tree.rows)
            for (const tree::BlockItem& row : rows) {
                const bool starts = row.pos == pos, ends = row.pos + row.node.node_size() == pos;
                if (pass == 0 ? !starts : !ends) continue;
                auto o = geo.origin(row.key);
                auto frame = geo.frames.find(row.key);
                if (!o || frame == geo.frames.end()) continue;
                const Rect& f = frame->second.frame;
                return Rect{o->x, pass == 0 ? o->y : o->y + f.height, f.width, 0};
            }
    return std::nullopt;
}

std::vector<table::TableLayout> Rv::table_layouts() const {
    const geometry::Geometry& geo = m_shared->geometry;
    std::vector<table::TableLayout> out;
    for (const tree::TableRow& row : m_shared->tables) {
        auto o = geo.origin(row.key);
        auto frame = geo.frames.find(row.key);
        if (!o || frame == geo.frames.end()) continue;
        const Rect& f = frame->second.frame;
        auto map = tables::TableMap::get(row.node);
        const size_t w = map->width, h = map->height;
        std::vector<std::optional<float>> left(w), right(w), top(h), bottom(h);
        for (const tree::BlockItem& cell : m_shared->tree.children(row.key)) {
            const size_t rel = cell.pos - (row.pos + 1);
            size_t i = 0;
            while (i < map->map.size() && map->map[i] != rel) ++i;
            if (i == map->map.size() || w == 0) continue;
            const size_t col = i % w, r = i / w;
            size_t c2 = col;
            while (c2 + 1 < w && map->map[r * w + c2 + 1] == rel) ++c2;
            size_t r2 = r;
            while (r2 + 1 < h && map->map[(r2 + 1) * w + col] == rel) ++r2;
            auto co = geo.origin(cell.key);
            auto cf = geo.frames.find(cell.key);
            if (!co || cf == geo.frames.end()) continue;
            left[col] = co->x;
            right[c2] = co->x + cf->second.frame.width;
            top[r] = co->y;
            bottom[r2] = co->y + cf->second.frame.height;
        }
        const table::TableOptions opts = table::options(row.node.type());
        out.push_back(table::TableLayout{table::edges(left, right, o->x, o->x + f.width),
                                         table::edges(top, bottom, o->y, o->y + f.height), size_t(row.pos),
                                         Rect{o->x, o->y, f.width, f.height}, opts.cell_min_width, opts.resizable,
                                         opts.last_column_resizable});
    }
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.pos < b.pos; });
    return out;
}

std::optional<size_t> Rv::active_table() const {
    auto [head, forward] = rv_geo_head(m_shared->state);
    (void)forward;
    auto at = model::ResolvedPos::resolve(m_shared->state.doc(), head);
    if (!at) return std::nullopt;
    if (auto found = tables::find_table(at.value())) return found->pos;
    return std::nullopt;
}

void Rv::place() const {
    const Rv rv = *this;
    m_shared->owner.scope([&] {
        (void)ambient::spawn<ambient::Unit>([](Rv rv) -> ambient::Async<ambient::Unit> {
            auto answer = rv.m_shared->content_ref.measure();
            const auto measured = co_await answer;
            if (!measured) co_return;
            const float scroll = rv.m_shared->scroll_y.get_untracked();
            rv.m_shared->page_shift = std::tuple{-measured->page_x, -measured->page_y, scroll};
            if (std::optional<Drag>& drag = rv.m_shared->drag) {
                drag->dx = -measured->page_x;
                drag->dy = -measured->page_y - (scroll - drag->scroll_y);
            }
            co_return;
        }(rv));
    });
}

void Rv::scroll_into_view() const {
    EditorState current = m_shared->session.state();
    state::ViewInput input{&current, nullptr};
    for (const auto& plugin : current.plugins())
        if (plugin->handle_scroll_to_selection(input)) {
            m_shared->scroll_pending = false;
            return;
        }
    std::optional<Rect> r = caret_rect();
    if (!r) return;
    m_shared->scroll_pending = false;
    const float s = m_shared->scroll_y.get_untracked(), h = m_shared->viewport.get_untracked().y;
    if (h <= 0) return;
    float target;
    if (r->y < s) {
        target = r->y;
    } else if (r->y + r->height > s + h) {
        target = r->y + r->height - h;
    } else {
        return;
    }
    (void)m_shared->scroller_ref.scroll_to(0, std::max(target, 0.0f), false);
}

bool Rv::end_of_textblock(const geometry::Geometry& geo, const Selection& selection, const Movement& m) {
    model::ResolvedPos head = selection.resolved_head();
    if (!head.parent().is_textblock()) return false;
    const size_t depth = head.depth();
    if (m.unit == MoveUnit::Char) return m.dir > 0 ? head.pos() == head.end(depth) : head.pos() == head.start(depth);
    const auto* entry = geo.text_at(head.pos());
    if (!entry) return true;
    const geometry::TextGeo& t = entry->second;
    if (t.lines.empty()) return true;
    const size_t line = geometry::line_of(t.lines, geometry::text_offset(t, head.pos() - t.pos), rv_geo_forward(selection));
    return m.dir < 0 ? line == 0 : line + 1 == t.lines.size();
}

namespace {

// The outcome of one probe or step: a whole selection, or a position with its forward flag.
struct RvStep {
    std::optional<Selection> whole;
    std::optional<size_t> pos;
    bool forward = true;
};

}  // namespace

bool Rv::cell_move(const EditorState& st, int dir) const {
    const Selection& sel = st.selection();
    if (sel.kind() != Selection::Kind::Text || !sel.empty()) return false;
    const geometry::Geometry& geo = m_shared->geometry;
    if (!end_of_textblock(geo, sel, Movement{dir, MoveUnit::Line, false})) return false;
    std::optional<Rect> caret = geo.caret_rect(sel.head(), rv_geo_forward(sel));
    if (!caret) return false;
    const model::ResolvedPos head = sel.resolved_head();
    std::optional<model::ResolvedPos> cell = tables::util::cell_around(head);
    if (!cell) return false;
    // The textblock must be the cell's first (up) or last (down) descendant at every level.
    for (size_t d = head.depth(); d > cell->depth() + 1; --d) {
        const model::Node& parent = head.node(d - 1);
        const size_t index = head.index(d - 1);
        if (dir < 0 ? index != 0 : index + 1 != parent.child_count()) return false;
    }
    const float x = m_shared->goal_x.value_or(caret->x);
    std::optional<size_t> next = tables::util::next_cell(*cell, tables::TableMap::Axis::Vert, dir);
    if (!next) return false;
    const model::Node& doc = st.doc();
    const std::optional<model::Node> next_node = doc.node_at(*next);
    if (!next_node) return false;
    const size_t end = *next + next_node->node_size();
    std::optional<Selection> chosen;
    for (const auto& [parent, rows] : m_shared->tree.rows) {
        for (const tree::BlockItem& row : rows) {
            if (row.pos != *next) continue;
            auto o = geo.origin(row.key);
            auto frame = geo.frames.find(row.key);
            if (!o || frame == geo.frames.end()) continue;
            const Rect& f = frame->second.frame;
            const float px = std::min(std::max(x, o->x), o->x + f.width - 1);
            const float py = dir > 0 ? o->y + 1 : o->y + f.height - 1;
            if (auto hit = geo.hit_in(geometry::Point{px, py}, std::pair{*next, end}); hit && hit->kind == Hit::Kind::Text) {
                model::ResolvedPos at = Selection::resolve(doc, hit->pos);
                chosen = state::TextSelection::with_affinity(
                    at, at, hit->forward ? state::Affinity::Downstream : state::Affinity::Upstream);
            }
            break;
        }
        if (chosen) break;
    }
    if (!chosen) chosen = dir > 0 ? Selection::near(Selection::resolve(doc, *next + 1), 1) : Selection::near(Selection::resolve(doc, end - 1), -1);
    m_shared->goal_x = x;
    set_selection(*chosen, true);
    after_key(dir < 0 ? "ArrowUp" : "ArrowDown");
    return true;
}

bool Rv::move_caret(const Movement& m) const {
    EditorState current = m_shared->session.state();
    const Selection& sel = current.selection();
    const model::Node& doc = current.doc();
    const geometry::Geometry& geo = m_shared->geometry;
    const int dir = m.dir < 0 ? -1 : 1;
    const bool vertical = m.unit == MoveUnit::Line || m.unit == MoveUnit::Page;
    if (!vertical) m_shared->goal_x.reset();
    if (!m.extend && (m.unit == MoveUnit::Char || m.unit == MoveUnit::Line)) {
        std::optional<model::ResolvedPos> gap;
        if (sel.kind() == Selection::Kind::Node || sel.kind() == Selection::Kind::Custom) {
            gap = state::GapCursor::find_from(dir > 0 ? sel.resolved_to() : sel.resolved_from(), dir, sel.empty());
        } else if (sel.kind() == Selection::Kind::Text) {
            const model::ResolvedPos& side = dir > 0 ? sel.resolved_to() : sel.resolved_from();
            if (side.depth() > 0 && end_of_textblock(geo, sel, m)) {
                size_t d = side.depth();
                gap = state::GapCursor::find_from(Selection::resolve(doc, dir < 0 ? side.before(d) : side.after(d)), dir, false);
            }
        }
        if (gap) {
            set_selection(state::GapCursor::create(*gap), true);
            return true;
        }
    }
    if (!m.extend) {
        if (m.unit == MoveUnit::Char && !sel.empty()) {
            set_selection(Selection::near(dir < 0 ? sel.resolved_from() : sel.resolved_to(), dir), false);
            return true;
        }
        if (sel.kind() == Selection::Kind::Node && vertical) {
            set_selection(Selection::near(m.dir < 1 ? sel.resolved_from() : sel.resolved_to(), dir), true);
            return true;
        }
    }
    RvStep step;
    const bool forward = rv_geo_forward(sel);
    switch (m.unit) {
        case MoveUnit::Char: step.whole = char_step(doc, sel, m); break;
        case MoveUnit::Word: step.pos = word_step(doc, sel.head(), m); break;
        case MoveUnit::LineEdge:
            step.pos = geo.line_edge(sel.head(), forward, m.dir > 0);
            step.forward = m.dir < 1;
            break;
        case MoveUnit::Document: step.whole = dir < 0 ? Selection::at_start(doc) : Selection::at_end(doc); break;
        case MoveUnit::Line:
        case MoveUnit::Page: {
            std::optional<Rect> caret = geo.caret_rect(sel.head(), forward);
            if (!caret) return false;
            const float x = m_shared->goal_x.value_or(caret->x);
            m_shared->goal_x = x;
            const float y = caret->y, h = caret->height, half = h * 0.5f;
            const size_t head = sel.head();
            auto beyond = [&](size_t pos) { return dir > 0 ? pos > head : pos < head; };
            auto to_end = [&] { step.whole = dir < 0 ? Selection::at_start(doc) : Selection::at_end(doc); };
            if (m.unit == MoveUnit::Line) {
                bool found = false;
                for (int i = 0; i < 64 && !found; ++i) {
                    const float probe = dir > 0 ? y + h + 1 + float(i) * half : y - 2 - float(i + 1) * half;
                    std::optional<Hit> hit = geo.hit_in(geometry::Point{x, probe}, std::nullopt);
                    if (!hit) {
                        if (i == 0) return false;
                        to_end();
                        found = true;
                    } else if (hit->kind == Hit::Kind::Node) {
                        step.whole = state::NodeSelection::create(doc, hit->pos);
                        found = true;
                    } else if (beyond(hit->pos)) {
                        step.pos = hit->pos;
                        step.forward = hit->forward;
                        found = true;
                    }
                }
                if (!found) to_end();
            } else {
                const float page = std::max(m_shared->viewport.get_untracked().y, h);
                const float probe = dir > 0 ? y + h + page - half : y - page - 1;
                std::optional<Hit> hit = geo.hit_in(geometry::Point{x, probe}, std::nullopt);
                if (!hit) return false;
                if (hit->kind == Hit::Kind::Node) {
                    step.whole = state::NodeSelection::create(doc, hit->pos);
                } else if (beyond(hit->pos)) {
                    step.pos = hit->pos;
                    step.forward = hit->forward;
                } else {
                    to_end();
                }
            }
            break;
        }
    }
    if (!step.whole && !step.pos) return false;
    if (m.extend) {
        model::ResolvedPos head = step.whole ? step.whole->resolved_head() : Selection::resolve(doc, *step.pos);
        set_selection(state::TextSelection::between(sel.resolved_anchor(), head, dir), true);
    } else if (step.whole) {
        set_selection(*step.whole, true);
    } else {
        model::ResolvedPos at = Selection::resolve(doc, *step.pos);
        const auto affinity = step.forward ? state::Affinity::Downstream : state::Affinity::Upstream;
        set_selection(at.parent().is_textblock() ? state::TextSelection::with_affinity(at, at, affinity) : Selection::near(at, dir),
                      true);
    }
    return true;
}

}  // namespace kiv_base::rich_editor::view::controller
