// The watch passes the commit runs after each round: order watches (the tree order of a set of
// elements), focus watches (focus within an element) and scroll watches (an element's scroll
// position and extent). A pass that called a callback makes the commit run another round.

#include "kiv-core/core/components/components.h"
#include "kiv-core/core/round/round_phases.h"
#include "kiv-core/classes/state.h"
#include "kiv-core/core/round/settling.h"
#include "kiv-core/element/listeners.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/task/executor.h"
#include "kiv-core/log/log.h"

#include <algorithm>
#include <exception>
#include <set>
#include <string>

namespace kiv_core::core::round {

namespace {

using element::watch::Watches;

element::SharedRegistry<Watches>* watch_registry(const RoundView& core) {
    if (!core.component_store) return nullptr;
    auto& executor = core.component_store->executor;
    if (!executor) return nullptr;
    return &executor->registry<element::Registries>()->watches;
}

// Runs a callback of the application; a failure is logged and the pass goes on.
template <typename F>
void run_callback(const char* what, F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        log::error("js", "{} failed: {}", what, e.what());
    } catch (...) {
        log::error("js", "{} failed: {}", what, "a failure without a message");
    }
}

// What a callback queued is applied before the next watch runs, after a failure too.
void after_callback(const RoundView& core) { core.apply_actions(); }

// The child indices from the root down to the node; none when it is not under the root.
std::optional<std::vector<uint32_t>> tree_path(const RoundView& core, uint32_t id) {
    auto key = core.ids.get(id);
    if (!key) return std::nullopt;
    std::vector<uint32_t> path;
    Key k = *key;
    while (k != core.root) {
        Key parent = core.node(k).parent;
        if (parent == NO_KEY) return std::nullopt;
        const auto& siblings = core.node(parent).children;
        auto at = std::find(siblings.begin(), siblings.end(), k);
        path.push_back(static_cast<uint32_t>(at - siblings.begin()));
        k = parent;
    }
    std::reverse(path.begin(), path.end());
    return path;
}

std::optional<uint32_t> node_at(const RoundView& core, const std::vector<uint32_t>& path) {
    Key k = core.root;
    for (uint32_t i : path) k = core.node(k).children.at(i);
    return core.node(k).id;
}

bool focus_within(const RoundView& core, uint32_t id) {
    auto key = core.ids.get(id);
    if (!key) return false;
    return core.node(*key).cls.states & ::kiv_core::classes::state::FOCUS_WITHIN;
}

std::optional<element::scroll::ScrollEvent> scroll_event(const RoundView& core, uint32_t id) {
    auto key = core.ids.get(id);
    if (!key) return std::nullopt;
    const Node& n = core.node(*key);
    if (!n.created) return std::nullopt;
    // Text inputs report no scroll metrics yet: they have no value to watch.
    if (n.input() || !n.scroll()) return std::nullopt;
    using geometry::Points;
    element::scroll::ScrollEvent e;
    const ScrollState& s = *n.scroll();
    float zoom = s.zoom_scale;
    float w = std::isnan(n.last_frame[2]) ? 0.0f : n.last_frame[2];
    float h = std::isnan(n.last_frame[3]) ? 0.0f : n.last_frame[3];
    auto content = s.content_size.value_or(std::pair(w, h));
    e.offset = {Points(s.offset_x), Points(s.offset_y)};
    e.content_size = {Points(content.first * zoom), Points(content.second * zoom)};
    e.size = {Points(w), Points(h)};
    e.zoom_scale = zoom;
    return e;
}

}  // namespace

bool order_pass(const RoundView& core) {
    std::vector<uint32_t> changed;
    changed.swap(core.reordered);
    auto* registry = watch_registry(core);
    if (!registry) return false;

    std::vector<element::watch::Order> due;
    {
        auto watches = (*registry)->borrow();
        if (!changed.empty() && !watches->orders.empty()) {
            std::set<Key> touched;
            bool all = false;
            for (uint32_t id : changed) {
                auto key = core.ids.get(id);
                if (!key) {
                    all = true;
                    break;
                }
                for (Key k = *key; k != NO_KEY && touched.insert(k).second; k = core.node(k).parent) {
                }
            }
            for (auto& order : watches->orders) {
                if (*order.dirty) continue;
                std::optional<Key> anchor = *order.anchor ? core.ids.get(**order.anchor) : std::nullopt;
                if (all || !anchor || touched.count(*anchor)) *order.dirty = true;
            }
        }
        if (!watches->orders_dirty()) return false;
        for (auto& order : watches->orders)
            if (*order.dirty) {
                *order.dirty = false;
                due.push_back(order);
            }
    }

    bool called = false;
    auto entered = core.comps().runtime.enter();
    for (const auto& order : due) {
        std::vector<element::element_ref::ElementRef> elements;
        run_callback("an order watch", [&] { elements = element::reactive::untracked([&] { return (*order.nodes)(); }); });
        std::vector<std::optional<std::vector<uint32_t>>> paths;
        for (const auto& el : elements) {
            auto id = el.node();
            paths.push_back(id ? tree_path(core, *id) : std::nullopt);
        }
        // The deepest node all present paths share.
        std::optional<std::vector<uint32_t>> common;
        for (const auto& p : paths) {
            if (!p) continue;
            if (!common) {
                common = *p;
                continue;
            }
            size_t n = 0;
            while (n < common->size() && n < p->size() && (*common)[n] == (*p)[n]) ++n;
            common->resize(n);
        }
        *order.anchor = common ? node_at(core, *common) : std::nullopt;

        std::vector<size_t> indices(paths.size());
        for (size_t i = 0; i < indices.size(); ++i) indices[i] = i;
        std::stable_sort(indices.begin(), indices.end(), [&](size_t a, size_t b) {
            const auto& pa = paths[a];
            const auto& pb = paths[b];
            if (!pa || !pb) return pa.has_value() && !pb.has_value();
            return *pa < *pb;
        });
        bool identity = true;
        for (size_t i = 0; i < indices.size(); ++i)
            if (indices[i] != i) identity = false;
        if (identity) continue;
        run_callback("an order watch", [&] { (*order.callback)(indices); });
        after_callback(core);
        called = true;
    }
    return called;
}

bool focus_pass(const RoundView& core) {
    bool focus_changed = std::exchange(core.settling.focus.watched_change, false);
    auto* registry = watch_registry(core);
    if (!registry) return false;
    std::vector<element::watch::FocusWatch> seen;
    {
        auto watches = (*registry)->borrow();
        if (watches->focus.empty() || (!focus_changed && !watches->focus_unresolved())) return false;
        for (const auto& w : watches->focus)
            if (focus_changed || w.seen == element::watch::Seen::Unresolved) seen.push_back(w);
    }
    bool called = false;
    auto entered = core.comps().runtime.enter();
    using element::watch::Seen;
    for (const auto& w : seen) {
        std::optional<uint32_t> target;
        run_callback("a focus watch", [&] { target = element::reactive::untracked([&] { return (*w.node)(); }); });
        bool now;
        if (target)
            now = focus_within(core, *target);
        else if (w.seen == Seen::Unresolved)
            continue;
        else
            now = false;
        {
            auto watches = (*registry)->borrow();
            for (auto& entry : watches->focus)
                if (entry.id == w.id) entry.seen = now ? Seen::Inside : Seen::Outside;
        }
        if (w.seen == Seen::Unresolved || (w.seen == Seen::Inside) == now) continue;
        run_callback("a focus watch", [&] { (*w.callback)(now); });
        after_callback(core);
        called = true;
    }
    return called;
}

bool scroll_pass(const RoundView& core) {
    auto* registry = watch_registry(core);
    if (!registry) return false;
    std::vector<element::watch::Watch> seen;
    {
        auto watches = (*registry)->borrow();
        if (watches->watches.empty()) return false;
        seen = watches->watches;
    }
    bool called = false;
    auto entered = core.comps().runtime.enter();
    for (const auto& w : seen) {
        std::optional<uint32_t> target;
        run_callback("a scroll watch", [&] { target = element::reactive::untracked([&] { return (*w.node)(); }); });
        std::optional<element::scroll::ScrollEvent> value = target ? scroll_event(core, *target) : std::nullopt;
        if (value == w.last) continue;
        {
            auto watches = (*registry)->borrow();
            for (auto& entry : watches->watches)
                if (entry.id == w.id) entry.last = value;
        }
        if (!value) continue;
        run_callback("a scroll watch", [&] { (*w.callback)(*value); });
        after_callback(core);
        called = true;
    }
    return called;
}

}  // namespace kiv_core::core::round
