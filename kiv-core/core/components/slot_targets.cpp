// Slots and their targets: a slot element's own attributes go onto the slot node, its shared
// attributes and handlers onto the node its content renders (the target), which keeps its own
// values underneath and gets them back when the slot leaves it.

#include "kiv-core/core/components/engine.h"

#include "kiv-core/core/components/slot_merge.h"
#include "kiv-core/element/responder/responder.h"
#include "kiv-core/fatal.h"
#include "kiv-core/mount/records.h"

namespace kiv_core::core::components {

namespace {

Instance* host_of(Core& core, const SlotTarget& record, Instance* given) {
    return given ? given : core.comps().instance(record.host);
}

// Moves every listener and responder the instance holds under `from` to `to`.
void move_handlers(Instance& instance, uint32_t from, uint32_t to) {
    if (from == to) return;
    instance.listeners.renode(from, to);
    for (auto& [node, responder] : instance.responders)
        if (node == from) node = to;
}

void drop_handlers(Instance& instance, uint32_t a, uint32_t b) {
    instance.listeners.erase_if([&](const auto& e) { return std::get<0>(e) == a || std::get<0>(e) == b; });
    std::erase_if(instance.responders, [&](const auto& e) { return e.first == a || e.first == b; });
}

void switch_listening(Core& core, uint32_t node, const mount::EventSet& kinds, const mount::EventSet& except,
                      bool on) {
    for (unsigned k = 0; k < ops::EVENT_KIND_COUNT; ++k) {
        auto kind = static_cast<ops::EventKind>(k);
        if (kinds.has(kind) && !except.has(kind)) emit(core, ops::op::Listen{node, kind, on});
    }
}

// The target's own values of what a slot shares, as its node record holds them.
Attrs shareable_of(const Core& core, uint32_t id) {
    Attrs base;
    auto k = core.key(id);
    if (!k) return base;
    const Node& n = core.node(*k);
    if (n.view_props) {
        const auto& a = n.view_props->accessibility;
        base.accessible = a.accessible;
        base.label = a.label;
        base.hint = a.hint;
        base.description = a.description;
        base.role = a.role;
        base.accessibility_state = a.state;
        base.accessibility_value = a.value;
        base.builder_flag = n.view_props->pointer_events;
    }
    base.disabled = n.disabled();
    base.projected_states = n.projected_states;
    return base;
}

}  // namespace

void instance_target_released(Core& core, uint32_t id) {
    Components& c = core.comps();
    auto was = c.slot_of_target.find(id);
    if (was == c.slot_of_target.end()) return;
    auto found = c.slot_targets.find(was->second);
    std::optional<SlotTarget> laid;
    if (found != c.slot_targets.end()) laid = found->second;
    core.target_released(id);
    // Unlike a released node, the node of a released instance usually stays a while (its maker
    // releases it) or for good (a nested instance's node is its host's): what the slot laid over
    // it comes off, so that it neither shows the slot twice nor hands it on as its own. It is no
    // target any more, so this reaches the node as it is.
    if (!laid || !core.key(id)) return;
    core.apply_attrs_over(id, laid->base, slots::merged(laid->base, laid->given));
    switch_listening(core, id, laid->listens, laid->own, false);
}

}  // namespace kiv_core::core::components

namespace kiv_core::core {

using components::Expanded;
using components::Identity;
using components::Instance;
using components::SlotTarget;
using element::builder::Attrs;
using element::builder::ElNode;
namespace slots = components::slots;

uint32_t Core::base_of(uint32_t id) {
    components::Components& c = comps();
    for (;;) {
        Instance* inst = c.instance(id);
        if (!inst || !inst->nested) return id;
        id = *inst->nested;
    }
}

Expanded Core::reconcile_slot(std::optional<Expanded> old, uint32_t slot, ElNode el, uint32_t host,
                              Instance& instance) {
    components::Components& c = comps();
    std::optional<views::Bound> bound = views::Bound::take(el);
    std::unique_ptr<views::BoundNode> was_bound = instance.bound.take(slot);
    Attrs old_attrs;
    static const element::style::StyleRefinement no_style;
    const element::style::StyleRefinement* old_style = &no_style;
    ClassListPair old_lists;
    if (old) {
        old_style = &components::lowered_before();
        if (was_bound) {
            old_attrs = was_bound->attrs;
            old_lists = {std::move(was_bound->lowered), std::move(was_bound->extra)};
        } else {
            old_attrs = old->attrs();
            old_lists = {std::move(old->lowered), old->extra()};
        }
    }
    uint64_t binding = 0;
    if (bound) {
        views::FirstValues first = views::bind(*bound, el.attrs, host, slot, c.patches);
        binding = first.binding;
        components::bind_list_parts(*this, *bound, el, slot);
        if (first.attrs) el.attrs = std::move(*first.attrs);
        if (first.style) el.style = std::move(*first.style);
    }
    apply_slot_attrs(slot, host, el.attrs, old_attrs, &instance);
    ClassListPair lists =
        apply_el_styles(slot, el.style, *old_style, std::move(old_lists), el.attrs->app_class, nullptr);
    // The record and the bound copy keep one attribute set.
    element::builder::SharedAttrs attrs = c.share(std::move(el.attrs));
    if (bound) components::keep_bound(instance, slot, binding, attrs, lists, 0);

    mount::EventSet listens;
    if (!el.listeners.empty() || el.responder || c.slot_targets.count(slot)) {
        ensure_slot_target(slot, host, &instance);
        auto found = c.slot_targets.find(slot);
        if (found == c.slot_targets.end()) fatal("a slot's target");
        const uint32_t target = found->second.target;
        const mount::EventSet old_listens = found->second.listens;
        const mount::EventSet own = found->second.own;
        components::drop_handlers(instance, target, slot);
        for (auto& [kind, listener] : el.listeners) {
            listens.set(kind, true);
            instance.listeners.emplace_back(target, kind, std::move(listener));
        }
        if (el.responder) {
            listens.set(ops::EventKind::Touch, true);
            instance.responders.emplace_back(target, el.responder);
        }
        c.slot_targets[slot].listens = listens;
        for (unsigned k = 0; k < ops::EVENT_KIND_COUNT; ++k) {
            auto kind = static_cast<ops::EventKind>(k);
            if (listens.has(kind) != old_listens.has(kind) && !own.has(kind))
                components::emit(*this, ops::op::Listen{target, kind, listens.has(kind)});
        }
    }
    el.listeners.clear();

    Expanded record;
    record.identity = Identity{components::code::BY_ID, slot, {}};
    record.lowered = std::move(lists.first);
    record.set_rare(std::move(attrs), std::move(lists.second), listens, std::move(el.key), std::nullopt);
    record.id = slot;
    record.tag = old ? old->tag : static_cast<uint8_t>(el.tag);
    return record;
}

void Core::ensure_slot_target(uint32_t slot, uint32_t host, Instance* instance) {
    components::Components& c = comps();
    if (!c.slot_targets.count(slot)) {
        SlotTarget record;
        record.host = host;
        record.target = slot;
        c.slot_targets.emplace(slot, std::move(record));
    }
    retarget_slot(slot, instance);
}

void Core::retarget_slot(uint32_t slot, Instance* instance) {
    components::Components& c = comps();
    if (!c.slot_targets.count(slot)) return;
    uint32_t next = slot;
    if (auto k = key(slot)) {
        const Node& n = node(*k);
        if (n.tag != ops::Tag::Cell && n.children.size() == 1) {
            const Node& child = node(n.children[0]);
            const bool nested_slot = c.slot_holders.count(child.id) || c.slot_nodes.count(child.id);
            // A render holder carries content placed by the render-place machinery; it is no target.
            const bool holder = c.renders.holders.count(child.id) != 0;
            if (child.tag != ops::Tag::Image && !nested_slot && !holder) next = base_of(child.id);
        }
    }
    auto found = c.slot_targets.find(slot);
    if (found == c.slot_targets.end()) fatal("a slot's target");
    if (found->second.target == next) return;
    const uint32_t previous = found->second.target;
    leave_slot_target(slot);
    found = c.slot_targets.find(slot);
    if (found == c.slot_targets.end()) fatal("a slot's target");
    SlotTarget& record = found->second;
    if (next == slot) {
        record.base = Attrs{};
        record.own = mount::EventSet{};
    } else {
        c.slot_of_target[next] = slot;
        record.base = components::shareable_of(*this, next);
        auto k = key(next);
        record.own = k ? node(*k).listeners : mount::EventSet{};
    }
    record.target = next;
    if (key(next)) {
        apply_attrs_over(next, slots::merged(record.base, record.given), record.base);
        components::switch_listening(*this, next, record.listens, record.own, true);
    }
    if (Instance* host = components::host_of(*this, record, instance)) components::move_handlers(*host, previous, next);
}

void Core::leave_slot_target(uint32_t slot) {
    components::Components& c = comps();
    auto found = c.slot_targets.find(slot);
    if (found == c.slot_targets.end()) return;
    const SlotTarget& record = found->second;
    const uint32_t target = record.target;
    Attrs shown = slots::merged(record.base, record.given);
    if (target != slot && c.slot_of_target.erase(target)) c.note_release_of_target();
    if (!key(target)) return;
    apply_attrs_over(target, record.base, shown);
    components::switch_listening(*this, target, record.listens, record.own, false);
}

void Core::drop_slot_target(uint32_t slot) {
    components::Components& c = comps();
    auto found = c.slot_targets.find(slot);
    if (found == c.slot_targets.end()) return;
    leave_slot_target(slot);
    found = c.slot_targets.find(slot);
    const SlotTarget record = std::move(found->second);
    c.slot_targets.erase(found);
    c.note_release_of_target();
    if (Instance* host = c.instance(record.host)) components::drop_handlers(*host, record.target, record.target);
}

void Core::target_released(uint32_t id) {
    components::Components& c = comps();
    auto was = c.slot_of_target.find(id);
    if (was == c.slot_of_target.end()) return;
    const uint32_t slot = was->second;
    c.slot_of_target.erase(was);
    c.note_release_of_target();
    auto found = c.slot_targets.find(slot);
    if (found == c.slot_targets.end()) return;
    SlotTarget& record = found->second;
    record.target = slot;
    record.base = Attrs{};
    record.own = mount::EventSet{};
    if (key(slot)) {
        apply_attrs_over(slot, record.given, Attrs{});
        components::switch_listening(*this, slot, record.listens, mount::EventSet{}, true);
    }
    if (Instance* host = c.instance(record.host)) components::move_handlers(*host, id, slot);
}

bool Core::target_listens(uint32_t id, ops::EventKind kind, bool on) {
    components::Components& c = comps();
    auto was = c.slot_of_target.find(id);
    if (was == c.slot_of_target.end()) return false;
    auto found = c.slot_targets.find(was->second);
    if (found == c.slot_targets.end()) return false;
    found->second.own.set(kind, on);
    return found->second.listens.has(kind);
}

void Core::apply_slot_attrs(uint32_t slot, uint32_t host, const Attrs& fresh, const Attrs& old, Instance* instance) {
    components::Components& c = comps();
    auto [own_new, shared_new] = slots::split(fresh);
    auto [own_old, shared_old] = slots::split(old);
    apply_attrs_over(slot, own_new, own_old);
    static const Attrs empty;
    if (shared_new == empty && !c.slot_targets.count(slot)) return;
    ensure_slot_target(slot, host, instance);
    auto found = c.slot_targets.find(slot);
    if (found == c.slot_targets.end()) fatal("a slot's target");
    SlotTarget& record = found->second;
    Attrs shown = slots::merged(record.base, record.given);
    record.given = std::move(shared_new);
    // The two halves hold different fields, so the slot node itself may take both in turn.
    if (key(record.target)) apply_attrs_over(record.target, slots::merged(record.base, record.given), shown);
}

bool Core::apply_target_attrs(uint32_t id, const Attrs& fresh, const Attrs& old) {
    components::Components& c = comps();
    auto was = c.slot_of_target.find(id);
    if (was == c.slot_of_target.end()) return false;
    auto found = c.slot_targets.find(was->second);
    if (found == c.slot_targets.end()) return false;
    auto [own_new, shared_new] = slots::split(fresh);
    auto [own_old, shared_old] = slots::split(old);
    SlotTarget& record = found->second;
    record.base = shared_new;
    apply_attrs_over(id, own_new, own_old);
    apply_attrs_over(id, slots::merged(shared_new, record.given), slots::merged(shared_old, record.given));
    return true;
}

std::optional<uint32_t> Core::adopted_host(uint32_t id) {
    components::Components& c = comps();
    for (;;) {
        if (auto was = c.slot_of_target.find(id); was != c.slot_of_target.end()) {
            auto found = c.slot_targets.find(was->second);
            if (found == c.slot_targets.end()) return std::nullopt;
            return found->second.host;
        }
        Instance* inst = c.instance(id);
        if (!inst || !inst->nested) return std::nullopt;
        id = *inst->nested;
    }
}

}  // namespace kiv_core::core
