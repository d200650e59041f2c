#include "kiv-core/animation/animator.h"

#include "kiv-core/mount/records.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace kiv_core::animation::animator {

namespace item = mount::item;

namespace {

using Entry = std::pair<uint32_t, uint32_t>;

// The bits of an entry's value or view one pass of `sort_entries` sorts on.
constexpr int DIGIT_BITS = 11;
constexpr uint32_t DIGIT_MASK = (1u << DIGIT_BITS) - 1;

// Puts the entries from `from` on in order, as a sort does, by their digits from the lowest up: a
// change binds thousands of views at once, each to values made all over the change's range of ids,
// and going over the entries once for each digit that differs among them is quicker than comparing.
void sort_entries(std::vector<Entry>& entries, size_t from) {
    const size_t count = entries.size() - from;
    if (std::is_sorted(entries.begin() + ptrdiff_t(from), entries.end())) return;
    if (count < 1024) {
        std::sort(entries.begin() + ptrdiff_t(from), entries.end());
        return;
    }
    // The bits in which any entry differs from the first: only digits up to the highest are sorted on.
    const Entry base = entries[from];
    uint32_t differ_value = 0, differ_view = 0;
    for (size_t i = from; i < entries.size(); ++i) {
        differ_value |= entries[i].first ^ base.first;
        differ_view |= entries[i].second ^ base.second;
    }
    std::vector<Entry> spare(count);
    std::vector<size_t> at(size_t(1) << DIGIT_BITS);
    Entry* in = entries.data() + from;
    Entry* out = spare.data();
    // The view's digits first, then the value's: each pass keeps the order of the one before.
    for (const bool value : {false, true}) {
        const uint32_t differ = value ? differ_value : differ_view;
        for (int shift = 0; shift < 32 && (differ >> shift) != 0; shift += DIGIT_BITS) {
            std::fill(at.begin(), at.end(), 0);
            const auto digit = [&](const Entry& e) { return ((value ? e.first : e.second) >> shift) & DIGIT_MASK; };
            for (size_t i = 0; i < count; ++i) ++at[digit(in[i])];
            size_t sum = 0;
            for (size_t& a : at) sum += std::exchange(a, sum);
            for (size_t i = 0; i < count; ++i) out[at[digit(in[i])]++] = in[i];
            std::swap(in, out);
        }
    }
    if (in != entries.data() + from) std::copy(in, in + count, entries.data() + from);
}

}  // namespace

void Animator::apply(const mount::MountItem& it) {
    std::visit(
        [&](const auto& o) {
            using T = std::decay_t<decltype(o)>;
            // A new view, drawing, shader layer or component takes the values written so far anew.
            if constexpr (std::is_same_v<T, item::Create> || std::is_same_v<T, item::Drawing> ||
                          std::is_same_v<T, item::ShaderLayer> || std::is_same_v<T, item::ShaderInput> ||
                          std::is_same_v<T, item::NativeComponent>) {
                mark(o.id);
            }
            if constexpr (std::is_same_v<T, item::Delete>) {
                forget(o.id);
            } else if constexpr (std::is_same_v<T, item::ScrollConfig>) {
                if (o.scroll_value)
                    scroll_bindings[o.id] = {*o.scroll_value, o.horizontal};
                else
                    scroll_bindings.erase(o.id);
                // Only a vertical scroll is pulled beyond its top.
                if (o.pull_value && !o.horizontal)
                    pull_bindings[o.id] = *o.pull_value;
                else
                    pull_bindings.erase(o.id);
            } else if constexpr (std::is_same_v<T, item::Sticky>) {
                // A cell that adds an animated value to the position is a record of kind 1.
                std::vector<uint32_t> kinds;
                if (o.cells)
                    for (const auto& cell : *o.cells) kinds.push_back(cell.value ? 1 : 0);
                set_records(o.id, kinds);
            } else if constexpr (std::is_same_v<T, item::Animation>) {
                graph.apply(o.op, finished);
            } else if constexpr (std::is_same_v<T, item::AnimatedBindings>) {
                std::vector<Binding> list;
                list.reserve(o.bindings.size());
                for (const auto& b : o.bindings) {
                    const auto prop = ops::AnimationProp::of_slot(b.slot);
                    list.push_back({prop.kind, prop.component, prop.key, b.live_id});
                }
                unindex_bindings(o.id);
                index_bindings(o.id, list);
                mark(o.id);
                if (list.empty())
                    prop_bindings.erase(o.id);
                else
                    prop_bindings[o.id] = std::move(list);
            } else if constexpr (std::is_same_v<T, item::NativeComponentData>) {
                // The names of a native component's number properties, by index.
                std::vector<std::shared_ptr<const std::string>> names;
                names.reserve(o.buffers.size());
                for (const auto& buffer : o.buffers) {
                    std::string name;
                    if (buffer) name.assign(buffer->begin(), buffer->end());
                    names.push_back(std::make_shared<const std::string>(std::move(name)));
                }
                set_component_names(o.id, std::move(names));
                mark(o.id);
            } else if constexpr (std::is_same_v<T, item::Gestures>) {
                const mount::Gestures none;
                const mount::Gestures& g = o.gestures ? *o.gestures : none;
                if (!g.pan_x && !g.pan_y && !g.pinch && !g.rotation) {
                    gestures.erase(o.id);
                    return;
                }
                Gestures& binding = gestures[o.id];
                binding.pan_x = g.pan_x;
                binding.pan_y = g.pan_y;
                binding.scale = g.pinch;
                binding.rotation = g.rotation;
            }
        },
        it);
}

size_t Animator::nodes_made(const std::vector<mount::MountItem>& items) {
    size_t made = 0;
    for (const auto& it : items) {
        const auto* a = std::get_if<item::Animation>(&it);
        if (!a || !a->op) continue;
        if (const auto* t = std::get_if<ops::op::CreateTables>(&a->op->op))
            made += t->tables.size() + t->math.size();
        else if (const auto* v = std::get_if<ops::op::CreateValues>(&a->op->op))
            made += v->values.size();
    }
    return made;
}

void Animator::forget(uint32_t view) {
    unindex_bindings(view);
    component_names.erase(view);
    prop_bindings.erase(view);
    gestures.erase(view);
    scroll_bindings.erase(view);
    pull_bindings.erase(view);
    std::erase(listed_views, view);
}

void Animator::mark(uint32_t view) {
    if (m_marked_all) return;
    // Marks nobody collects stop being listed one by one.
    if (m_marked.size() >= 2 * (prop_bindings.size() + component_names.size()) + 4096) {
        m_marked.clear();
        m_marked.shrink_to_fit();
        m_marked_all = true;
        return;
    }
    m_marked.push_back(view);
}

void Animator::index_bindings(uint32_t view, const std::vector<Binding>& list) {
    ++m_bindings_changed;
    // A value bound twice by the view is listed once: the view's values are put in order, each
    // kept once (the index is sorted before it is read, so the order they come in is free).
    const size_t from = m_bound.size();
    for (const Binding& b : list) m_bound.emplace_back(b.value, view);
    const auto first = m_bound.begin() + ptrdiff_t(from);
    std::sort(first, m_bound.end());
    m_bound.erase(std::unique(first, m_bound.end()), m_bound.end());
    m_bound_entries += m_bound.size() - from;
}

void Animator::unindex_bindings(uint32_t view) {
    auto it = prop_bindings.find(view);
    if (it == prop_bindings.end()) return;
    ++m_bindings_changed;
    m_stale_bound += it->second.size();
    if (m_stale_bound <= m_bound_entries / 2 + 1024) return;
    // Rebuilt from the bindings that stay.
    m_bound.clear();
    m_bound_sorted = 0;
    m_bound_entries = 0;
    m_stale_bound = 0;
    for (const auto& [other, list] : prop_bindings)
        if (other != view) index_bindings(other, list);
}

std::vector<uint32_t> Animator::take_writes() {
    std::vector<uint32_t> out;
    if (std::exchange(m_marked_all, false)) {
        m_marked.clear();
        (void)graph.take_changed();
        out.reserve(prop_bindings.size() + component_names.size());
        for (const auto& [view, list] : prop_bindings) out.push_back(view);
        for (const auto& [view, names] : component_names) out.push_back(view);
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
        return out;
    }
    out = std::exchange(m_marked, {});
    // A change that marks every bound view (a batch that gives each its drawing or bindings anew)
    // writes them all: what the graph's changes reach is among them, so the changes are only taken.
    if (out.size() >= prop_bindings.size() && !prop_bindings.empty()) {
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
        const bool all = out.size() >= prop_bindings.size() &&
                         std::all_of(prop_bindings.begin(), prop_bindings.end(), [&](const auto& bound) {
                             return std::binary_search(out.begin(), out.end(), bound.first);
                         });
        if (all) {
            graph.drop_changed();
            // The views the last walk reached are found again by the next.
            m_reached_walk = 0;
            return out;
        }
    }
    // A running animation moves the same values frame after frame: while no view was bound again
    // (or went), they reach the views they reached the last time.
    if (m_reached_bindings != m_bindings_changed || !graph.take_changed_again(m_reached_walk)) {
        m_reached.clear();
        if (m_bound_sorted < m_bound.size()) {
            // Views bound in the order their values were made add their entries in order already.
            sort_entries(m_bound, m_bound_sorted);
            const auto middle = m_bound.begin() + ptrdiff_t(m_bound_sorted);
            if (middle != m_bound.begin() && *middle < *(middle - 1)) std::inplace_merge(m_bound.begin(), middle, m_bound.end());
            m_bound_sorted = m_bound.size();
        }
        // The changed ids come mostly in rising order (nodes are made, and so listed, in the order of
        // their ids): each is looked for onwards from where the last one was found, in steps that
        // double, and from the start when it lies before.
        auto from = m_bound.begin();
        for (uint32_t id : graph.take_changed()) {
            const std::pair<uint32_t, uint32_t> key{id, 0};
            if (from != m_bound.begin() && !(*(from - 1) < key)) from = m_bound.begin();
            auto upto = from;
            for (ptrdiff_t step = 1; upto != m_bound.end() && *upto < key; step *= 2) {
                from = upto + 1;
                upto = m_bound.end() - upto > step ? upto + step : m_bound.end();
            }
            auto it = std::lower_bound(from, upto, key);
            from = it;
            // A view bound to many values is mostly reached through several in a row: the one just
            // listed is passed over at once, so that what is sorted below stays about one per view.
            for (; it != m_bound.end() && it->first == id; ++it) {
                const uint32_t view = it->second;
                if (!m_reached.empty() && m_reached.back() == view) continue;
                // Entries left by views bound again or gone are passed over.
                auto bound = prop_bindings.find(view);
                if (bound != prop_bindings.end() &&
                    std::any_of(bound->second.begin(), bound->second.end(), [&](const Binding& b) { return b.value == id; }))
                    m_reached.push_back(view);
            }
        }
        std::sort(m_reached.begin(), m_reached.end());
        m_reached.erase(std::unique(m_reached.begin(), m_reached.end()), m_reached.end());
        m_reached_walk = graph.last_walk();
        m_reached_bindings = m_bindings_changed;
    }
    if (out.empty()) return m_reached;
    out.insert(out.end(), m_reached.begin(), m_reached.end());
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

void Animator::set_component_names(uint32_t view, std::vector<std::shared_ptr<const std::string>> names) {
    component_names[view] = std::move(names);
}

void Animator::set_records(uint32_t view, const std::vector<uint32_t>& kinds) {
    const bool listed = std::any_of(kinds.begin(), kinds.end(), [](uint32_t k) { return k != 0; });
    const bool known = std::find(listed_views.begin(), listed_views.end(), view) != listed_views.end();
    if (listed && !known) listed_views.push_back(view);
    if (!listed && known) std::erase(listed_views, view);
}

bool Animator::tick(double now) { return graph.tick(finished, now); }

bool Animator::running() const {
    return !graph.running.empty() || !graph.programs.empty() || !graph.snaps.empty();
}

float Animator::value(uint32_t node) { return graph.eval(node).as_number(); }

bool Animator::scrolled(uint32_t view, float x, float y) {
    auto it = scroll_bindings.find(view);
    if (it == scroll_bindings.end()) return false;
    const auto [node, horizontal] = it->second;
    const float before = value(node);
    graph.set(node, finished, horizontal ? x : y);
    return value(node) != before;
}

bool Animator::pulled(uint32_t view, float distance) {
    auto it = pull_bindings.find(view);
    if (it == pull_bindings.end()) return false;
    const float before = value(it->second);
    graph.set(it->second, finished, std::isnan(distance) ? 0.0f : std::max(distance, 0.0f));
    return value(it->second) != before;
}

bool Animator::scroll_ended(uint32_t view) {
    auto it = scroll_bindings.find(view);
    if (it == scroll_bindings.end()) return false;
    return graph.settle(it->second.first);
}

float Animator::raw_value(std::optional<uint32_t> node, float otherwise) {
    if (!node) return otherwise;
    const graph::node::Value* v = graph.value_node(*node);
    return v ? v->value : otherwise;
}

void Animator::set(std::optional<uint32_t> node, float value) {
    if (node) graph.set(*node, finished, value);
}

void Animator::pan_began(uint32_t view) {
    auto it = gestures.find(view);
    if (it == gestures.end()) return;
    it->second.start_x = raw_value(it->second.pan_x, 0);
    it->second.start_y = raw_value(it->second.pan_y, 0);
}

void Animator::pan_moved(uint32_t view, float dx, float dy) {
    auto it = gestures.find(view);
    if (it == gestures.end()) return;
    const Gestures g = it->second;
    set(g.pan_x, g.start_x + dx);
    set(g.pan_y, g.start_y + dy);
}

std::pair<std::optional<float>, std::optional<float>> Animator::pan_values(uint32_t view) {
    auto it = gestures.find(view);
    if (it == gestures.end()) return {};
    auto read = [&](std::optional<uint32_t> node) -> std::optional<float> {
        if (!node) return std::nullopt;
        const graph::node::Value* v = graph.value_node(*node);
        if (!v) return std::nullopt;
        return v->value;
    };
    return {read(it->second.pan_x), read(it->second.pan_y)};
}

void Animator::transform_began(uint32_t view, bool rotation) {
    auto it = gestures.find(view);
    if (it == gestures.end()) return;
    if (rotation)
        it->second.start_rotation = raw_value(it->second.rotation, 0);
    else
        it->second.start_scale = raw_value(it->second.scale, 1);
}

void Animator::transform_moved(uint32_t view, bool rotation, float amount) {
    auto it = gestures.find(view);
    if (it == gestures.end()) return;
    const Gestures g = it->second;
    if (rotation)
        set(g.rotation, g.start_rotation + amount);
    else
        set(g.scale, g.start_scale * amount);
}

}  // namespace kiv_core::animation::animator
