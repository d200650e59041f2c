// The panel size model: the order of the panels along the group's axis, their flex records, the
// handles' places and the resize gestures.

#include "kiv-base/resizable/panel.h"

#include "kiv-core/fatal.h"

#include <algorithm>
#include <cmath>

namespace kiv_base::resizable::panel {

PanelProps PanelProps::finite() const {
    PanelProps out = *this;
    if (out.size && !std::isfinite(out.size->value)) out.size.reset();
    if (out.max_size && !std::isfinite(out.max_size->value)) out.max_size.reset();
    if (!std::isfinite(out.min_size.value)) out.min_size = Points(state::DEFAULT_MIN);
    return out;
}

const Entry* Model::entry(uint64_t id) const {
    const auto found = m_index.find(id);
    return found == m_index.end() ? nullptr : &m_entries[found->second];
}

Entry* Model::entry_mut(uint64_t id) {
    const auto found = m_index.find(id);
    return found == m_index.end() ? nullptr : &m_entries[found->second];
}

void Model::reindex() {
    m_index.clear();
    for (size_t i = 0; i < m_entries.size(); ++i) m_index.try_emplace(m_entries[i].id, i);
}

const Model::Derived& Model::derived() const {
    if (m_derived) return *m_derived;
    Derived d;
    std::vector<const Entry*> present;
    present.reserve(m_order.size());
    for (uint64_t id : m_order)
        if (const Entry* e = entry(id)) {
            present.push_back(e);
            if (!e->size()) d.all_sized = false;
        }
    if (m_bounds) {
        for (const Entry* e : present) d.min_sum += e->props.min_size.value;
        const float length = length_of(*m_bounds);
        float gaps = 0;
        if (present.size() >= 2)
            for (size_t i = 0; i + 1 < present.size(); ++i) {
                const auto& a = present[i]->bounds;
                const auto& b = present[i + 1]->bounds;
                if (!a || !b) continue;
                gaps += std::max(0.0f, start_of(*b) - (start_of(*a) + length_of(*a)));
            }
        d.room = std::max(0.0f, length - gaps);
        d.scaled = d.min_sum > 0 && d.min_sum > d.room;
    }
    d.measured = current_sizes();
    m_derived = std::move(d);
    return *m_derived;
}

std::optional<Points> Model::known_size(size_t index) const {
    if (m_sizes && m_sizes->size() == m_order.size()) return index < m_sizes->size() ? std::optional((*m_sizes)[index]) : std::nullopt;
    const auto& measured = derived().measured;
    if (!measured || index >= measured->size()) return std::nullopt;
    return (*measured)[index];
}

float Model::length_of(const Bounds& b) const {
    return m_axis == Axis::Horizontal ? b.size.width.value : b.size.height.value;
}

float Model::start_of(const Bounds& b) const { return m_axis == Axis::Horizontal ? b.origin.x.value : b.origin.y.value; }

void Model::sync() {
    struct Placed {
        uint64_t id;
        size_t position;
        std::optional<float> key;
    };
    std::vector<Placed> placed;
    placed.reserve(m_entries.size());
    for (size_t i = 0; i < m_entries.size(); ++i) {
        const Entry& e = m_entries[i];
        if (!e.props.visible) continue;
        std::optional<float> key;
        if (e.bounds && length_of(*e.bounds) > 0) key = start_of(*e.bounds);
        placed.push_back({e.id, i, key});
    }
    const auto before = [](const Placed& a, const Placed& b) {
        if (a.key.has_value() != b.key.has_value()) return a.key.has_value();
        if (a.key && *a.key != *b.key) return *a.key < *b.key;
        return a.position < b.position;
    };
    // Panels are mostly registered in the order they are laid out in, which a layout report rarely
    // changes: a list already in order is the one sorting would give.
    if (!std::is_sorted(placed.begin(), placed.end(), before)) std::stable_sort(placed.begin(), placed.end(), before);
    std::vector<uint64_t> order;
    order.reserve(placed.size());
    for (const Placed& p : placed) order.push_back(p.id);
    changed();
    if (order == m_order) return;
    m_order = std::move(order);
    m_sizes.reset();
    m_drag.reset();
}

void Model::register_panel(Entry entry) {
    entry.props = entry.props.finite();
    m_index.try_emplace(entry.id, m_entries.size());
    m_entries.push_back(std::move(entry));
    sync();
}

void Model::unregister(uint64_t id) {
    std::erase_if(m_entries, [id](const Entry& e) { return e.id == id; });
    reindex();
    sync();
}

void Model::update_props(uint64_t id, const PanelProps& given) {
    Entry* e = entry_mut(id);
    if (!e) return;
    const PanelProps props = given.finite();
    if (props == e->props) return;
    if (props.size != e->props.size) e->current.reset();
    e->props = props;
    changed();
    sync();
}

void Model::set_axis(Axis axis) {
    m_axis = axis;
    sync();
}

void Model::set_panel_bounds(uint64_t id, Bounds bounds) {
    Entry* e = entry_mut(id);
    if (!e) return;
    e->bounds = bounds;
    if (!m_drag) m_sizes.reset();
    changed();
    sync();
}

Points Model::min_of(Points min) const {
    if (!m_bounds) return min;
    const Derived& d = derived();
    if (d.scaled) return Points(min.value * d.room / d.min_sum);
    return min;
}

std::optional<std::vector<Points>> Model::current_sizes() const {
    std::vector<Points> out;
    out.reserve(m_order.size());
    for (uint64_t id : m_order) {
        const Entry* e = entry(id);
        if (!e || !e->bounds || !(length_of(*e->bounds) > 0)) return std::nullopt;
        out.push_back(Points(length_of(*e->bounds)));
    }
    return out;
}

std::optional<std::vector<Points>> Model::known_sizes() const {
    if (m_sizes && m_sizes->size() == m_order.size()) return m_sizes;
    return current_sizes();
}

PanelFlex Model::flex(uint64_t id) const {
    PanelFlex out;
    const Entry* e = entry(id);
    if (!e) return out;
    out.max = e->props.max_size ? std::optional<float>(e->props.max_size->value) : std::nullopt;
    out.min = min_of(e->props.min_size).value;
    out.horizontal = m_axis == Axis::Horizontal;
    out.hidden = !e->props.visible;
    if (out.hidden) return out;
    if (const auto size = e->size()) {
        float basis = std::max(size->value, out.min);
        if (e->props.max_size) basis = std::min(basis, e->props.max_size->value);
        out.basis = basis;
        out.grow = derived().all_sized ? basis : 0;
        if (e->props.fixed) {
            out.grow = 0;
            out.shrink = 0;
        }
    }
    return out;
}

std::vector<HandleSpot> Model::handles() const {
    const size_t n = m_order.size();
    if (n < 2) return {};
    std::vector<Bounds> bounds;
    bounds.reserve(n);
    for (uint64_t id : m_order) {
        const Entry* e = entry(id);
        if (!e || !e->bounds) return {};
        bounds.push_back(*e->bounds);
    }
    const auto sizes = known_sizes();
    if (!sizes) return {};
    std::vector<HandleSpot> out;
    out.reserve(n - 1);
    float cursor = start_of(bounds[0]);
    for (size_t i = 0; i + 1 < n; ++i) {
        const float gap = start_of(bounds[i + 1]) - (start_of(bounds[i]) + length_of(bounds[i]));
        out.push_back(HandleSpot{i, Points(cursor + (*sizes)[i].value + gap * 0.5f - 4.0f), m_axis});
        cursor += (*sizes)[i].value + gap;
    }
    return out;
}

void Model::start_drag(size_t handle) {
    const size_t n = m_order.size();
    if (handle + 1 >= n) return;
    const auto start = known_sizes();
    if (!start) return;
    state::ResizableState st;
    st.sync_panels_count(m_axis, n);
    float total = 0;
    for (Points s : *start) total += s.value;
    const float previous = std::exchange(st.container_size, total);
    if (total != previous) st.adjust_to_container_size();
    std::optional<uint64_t> auto_panel;
    size_t unsized = 0;
    for (size_t k = 0; k < n; ++k) {
        const Entry* e = entry(m_order[k]);
        if (!e) continue;
        if (!e->size()) {
            ++unsized;
            auto_panel = e->id;
        }
        state::ResizablePanelState& row = st.panels[k];
        row.max = e->props.max_size ? e->props.max_size->value : state::NO_MAX;
        // A minimum above the maximum yields to it, as in the flex record.
        row.min = std::min(min_of(e->props.min_size).value, row.max);
        row.fixed = e->props.fixed && e->size().has_value();
        const float s = (*start)[k].value;
        if (row.requested) {
            if (*row.requested != s) row.changed = true;
        } else {
            st.sizes[k] = s;
            row.size = s;
        }
        row.requested = s;
    }
    for (size_t k = 0; k < st.panels.size(); ++k) {
        state::ResizablePanelState& row = st.panels[k];
        if (row.requested && row.changed) {
            row.changed = false;
            st.sizes[k] = *row.requested;
        }
    }
    st.active_handle = handle;
    if (unsized != 1) auto_panel.reset();
    m_drag = DragState{std::move(st), auto_panel, *start, handle, (*start)[handle]};
}

void Model::drag(Points delta) {
    if (!m_drag || !std::isfinite(delta.value)) return;
    m_drag->state.resize_panel_at_handle(m_drag->handle, m_drag->start_size.value + delta.value);
    const std::vector<float>& sizes = m_drag->state.sizes;
    const size_t m = std::min({m_order.size(), sizes.size(), m_drag->start_sizes.size()});
    for (size_t k = 0; k < m; ++k) {
        if (sizes[k] == m_drag->start_sizes[k].value || m_order[k] == m_drag->auto_panel) continue;
        if (Entry* e = entry_mut(m_order[k])) e->current = Points(sizes[k]);
    }
    changed();
    std::vector<Points> stored;
    stored.reserve(sizes.size());
    for (float s : sizes) stored.push_back(Points(s));
    m_sizes = std::move(stored);
}

std::optional<Resized> Model::end_drag() {
    if (!m_drag) return std::nullopt;
    const DragState gesture = std::move(*m_drag);
    m_drag.reset();
    const std::vector<Points> final_sizes = m_sizes ? *m_sizes : gesture.start_sizes;
    std::vector<std::pair<ResizeNotifier, Points>> changed;
    const size_t m = std::min({m_order.size(), final_sizes.size(), gesture.start_sizes.size()});
    for (size_t k = 0; k < m; ++k) {
        if (final_sizes[k] == gesture.start_sizes[k]) continue;
        if (const Entry* e = entry(m_order[k])) changed.emplace_back(e->on_resize, final_sizes[k]);
    }
    if (changed.empty()) return std::nullopt;
    return Resized{final_sizes, std::move(changed)};
}

GroupContext::Busy::Busy(const GroupContext& context) : flag(context.m_busy.get()) {
    if (*flag) kiv_core::fatal("the panel size model is used while already in use");
    *flag = true;
}

GroupContext::Busy::~Busy() { *flag = false; }

}  // namespace kiv_base::resizable::panel
