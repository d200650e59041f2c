// The component side of an op before the node store applies it: the root's key map, back press and
// key command listening, listening of component hosts, and a script's ops on the nodes that show a
// component slot's shared attributes.

#include "kiv-core/core/intercept.h"

#include "kiv-core/core/components/components.h"
#include "kiv-core/core/components/slot_merge.h"
#include "kiv-core/core/core.h"
#include "kiv-core/core/events.h"
#include "kiv-core/core/virtual_list.h"
#include "kiv-core/element/listeners.h"
#include "kiv-core/ops/prop.h"

namespace kiv_core::core {

namespace {

// The node an op on one node names; none for ops on two nodes or none.
std::optional<uint32_t> single_node_of(const ops::Op& op) {
    if (auto* set = std::get_if<ops::op::SetProp>(&op)) return set->node;
    if (auto* listen = std::get_if<ops::op::Listen>(&op)) return listen->node;
    if (auto* release = std::get_if<ops::op::Release>(&op)) return release->node;
    return std::nullopt;
}

// The slot whose shared attributes the node shows, while the node is not the slot node itself and
// hosts no component of its own.
components::SlotTarget* slot_target_of(Core& core, uint32_t id) {
    if (!core.component_store) return nullptr;
    components::Components& c = *core.component_store;
    auto slot = c.slot_of_target.find(id);
    if (slot == c.slot_of_target.end() || c.instance(id)) return nullptr;
    auto found = c.slot_targets.find(slot->second);
    return found == c.slot_targets.end() ? nullptr : &found->second;
}

// A script's op on a slot target: the target's own pass-through attributes stay underneath the
// slot's, so a property the slot shares is kept as the target's own value and the node shows the
// merge; a kind either side listens to keeps being reported.
std::optional<Interception> on_slot_target(Core& core, ops::Op& op) {
    auto id = single_node_of(op);
    if (!id) return std::nullopt;
    components::SlotTarget* record = slot_target_of(core, *id);
    if (!record) return std::nullopt;
    if (auto* set = std::get_if<ops::op::SetProp>(&op); set && set->prop) {
        const element::builder::Attrs before = components::slots::merged(record->base, record->given);
        if (!components::slots::absorb(record->base, *set->prop)) return std::nullopt;
        const element::builder::Attrs after = components::slots::merged(record->base, record->given);
        core.apply_attrs_over(*id, after, before);
        return Interception{Interception::Outcome::Consumed, {}, std::nullopt};
    }
    if (auto* listen = std::get_if<ops::op::Listen>(&op)) {
        const bool slot_wants = core.target_listens(*id, listen->kind, listen->on);
        listen->on = listen->on || slot_wants;
    } else if (std::holds_alternative<ops::op::Release>(op)) {
        core.target_released(*id);
    }
    return std::nullopt;
}

// row wrappers
// The row wrapper a component registered for the list a script's insert puts a child into, so
// that rows a script adds are wrapped like the ones there already; none for any other op or list.
components::inner::RowFn row_wrapper_of_insert(const Core& core, const ops::Op& op) {
    if (!core.virtual_list_store || core.virtual_list_store->row_wrappers.empty()) return nullptr;
    const auto* insert = std::get_if<ops::op::Insert>(&op);
    if (!insert) return nullptr;
    const auto& wrappers = core.virtual_list_store->row_wrappers;
    auto found = wrappers.find(insert->parent);
    return found == wrappers.end() ? nullptr : found->second.wrapper;
}
// end row wrappers

}  // namespace

bool component_side_op(const Core& core, const ops::Op& op) {
    // row wrappers
    if (row_wrapper_of_insert(core, op)) return true;
    // end row wrappers
    if (!core.component_store || core.component_store->slot_of_target.empty()) return false;
    auto id = single_node_of(op);
    return id && core.component_store->slot_of_target.count(*id) != 0;
}

Interception Core::intercept(ops::Op op) {
    events::EventState& ev = event_state();
    Interception pass;
    pass.outcome = Interception::Outcome::Handed;
    if (auto taken = on_slot_target(*this, op)) return std::move(*taken);
    // row wrappers: a row a script inserts into a list whose rows a component wraps is wrapped too.
    if (auto wrapper = row_wrapper_of_insert(*this, op)) {
        const uint32_t row = std::get<ops::op::Insert>(op).child;
        if (auto done = apply_op(std::move(op)); !done)
            return Interception{Interception::Outcome::Failed, done.error(), std::nullopt};
        wrap_row(row, std::move(wrapper));
        return Interception{Interception::Outcome::Consumed, {}, std::nullopt};
    }
    // end row wrappers
    if (auto* listen = std::get_if<ops::op::Listen>(&op)) {
        if (listen->node == ops::ROOT_NODE && listen->kind == ops::EventKind::BackPress) {
            ev.root_back_press = listen->on;
            auto registries = comps().executor->registry<element::Registries>();
            bool listeners = !registries->back->borrow()->listeners.empty();
            listen->on = listen->on || listeners;
        } else if (listen->node == ops::ROOT_NODE && listen->kind == ops::EventKind::KeyCommand) {
            ev.root_key_command = listen->on;
            auto registries = comps().executor->registry<element::Registries>();
            bool bindings = !registries->keys->borrow()->keys.empty();
            listen->on = listen->on || bindings;
        } else if (component_store && component_store->instance(listen->node) &&
                   listen->kind == ops::EventKind::NativeEvent) {
            return Interception{Interception::Outcome::Consumed, {}, std::nullopt};
        }
    } else if (auto* set = std::get_if<ops::op::SetProp>(&op)) {
        if (set->node == ops::ROOT_NODE && set->prop)
            if (const auto* keys = set->prop->get_if<ops::prop::Keymap>()) {
                ev.app_keymap = keys->value;
                set->prop = std::make_shared<const ops::Prop>(ops::prop::Keymap{keymap()});
            }
    }
    pass.op = std::move(op);
    return pass;
}

}  // namespace kiv_core::core
