// How component instances come and go, and what goes with them.

#include "kiv-core/core/components/engine.h"
#include "kiv-core/core/events/events.h"
#include "kiv-core/core/actions/native_calls.h"
#include "kiv-core/core/scroll/scrollbars.h"

#include "kiv-core/element/component/registry.h"
#include "kiv-core/element/element_ref.h"
#include "kiv-core/element/tokens.h"
#include "kiv-core/element/task/executor.h"
#include "kiv-core/log/log.h"
#include "kiv-core/style/patch.h"
#include "kiv-layout/tree/stack_room.h"

#include <algorithm>

namespace kiv_core::core::components {

namespace {

void insert_instance(Core& core, uint32_t id, std::shared_ptr<const element::component::ComponentSpec> spec,
                     Inner inner) {
    Components& c = core.comps();
    std::shared_ptr<const ::kiv_core::style::StylePatch> base;
    if (auto k = core.key(id); k && core.node(*k).patch) base = core.node(*k).patch;
    if (auto* native = std::get_if<inner::Native>(&inner); native && native->instance)
        native->instance->place(id, element::reactive::Owner::current_or_detached());
    c.instances[id] = std::make_unique<Instance>(std::move(inner), std::move(spec), std::move(base));
    c.mark(id);
    lay_out_through(core, id);
}

void clear_ref(const element::builder::Attrs& attrs, uint32_t id) {
    if (attrs.target && attrs.target->node && *attrs.target->node == id) *attrs.target->node = 0;
}

// The node ids a component record's children contribute to the component.
std::vector<uint32_t> joined_ids(const Expanded& record, const Instance* owner) {
    std::vector<uint32_t> ids;
    for (const Expanded& child : record.children) {
        if (child.identity.code == code::FILL) continue;
        if (child.identity.code == code::CHILDREN) {
            if (owner) ids.insert(ids.end(), owner->children.begin(), owner->children.end());
            continue;
        }
        if (child.identity.code == code::SLOT_MARKER || child.identity.code == code::REGION) continue;
        if (child.id != 0) ids.push_back(child.id);
    }
    return ids;
}

}  // namespace

void lay_out_through(Core& core, uint32_t id) {
    if (auto k = core.key(id)) core.lay_out_through(*k);
}

// Inserts an instance of any kind for a node (rows and cells come from the list machinery).
void add_instance(Core& core, uint32_t id, std::shared_ptr<const element::component::ComponentSpec> spec, Inner inner) {
    insert_instance(core, id, std::move(spec), std::move(inner));
}

}  // namespace kiv_core::core::components

namespace kiv_core::core {

using components::Expanded;
using components::Instance;
namespace code = components::code;

void Core::create_instance_of(uint32_t id, std::string_view name,
                              std::unique_ptr<element::component::AnyInstance> (*make)(),
                              std::shared_ptr<const element::component::ComponentSpec> (*spec)()) {
    components::Components& c = comps();
    if (c.instances.count(id)) return;
    auto found = c.specs.find(name);
    if (found == c.specs.end()) {
        if (!spec || !make) {
            components::insert_instance(*this, id, nullptr, components::inner::Empty{});
            return;
        }
        found = c.specs.emplace(name, spec()).first;
    }
    if (!make) {
        components::insert_instance(*this, id, found->second, components::inner::Empty{});
        return;
    }
    components::insert_instance(*this, id, found->second, components::inner::Native{make()});
}

void Core::set_components(element::component::Registry registry) {
    components::Components& c = comps();
    // A set that reads no theme without one leaves the application's tokens as they are; so does
    // one whose reading fails.
    if (auto read = registry.tokens(std::nullopt); read && *read) set_tokens(std::move((*read)->first));
    {
        auto entered = c.runtime.enter();
        registry.run_setups();
    }
    // The library's scrollbar hook makes the bars of scroll views that bring their own bar object.
    if (auto hook = registry.scrollbars_hook()) scrollbars::use_hook(*this, hook);
    c.registry = std::make_shared<const element::component::Registry>(std::move(registry));
}

void Core::release_component(uint32_t id, const std::vector<uint32_t>& keep) {
    components::Components& c = comps();
    auto it = c.instances.find(id);
    if (it == c.instances.end()) return;
    std::unique_ptr<Instance> inst = std::move(it->second);
    c.instances.erase(it);
    if (!inst) return;
    std::erase(c.dirty, id);
    std::erase(c.parked, id);
    // A slot whose content the instance's node showed shows on its own node again.
    components::instance_target_released(*this, id);
    // Method calls still waiting for the instance's view will never run: their callers hear so now.
    settle_calls_of_released(*this, id);
    forget_render_place(id);
    c.app_classes.erase(id);
    // Its responder records go with it: a later instance under the same id starts without them.
    if (event_store) event_store->responders.erase(id);
    if (auto* native = inst->native()) {
        native->cleanup();
        // What the cleanup asked of the engine (stopping timers, closing windows) still happens.
        apply_actions();
    }
    // Regions of the instance that its records no longer reach (those in fills it gave) go too.
    std::vector<uint32_t> hosted_regions;
    for (const auto& [region, state] : c.regions)
        if (state.host == id) hosted_regions.push_back(region);
    std::sort(hosted_regions.begin(), hosted_regions.end());
    for (uint32_t region : hosted_regions) release_region(region);
    c.runtime.forget_host(id);
    if (inst->row_owner) std::exchange(inst->row_owner, std::nullopt)->dispose();
    auto kept = [&](uint32_t node) { return std::find(keep.begin(), keep.end(), node) != keep.end(); };
    for (uint32_t child : inst->children)
        if (!kept(child)) detach_id(child);
    for (auto& [name, node] : inst->parts) {
        drop_slot_target(node);
        if (c.slot_holders.erase(node)) c.note_release(node);
        if (!kept(node)) detach_id(node);
    }
    if (inst->expanded) {
        Expanded record = std::move(*inst->expanded);
        inst->expanded.reset();
        if (record.identity.code == code::COMPONENT) {
            release_expanded(std::move(record));
        } else {
            components::clear_ref(record.attrs(), record.id);
            // A list at the root goes with its cells; the node stays its maker's.
            if (record.identity.code == code::VIRTUAL_LIST) release_virtual_list(record.id);
            if (record.text) release_id(record.text);
            // The host node itself belongs to the record that made the component.
            for (Expanded& child : record.children) {
                // Children the host gave are detached above or by the host's own release.
                if (child.identity.code == code::CHILDREN) continue;
                release_expanded(std::move(child));
            }
        }
    }
}

void Core::release_expanded(Expanded record) {
    components::Components& c = comps();
    switch (record.identity.code) {
    case code::BY_ID:
        // A node reconciled in place belongs to whoever registered it; the slot leaves it.
        drop_slot_target(record.id);
        detach_id(record.id);
        return;
    case code::PLACED_CHILD: detach_id(record.id); return;
    case code::CHILDREN:
    case code::SLOT_MARKER: return;
    case code::REGION: release_region(record.identity.payload); return;
    case code::SPAN: release_id(record.id); return;
    case code::FILL:
        kiv_layout::with_stack_room([&] {
            for (Expanded& child : record.children) release_expanded(std::move(child));
        });
        return;
    case code::COMPONENT: {
        Instance* owner = nullptr;
        if (auto o = c.owners.find(record.id); o != c.owners.end()) owner = c.instance(o->second);
        release_component(record.id, components::joined_ids(record, owner));
        break;
    }
    case code::VIRTUAL_LIST: release_virtual_list(record.id); break;
    default: break;
    }
    if (c.slot_nodes.erase(record.id) || c.slot_targets.count(record.id)) drop_slot_target(record.id);
    components::clear_ref(record.attrs(), record.id);
    if (record.children.size() > 1) components::unlink_released(*this, record.id, record.children);
    kiv_layout::with_stack_room([&] {
        for (Expanded& child : record.children) release_expanded(std::move(child));
    });
    if (record.text) release_id(record.text);
    release_id(record.id);
}

void Core::release_id(uint32_t id) {
    components::Components& c = comps();
    // A released slot target hands the slot's attributes and handlers back to the slot node.
    target_released(id);
    if (c.owners.erase(id)) c.note_release(id);
    forget_render_place(id);
    c.app_classes.erase(id);
    auto k = key(id);
    if (!k) return;
    if (node(*k).id != id) {
        // A nested instance's alias: the node belongs to its own id.
        ids.remove(id);
        return;
    }
    components::emit(*this, ops::op::Release{id});
}

void Core::detach_id(uint32_t id) {
    auto k = key(id);
    if (!k || node(*k).parent == NO_KEY) return;
    components::emit(*this, ops::op::Remove{node(node(*k).parent).id, id});
}

void Core::run_component_tasks() {
    components::Components& c = comps();
    auto entered = c.runtime.enter();
    std::shared_ptr<element::task::Executor> executor = c.executor;
    executor->fire_timers(time::now());
    for (int round = 0; round < 64; ++round) {
        const bool progressed = executor->poll_ready();
        // What the tasks asked of the engine happens before they are polled again: a task waiting
        // for an answer an action brings goes on in the next round.
        std::deque<element::task::Action> actions = executor->take_actions();
        if (!progressed && actions.empty()) break;
        for (auto& action : actions) apply_action(std::move(action));
        for (auto& [instance, message] : executor->take_failures()) component_failed(instance, std::move(message));
    }
}

}  // namespace kiv_core::core
