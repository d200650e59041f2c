// Layout listeners that join a node already laid out: the node's frame does not change for them, so
// without being told they would wait for the next move to learn where the node is. Each such
// listener alone hears the current frame once, after the commit.

#include "kiv-core/core/components/components.h"
#include "kiv-core/core/events/dispatch.h"
#include "kiv-core/core/events/layout_listeners.h"
#include "kiv-core/element/builder/run_listener.h"

#include <algorithm>

namespace kiv_core::core {

namespace {

using LayoutListener = element::builder::Listener<ops::EventPayload>;

ops::EventPayload frame_payload(const std::array<float, 4>& frame) {
    ops::PageBounds bounds{{geometry::Points(frame[0]), geometry::Points(frame[1])},
                           {geometry::Points(frame[2]), geometry::Points(frame[3])}};
    return ops::EventPayload(ops::payload::Bounds{bounds});
}

}  // namespace

void initialize_layout_listeners(
    const EventsView& core, uint32_t owner, uint32_t node,
    const std::vector<std::pair<ops::EventKind, LayoutListener>>& fresh,
    const std::vector<std::tuple<uint32_t, ops::EventKind, LayoutListener>>& old) {
    auto key = core.ids.get(node);
    if (!key || !core.contains(*key)) return;
    const Node& n = core.node(*key);
    if (!n.listeners.has(ops::EventKind::Layout) || !n.has_last_frame()) return;
    // Listeners are closures made anew by every render, so one that stays in its place among the
    // node's layout listeners is the one that was there: only those past the old count, or not
    // the very same closure, are new.
    size_t old_count = 0;
    for (const auto& [id, kind, listener] : old)
        if (id == node && kind == ops::EventKind::Layout) ++old_count;
    size_t at = 0;
    for (const auto& [kind, listener] : fresh) {
        if (kind != ops::EventKind::Layout) continue;
        const size_t place = at++;
        const bool same = std::any_of(old.begin(), old.end(), [&](const auto& entry) {
            return std::get<0>(entry) == node && std::get<1>(entry) == ops::EventKind::Layout &&
                   std::get<2>(entry).callback() == listener.callback();
        });
        if (same || place < old_count) continue;
        core.layout_seeds.push_back([core, owner, listener, payload = frame_payload(n.last_frame)] {
            if (const auto& o = listener.owner(); o && !o->is_detached() && !o->is_live()) return;
            if (!core.state_owner(owner)) return;
            auto done = element::reactive::shield([&] { element::builder::run_listener(listener, payload); });
            if (!done) core.component_failed(owner, dispatch::failure_text(done.error()));
            core.apply_actions();
        });
    }
}

bool run_layout_seeds(const EventsView& core) {
    if (core.layout_seeds.empty()) return false;
    auto entered = core.comps().runtime.enter();
    // A listener may render and attach further listeners: those are told in the same call.
    while (!core.layout_seeds.empty())
        for (auto& seed : std::exchange(core.layout_seeds, {})) seed();
    core.flush_component_emits();
    return true;
}

}  // namespace kiv_core::core

namespace kiv_core::core {

void seed_rerendered_layout_listeners(const EventsView& core, uint32_t owner, const ListenerTable& before,
                                      const ListenerTable& after) {
    // Nodes in the order their layout listeners appear in the new table, each once.
    std::vector<uint32_t> nodes;
    for (const auto& [node, kind, listener] : after)
        if (kind == ops::EventKind::Layout && std::find(nodes.begin(), nodes.end(), node) == nodes.end())
            nodes.push_back(node);
    for (uint32_t node : nodes) {
        // A node that starts listening with this render hears its frame from the listen op.
        const bool listened = std::any_of(before.begin(), before.end(), [&](const auto& entry) {
            return std::get<0>(entry) == node && std::get<1>(entry) == ops::EventKind::Layout;
        });
        if (!listened) continue;
        std::vector<std::pair<ops::EventKind, LayoutListener>> fresh;
        for (const auto& [at, kind, listener] : after)
            if (at == node && kind == ops::EventKind::Layout) fresh.emplace_back(kind, listener);
        initialize_layout_listeners(core, owner, node, fresh, before);
    }
}

}  // namespace kiv_core::core
